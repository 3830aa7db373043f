/*
 * Composes labels, icon discs and buttons into a confirmation card, an empty state, a row of pills
 * and a header block. The confirmation is a coroutine: showConfirmDeleteDialog finds a navigator,
 * shows the card on it and waits for the value the buttons pass to close. The pill bar keeps its
 * pills in the order of its category list, and later selection changes rely on that pairing. One
 * event filter, installed on the row's viewport and on each pill, does the sideways scrolling.
 */
#include "widgets/common/SharedViews.h"

#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"
#include "widgets/navigation/NavigationService.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QVBoxLayout>

namespace {
// An icon centred on a filled shape.
class IconDisc : public QWidget {
public:
    IconDisc(const QString& icon, int size, int iconSize, bool circle, QColor fill, QColor border, QColor iconColor,
             QWidget* parent)
        : QWidget(parent), _icon(icon), _iconSize(iconSize), _circle(circle), _fill(fill), _border(border),
          _iconColor(iconColor) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An invalid colour stands for the theme's own, looked up at each paint so that a theme
        // change shows at the next one. A transparent colour is valid and used as it is, which is
        // how callers leave the border out.
        const QColor fill = _fill.isValid() ? _fill : AppColors::getCardSurfaceLight(this);
        const QColor border = _border.isValid() ? _border : AppColors::getCardBorder(this);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        // Half a pixel in, the 1-pixel outline falls on whole pixels and is not cut off at the
        // edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_circle) p.drawEllipse(r);
        else p.drawRoundedRect(r, 12, 12);
        // Centred on the widget: a 28 icon in a 56 disc starts at 28 - 14 = 14.
        const QRectF icon(width() / 2.0 - _iconSize / 2.0, height() / 2.0 - _iconSize / 2.0, _iconSize, _iconSize);
        Icon::paint(p, icon, _icon, _iconColor);
    }

private:
    QString _icon;
    int _iconSize;
    bool _circle;
    QColor _fill, _border, _iconColor;
};
} // namespace

// Fills the card's column from top to bottom: icon, title, message, buttons. The dialog deletes
// nothing itself; it only reports the choice through close.
ConfirmDeleteDialog::ConfirmDeleteDialog(const QString& itemLabel, const QString& message, QWidget* parent)
    : OverlayCard(Shape::Card, parent) {
    setObjectName(QStringLiteral("confirmDeleteDialog"));
    const QString titleText = QStringLiteral("Delete ") + itemLabel + QStringLiteral("?");
    setAccessibleName(titleText);
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setClosesWithFrame(true);
    setCardWidthLimit(380);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(22, 22, 22, 20);
    column->setSpacing(10);
    column->addWidget(new IconDisc(QStringLiteral("delete_outline"), 56, 28, true,
                                   frame::withAlpha(AppColors::error(), 0.12), QColor(Qt::transparent),
                                   AppColors::error(), content),
                      0, Qt::AlignHCenter);
    auto* title = frame::label(titleText, 18, 800, QStringLiteral("primary"), content);
    title->setObjectName(QStringLiteral("confirmDeleteTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* text = frame::label(message, 14, 500, QStringLiteral("secondary"), content);
    text->setObjectName(QStringLiteral("confirmDeleteMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("confirmDeleteCancel"));
    cancel->setProperty("frameButton", QStringLiteral("outlined"));
    auto* confirm = new QPushButton(QStringLiteral("Delete"), content);
    confirm->setObjectName(QStringLiteral("confirmDeleteButton"));
    confirm->setProperty("frameButton", QStringLiteral("danger"));
    // Equal stretch shares the row's width between the two buttons.
    row->addWidget(cancel, 1);
    row->addWidget(confirm, 1);
    column->addSpacing(6);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, [this] { close(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { close(true); });
}

// Starts from the base card's look and replaces only the radius and the border colour, so
// everything else follows OverlayCard.
CardDecoration ConfirmDeleteDialog::decoration() const {
    CardDecoration card = OverlayCard::decoration();
    card.radius = 22;
    card.borderColor = frame::withAlpha(AppColors::error(), 0.3);
    return card;
}

// The strings are taken by value because a coroutine does not copy what its reference parameters
// point to, and the caller's strings may be gone while the dialog is open. The context is used
// only before the wait.
QCoro::Task<bool> showConfirmDeleteDialog(QWidget* context, QString itemLabel, QString message) {
    // The service's navigator is used only when there is no context; a context for which none is
    // found does not fall back to it.
    Navigator* navigator = context ? OverlayCard::navigatorFor(context) : NavigationService::instance().navigator();
    // With nowhere to show the question, the answer is no, so a caller does not take it for a
    // confirmation.
    if (!navigator) co_return false;
    auto* dialog = new ConfirmDeleteDialog(itemLabel, message);
    QCoro::Task<QVariant> shown = dialog->showOn(*navigator);
    const QVariant result = co_await std::move(shown);
    // A result that carries no value counts as a refusal, just like Cancel.
    co_return result.isValid() && result.toBool();
}

// Equal stretches above and below keep the group in the middle of a taller view; verticalPadding
// is the margin that stays at top and bottom when there is no height to spare.
EmptyStateView::EmptyStateView(const QString& icon, const QString& title, const QString& message,
                               int verticalPadding, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyStateView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, verticalPadding, 24, verticalPadding);
    column->setSpacing(10);
    column->addStretch(1);
    // Both shape colours are left invalid, so the disc takes the theme's card fill and border.
    column->addWidget(new IconDisc(icon, 76, 34, true, QColor(), QColor(), QColor(AppColors::Shade::slate500), this), 0,
                      Qt::AlignHCenter);
    auto* titleLabel = frame::label(title, 17, 700, QStringLiteral("primary"), this);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    auto* messageLabel = frame::label(message, 14, 500, QStringLiteral("secondary"), this);
    messageLabel->setObjectName(QStringLiteral("emptyStateMessage"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    column->addWidget(messageLabel);
    column->addStretch(1);
}

namespace {

// A row of chips scrolls sideways without a platform scroll bar: the wheel (either direction) moves it, and so does a
// drag that starts anywhere on it, a chip included; a drag lets go of the chip it started on, so it is not clicked.
class ChipRowScrolling final : public QObject {
public:
    // Owned by the scroll area whose bar it moves, so the filter needs no clean-up of its own.
    explicit ChipRowScrolling(QScrollArea* area) : QObject(area), _bar(area->horizontalScrollBar()) {}

protected:
    // Returns true only for a wheel step or a drag move it has used itself. Everything else goes
    // on to the watched widget, so the pills keep their normal clicks and hover.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Wheel: {
            const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
            // The stronger axis wins: a delta of (0, -120) gives a step of -120, which moves the
            // bar's value up by 60.
            const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
            // A row that fits has a maximum of 0 and leaves the wheel step to the usual handling.
            if (step == 0 || _bar->maximum() == 0) return false;
            _bar->setValue(_bar->value() - step / 2);
            return true;
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            // Global coordinates, since the pills move under the pointer while the row scrolls and
            // each watched widget has its own origin.
            _pressX = mouse->globalPosition().x();
            _startValue = _bar->value();
            _dragging = false;
            // Not consumed: a press that never becomes a drag has to reach the pill as a click.
            return false;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!(mouse->buttons() & Qt::LeftButton) || _bar->maximum() == 0) return false;
            const int dx = int(mouse->globalPosition().x() - _pressX);
            // A small movement is still a click. Once a drag has begun the distance no longer
            // matters, so the row follows the pointer back over its starting point as well.
            if (!_dragging && std::abs(dx) < QApplication::startDragDistance()) return false;
            if (!_dragging) {
                _dragging = true;
                // A button that is not down does not click on release, and since the moves from
                // here on are consumed, it cannot press itself again under the pointer.
                if (auto* chip = qobject_cast<QAbstractButton*>(watched)) chip->setDown(false);
            }
            // Measured from the value at the press, not from the last move, so rounding does not
            // add up: from 100, a drag 30 pixels to the left gives 130. The bar itself holds the
            // value within its range.
            _bar->setValue(_startValue - dx);
            return true;
        }
        default:
            return false;
        }
    }

private:
    // Hidden by the area's policy, yet it still keeps the range and position of the row.
    QScrollBar* _bar;
    qreal _pressX = 0;
    int _startValue = 0;
    bool _dragging = false;
};

} // namespace

// A click only calls onSelected, which may be empty; the mark stays on the old pill until
// setSelectedCategory is called or the bar is built again.
CategoryPillBar::CategoryPillBar(const QStringList& categories, const QString& selected,
                                 std::function<void(QString)> onSelected, const QHash<QString, int>& counts,
                                 int padding, QWidget* parent)
    : QWidget(parent), _selected(selected), _categories(categories) {
    setObjectName(QStringLiteral("categoryPillBar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setProperty("frameScroll", true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No platform bar over the chips: the row scrolls by wheel and drag (ChipRowScrolling).
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrolling = new ChipRowScrolling(scroll);
    scroll->viewport()->installEventFilter(scrolling);
    auto* inner = new QWidget(scroll);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(8);
    for (const QString& category : categories) {
        QString text = category;
        // A count of 0 is shown as "(0)"; only a category absent from counts goes without a
        // number.
        if (counts.contains(category)) text += QStringLiteral(" (%1)").arg(counts.value(category));
        // Category names are data: a "&" in one is shown, not taken as a shortcut mark.
        auto* pill = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), inner);
        pill->setObjectName(QStringLiteral("categoryPill"));
        pill->setAccessibleName(text);
        pill->setProperty("pill", true);
        pill->setCursor(Qt::PointingHandCursor);
        // A press on a pill goes to the pill and not to the viewport, so watching the viewport
        // alone would miss drags that begin on one.
        pill->installEventFilter(scrolling);
        frame::setAccessibleRole(pill, QAccessible::PageTab);
        frame::setAccessibleSelected(pill, category == selected);
        // Both are captured by value, since the arguments and the loop variable are gone by the
        // time of a click.
        connect(pill, &QPushButton::clicked, this, [onSelected, category] { if (onSelected) onSelected(category); });
        row->addWidget(pill);
        _pills.append(pill);
    }
    row->addStretch(1);
    scroll->setWidget(inner);
    // Measured once, from the pills just added, plus 4 pixels; setChipLook restyles them later
    // without measuring again.
    scroll->setFixedHeight(inner->sizeHint().height() + 4);
    outer->addWidget(scroll);
    frame::setAccessibleRole(this, QAccessible::PageTabList);
    setAccessibleName(QStringLiteral("Categories"));
    // A bar rebuilt on a change of choice would otherwise join the end of the window's Tab order; it keeps the
    // place of the holder it is built in.
    if (parent) {
        // Walks back from the holder to the nearest widget that takes Tab focus, then chains the
        // pills after it one by one: that widget, first pill, second pill and so on. Coming round
        // to the holder again means there is none.
        QWidget* before = parent->previousInFocusChain();
        while (before && before != parent && !(before->focusPolicy() & Qt::TabFocus))
            before = before->previousInFocusChain();
        // The walk can also end at a pill of this very bar, which gives no outside place to
        // follow, so the order is then left as it is.
        if (before && before != parent && !isAncestorOf(before))
            for (QWidget* pill : std::as_const(_pills)) {
                QWidget::setTabOrder(before, pill);
                before = pill;
            }
    }
}

// Renews the mark on all pills in one pass, matching _pills and _categories by index, so the old
// pill loses it as the new one gains it. onSelected is not called. A name that occurs twice is
// marked twice.
void CategoryPillBar::setSelectedCategory(const QString& category) {
    if (category == _selected) return;
    _selected = category;
    for (qsizetype i = 0; i < _pills.size(); ++i) frame::setAccessibleSelected(_pills[i], _categories[i] == category);
}

void CategoryPillBar::setChipLook(const QString& look) {
    for (QWidget* pill : std::as_const(_pills)) {
        pill->setProperty("chipLook", look);
        // A pill already polished takes the rule only when polished again.
        pill->style()->unpolish(pill);
        pill->style()->polish(pill);
    }
}

// Reads the accessible names because the button texts carry doubled ampersands; a count, where
// there is one, is part of the result.
QStringList CategoryPillBar::pillTexts() const {
    QStringList texts;
    for (QWidget* pill : _pills) texts << pill->accessibleName();
    return texts;
}

SectionHeader::SectionHeader(const QString& breadcrumb, const QString& title, const QString& subtitle,
                             const QString& icon, const QColor& accent, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sectionHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* crumb = frame::label(breadcrumb, 12, 600, QStringLiteral("muted"), this);
    crumb->setObjectName(QStringLiteral("sectionBreadcrumb"));
    column->addWidget(crumb);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // One accent sets the tone: full strength for the icon, 14% for the tile behind it. Top
    // alignment keeps the tile beside the title when the texts wrap to several lines.
    row->addWidget(new IconDisc(icon, 48, 26, false, frame::withAlpha(accent, 0.14), QColor(Qt::transparent), accent,
                                this),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* titleLabel = frame::label(title, 22, 900, QStringLiteral("primary"), this);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    auto* sub = frame::label(subtitle, 13, 500, QStringLiteral("secondary"), this);
    sub->setObjectName(QStringLiteral("sectionSubtitle"));
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    column->addLayout(row);
}
