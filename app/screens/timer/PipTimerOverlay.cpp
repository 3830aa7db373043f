/*
 * Shows the running timer in a small floating panel and passes its buttons on to the services.
 * BackgroundTimerService holds the state; its changed signal calls render, which copies time,
 * colours and texts into the child widgets. The click handlers leave the view alone, so a new look
 * arrives with the next signal. A resize runs applySizes and then render, because shortening the
 * subject depends on the new width and font. The methods cast the stored children back to the
 * local widget classes, so each must remain of the class the constructor gives it.
 */
#include "screens/timer/PipTimerOverlay.h"
#include "theme/AppColors.h"

#include "core/Async.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/timer/PipService.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "theme/ShadeColors.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const QColor kBackground(AppColors::Shade::pipNight);
const QColor kPipAccent(AppColors::Shade::sky400);

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

// Changes one role in a copy of the label's palette, which leaves its other colours as they are.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A rounded chip in the accent colour: the subject pill (with a dot) and the mode badge.
class Chip : public QWidget {
public:
    Chip(bool withDot, QWidget* parent) : QWidget(parent), _withDot(withDot) {}
    QColor accent;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the 1 pixel outline inside the widget, so it is not cut off at
        // the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(withAlpha(accent, 0.35), 1));
        p.setBrush(withAlpha(accent, 0.14));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        if (_withDot) {
            // The dot grows with the chip but does not go below 5 pixels: a height of 25 gives 7,
            // a height of 15 stays at 5. It sits in the middle of the round left end, and the left
            // margin set in applySizes keeps the text clear of it.
            const double d = std::max(5.0, r.height() * 0.28);
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QRectF(r.left() + r.height() / 2 - d / 2, r.center().y() - d / 2, d, d));
        }
    }

private:
    bool _withDot;
};

// The overlay's buttons: an icon and an optional label, tinted with the accent (primary) or quiet.
class OverlayButton : public QAbstractButton {
public:
    enum class Kind { Primary, Quiet, IconOnly };
    OverlayButton(Kind kind, QWidget* parent) : QAbstractButton(parent), _kind(kind) {
        setCursor(Qt::PointingHandCursor);
        // Tab can reach the button, but a mouse click does not move the focus to it.
        setFocusPolicy(Qt::TabFocus);
    }
    QString iconName;
    QColor accent = kPipAccent;
    // Plain fields: a new value neither repaints the button nor tells the layout. applySizes calls
    // updateGeometry after changing the sizes, and render ends with an update.
    int iconSize = 16;
    int fontSize = 13;

    QSize sizeHint() const override {
        if (_kind == Kind::IconOnly) return {iconSize + 10, iconSize + 10};
        QFont f = font();
        f.setPixelSize(fontSize);
        f.setBold(true);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text());
        // Icon and text plus 30 pixels: 6 for the gap painted between them and 24 for the two
        // ends. The font must match the one in paintEvent, or the label would not fit its button.
        return {iconSize + textWidth + 30, std::max(iconSize, fontSize) + 14};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Pressed is tested before hovered, because the mouse is usually over a pressed button as
        // well.
        const double lift = isDown() ? 0.1 : underMouse() ? 0.06 : 0.0;
        QColor fg = Qt::white;
        if (_kind == Kind::Primary) {
            p.setPen(QPen(withAlpha(accent, 0.55), 1));
            p.setBrush(withAlpha(accent, 0.22 + lift));
            fg = accent.lighter(115);
        } else if (_kind == Kind::Quiet) {
            p.setPen(QPen(withAlpha(Qt::white, 0.12), 1));
            p.setBrush(withAlpha(Qt::white, 0.06 + lift));
            fg = withAlpha(Qt::white, 0.85);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.04 + lift));
            fg = withAlpha(Qt::white, 0.75);
        }
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // Drawn inside the outline and before the content, so that the icon-only kind gets it too
        // before its early return.
        if (FocusRing::shown(this)) {
            p.setPen(QPen(withAlpha(accent, 0.9), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2, r.height() / 2);
        }
        if (_kind == Kind::IconOnly) {
            Icon::paint(p, QRectF(r.center().x() - iconSize / 2.0, r.center().y() - iconSize / 2.0, iconSize, iconSize),
                        iconName, fg);
            return;
        }
        QFont f = font();
        f.setPixelSize(fontSize);
        f.setBold(true);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text());
        // Icon, gap and text are centred as one group. With a 16 pixel icon and a 38 pixel text
        // the group is 60 wide and starts 30 left of the middle.
        const double contentWidth = iconSize + 6 + textWidth;
        const double x = r.center().x() - contentWidth / 2;
        Icon::paint(p, QRectF(x, r.center().y() - iconSize / 2.0, iconSize, iconSize), iconName, fg);
        p.setFont(f);
        p.setPen(fg);
        p.drawText(QRectF(x + iconSize + 6, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }

private:
    Kind _kind;
};

// The 3-pixel progress line of a countdown.
class ProgressLine : public QWidget {
public:
    using QWidget::QWidget;
    QColor accent;
    double value = 0;
    QSize sizeHint() const override { return {100, 3}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r(rect());
        p.setBrush(withAlpha(Qt::white, 0.08));
        p.drawRoundedRect(r, 1.5, 1.5);
        if (value > 0) {
            p.setBrush(accent);
            // The value is used as it stands; render clamps it to 0 to 1, which keeps the fill
            // inside the track.
            p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * value, r.height()), 1.5, 1.5);
        }
    }
};

} // namespace

PipTimerOverlay::PipTimerOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pipTimerOverlay"));
    setAccessibleName(QStringLiteral("Floating timer"));
    setAutoFillBackground(false);

    auto* pill = new Chip(true, this);
    pill->setObjectName(QStringLiteral("pipSubjectPill"));
    _pill = pill;
    _subject = new QLabel(pill);
    _subject->setObjectName(QStringLiteral("pipSubject"));
    _subject->setTextFormat(Qt::PlainText);
    // White is set once here, while the badge's colour follows the state and is set in render.
    setTextColor(_subject, Qt::white);
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->addWidget(_subject);

    auto* badge = new Chip(false, this);
    badge->setObjectName(QStringLiteral("pipBadgeChip"));
    _badge = new QLabel(badge);
    _badge->setObjectName(QStringLiteral("pipBadge"));
    _badge->setTextFormat(Qt::PlainText);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->addWidget(_badge);

    auto* expand = new OverlayButton(OverlayButton::Kind::IconOnly, this);
    expand->setObjectName(QStringLiteral("pipExpandButton"));
    expand->iconName = QStringLiteral("open_in_full");
    expand->setAccessibleName(QStringLiteral("Open in full"));
    expand->setToolTip(QStringLiteral("Open in full"));
    _expand = expand;

    _time = new QLabel(this);
    _time->setObjectName(QStringLiteral("pipTime"));
    _time->setAlignment(Qt::AlignCenter);
    setTextColor(_time, Qt::white);
    // Without an offset the shadow spreads evenly around the figures and looks like a glow. The
    // label owns the effect, and render fetches it from there to colour it.
    auto* glow = new QGraphicsDropShadowEffect(_time);
    glow->setOffset(0, 0);
    glow->setBlurRadius(18);
    _time->setGraphicsEffect(glow);

    _bar = new ProgressLine(this);
    _bar->setObjectName(QStringLiteral("pipProgress"));
    _bar->setFixedHeight(3);

    auto* primary = new OverlayButton(OverlayButton::Kind::Primary, this);
    primary->setObjectName(QStringLiteral("pipPrimaryButton"));
    _primary = primary;
    auto* stop = new OverlayButton(OverlayButton::Kind::Quiet, this);
    stop->setObjectName(QStringLiteral("pipStopButton"));
    stop->iconName = QStringLiteral("stop");
    stop->setText(QStringLiteral("Stop"));
    stop->setAccessibleName(QStringLiteral("Stop"));
    _stop = stop;

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    // The left alignment keeps the pill at its own width while the stretch gives it the free space
    // of the row.
    top->addWidget(pill, 1, Qt::AlignLeft);
    top->addStretch(0);
    top->addWidget(badge);
    top->addWidget(expand);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(primary);
    buttons->addWidget(stop);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(this);
    // The panel's size is the host's; the overlay shrinks its contents instead of pushing the window bigger.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addLayout(top);
    column->addStretch(1);
    column->addWidget(_time);
    column->addStretch(1);
    column->addWidget(_bar);
    column->addLayout(buttons);

    connect(_primary, &QAbstractButton::clicked, this, &PipTimerOverlay::onPrimary);
    connect(_stop, &QAbstractButton::clicked, this, &PipTimerOverlay::onStop);
    connect(_expand, &QAbstractButton::clicked, this, &PipTimerOverlay::onExpand);
    auto& engine = BackgroundTimerService::instance();
    // The service is a singleton, and with this as receiver Qt drops the connection when the
    // overlay is destroyed.
    connect(&engine.stateNotifier(), &TimerStateNotifier::changed, this, &PipTimerOverlay::render);
    setMinimumSize(0, 0);
    // Sizes come first, since render shortens the subject with the font set here. The signal
    // reports only later changes, so the first state is rendered by hand.
    applySizes();
    render(engine.state());
}

// Hours appear only when there are any: 1500 gives "25:00" and 3905 gives "01:05:05". Negative
// input counts as zero and gives "00:00".
QString PipTimerOverlay::_formatTime(int seconds) {
    const int value = std::max(seconds, 0);
    const int hours = value / 3600;
    const int minutes = (value % 3600) / 60;
    const int secs = value % 60;
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours == 0) return two(minutes) + QLatin1Char(':') + two(secs);
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
}

QString PipTimerOverlay::timeText() const { return _time->text(); }
QString PipTimerOverlay::badgeText() const { return _badge->text(); }

void PipTimerOverlay::render(const TimerState& state) {
    const bool stopwatch = state.isStopwatch();
    _paused = state.isPaused();
    // A pause wins over a break, so a paused break is amber and not green.
    _accent = state.isPaused() ? kAmber : state.isBreak() ? kGreen : kPipAccent;
    _showsProgress = !stopwatch;
    // The share of time already run: with 1500 seconds in total and 375 left it is 1125 / 1500 =
    // 0.75. A total of zero gives 0, and the clamp holds when the remaining time lies outside the
    // total.
    _progress = state.totalSeconds() > 0
                    ? std::clamp(double(state.totalSeconds() - state.remainingSeconds()) / state.totalSeconds(), 0.0, 1.0)
                    : 0.0;

    // The subject gets about half the panel, at least 40 pixels: a width of 300 allows 110, a
    // width of 120 would give 20 and is raised to 40. The tooltip keeps the full name.
    _subject->setText(_subject->fontMetrics().elidedText(state.subject(), Qt::ElideRight,
                                                         std::max(40, width() / 2 - 40)));
    _subject->setToolTip(state.subject());
    _badge->setText(state.isPaused() ? QStringLiteral("PAUSED") : state.mode().toUpper());
    setTextColor(_badge, _accent);
    static_cast<Chip*>(_pill)->accent = _accent;
    static_cast<Chip*>(_badge->parentWidget())->accent = _accent;
    static_cast<QGraphicsDropShadowEffect*>(_time->graphicsEffect())->setColor(withAlpha(_accent, 0.6));
    const QString time = _formatTime(stopwatch ? state.stopwatchSeconds() : state.remainingSeconds());
    // The figures have a fixed width, so the time needs fitting again only when its length
    // changes, as from "59:59" to "01:00:00". This spares the font work on the other ticks.
    const bool widthMayChange = time.size() != _time->text().size();
    _time->setText(time);
    _time->setAccessibleName(time);
    if (widthMayChange) fitTime();

    auto* bar = static_cast<ProgressLine*>(_bar);
    bar->accent = _accent;
    bar->value = _progress;
    bar->setVisible(_showsProgress);

    auto* primary = static_cast<OverlayButton*>(_primary);
    primary->accent = _accent;
    primary->iconName = _paused ? QStringLiteral("play_arrow") : QStringLiteral("pause");
    primary->setText(_paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    primary->setAccessibleName(primary->text());
    static_cast<OverlayButton*>(_stop)->accent = _accent;
    static_cast<OverlayButton*>(_expand)->accent = _accent;
    // The accents, the icon name and the bar's value are plain fields that trigger no repaint.
    // Updating the overlay repaints its background and the children lying on it.
    update();
}

// Derives margins, spacing and font sizes from the current width and height. fitTime comes last
// because it reads _compact, which is set here.
void PipTimerOverlay::applySizes() {
    _compact = height() < compactBelowHeight;
    // fitTime subtracts the same side margins with the same limit of 300; change both together.
    const int side = width() > 300 ? 16 : 10;
    layout()->setContentsMargins(side, _compact ? 6 : 10, side, _compact ? 6 : 10);
    static_cast<QVBoxLayout*>(layout())->setSpacing(_compact ? 3 : 6);
    QFont small = font();
    small.setPixelSize(_compact ? 10 : 12);
    small.setBold(true);
    _subject->setFont(small);
    _badge->setFont(small);
    // The wider left margin leaves room for the dot; the badge has none and uses 8 on both sides.
    _pill->layout()->setContentsMargins(_compact ? 14 : 18, 2, 8, 2);
    _badge->parentWidget()->layout()->setContentsMargins(8, 2, 8, 2);
    for (QAbstractButton* b : {_primary, _stop, _expand}) {
        auto* button = static_cast<OverlayButton*>(b);
        button->iconSize = _compact ? 13 : 16;
        button->fontSize = _compact ? 11 : 13;
        // The size hint depends on the two fields just set, and the layout asks for it again only
        // when told.
        button->updateGeometry();
    }
    fitTime();
}

void PipTimerOverlay::fitTime() {
    // Fixed-width figures, so the time does not jiggle as its digits change.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setBold(true);
    const int base = _compact ? 32 : 42;
    f.setPixelSize(base);
    const int available = std::max(40, width() - 2 * (width() > 300 ? 16 : 10));
    // Before the first render the label is empty, so the long form stands in for the measurement.
    const int needed = QFontMetrics(f).horizontalAdvance(_time->text().isEmpty() ? QStringLiteral("00:00:00")
                                                                                  : _time->text());
    // Scales the font down in proportion and not below 10 pixels. With a base of 42, 180 pixels
    // available and 210 needed, the size becomes 42 * 180 / 210 = 36. A short time is not
    // enlarged.
    if (needed > available) f.setPixelSize(std::max(10, base * available / needed));
    _time->setFont(f);
}

void PipTimerOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applySizes();
    // The state has not changed, but the subject must be shortened again for the new width.
    render(BackgroundTimerService::instance().state());
}

void PipTimerOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    // The accent runs from fully transparent at the top left to 12 % at the bottom right, over the
    // background filled just before.
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, withAlpha(_accent, 0.0));
    wash.setColorAt(1, withAlpha(_accent, 0.12));
    p.fillRect(rect(), wash);
}

void PipTimerOverlay::onPrimary() {
    auto& engine = BackgroundTimerService::instance();
    // Asks the service for its state at the moment of the click instead of using the copy from the
    // last render.
    engine.handleTimerAction(engine.state().isPaused() ? QStringLiteral("timer_resume") : QStringLiteral("timer_pause"));
}

void PipTimerOverlay::onStop() {
    // Stopping is an asynchronous task. It is started detached, so the click handler returns
    // without waiting for it.
    async::startDetached(BackgroundTimerService::instance().stopTimer(), QStringLiteral("timer stop"));
}

// Leaves the floating window and sends nothing to the timer service, so this handler neither
// pauses nor stops the timer.
void PipTimerOverlay::onExpand() {
    async::startDetached(PipService::instance().exitPip(), QStringLiteral("leave the floating window"));
}
