/*
 * Builds the small shared widgets and draws those that need custom painting: a button with a busy
 * spinner, a tinted icon disc, a message banner and a label that cuts its text to fit. The button
 * keeps its idle look apart from what it shows, so a busy spell can end with the latest idle
 * texts. The eliding label likewise keeps the whole text apart from the cut one and recomputes the
 * cut on each resize or new text. The free functions are factories that hand the new widget to the
 * given parent, plus a snack bar helper that first has to find a navigator.
 */
#include "screens/profile/ProfileWidgets.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/IconLabel.h"
#include "widgets/common/ToneLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

ProgressButton::ProgressButton(const QString& label, const QString& icon, const QColor& fill, QWidget* parent)
    : GradientButton(label, parent) {
    _spin = new QTimer(this);
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        // Ten degrees every 16 ms make a full turn in 36 ticks, about 0.6 s.
        _angle = (_angle + 10) % 360;
        update();
    });
    setButtonHeight(48);
    setTextColor(Qt::white);
    setIdle(label, icon, fill);
}

// The fill changes at once, even while busy. The label and icon are only stored then, and
// setBusy(false) puts them on the button, so a running request keeps its busy text.
void ProgressButton::setIdle(const QString& label, const QString& icon, const QColor& fill) {
    _label = label;
    _icon = icon;
    setFill(fill);
    if (!_busy) {
        setLabel(label);
        setLeadingIcon(icon);
    }
}

// Leaving the busy state enables the button whatever it was before, so a caller with a further
// condition must apply it after this call.
void ProgressButton::setBusy(bool busy, const QString& busyLabel) {
    _busy = busy;
    setEnabled(!busy);
    setProperty("busy", busy);
    setLabel(busy ? busyLabel : _label);
    // The spinner is painted before the busy text, in the icon's place.
    setLeadingIcon(busy ? QString() : _icon);
    if (busy)
        _spin->start();
    else
        _spin->stop();
    update();
}

// The base class paints the whole button first and the ring goes on top, so the order matters.
void ProgressButton::paintEvent(QPaintEvent* event) {
    GradientButton::paintEvent(event);
    if (!_busy) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(label());
    constexpr int ring = 16;
    // The ring sits 10 px before the centred text: at width 300 with a text of 100, x is 100 - 16
    // - 10 = 74. A long text would push it off the left edge, so it stops at 8.
    const qreal x = (width() - textWidth) / 2.0 - ring - 10;
    QPen pen(textColor(), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise. The negated start turns the
    // ring clockwise, and 270 degrees leave a quarter open so the turning can be seen.
    p.drawArc(QRectF(qMax<qreal>(8, x), (height() - ring) / 2.0, ring, ring), -_angle * 16, 270 * 16);
}

TintedDisc::TintedDisc(int size, int iconSize, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    _icon = new IconLabel(QString(), iconSize, this);
    // Equal margins centre the icon: a disc of 44 with an icon of 22 gives 11 on each side.
    const int inset = (size - iconSize) / 2;
    _icon->setGeometry(inset, inset, iconSize, iconSize);
}

void TintedDisc::setColor(const QColor& color) {
    _color = color;
    _icon->setColor(color);
    update();
}

void TintedDisc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = _color;
    // The alpha goes on a copy, so _color stays as it was set.
    fill.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(rect());
}

namespace profile_ui {

QLabel* label(const QString& objectName, const QString& text, int pixelSize, int weight, const QString& tone,
              QWidget* parent) {
    return toneLabel(objectName, text, AppTheme::font(pixelSize, weight), tone, parent);
}

QFrame* card(const QString& objectName, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("card", QStringLiteral("surface"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(12);
    return frame;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

} // namespace profile_ui

// Every kind other than "error" gets the sky blue icon and the accent text. The layout must stay a
// QHBoxLayout, because the phone sheet casts it to one to append a button.
MessageBanner::MessageBanner(const QString& objectName, const QString& kind, const QString& icon,
                             QWidget* parent)
    : QFrame(parent) {
    setObjectName(objectName);
    setProperty("profileBanner", kind);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* glyph = new IconLabel(icon, 18, this);
    glyph->setColor(kind == QLatin1String("error") ? AppColors::error() : AppColors::skyBlue());
    row->addWidget(glyph, 0, Qt::AlignTop);
    _text = profile_ui::label(
        objectName + QStringLiteral("Text"), QString(), 13, 600,
        kind == QLatin1String("error") ? QStringLiteral("error") : QStringLiteral("accent"), this);
    _text->setWordWrap(true);
    row->addWidget(_text, 1);
}

void MessageBanner::setMessage(const QString& text) {
    _text->setText(text);
    setAccessibleName(text);
}

QString MessageBanner::message() const {
    return _text->text();
}

ElidedLabel::ElidedLabel(const QString& objectName, int pixelSize, int weight, const QString& tone,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _label = profile_ui::label(objectName + QStringLiteral("Text"), QString(), pixelSize, weight, tone, this);
    // With its own width hint ignored, the inner label takes the width this widget is given, not
    // the width of the text it shows at the moment.
    _label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(_label);
}

// The size hint depends on the text, so the parent layout is told to ask again. The cut is also
// made here because a new text need not bring a resize.
void ElidedLabel::setText(const QString& text) {
    _text = text;
    _label->setAccessibleName(text);
    _label->setToolTip(text);
    updateGeometry();
    elide();
}

// Measures the whole text, not the cut one; otherwise a label that had once shrunk would never ask
// for its width back.
QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(_label->font());
    return QSize(fm.horizontalAdvance(_text) + 2, fm.height());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(_label->font());
    return QSize(fm.horizontalAdvance(QStringLiteral("…")) * 3, fm.height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

// Cuts from the whole text each time, so letters return when the widget grows.
void ElidedLabel::elide() {
    const QFontMetrics fm(_label->font());
    _label->setText(fm.elidedText(_text, Qt::ElideRight, qMax(0, width())));
}

#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"

namespace profile_ui {
// Does nothing when context has no navigator. Amber is shown as the offline kind, and Accent falls
// through to the neutral one.
void snack(QWidget* context, const QString& text, Snack kind, int durationMs) {
    Navigator* navigator = OverlayCard::navigatorFor(context);
    if (!navigator) return;
    const SnackKind shown = kind == Snack::Success ? SnackKind::Success
                            : kind == Snack::Error ? SnackKind::Error
                            : kind == Snack::Amber ? SnackKind::Offline
                                                   : SnackKind::Neutral;
    navigator->showSnackBar(text, shown, durationMs);
}
} // namespace profile_ui
