/*
 * Shows one notification as a card dialog, in a short form with only a Close button and a detailed
 * form with an action button beside it. Each constructor sets up the card frame first and then
 * fills the column from top to bottom. The notification is read only during construction and the
 * click handlers keep nothing of it, so a later change to it does not reach an open dialog. The
 * action button carries out nothing itself: it closes the card and emits actionChosen for whoever
 * is connected.
 */
#include "screens/notifications/NotificationDialogs.h"

#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"
#include "theme/ShadeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A button filled with the notification's own colour.
class FilledButton : public QPushButton {
public:
    FilledButton(const QString& text, const QColor& color, QWidget* parent) : QPushButton(text, parent), _color(color) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(40);
        setAccessibleName(text);
    }

protected:
    // Draws the whole button, without the style: first the filled shape with its focus outline,
    // then the text over it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(FocusRing::shown(this) ? QPen(Qt::white, 1.5) : Qt::NoPen);
        // A factor of 110 raises the brightness by a tenth under the mouse, so an HSV value of 200
        // becomes 220.
        p.setBrush(underMouse() ? _color.lighter(110) : _color);
        // The focus pen is 1.5 wide and reaches 0.75 px outside the outline, so an inset of 1
        // keeps it within the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::ExtraBold);
        p.setFont(f);
        // The pen has to be set again, because without focus the shape was drawn with no pen and
        // the text would not appear.
        p.setPen(Qt::white);
        // The text is measured with the font it is drawn in, not the widget's own. Leaving out 12
        // px keeps about 6 free on each side: at a width of 200, text wider than 188 ends in an
        // ellipsis.
        p.drawText(rect(), Qt::AlignCenter, QFontMetrics(f).elidedText(text(), Qt::ElideRight, width() - 12));
    }

private:
    // Set once by the constructor; the hover shade is worked out at each paint and never stored
    // here.
    QColor _color;
};

// The pixel ratio comes from the parent, or is 1.0 when there is none. The fixed size keeps a
// layout from stretching the icon's label.
QLabel* dialogIconLabel(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(Icon::pixmap(icon, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    return l;
}
} // namespace

NotificationDialog::NotificationDialog(const AppNotification& notification, QWidget* parent)
    : OverlayCard(Shape::Card, parent) {
    setObjectName(QStringLiteral("notificationDialog"));
    setAccessibleName(notification.title);
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setClosesWithFrame(true);
    setCardWidthLimit(420);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    // The icon follows the notification's type, while its colour is the same for every type. Top
    // alignment keeps it beside the first line when the title wraps.
    titleRow->addWidget(dialogIconLabel(notification_view::iconFor(notification.type), kAccent, 22, content), 0,
                        Qt::AlignTop);
    auto* title = frame::label(notification.title, 17, 800, QStringLiteral("primary"), content);
    title->setObjectName(QStringLiteral("notificationDialogTitle"));
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    const QString bodyText =
        notification.body.isEmpty() ? QStringLiteral("No additional details provided.") : notification.body;
    auto* text = frame::label(bodyText, 14, 500, QStringLiteral("secondary"), content);
    text->setObjectName(QStringLiteral("notificationDialogBody"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), content);
    close->setObjectName(QStringLiteral("notificationDialogClose"));
    close->setProperty("frameButton", QStringLiteral("text"));
    row->addWidget(close);
    column->addLayout(row);
    // The local button named close hides the member function of that name, hence the explicit
    // this.
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
}

NotificationDetailDialog::NotificationDetailDialog(const NotificationItem& item, QWidget* parent)
    : OverlayCard(Shape::Card, parent) {
    setObjectName(QStringLiteral("notificationDetailDialog"));
    setAccessibleName(item.title);
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setClosesWithFrame(true);
    setCardWidthLimit(420);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);
    auto* top = new QHBoxLayout();
    auto* chip = new frame::Panel(content);
    // Fill, border, icon and text of the chip share the item's colour; the border is more opaque
    // than the fill, so the edge stands out.
    chip->setFill(frame::Panel::Fill::Custom, frame::withAlpha(item.color, 0.15));
    chip->setBorder(frame::withAlpha(item.color, 0.4));
    chip->setRadius(10);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 4, 10, 4);
    chipRow->setSpacing(4);
    chipRow->addWidget(dialogIconLabel(item.icon, item.color, 14, chip));
    // Upper case is for display only: "Exam" reads "EXAM" here and the item keeps its own
    // spelling.
    auto* category = new QLabel(item.category.toUpper(), chip);
    category->setObjectName(QStringLiteral("notificationDetailCategory"));
    category->setTextFormat(Qt::PlainText);
    QPalette pal = category->palette();
    pal.setColor(QPalette::WindowText, item.color);
    category->setPalette(pal);
    QFont cf = category->font();
    cf.setPixelSize(10);
    cf.setWeight(QFont::ExtraBold);
    category->setFont(cf);
    chipRow->addWidget(category);
    top->addWidget(chip);
    // The stretch pushes the chip and the time to opposite edges of the row.
    top->addStretch(1);
    top->addWidget(frame::label(item.timeText, 12, 500, QStringLiteral("secondary"), content));
    column->addLayout(top);
    auto* title = frame::label(item.title, 18, 800, QStringLiteral("primary"), content);
    title->setObjectName(QStringLiteral("notificationDetailTitle"));
    title->setWordWrap(true);
    column->addWidget(title);
    auto* box = new frame::Panel(content);
    box->setFill(frame::Panel::Fill::CardLight);
    box->setRadius(12);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    auto* message = frame::label(item.message, 14, 500, QStringLiteral("secondary"), box);
    message->setObjectName(QStringLiteral("notificationDetailMessage"));
    message->setWordWrap(true);
    boxLayout->addWidget(message);
    column->addWidget(box);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto* close = new QPushButton(QStringLiteral("Close"), content);
    close->setObjectName(QStringLiteral("notificationDetailClose"));
    close->setProperty("frameButton", QStringLiteral("outlined"));
    auto* action = new FilledButton(item.actionLabel, item.color, content);
    action->setObjectName(QStringLiteral("notificationDetailAction"));
    buttons->addWidget(close, 1);
    // Spare width is shared one to two: a row of 310 px less the 10 px gap gives Close 100 and the
    // action 200, as long as both fit their minimum widths.
    buttons->addWidget(action, 2);
    column->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
    // The card closes before the signal goes out, so a directly connected receiver runs after
    // close() has returned. The dialog object must therefore outlast close(), since the signal is
    // emitted from it. The Close button emits no such signal.
    connect(action, &QPushButton::clicked, this, [this] {
        this->close();
        Q_EMIT actionChosen();
    });
}
