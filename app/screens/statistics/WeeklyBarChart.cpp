/*
 * Draws a row of vertical bars and turns a press on them into a barTapped signal. setBars is the
 * only way in for data and selection: it replaces the bars, works out their fill heights against a
 * shared scale, and starts an animation when those heights changed. The animation moves _progress
 * from 0 to 1, and paintEvent blends _from into _to with it, so both vectors must stay in step
 * with _bars. A press does not change the selection itself; the new index has to come back through
 * setBars.
 */
#include "screens/statistics/WeeklyBarChart.h"

#include "screens/statistics/StatisticsFigures.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ShadeColors.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace sp = statistics_paint;

namespace {
// The rows stack from the top: value labels, track, bar labels, dots. The fixed widget height is
// their sum, the track height plus 56, so a changed row height moves everything below it.
constexpr qreal kValueRow = 26;
constexpr qreal kTrack = StatisticsFigures::barTrackHeight;
constexpr qreal kLabelRow = 20;
constexpr qreal kDotRow = 10;
struct BarKind {
    QColor top, bottom, accent;
};
// A kind other than 1 or 2 falls through to the emerald set.
BarKind kindColours(int kind) {
    if (kind == 2) return {QColor(AppColors::Shade::sky400), QColor(AppColors::Shade::blue600), QColor(AppColors::Shade::sky400)};
    if (kind == 1) return {QColor(AppColors::Shade::amber400), QColor(AppColors::Shade::amber600), QColor(AppColors::Shade::amber500)};
    return {QColor(AppColors::Shade::emerald400), QColor(AppColors::Shade::emerald600), QColor(AppColors::Shade::emerald500)};
}
} // namespace

WeeklyBarChart::WeeklyBarChart(QWidget* parent) : PaintedPart(parent) {
    setObjectName(QStringLiteral("statisticsBarChart"));
    setAccessibleName(QStringLiteral("Study hours chart"));
    setFixedHeight(int(kValueRow + kTrack + kLabelRow + kDotRow));
    setCursor(Qt::PointingHandCursor);
    _animation.setDuration(350);
    _animation.setEasingCurve(QEasingCurve::OutCubic);
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    // Each tick only stores the eased progress and repaints; the heights are computed in
    // paintEvent. OutCubic is fast at first: after 175 of the 350 ms, progress is already 0.875.
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        update();
    });
}

// Starts at 0, so an empty chart yields 0 and the result is never negative.
double WeeklyBarChart::maximum() const {
    double m = 0;
    for (const auto& b : _bars) m = std::max(m, b.value);
    return m;
}

double WeeklyBarChart::scaleTop() const { return StatisticsFigures::barScaleTop(maximum()); }

// Today is tested first, so it keeps kind 2 even when it is also the highest bar. Bars that tie
// for the maximum all get kind 1.
int WeeklyBarChart::kindOf(int i) const {
    const ChartBar& b = _bars[size_t(i)];
    if (b.isToday) return 2;
    if (b.value >= maximum()) return 1;
    return 0;
}

std::vector<double> WeeklyBarChart::targetHeights() const { return _to; }

void WeeklyBarChart::setBars(std::vector<ChartBar> bars, int selected) {
    // Captures the heights as they stand on screen, before anything is replaced, so that an update
    // during a running animation continues without a jump. A bar going from 20 to 60 at progress
    // 0.5 restarts from 40.
    std::vector<double> current;
    for (size_t i = 0; i < _to.size(); ++i)
        current.push_back(i < _from.size() ? _from[i] + (_to[i] - _from[i]) * _progress : _to[i]);
    _bars = std::move(bars);
    _selected = selected;
    // Must follow the assignment of _bars, because scaleTop reads the maximum from it.
    const double top = scaleTop();
    std::vector<double> target;
    for (const auto& b : _bars) target.push_back(StatisticsFigures::barFillHeight(b.value, top));
    // With unchanged heights, a new selection or label shows at once and a running animation
    // carries on undisturbed.
    if (target != _to) {
        _from = current;
        // Matches the start heights to the new bar count: surplus ones are dropped, and added bars
        // grow from 4 pixels.
        _from.resize(target.size(), 4.0);
        _to = target;
        _progress = 0;
        // start() does nothing on an animation that is already running, so it has to be stopped
        // first to begin again from 0.
        _animation.stop();
        _animation.start();
    }
    contentChanged();
}

QString WeeklyBarChart::valueLabel(int i) const {
    const ChartBar& b = _bars[size_t(i)];
    if (!StatisticsFigures::barHasValue(b.value) && i != _selected) return QStringLiteral("0m");
    return StatisticsFigures::formatHours(b.value);
}

QStringList WeeklyBarChart::shownTexts() const {
    QStringList out;
    const double top = scaleTop();
    out << StatisticsFigures::formatHours(top) << StatisticsFigures::formatHours(top / 2);
    for (int i = 0; i < int(_bars.size()); ++i) out << valueLabel(i) << _bars[size_t(i)].label;
    return out;
}

QPoint WeeklyBarChart::barCentre(int index) const {
    const int n = qMax(1, int(_bars.size()));
    const qreal w = qreal(width()) / n;
    return QPoint(int(w * (index + 0.5)), int(kValueRow + kTrack / 2));
}

void WeeklyBarChart::mousePressEvent(QMouseEvent* event) {
    // Without bars, the width would be divided by zero and the clamp would get an upper bound of
    // -1.
    if (_bars.empty()) return;
    const int n = int(_bars.size());
    const int i = std::clamp(int(event->position().x() / (qreal(width()) / n)), 0, n - 1);
    Q_EMIT barTapped(i);
}

void WeeklyBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int n = int(_bars.size());
    const double top = scaleTop();
    const QColor border = AppColors::getCardBorder(this);
    const QColor surface = AppColors::getCardSurfaceLight(this);
    const QFont small = AppTheme::font(10, 600);

    // Guide lines: the scale top at the track's top, half of it in the middle.
    const QColor faint = sp::withAlpha(kMuted, 0.35);
    for (int k = 0; k < 2; ++k) {
        const qreal y = kValueRow + kTrack * (k == 0 ? 0 : 0.5);
        sp::hairline(p, 0, width() - 44, y, faint, true);
        sp::text(p, QRectF(width() - 42, y - 8, 42, 16), StatisticsFigures::formatHours(k == 0 ? top : top / 2), small,
                 sp::withAlpha(kMuted, 0.8), Qt::AlignRight | Qt::AlignVCenter);
    }
    if (n == 0) return;

    // Keeps 46 pixels free on the right for the guide line labels. At a width of 396, seven bars
    // get columns of 50 pixels and are 31 wide; the cap of 34 takes effect from columns of about
    // 55.
    const qreal column = (width() - 46.0) / n;
    for (int i = 0; i < n; ++i) {
        const ChartBar& b = _bars[size_t(i)];
        const bool selected = i == _selected;
        const bool hasValue = StatisticsFigures::barHasValue(b.value);
        const BarKind kind = kindColours(kindOf(i));
        const qreal barW = qMin<qreal>(34, column * 0.62);
        const qreal cx = column * (i + 0.5);
        const QRectF track(cx - barW / 2, kValueRow, barW, kTrack);

        // Value label.
        const QString value = valueLabel(i);
        if (selected) {
            const qreal w = sp::textWidth(value, small) + 12;
            const QRectF pill(cx - w / 2, 2, w, 20);
            if (hasValue) {
                sp::glow(p, pill, 10, sp::withAlpha(kind.accent, 0.45), 4, QPointF(0, 1));
                p.setPen(Qt::NoPen);
                p.setBrush(kind.accent);
                p.drawRoundedRect(pill, 10, 10);
                sp::text(p, pill, value, small, Qt::white, Qt::AlignCenter);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(surface);
                p.drawRoundedRect(pill, 10, 10);
                sp::text(p, pill, value, small, AppColors::getTextSecondary(this), Qt::AlignCenter);
            }
        } else {
            sp::text(p, QRectF(cx - column / 2, 2, column, 20), value, small,
                     hasValue ? kMuted : sp::withAlpha(kMuted, 0.5), Qt::AlignCenter);
        }

        // Track.
        p.setPen(selected ? QPen(kind.accent, 1.5) : QPen(sp::withAlpha(border, 0.6), 1));
        p.setBrush(surface);
        p.drawRoundedRect(track, 8, 8);

        // Fill.
        const double to = i < int(_to.size()) ? _to[size_t(i)] : 4;
        const double from = i < int(_from.size()) ? _from[size_t(i)] : to;
        const qreal h = from + (to - from) * _progress;
        // Anchored to the track's bottom edge, so the fill grows upwards as h rises.
        const QRectF fill(track.left(), track.bottom() - h, track.width(), h);
        if (hasValue) {
            if (selected) sp::glow(p, fill, 8, sp::withAlpha(kind.accent, 0.4), 6, QPointF(0, 2));
            QLinearGradient gradient(fill.topLeft(), fill.bottomLeft());
            gradient.setColorAt(0, kind.top);
            gradient.setColorAt(1, kind.bottom);
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(border);
        }
        // The radius is held to half the height so that short fills stay rounded: a 4 pixel fill
        // uses 2 instead of 8.
        p.drawRoundedRect(fill, qMin<qreal>(8, h / 2), qMin<qreal>(8, h / 2));

        // Label and dot.
        QColor labelColour = kMuted;
        int weight = 600;
        // Selection outranks today for the label, while today outranks selection for the dot
        // below. A selected today therefore has a primary-coloured label over a blue dot.
        if (selected) {
            labelColour = AppColors::getTextPrimary(this);
            weight = 800;
        } else if (b.isToday) {
            labelColour = AppColors::skyBlue();
            weight = 800;
        }
        sp::text(p, QRectF(cx - column / 2, kValueRow + kTrack + 2, column, kLabelRow - 2), b.label,
                 AppTheme::font(11, weight), labelColour, Qt::AlignCenter);
        // A default QColor is invalid, which here means that the bar gets no dot.
        QColor dot;
        if (b.isToday)
            dot = AppColors::skyBlue();
        else if (selected)
            dot = sp::withAlpha(AppColors::getTextPrimary(this), 0.6);
        if (dot.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(QPointF(cx, kValueRow + kTrack + kLabelRow + 3), 2.5, 2.5);
        }
    }
}
