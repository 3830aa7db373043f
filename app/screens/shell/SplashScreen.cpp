#include "screens/shell/SplashScreen.h"

#include "core/Clock.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ColorUtil.h"
#include "widgets/common/BrandSlogan.h"
#include "widgets/common/DynamicBrandLogo.h"
#include "widgets/common/Wordmark.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QtMath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The splash is dark in both themes: the dark page and card colours.
QColor backdrop() {
    return AppColors::palette(true).bg;
}

// The glow's grid: a pixel for each square of kGlowStep by kGlowStep pixels of the widget (see paintEvent).
constexpr int kGlowStep = 4;

// A soft sky-blue glow a little above the middle, over the backdrop, one opaque pixel per grid square: its stops
// are the glow already laid over the backdrop.
QImage backdropGlowGrid(QSize size) {
    const QSize gridSize((size.width() + kGlowStep - 1) / kGlowStep, (size.height() + kGlowStep - 1) / kGlowStep);
    QImage grid(gridSize.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const QColor base = backdrop();
    QPainter g(&grid);
    QRadialGradient glow(QPointF(size.width() / 2.0 / kGlowStep, size.height() * 0.42 / kGlowStep),
                         qMax<qreal>(1, qMax(size.width(), size.height()) * 0.55 / kGlowStep));
    glow.setColorAt(0, ColorUtil::mix(base, AppColors::skyBlue(), 40 / 255.0));
    glow.setColorAt(0.5, ColorUtil::mix(base, AppColors::skyBlue(), 12 / 255.0));
    glow.setColorAt(1, base);
    g.fillRect(grid.rect(), glow);
    return grid;
}
constexpr int kLogoSize = 120;
// Room around the logo for its glow and for the overshoot of the growing animation.
constexpr int kDiscBox = 184;
constexpr int kWordmarkSize = 44;
constexpr int kSideMargin = 24;
// The room the title leaves around the wordmark for its glow.
constexpr int kTitleGlowRoom = 16;

QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// One animation derived from the clock: still before its interval, eased inside it, held at its end after it.
struct IntervalAnimation {
    qreal begin;
    qreal end;
    QEasingCurve curve;
    qreal from;
    qreal to;

    [[nodiscard]] qreal valueAt(qreal t) const {
        if (t <= begin) return from;
        if (t >= end) return to;
        return from + (to - from) * curve.valueForProgress((t - begin) / (end - begin));
    }
};

const IntervalAnimation& logoScaleAnimation() {
    static const IntervalAnimation a{0.00, 0.45, cubic(0.175, 0.885, 0.32, 1.275), 0.7, 1.0}; // ease-out-back
    return a;
}
const IntervalAnimation& logoOpacityAnimation() {
    static const IntervalAnimation a{0.00, 0.35, cubic(0.42, 0, 1, 1), 0, 1}; // ease-in
    return a;
}
const IntervalAnimation& titleFadeAnimation() {
    static const IntervalAnimation a{0.35, 0.65, cubic(0, 0, 0.58, 1), 0, 1}; // ease-out
    return a;
}
const IntervalAnimation& mottoFadeAnimation() {
    static const IntervalAnimation a{0.55, 0.85, cubic(0, 0, 0.58, 1), 0, 1}; // ease-out
    return a;
}
const IntervalAnimation& progressAnimation() {
    static const IntervalAnimation a{0.20, 0.95, cubic(0.42, 0, 0.58, 1), 0, 1}; // ease-in-out
    return a;
}

// The logo disc: the brand logo in a circle with a sky-blue glow, scaled about its centre.
class LogoDisc final : public QWidget {
public:
    explicit LogoDisc(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("splashLogoDisc"));
        setFixedSize(kDiscBox, kDiscBox);
        _logo = new DynamicBrandLogo(kLogoSize, kLogoSize, this);
        _logo->setCircular(true);
        setScale(1);
    }
    void setScale(qreal scale) {
        _scale = scale;
        const int side = qMax(1, int(std::lround(kLogoSize * scale)));
        _logo->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
        update();
    }
    [[nodiscard]] qreal scale() const { return _scale; }
    [[nodiscard]] DynamicBrandLogo* logo() const { return _logo; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const qreal radius = kLogoSize / 2.0 * _scale;
        QRadialGradient glow(centre, radius + 30 * _scale);
        QColor sky = AppColors::skyBlue();
        sky.setAlphaF(0.45f);
        glow.setColorAt(radius / (radius + 30 * _scale), sky);
        sky.setAlphaF(0);
        glow.setColorAt(1, sky);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, radius + 30 * _scale, radius + 30 * _scale);
        // The disc behind the picture, so a transparent logo still reads as a circle.
        p.setBrush(AppColors::palette(true).cardSurface);
        p.drawEllipse(centre, radius, radius);
    }

private:
    DynamicBrandLogo* _logo = nullptr;
    qreal _scale = 1;
};

// The thin bar: a white track at 8 % and a sky-blue fill, rounded ends.
class SplashProgressLine final : public QWidget {
public:
    explicit SplashProgressLine(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("splashProgress"));
        setAccessibleName(QStringLiteral("Loading"));
        setFixedSize(140, 4);
    }
    void setValue(qreal value) {
        _value = qBound<qreal>(0, value, 1);
        update();
    }
    [[nodiscard]] qreal value() const { return _value; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track(rect());
        const qreal r = track.height() / 2;
        p.setBrush(QColor(255, 255, 255, 20));
        p.drawRoundedRect(track, r, r);
        if (_value <= 0) return;
        p.setBrush(AppColors::skyBlue());
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * _value, track.height()), r, r);
    }

private:
    qreal _value = 0;
};

// The wordmark with "Strivo" in white and a soft sky-blue glow behind the sky-blue rest of the name. The glow
// is painted here rather than by a graphics effect, because the whole title also fades with an opacity
// effect.
class GlowingTitle final : public QWidget {
public:
    explicit GlowingTitle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("splashTitle"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kGlowRoom, kGlowRoom / 2, kGlowRoom, kGlowRoom / 2);
        _wordmark = new Wordmark(kWordmarkSize, this);
        _wordmark->setFirstPartColor(Qt::white);
        layout->addWidget(_wordmark, 0, Qt::AlignHCenter);
    }
    [[nodiscard]] Wordmark* wordmark() const { return _wordmark; }

protected:
    void paintEvent(QPaintEvent*) override {
        const QFontMetricsF metrics(_wordmark->wordFont());
        const qreal total = metrics.horizontalAdvance(Wordmark::firstPart() + Wordmark::secondPart());
        const QRectF word = QRectF(_wordmark->geometry());
        const qreal left =
            word.left() + (word.width() - total) / 2 + metrics.horizontalAdvance(Wordmark::firstPart());
        const QRectF rest(left, word.top(), metrics.horizontalAdvance(Wordmark::secondPart()), word.height());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal rx = rest.width() / 2 + kGlowRoom * 0.8;
        const qreal ry = rest.height() / 2 + kGlowRoom * 0.3;
        p.translate(rest.center());
        p.scale(1, ry / rx);
        QRadialGradient glow(QPointF(0, 0), rx);
        glow.setColorAt(0, ColorUtil::withAlpha(AppColors::skyBlue(), 70 / 255.0));
        glow.setColorAt(0.6, ColorUtil::withAlpha(AppColors::skyBlue(), 24 / 255.0));
        glow.setColorAt(1, ColorUtil::withAlpha(AppColors::skyBlue(), 0 / 255.0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(0, 0), rx, rx);
    }

private:
    static constexpr int kGlowRoom = kTitleGlowRoom;
    Wordmark* _wordmark = nullptr;
};

QGraphicsOpacityEffect* fadeOf(QWidget* widget) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    return effect;
}

} // namespace

class SplashScreen::State : public QObject {
public:
    State(SplashScreen* screen, std::function<void()> onFinished)
        : _screen(screen), _onFinished(std::move(onFinished)) {
        buildColumn();

        _controller = new QVariantAnimation(this);
        _controller->setStartValue(0.0);
        _controller->setEndValue(1.0);
        _controller->setDuration(SplashScreen::durationMs);
        connect(_controller, &QVariantAnimation::valueChanged, this, &State::onTick);
        apply(SplashScreen::frameAt(0));

        // The finish timer is not tied to the clock: a stalled frame ticker must not hold the launch back.
        _finishTimer = Clock::current().createTimer(this);
        _finishTimer->setSingleShot(true);
        connect(_finishTimer, &ClockTimer::timeout, this, &State::finish);
        _controller->start();
        _finishTimer->start(SplashScreen::durationMs);
    }

    ~State() override {
        _finishTimer->stop();
        _controller->stop();
    }

    [[nodiscard]] QVariantAnimation* controller() const { return _controller; }
    [[nodiscard]] qreal clockValue() const { return _controller->currentValue().toReal(); }

    // Shrinks the wordmark as a whole so it stays on one line in a narrow window.
    void fitWordmark(int available) {
        _wordmark->setPixelSize(kWordmarkSize);
        const int natural = _wordmark->sizeHint().width();
        int size = kWordmarkSize;
        if (natural > available && natural > 0)
            size = qMax(8, int(std::floor(kWordmarkSize * qreal(available) / natural)));
        _wordmark->setPixelSize(size);
        _wordmark->setFixedSize(_wordmark->sizeHint());
    }

private:
    void buildColumn() {
        auto* outer = new QVBoxLayout(_screen);
        // The column must not hold the window wide: the wordmark shrinks to fit instead.
        outer->setSizeConstraint(QLayout::SetNoConstraint);
        _screen->setMinimumSize(1, 1);
        outer->setContentsMargins(kSideMargin, 0, kSideMargin, 28);
        outer->setSpacing(0);
        outer->addStretch(5);

        _disc = new LogoDisc(_screen);
        _discFade = fadeOf(_disc);
        outer->addWidget(_disc, 0, Qt::AlignHCenter);
        outer->addSpacing(6);

        auto* title = new GlowingTitle(_screen);
        _titleBox = title;
        _wordmark = title->wordmark();
        _titleFade = fadeOf(_titleBox);
        outer->addWidget(_titleBox, 0, Qt::AlignHCenter);
        outer->addSpacing(12);

        _slogan = new BrandSlogan(11, true, _screen);
        _mottoFade = fadeOf(_slogan);
        outer->addWidget(_slogan, 0, Qt::AlignHCenter);
        outer->addSpacing(36);

        _progress = new SplashProgressLine(_screen);
        outer->addWidget(_progress, 0, Qt::AlignHCenter);
        outer->addStretch(6);

        auto* footer = new QLabel(_screen);
        footer->setObjectName(QStringLiteral("splashFooter"));
        footer->setTextFormat(Qt::PlainText);
        footer->setText(QStringLiteral("from Strivora"));
        footer->setAccessibleName(footer->text());
        footer->setFont(AppTheme::font(12, 500, 0.4));
        // The footer is in the first frame, which comes before the application's style sheet: it carries its
        // colour itself, white at 35 % on the dark splash in both themes.
        QPalette footerPalette = footer->palette();
        footerPalette.setColor(QPalette::WindowText, ColorUtil::withAlpha(Qt::white, 90 / 255.0));
        footer->setPalette(footerPalette);
        footer->setAlignment(Qt::AlignCenter);
        outer->addWidget(footer, 0, Qt::AlignHCenter);
    }

    void onTick(const QVariant& value) { apply(SplashScreen::frameAt(value.toReal())); }

    void apply(const SplashScreen::Frame& frame) {
        _disc->setScale(frame.logoScale);
        _discFade->setOpacity(frame.logoOpacity);
        _titleFade->setOpacity(frame.titleOpacity);
        _mottoFade->setOpacity(frame.mottoOpacity);
        _progress->setValue(frame.progress);
    }

    void finish() {
        if (_finished) return;
        _finished = true;
        // The callback usually replaces (and so deletes) this screen.
        if (auto callback = _onFinished) callback();
    }

    SplashScreen* _screen;
    std::function<void()> _onFinished;
    QVariantAnimation* _controller = nullptr;
    ClockTimer* _finishTimer = nullptr;
    bool _finished = false;

    LogoDisc* _disc = nullptr;
    QGraphicsOpacityEffect* _discFade = nullptr;
    QWidget* _titleBox = nullptr;
    Wordmark* _wordmark = nullptr;
    QGraphicsOpacityEffect* _titleFade = nullptr;
    BrandSlogan* _slogan = nullptr;
    QGraphicsOpacityEffect* _mottoFade = nullptr;
    SplashProgressLine* _progress = nullptr;
};

SplashScreen::SplashScreen(std::function<void()> onFinished, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashScreen"));
    setAccessibleName(QStringLiteral("Strivora"));
    setAutoFillBackground(false);
    _state = std::make_unique<State>(this, std::move(onFinished));
}

SplashScreen::~SplashScreen() = default;

SplashScreen::Frame SplashScreen::frameAt(qreal t) {
    t = qBound<qreal>(0, t, 1);
    Frame frame;
    frame.logoScale = logoScaleAnimation().valueAt(t);
    frame.logoOpacity = logoOpacityAnimation().valueAt(t);
    frame.titleOpacity = titleFadeAnimation().valueAt(t);
    frame.mottoOpacity = mottoFadeAnimation().valueAt(t);
    frame.progress = progressAnimation().valueAt(t);
    return frame;
}

SplashScreen::Frame SplashScreen::currentFrame() const {
    return frameAt(_state->clockValue());
}

QVariantAnimation* SplashScreen::controller() const {
    return _state->controller();
}

void SplashScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _state->fitWordmark(qMax(1, width() - 2 * kSideMargin - 2 * kTitleGlowRoom));
}

void SplashScreen::paintEvent(QPaintEvent* event) {
    // The glow changes by about one colour step every twenty pixels, so it is worked out on a grid a quarter of
    // the size and copied into the frame a band of the grid's height at a time. A gradient worked out for every
    // pixel of the window, a picture of it scaled by the painter, or one the size of the window (a fresh block of
    // memory the first frame has to fault in) each cost the first frame several milliseconds.
    if (_glow.isNull() || _glowSize != size()) {
        _glow = backdropGlowGrid(size());
        _glowSize = size();
    }
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    const int bandWidth = qMax(1, qCeil(width() * ratio));
    const int bandHeight = qMax(1, qCeil(kGlowStep * ratio));
    QImage band(bandWidth, bandHeight, QImage::Format_RGB32);
    band.setDevicePixelRatio(ratio);
    const QRect dirty = event->rect();
    const int columns = _glow.width();
    const int firstRow = qMax(0, dirty.top() / kGlowStep);
    const int lastRow = qMin(_glow.height() - 1, dirty.bottom() / kGlowStep);
    const QRgb* filledFrom = nullptr;
    for (int row = firstRow; row <= lastRow; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(_glow.constScanLine(row));
        // Rows of the grid that are the same as the one before (the middle band of the glow) copy the band again.
        if (!filledFrom || std::memcmp(filledFrom, line, size_t(columns) * sizeof(QRgb)) != 0) {
            auto* first = reinterpret_cast<QRgb*>(band.scanLine(0));
            for (int column = 0, x = 0; column < columns && x < bandWidth; ++column) {
                const int end = column + 1 == columns ? bandWidth : qMin(bandWidth, qRound((column + 1) * kGlowStep * ratio));
                std::fill(first + x, first + end, line[column]);
                x = end;
            }
            for (int y = 1; y < bandHeight; ++y) std::memcpy(band.scanLine(y), first, size_t(bandWidth) * sizeof(QRgb));
            filledFrom = line;
        }
        p.drawImage(QPoint(0, row * kGlowStep), band);
    }
}
