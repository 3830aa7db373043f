/*
 * Fills a bottom sheet with the service's cached feed, then replaces it when a detached fetch
 * returns or the service reports a change. Every route goes through setItems, which turns the feed
 * into row records, and render, which rebuilds the visible part from _items, _filter and _loading.
 * A click on a row comes back by id to openNotificationDetail, which marks it read and opens a
 * dialog over the sheet. The dialog's action ends in handleNotificationAction, which closes the
 * sheet before it opens a link or calls the navigation callback.
 */
#include "screens/notifications/NotificationModal.h"

#include "screens/notifications/NotificationDialogs.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "platform/LinkOpener.h"
#include "services/notifications/NotificationsService.h"
#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/ScrollPage.h"
#include "theme/ShadeColors.h"
#include "theme/ThemeFollow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
// One compact row of the sheet.
class NotificationRow : public QAbstractButton {
public:
    // Keeps its own copy of the item, so it can still paint after the sheet has replaced its list.
    // The texts are painted rather than held in labels, so a screen reader gets them from the
    // accessible name and description.
    NotificationRow(const NotificationItem& item, QWidget* parent) : QAbstractButton(parent), _item(item) {
        setObjectName(QStringLiteral("notificationRow"));
        setAccessibleName(item.title);
        setAccessibleDescription(item.message);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(72);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(360, 76); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset keeps the border, which is centred on the rectangle's edge, from being half
        // clipped by the widget.
        const QRectF r = QRectF(rect()).adjusted(1, 2, -1, -2);
        const bool unread = !_item.isRead;
        // The opacity stays on the painter, so it dims the frame, icon and texts of a read row
        // alike until it is set back below.
        if (!unread) p.setOpacity(0.72);
        p.setPen(QPen(unread ? frame::withAlpha(_item.color, 0.55) : AppColors::getCardBorder(this), 1));
        p.setBrush(unread ? frame::withAlpha(_item.color, 0.06) : AppColors::getCardSurface(this));
        p.drawRoundedRect(r, 14, 14);
        const QRectF box(r.left() + 12, r.top() + 12, 38, 38);
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(_item.color, 0.15));
        p.drawRoundedRect(box, 10, 10);
        Icon::paint(p, box.adjusted(9, 9, -9, -9), _item.icon, _item.color);
        const double left = box.right() + 12;
        QFont f = font();
        f.setPixelSize(11);
        // The time is measured before the title is laid out, because the title gets the width that
        // is left over.
        const int timeWidth = QFontMetrics(f).horizontalAdvance(_item.timeText) + 4;
        // An unread row gives up 12 more pixels here for its dot. The halo reaches 18 pixels in
        // from the right edge and the text ends 26 pixels in, which leaves a gap of 8.
        const double right = r.right() - 14 - (unread ? 12 : 0);
        p.setFont(f);
        p.setPen(AppColors::getTextSecondary(this));
        p.drawText(QRectF(right - timeWidth, r.top() + 12, timeWidth, 18), Qt::AlignRight | Qt::AlignVCenter,
                   _item.timeText);
        QFont tf = font();
        tf.setPixelSize(14);
        tf.setWeight(unread ? QFont::ExtraBold : QFont::DemiBold);
        p.setFont(tf);
        p.setPen(AppColors::getTextPrimary(this));
        // In a 360 pixel wide unread row, left is 63 and right is 333, so a time 50 pixels wide
        // leaves 333 - 50 - 8 - 63 = 212 for the title.
        const double titleWidth = right - timeWidth - 8 - left;
        p.drawText(QRectF(left, r.top() + 10, titleWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(tf).elidedText(_item.title, Qt::ElideRight, int(titleWidth)));
        QFont mf = font();
        mf.setPixelSize(12);
        p.setFont(mf);
        p.setPen(AppColors::getTextSecondary(this));
        // At most two lines.
        const QRectF messageRect(left, r.top() + 32, right - left, 34);
        const QFontMetrics fm(mf);
        QString text = _item.message;
        const QString first = fm.elidedText(text, Qt::ElideNone, int(messageRect.width()));
        // A message that fits stays whole on the first line and leaves the second empty, which
        // then is not drawn.
        QString line1 = text, line2;
        if (fm.horizontalAdvance(text) > messageRect.width()) {
            // Shortens the text one character at a time until it fits, then moves back to a word
            // boundary. If "Mock test op" is what fits of "Mock test opens today", cut is 12, the
            // last space is at 9, and the lines become "Mock test" and "opens today".
            int cut = text.size();
            while (cut > 0 && fm.horizontalAdvance(text.left(cut)) > messageRect.width()) --cut;
            // The search includes the character at cut itself, so a word that ends exactly at the
            // edge keeps its place on the first line.
            const int space = text.lastIndexOf(u' ', cut);
            // Without a space (-1), or with one only at the very start (0), the text is split
            // inside the word; otherwise the first line would come out empty.
            if (space > 0) cut = space;
            line1 = text.left(cut);
            // The trim removes the space the break fell on; whatever exceeds the second line is
            // elided.
            line2 = fm.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, int(messageRect.width()));
        }
        Q_UNUSED(first);
        p.drawText(QRectF(left, messageRect.top(), messageRect.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, line1);
        if (!line2.isEmpty())
            p.drawText(QRectF(left, messageRect.top() + 16, messageRect.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                       line2);
        if (unread) {
            p.setOpacity(1);
            p.setPen(Qt::NoPen);
            p.setBrush(frame::withAlpha(_item.color, 0.35));
            // The centre at 21 matches the middle of the time text, which starts at 12 and is 18
            // high. A pale halo goes down first, then the solid core on top.
            p.drawEllipse(QPointF(r.right() - 12, r.top() + 21), 6, 6);
            p.setBrush(_item.color);
            p.drawEllipse(QPointF(r.right() - 12, r.top() + 21), 3.5, 3.5);
        }
        p.setOpacity(1); // a read row is dimmed, its focus ring is not
        FocusRing::paint(p, this, r, 14);
    }

private:
    NotificationItem _item;
};

QLabel* modalIconLabel(const QString& icon, const ThemeColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    ThemeFollow::setIconPicture(l, icon, size, color);
    l->setFixedSize(size, size);
    return l;
}
} // namespace

// The navigator is checked before the sheet is created, so there is no sheet to clean up when
// there is none. A caller that keeps the returned pointer should guard it, as the sheet can close
// at any time.
NotificationModal* NotificationModal::show(std::function<void(int)> onNavigate) {
    Navigator* navigator = NavigationService::instance().navigator();
    if (!navigator) return nullptr;
    auto* sheet = new NotificationModal(std::move(onNavigate));
    sheet->openOn(*navigator);
    return sheet;
}

NotificationModal::NotificationModal(std::function<void(int)> onNavigate, QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent), _onNavigate(std::move(onNavigate)) {
    setObjectName(QStringLiteral("notificationModal"));
    setAccessibleName(QStringLiteral("Notifications"));
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setClosesWithFrame(true);
    setCardWidthLimit(640);
    // The header stays in place while the list below it scrolls.
    scrollPage()->setFillsHeight(true);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(10);
    auto* handleBar = new frame::Panel(content);
    handleBar->setFill(frame::Panel::Fill::Custom, AppColors::shade(AppColors::Shade::slate400, 110));
    handleBar->setNoBorder();
    handleBar->setRadius(2);
    handleBar->setFixedSize(40, 4);
    column->addWidget(handleBar, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(modalIconLabel(QStringLiteral("notifications_active"), kAccent, 22, content));
    auto* title = frame::label(QStringLiteral("Notifications"), 18, 800, QStringLiteral("primary"), content);
    header->addWidget(title);
    // Starts without text; render fills in the count and hides the badge at zero.
    _newBadge = frame::label(QString(), 11, 800, QStringLiteral("onAccent"), content);
    _newBadge->setObjectName(QStringLiteral("notificationNewBadge"));
    header->addWidget(_newBadge);
    header->addStretch(1);
    auto* markAll = new QPushButton(QStringLiteral("Mark all as read"), content);
    markAll->setObjectName(QStringLiteral("markAllAsRead"));
    markAll->setProperty("frameButton", QStringLiteral("text"));
    markAll->setCursor(Qt::PointingHandCursor);
    connect(markAll, &QPushButton::clicked, this, &NotificationModal::markAllAsRead);
    header->addWidget(markAll);
    column->addLayout(header);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    auto* chipGroup = new QWidget(content);
    chipGroup->setAccessibleName(QStringLiteral("Filter"));
    frame::setAccessibleRole(chipGroup, QAccessible::PageTabList);
    chipGroup->setLayout(chips);
    chips->setContentsMargins(0, 0, 0, 0);
    // The chip texts double as filter values: visibleItems compares against them and render finds
    // the selected chip by its text. A text changed here alone would match no test there, and its
    // chip would show the whole list.
    for (const QString& name : {QStringLiteral("All"), QStringLiteral("Unread"), QStringLiteral("Exams"),
                                QStringLiteral("Streaks")}) {
        auto* chip = new QPushButton(name, chipGroup);
        chip->setObjectName(QStringLiteral("filterChip_") + name);
        chip->setProperty("frameChip", true);
        chip->setCursor(Qt::PointingHandCursor);
        frame::setAccessibleRole(chip, QAccessible::PageTab);
        connect(chip, &QPushButton::clicked, this, [this, name] { setFilter(name); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    column->addWidget(chipGroup);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("notificationDivider"));
    column->addWidget(divider);

    auto* scroll = new QScrollArea(content);
    scroll->setProperty("frameScroll", true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list widget takes the viewport's width, so the rows stretch with the sheet and need no
    // horizontal scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listWidget = new QWidget(scroll);
    _list = new QVBoxLayout(_listWidget);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(8);
    scroll->setWidget(_listWidget);
    scroll->setMinimumHeight(260);
    column->addWidget(scroll, 1);

    auto& service = NotificationsService::instance();
    // A stored feed gives rows at once. With an empty cache _loading stays true, and the list
    // shows the spinner until the fetch or a change signal arrives.
    const QList<AppNotification> cached = service.getCached();
    if (!cached.isEmpty()) {
        _loading = false;
        // Ends in render, which uses the badge, the chips and the list layout, so this has to come
        // after all of them are built.
        setItems(cached);
    }
    connect(&service, &NotificationsService::notificationsChanged, this, &NotificationModal::onLiveNotificationsChanged);
    QPointer<NotificationModal> guard(this);
    // The guard is passed as a parameter and not captured: a coroutine keeps its parameters in its
    // own frame, while captures belong to the temporary lambda, which is gone once the coroutine
    // resumes.
    async::startDetached(
        [](QPointer<NotificationModal> self) -> QCoro::Task<> {
            const QList<AppNotification> list = co_await NotificationsService::instance().fetch();
            // The user may have closed the sheet while the fetch was pending.
            if (!self) co_return;
            self->_loading = false;
            self->setItems(list);
        }(guard),
        QStringLiteral("notifications sheet load"));
    // With an empty cache setItems has not been called above, so this sets up the badge, the
    // selected chip and the spinner.
    render();
}

// Ends the loading state even if the feed is now empty, so the spinner gives way to the empty
// message.
void NotificationModal::onLiveNotificationsChanged() {
    _loading = false;
    setItems(NotificationsService::instance().notifications());
}

// Replaces the records, including read flags set locally, with what the service holds. One clock
// reading serves the whole list, so the ages agree with one another; they stay as computed until
// the next call.
void NotificationModal::setItems(const QList<AppNotification>& list) {
    const QDateTime now = Clock::current().now();
    _items.clear();
    for (const AppNotification& n : list) _items.append(NotificationItem::fromApi(n, now));
    render();
}

// Choosing the current filter again returns early and spares the rebuild.
void NotificationModal::setFilter(const QString& filter) {
    if (filter == _filter) return;
    _filter = filter;
    render();
}

// Keeps the feed's order. "Exams" covers EXAM and MOCK types, since both get the category "exam";
// leaderboard and system items appear under "All" and, while unread, under "Unread".
QList<NotificationItem> NotificationModal::visibleItems() const {
    QList<NotificationItem> shown;
    for (const NotificationItem& item : _items) {
        if (_filter == u"Unread" && item.isRead) continue;
        if (_filter == u"Exams" && item.category != u"exam") continue;
        if (_filter == u"Streaks" && item.category != u"streak") continue;
        shown.append(item);
    }
    return shown;
}

void NotificationModal::render() {
    // Counts over all items and not the filtered ones, so the badge stays the same when the filter
    // changes.
    int unread = 0;
    for (const NotificationItem& item : _items)
        if (!item.isRead) ++unread;
    _newBadge->setText(QString::number(unread) + QStringLiteral(" New"));
    _newBadge->setVisible(unread > 0);
    for (QPushButton* chip : _chips) {
        const bool selected = chip->text() == _filter;
        chip->setProperty("selected", selected);
        frame::setAccessibleSelected(chip, selected);
        // Qt does not re-evaluate style sheet rules when a dynamic property changes; removing and
        // reapplying the style makes the "selected" look take effect.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
    }
    // Empties the layout, including the trailing stretch, which has no widget. The rows are
    // deleted later because render can run inside a row's own clicked signal, and hidden now so
    // they don't linger over the new ones.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller.
        delete item;
    }
    const QList<NotificationItem> shown = visibleItems();
    if (shown.isEmpty()) {
        auto* empty = new QWidget(_listWidget);
        auto* col = new QVBoxLayout(empty);
        // _loading is cleared before any call to setItems, so a spinner means nothing has arrived
        // yet; an empty result of a filter gets the message instead.
        if (_loading) {
            auto* spinner = new QProgressBar(empty);
            spinner->setObjectName(QStringLiteral("notificationSpinner"));
            spinner->setAccessibleName(QStringLiteral("Loading notifications"));
            // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedWidth(120);
            col->addWidget(spinner, 0, Qt::AlignCenter);
        } else {
            col->addStretch(1);
            col->addWidget(modalIconLabel(QStringLiteral("notifications_off"), ThemeColor::TextMuted, 40, empty), 0,
                           Qt::AlignHCenter);
            auto* text = frame::label(QStringLiteral("No notifications found"), 14, 600, QStringLiteral("secondary"),
                                      empty);
            text->setObjectName(QStringLiteral("noNotificationsFound"));
            text->setAlignment(Qt::AlignCenter);
            col->addWidget(text);
            col->addStretch(1);
        }
        _list->addWidget(empty);
        _list->addStretch(1);
        return;
    }
    for (const NotificationItem& item : shown) {
        auto* row = new NotificationRow(item, _listWidget);
        // The row carries the id rather than a pointer or index into _items, which a feed change
        // may replace before the click.
        const QString id = item.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { openNotificationDetail(id); });
        _list->addWidget(row);
    }
    _list->addStretch(1);
}

// An id that has left the feed since the row was built is ignored. The read flag is set locally
// without awaiting the service, so under "Unread" the row disappears behind the dialog.
void NotificationModal::openNotificationDetail(const QString& id) {
    auto it = std::find_if(_items.begin(), _items.end(), [&](const NotificationItem& i) { return i.id == id; });
    if (it == _items.end()) return;
    if (!it->isRead) async::startDetached(NotificationsService::instance().markRead(id), QStringLiteral("mark read"));
    it->isRead = true;
    // A copy for the dialog and its handler, which can outlast the current contents of _items.
    const NotificationItem item = *it;
    render();

    Navigator* navigator = NavigationService::instance().navigator();
    if (!navigator) return;
    auto* dialog = new NotificationDetailDialog(item);
    QPointer<NotificationModal> guard(this);
    // The sheet can be gone by the time the action is chosen, so the handler goes through the
    // guard.
    connect(dialog, &NotificationDetailDialog::actionChosen, dialog, [guard, item] {
        if (guard) guard->handleNotificationAction(item);
    });
    dialog->openOn(*navigator);
}

void NotificationModal::closeSheet() {
    close();
}

// In a navigator 800 high the limit is 680: a sheet that wants 900 gets 680, one that wants 500
// keeps 500. Without a navigator, or before it has a height, the wanted height goes through
// unlimited.
int NotificationModal::heightForWidth(int width) const {
    const int wanted = OverlayCard::heightForWidth(width);
    const Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator || navigator->height() <= 0) return wanted;
    return std::min(wanted, int(navigator->height() * 0.85));
}

// Closing may destroy the sheet, so the callback is copied first and no member is used afterwards.
// The item must not be an element of _items for the same reason; the dialog's handler passes its
// own copy.
void NotificationModal::handleNotificationAction(const NotificationItem& item) {
    const auto navigate = _onNavigate;
    closeSheet(); // the sheet may go from here on
    const QString link = item.link.value_or(QString()).trimmed();
    // A web link the browser accepted ends here. If opening fails, the item's target page is the
    // fallback, as it is for other links and for none.
    if (notification_view::isWebLink(link) &&
        notification_view::openWebLink(link, QStringLiteral("[NotificationModal] Failed to launch link: ")))
        return;
    // The callback may be empty, and calling an empty std::function throws.
    if (navigate) navigate(item.targetPage);
}

// Flips the flags of all items, whatever the filter, and redraws before the request starts. With
// "Unread" selected the list goes straight to the empty message.
void NotificationModal::markAllAsRead() {
    for (NotificationItem& item : _items) item.isRead = true;
    render();
    async::startDetached(NotificationsService::instance().markAllRead(), QStringLiteral("mark all read"));
    if (Navigator* navigator = NavigationService::instance().navigator())
        navigator->showSnackBar(QStringLiteral("All notifications marked as read ✓✓"), SnackKind::Neutral, 4000);
}
