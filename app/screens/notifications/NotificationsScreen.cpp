/*
 * Shows the notification feed as a page of lazily built tiles that can be tapped or swiped away.
 * The stored feed is drawn first; a fetch follows on the next event loop turn and again on pull or
 * refresh. Results and change signals meet in setShown, which keeps the tiles if nothing changed
 * and otherwise calls render. _shown is the state behind it all: buildRow reads it by index, so a
 * change to it has to be followed by render. Taps, deletions and "Mark all read" update _shown and
 * tell the service.
 */
#include "screens/notifications/NotificationsScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "platform/LinkOpener.h"
#include "screens/notifications/NotificationDialogs.h"
#include "screens/notifications/NotificationPresentation.h"
#include "screens/notifications/SwipeToDeleteRow.h"
#include "theme/FocusRing.h"
#include "widgets/common/PullToRefreshArea.h"
#include "services/notifications/NotificationsService.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LayoutButton.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "theme/ShadeColors.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One notification: tinted while unread; the whole tile is the tap target. Its row swipes it away.
class NotificationTile : public LayoutButton {
public:
    NotificationTile(const AppNotification& n, QWidget* parent)
        : LayoutButton(parent), _unread(!n.isRead), _createdAt(n.createdAt) {
        SwipeToDeleteRow::prepareContent(this); // before it is named
        setObjectName(QStringLiteral("notificationTile"));
        setProperty("notificationId", n.id);
        setAccessibleName(n.title);
        setAccessibleDescription(n.body);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto* iconBox = new QLabel(this);
        iconBox->setFixedSize(40, 40);
        iconBox->setAlignment(Qt::AlignCenter);
        iconBox->setPixmap(Icon::pixmap(notification_view::iconFor(n.type), 22, kAccent, devicePixelRatioF()));
        iconBox->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Kept so that paintEvent can find where the layout put the icon and draw the tinted
        // square behind it.
        _iconBox = iconBox;
        row->addWidget(iconBox, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* titleRow = new QHBoxLayout();
        auto* title = frame::label(n.title, 14, _unread ? 800 : 600, QStringLiteral("primary"), this);
        title->setObjectName(QStringLiteral("notificationTileTitle"));
        title->setWordWrap(true);
        // Limits a long title to two lines, with two pixels to spare.
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        titleRow->addWidget(title, 1);
        if (_unread) {
            auto* dot = new QLabel(this);
            dot->setObjectName(QStringLiteral("notificationUnreadDot"));
            dot->setFixedSize(8, 8);
            // Drawn at 16 by 16 and then given a pixel ratio of 2, so it covers the label's 8 by 8
            // and stays sharp on dense screens.
            QPixmap pm(16, 16);
            pm.fill(Qt::transparent);
            QPainter dp(&pm);
            dp.setRenderHint(QPainter::Antialiasing);
            dp.setBrush(kAccent);
            dp.setPen(Qt::NoPen);
            dp.drawEllipse(0, 0, 16, 16);
            // The painter has to let go of the pixmap before the pixmap is changed and handed to
            // the label.
            dp.end();
            pm.setDevicePixelRatio(2);
            dot->setPixmap(pm);
            titleRow->addWidget(dot, 0, Qt::AlignTop);
        }
        texts->addLayout(titleRow);
        // No label for an empty body, which would otherwise add a blank line and its spacing.
        if (!n.body.isEmpty()) {
            auto* body = frame::label(n.body, 13, 500, QStringLiteral("secondary"), this);
            body->setWordWrap(true);
            texts->addWidget(body);
        }
        auto* bottom = new QHBoxLayout();
        _time = frame::label(notification_view::relativeTime(n.createdAt, Clock::current().now()), 11, 500,
                             QStringLiteral("muted"), this);
        bottom->addWidget(_time);
        bottom->addStretch(1);
        // The same trimmed test as in handleNotificationTap, so the hint appears on exactly those
        // tiles whose tap tries a link first.
        if (!n.link.value_or(QString()).trimmed().isEmpty()) {
            auto* view = frame::label(QStringLiteral("View →"), 12, 700, QStringLiteral("accent"), this);
            view->setObjectName(QStringLiteral("notificationViewLink"));
            bottom->addWidget(view);
        }
        texts->addLayout(bottom);
        row->addLayout(texts, 1);
        // Lets clicks on the texts fall through to the tile. It has to come after the last label
        // is created, since it reaches just those that exist by now.
        for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The age shown under the texts, as of now.
    void updateTime(const QDateTime& now) {
        const QString text = notification_view::relativeTime(_createdAt, now);
        if (_time->text() != text) _time->setText(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel puts the one-pixel border on pixel centres, so it is drawn crisp and not
        // clipped.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_unread) {
            p.setPen(QPen(frame::withAlpha(kAccent, 0.35), 1));
            p.setBrush(frame::withAlpha(kAccent, 0.08));
        } else {
            p.setPen(QPen(AppColors::getCardBorder(this), 1));
            p.setBrush(AppColors::getCardSurface(this));
        }
        p.drawRoundedRect(r, 16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(kAccent, 0.14));
        // The label is a child of the tile, so its geometry is already in the tile's coordinates,
        // and children paint after their parent, which puts the icon on top.
        p.drawRoundedRect(QRectF(_iconBox->geometry()), 10, 10);
        if (FocusRing::shown(this)) {
            p.setPen(QPen(kAccent, 1.5));
            p.setBrush(Qt::NoBrush);
            // One pixel further in with a radius one smaller, so the ring runs parallel to the
            // border.
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 15, 15);
        }
    }

private:
    bool _unread;
    // The time label holds text only; the creation time is needed to work out the age again later.
    QDateTime _createdAt;
    QLabel* _iconBox = nullptr;
    QLabel* _time = nullptr;
};
} // namespace

// The order matters: the cache decides _loading before the skeleton loader is created with it, and
// render needs the loader, the rows and the header labels to exist.
NotificationsScreen::NotificationsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notificationsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, this);
    back->setObjectName(QStringLiteral("notificationsBack"));
    connect(back, &QToolButton::clicked, this, &NotificationsScreen::backRequested);
    header->addWidget(back);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(frame::label(QStringLiteral("Notifications"), 20, 800, QStringLiteral("primary"), this));
    _subtitle = frame::label(QString(), 12, 500, QStringLiteral("secondary"), this);
    _subtitle->setObjectName(QStringLiteral("notificationsSubtitle"));
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    auto* refresh = frame::iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), kAccent, this);
    refresh->setObjectName(QStringLiteral("notificationsRefresh"));
    connect(refresh, &QToolButton::clicked, this, &NotificationsScreen::reload);
    header->addWidget(refresh);
    _markAll = new QPushButton(QStringLiteral("Mark all read"), this);
    _markAll->setObjectName(QStringLiteral("markAllRead"));
    _markAll->setProperty("frameButton", QStringLiteral("text"));
    _markAll->setCursor(Qt::PointingHandCursor);
    connect(_markAll, &QPushButton::clicked, this, &NotificationsScreen::markAllRead);
    header->addWidget(_markAll);
    column->addLayout(header);

    // Pulling the list down past its top fetches the feed again; the empty view stays pullable too.
    auto* scroll = new PullToRefreshArea();
    scroll->setObjectName(QStringLiteral("notificationsList"));
    scroll->setProperty("frameScroll", true);
    _pull = scroll;
    connect(scroll, &PullToRefreshArea::refreshRequested, this, &NotificationsScreen::reload);
    _listWidget = new QWidget(scroll);
    _list = new QVBoxLayout(_listWidget);
    _list->setContentsMargins(4, 4, 4, 96);
    _list->setSpacing(10);
    // A long feed: the tiles are built as they scroll into view.
    _rows = new LazyColumn(_listWidget);
    _rows->setObjectName(QStringLiteral("notificationRows"));
    _rows->setSpacing(10);
    _list->addWidget(_rows);
    // Takes the spare height, so a short feed stays at the top.
    _list->addStretch(1);
    scroll->setWidget(_listWidget);

    auto& service = NotificationsService::instance();
    // With a stored feed the page starts out on its tiles; with none, the skeleton stands in until
    // the first result.
    const QList<AppNotification> cached = service.getCached();
    if (!cached.isEmpty()) {
        _loading = false;
        _shown = cached;
    }
    _loader = new SkeletonLoader(_loading, [] { return GenericListSkeleton(4, QStringLiteral("Loading...")); }, scroll,
                                 this);
    column->addWidget(_loader, 1);
    connect(&service, &NotificationsService::notificationsChanged, this, [this] {
        setShown(NotificationsService::instance().notifications());
    });
    render();
    // The fetch starts on the next turn of the event loop, so the stored feed reaches the screen first.
    QTimer::singleShot(0, this, &NotificationsScreen::reload);
}

// Shared by the first load, the refresh button and the pull gesture. It does not set _loading
// again, so the current tiles stay visible while the fetch runs.
void NotificationsScreen::reload() {
    QPointer<NotificationsScreen> guard(this);
    async::startDetached(
        [](QPointer<NotificationsScreen> self) -> QCoro::Task<> {
            const QList<AppNotification> list = co_await NotificationsService::instance().fetch();
            // The page may have been destroyed during the fetch; the guard travels as a parameter
            // because a coroutine's frame keeps parameters but not lambda captures.
            if (!self) co_return;
            self->setShown(list);
            // A load from the button or the constructor has no pull indicator to end.
            if (self->_pull->isRefreshing()) self->_pull->finishRefresh();
        }(guard),
        QStringLiteral("notifications load"));
}

int NotificationsScreen::builtTiles() const { return _rows->builtCount(); }

void NotificationsScreen::setShown(const QList<AppNotification>& list) {
    // The feed landing as it is already shown (the stored one, fetched again) keeps its tiles: only their ages move.
    if (!_loading && list == _shown) {
        // Tiles not built yet need no update, as they work out their age when they are created.
        // The tile has no Q_OBJECT macro, so qobject_cast can't be used for it and dynamic_cast
        // is.
        const QDateTime now = Clock::current().now();
        for (int i = 0; i < _rows->builtCount(); ++i)
            if (auto* row = qobject_cast<SwipeToDeleteRow*>(_rows->widgetAt(i)))
                if (auto* tile = dynamic_cast<NotificationTile*>(row->content())) tile->updateTime(now);
        renderSummary();
        return;
    }
    _shown = list;
    // Cleared before render, which passes the flag on to the skeleton loader.
    _loading = false;
    render();
}

// Separate from render so that header and loader can be brought up to date without rebuilding
// tiles. At zero unread the button disappears and the subtitle says so.
void NotificationsScreen::renderSummary() {
    int unread = 0;
    for (const AppNotification& n : _shown)
        if (!n.isRead) ++unread;
    _subtitle->setText(unread > 0 ? QString::number(unread) + QStringLiteral(" unread")
                                  : QStringLiteral("You're all caught up"));
    _markAll->setVisible(unread > 0);
    _loader->setLoading(_loading);
}

void NotificationsScreen::render() {
    renderSummary();
    if (_shown.isEmpty()) {
        _rows->clear();
        _rows->hide();
        // Created the first time the feed is empty, then kept and merely shown or hidden. Index 0
        // puts it above the hidden rows and the stretch.
        if (!_empty) {
            _empty = new EmptyStateView(QStringLiteral("notifications_off"), QStringLiteral("No notifications yet"),
                                        QStringLiteral("Streak reminders, badges and study nudges will show up here."),
                                        40, _listWidget);
            _list->insertWidget(0, _empty);
        }
        _empty->show();
        return;
    }
    if (_empty) _empty->hide();
    _rows->show();
    // Hands over a count and a builder instead of finished widgets. The builder looks the index up
    // in _shown when a row is needed, so count and list must stay in step.
    _rows->setItems(int(_shown.size()), [this](int index, QWidget* parent) { return buildRow(index, parent); });
}

QWidget* NotificationsScreen::buildRow(int index, QWidget* parent) {
    // Covers a row requested for an index the list no longer has.
    if (index < 0 || index >= _shown.size()) return nullptr;
    const AppNotification& n = _shown[index];
    auto* tile = new NotificationTile(n, parent);
    // n refers into _shown, but capturing it copies the notification, so a tap still works on the
    // right one after the list is replaced.
    connect(tile, &QAbstractButton::clicked, this, [this, n] { handleNotificationTap(n); });
    auto* row = new SwipeToDeleteRow(tile, parent);
    row->setObjectName(QStringLiteral("notificationSwipeRow"));
    // The id stays valid when other deletions shift the indexes.
    const QString id = n.id;
    // Queued: the rows are rebuilt, this one included.
    connect(row, &SwipeToDeleteRow::dismissed, this,
            [this, id] { QTimer::singleShot(0, this, [this, id] { deleteNotification(id); }); });
    return row;
}

// Taken by value, so it does not depend on the tile or on _shown, both of which can change while
// the tap is handled.
void NotificationsScreen::handleNotificationTap(AppNotification notification) {
    if (!notification.isRead) {
        for (AppNotification& n : _shown) {
            if (n.id == notification.id) {
                // Marks the entry read here at once, without waiting for the service.
                n = n.copyWith(true);
                break;
            }
        }
        // Queued because this runs inside the tile's clicked signal, and the rebuild replaces that
        // tile.
        QTimer::singleShot(0, this, [this] { render(); });
        async::startDetached(NotificationsService::instance().markRead(notification.id), QStringLiteral("mark read"));
    }
    const QString link = notification.link.value_or(QString()).trimmed();
    if (!link.isEmpty()) {
        if (notification_view::isWebLink(link)) {
            // A web link that opens ends the tap; one that fails falls through to the dialog, so
            // the user still gets to read the notification.
            if (notification_view::openWebLink(link, QStringLiteral("[NotificationsScreen] Error launching link: ")))
                return;
        } else {
            // For example "/wallet/history" opens tab 26. A link without a known keyword opens tab
            // 0, not the dialog.
            NavigationService::instance().openTab(notification_view::mapUrlToTabIndex(link));
            return;
        }
    }
    openDetail(notification);
}

// Without a navigator there is nothing to show the dialog on, and the tap ends quietly.
void NotificationsScreen::openDetail(const AppNotification& notification) {
    Navigator* navigator = NavigationService::instance().navigator();
    if (!navigator) return;
    (new NotificationDialog(notification))->openOn(*navigator);
}

// Removes the entry and redraws before the request is sent, so the row is gone at once. An id that
// is no longer in the list leaves it unchanged, but the request still goes out.
void NotificationsScreen::deleteNotification(const QString& id) {
    _shown.erase(std::remove_if(_shown.begin(), _shown.end(), [&](const AppNotification& n) { return n.id == id; }),
                 _shown.end());
    render();
    async::startDetached(NotificationsService::instance().deleteNotification(id), QStringLiteral("delete notification"));
}

// Unlike the sheet, the page waits for the service before it changes its flags; if the call
// throws, the lines after it are skipped and the tiles stay unread.
void NotificationsScreen::markAllRead() {
    QPointer<NotificationsScreen> guard(this);
    async::startDetached(
        [](QPointer<NotificationsScreen> self) -> QCoro::Task<> {
            co_await NotificationsService::instance().markAllRead();
            if (!self) co_return;
            // Goes over the list as it is after the wait, so notifications that arrived in the
            // meantime are marked as well.
            for (AppNotification& n : self->_shown) n = n.copyWith(true);
            self->render();
        }(guard),
        QStringLiteral("mark all read"));
}
