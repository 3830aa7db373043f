/*
 * Supplies the shared pieces of the report screens: short text and colour helpers, a painted
 * badge, the settings for picking a screenshot and a snack bar. The helpers keep no state, so they
 * can be called in any order. The badge measures itself in sizeHint and paints with the same
 * paddings, so the two must change together. The snack bar lives as a child of the navigator,
 * watches its events to stay at the bottom and on top, and deletes itself on either button.
 */
#include "screens/reports/ReportViews.h"

#include "core/Async.h"
#include "core/Formatting.h"
#include "services/reports/ReportsService.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/Navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <stdexcept>

namespace report_view {

// The 11 characters removed are exactly the length of "Exception: ", so "Exception: No connection"
// reads "No connection". A text without that prefix comes back unchanged.
QString inlineErrorText(const std::exception_ptr& error) {
    QString text = errorTextForm(error);
    const int at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
}

QString statusLabel(const QString& status) {
    // QString::replace edits in place, so it works on a temporary copy: "IN_PROGRESS" gives "IN
    // PROGRESS" and the caller's string stays as it was.
    return QString(status).replace(u'_', u' ');
}

// The order of the checks matters: a closed conversation reads "Chat closed" however many messages
// it holds, and a count below 1 never reaches the badge.
QString chatChipText(const ReportItem& report) {
    if (!report.hasConversation()) return {};
    if (!report.isConversationOpen()) return QStringLiteral("Chat closed");
    if (report.messageCount < 1) return QStringLiteral("Chat open");
    return QStringLiteral("Chat (") + QString::number(report.messageCount) + QStringLiteral(")");
}

// Works on UTF-16 units, so a character outside the basic plane, such as most emoji, turns into
// two underscores. With 1700 as the time, "my shot(1).png" becomes "report_1700_my_shot_1_.png".
QString uploadFileName(const QString& pickedName, qint64 epochMs) {
    QString safe = pickedName;
    for (QChar& c : safe) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          u == '.' || u == '_' || u == '-';
        if (!keep) c = u'_';
    }
    return QStringLiteral("report_") + QString::number(epochMs) + u'_' + safe;
}

QColor typeColor(bool bug) {
    return bug ? QColor(AppColors::Shade::red500) : QColor(AppColors::Shade::violet500);
}
QString typeEmoji(bool bug) {
    return bug ? QStringLiteral("🐞") : QStringLiteral("💡");
}
QString typeLabel(bool bug) {
    return bug ? QStringLiteral("Bug") : QStringLiteral("Suggestion");
}

QWidget* centredScrollColumn(QScrollArea* scroll, int maxWidth) {
    scroll->setProperty("slimScrollBars", true);
    scroll->setProperty("frameScroll", true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QWidget(page);
    column->setMaximumWidth(maxWidth);
    row->addStretch(1);
    // The 100 to 1 stretch gives the column nearly the whole width while the window is narrow.
    // Once the column reaches maxWidth, the two outer stretches share the rest equally, which
    // centres it.
    row->addWidget(column, 100);
    row->addStretch(1);
    scroll->setWidget(page);
    return column;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop because the layout may be cleared from a signal of
            // one of these very widgets. takeAt hands over the item, so that is deleted here.
            w->deleteLater();
        }
        delete item;
    }
}

QString shortDate(const QDateTime& time) {
    return formatting::formatDate(time.toLocalTime(), QStringLiteral("MMM d"));
}

} // namespace report_view

// ---- TintChip ----

TintChip::TintChip(const QString& icon, const QString& text, const QColor& color, double tint,
                   QWidget* parent, bool emoji)
    : QWidget(parent), _icon(icon), _text(text), _color(color), _tint(tint), _emoji(emoji) {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    setFont(f);
    // An emoji is part of what a screen reader should say, while a Material icon name is only the
    // name of a picture and is left out.
    setAccessibleName(emoji && !icon.isEmpty() ? icon + u' ' + text : text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TintChip::sizeHint() const {
    const QFontMetrics fm(font());
    // 16 is the padding of 8 on both sides. With a Material icon and a text 50 wide, the chip asks
    // for 16 + 50 + 14 + 4 = 84.
    int w = 16 + fm.horizontalAdvance(_text);
    if (!_icon.isEmpty()) w += (_emoji ? fm.horizontalAdvance(_icon) : 14) + 4;
    return {std::min(w, kMaxWidth), 24};
}

void TintChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(frame::withAlpha(_color, _tint));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QFontMetrics fm(font());
    qreal x = 8;
    if (!_icon.isEmpty()) {
        if (_emoji) {
            p.setPen(_color);
            const int w = fm.horizontalAdvance(_icon);
            p.drawText(QRectF(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, _icon);
            x += w + 4;
        } else {
            Icon::paint(p, QRectF(x, (height() - 14) / 2.0, 14, 14), _icon, _color);
            x += 18;
        }
    }
    p.setPen(_color);
    // At the hinted width of 84 with an icon, x is 26 and the room is 52 for a text of 50, so an
    // uncapped chip shows its text whole. The ellipsis appears once kMaxWidth or the layout makes
    // the chip narrower.
    const int room = std::max(0, int(width() - x - 6));
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(_text, Qt::ElideRight, room));
}

// ---- the screenshot picker ----

namespace report_image {
ImagePickOptions pickOptions() {
    return ImagePickOptions{80, 1920, QStringLiteral("Attach Screenshot")};
}
} // namespace report_image

// ---- ReportSnackBar ----

namespace {
const QColor kSnackFill(AppColors::Shade::slate900);
}

ReportSnackBar::ReportSnackBar(Navigator& navigator) : QWidget(&navigator), _navigator(&navigator) {
    setObjectName(QStringLiteral("reportSnackBar"));
    setAttribute(Qt::WA_StyledBackground, false);
    navigator.installEventFilter(this);
}

ReportSnackBar* ReportSnackBar::show(Navigator& navigator, const QString& icon, const QString& text,
                                     const QString& actionText, std::function<void()> action) {
    // Runs before the new bar is constructed, since the search would otherwise find that one too.
    // The old bar is deleted on a later turn.
    for (auto* old : navigator.findChildren<ReportSnackBar*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto* bar = new ReportSnackBar(navigator);
    bar->setAccessibleName(text);
    frame::setAccessibleRole(bar, QAccessible::AlertMessage);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(10);
    auto* iconLabel = new QLabel(bar);
    iconLabel->setPixmap(Icon::pixmap(icon, 20, AppColors::success(), bar->devicePixelRatioF()));
    row->addWidget(iconLabel);
    bar->_text = frame::label(text, 14, 600, QStringLiteral("onAccent"), bar);
    bar->_text->setObjectName(QStringLiteral("reportSnackText"));
    bar->_text->setWordWrap(true);
    row->addWidget(bar->_text, 1);
    auto* act = new QPushButton(actionText, bar);
    act->setObjectName(QStringLiteral("reportSnackAction"));
    act->setProperty("frameButton", QStringLiteral("text"));
    act->setCursor(Qt::PointingHandCursor);
    row->addWidget(act);
    auto* dismiss = new QToolButton(bar);
    dismiss->setObjectName(QStringLiteral("reportSnackDismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    dismiss->setAutoRaise(true);
    dismiss->setIcon(Icon::icon(QStringLiteral("close"), 18, QColor(AppColors::Shade::slate400)));
    row->addWidget(dismiss);
    QPointer<ReportSnackBar> guard(bar);
    connect(act, &QPushButton::clicked, bar, [guard, action] {
        // The bar is scheduled for deletion before the action runs, so an action that destroys the
        // navigator, and the bar with it, leaves nothing to touch afterwards.
        if (guard) guard->deleteLater();
        if (action) action();
    });
    connect(dismiss, &QToolButton::clicked, bar, [guard] {
        if (guard) guard->deleteLater();
    });
    // Placed only now that the row is filled, because the height comes from the layout. The show
    // call needs its QWidget:: prefix, as the static show of this class hides the inherited one.
    bar->place();
    bar->QWidget::show();
    bar->raise();
    return bar;
}

QString ReportSnackBar::text() const {
    return _text ? _text->text() : QString();
}

void ReportSnackBar::place() {
    if (!_navigator) return;
    // Leaves 16 on each side within limits of 200 and 560: a navigator 400 wide gives 368, one
    // 1000 wide gives 560.
    const int w = std::min(560, std::max(200, _navigator->width() - 32));
    const int h = layout() ? layout()->totalHeightForWidth(w) : 52;
    setGeometry((_navigator->width() - w) / 2, _navigator->height() - h - 24, w, std::max(h, 48));
    raise();
}

bool ReportSnackBar::eventFilter(QObject* watched, QEvent* event) {
    // The call is queued because ChildAdded arrives while the new child is still being set up. By
    // the time place runs, its raise puts the bar above that child.
    if (watched == _navigator && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        QMetaObject::invokeMethod(this, &ReportSnackBar::place, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void ReportSnackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kSnackFill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}
