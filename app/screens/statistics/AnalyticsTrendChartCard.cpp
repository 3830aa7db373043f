/*
 * Loads one trend series in a coroutine and paints it as a bar chart with hand-computed geometry.
 * A load passes from _loadData through loadInto to applySeries, where the generation number
 * decides whether the answer still counts. _loading and _series then select one of three looks,
 * skeleton, empty text or chart, and showsChart is the shared test that sizing, painting, taps and
 * the text list go by. Whatever changes that state has to call updateHeight as well as update,
 * because each look has its own fixed height.
 */
#include "screens/statistics/AnalyticsTrendChartCard.h"

#include "core/Async.h"
#include "screens/statistics/StatisticsParts.h"
#include "services/statistics/AnalyticsService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace sp = statistics_paint;


namespace {
constexpr qreal kMargin = 16;
constexpr qreal kHeader = 24;
constexpr qreal kGap = 12;
// The pill row stays reserved while nothing is selected, so a tap does not move the plot or change
// the card's height.
constexpr qreal kPill = 30;     // the row above the plot that holds the selection pill
constexpr qreal kPlot = 130;
constexpr qreal kLabels = 18;
constexpr qreal kTotal = 18;
constexpr qreal kAxis = 24;
constexpr qreal kAxisGap = 6;
constexpr qreal kSkeleton = 160;

// The arguments are taken by value because they must outlive the suspension at co_await;
// references to the caller's variables could dangle by then. The apply callback is passed in
// because applySeries is private: a lambda written inside a member function may call it, this free
// function may not.
QCoro::Task<> loadInto(QPointer<AnalyticsTrendChartCard> card, int generation, QString metric, QString period,
                       std::function<void(AnalyticsTrendChartCard*, int, std::optional<TrendData>)> apply) {
    std::optional<TrendData> result;
    try {
        result = co_await AnalyticsService::instance().fetchTrends(metric, period);
    } catch (...) {
        // The card then shows its empty state rather than loading for ever.
        result.reset();
    }
    // The card may have been destroyed during the wait; the QPointer is null then and the answer
    // is dropped.
    if (card) apply(card.data(), generation, result);
}
} // namespace

AnalyticsTrendChartCard::AnalyticsTrendChartCard(QString title, QString icon, QString metric, QColor color,
                                                 QString unit, QString period, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _icon(std::move(icon)), _metric(std::move(metric)), _color(color),
      _unit(std::move(unit)), _period(std::move(period)) {
    setObjectName(QStringLiteral("analyticsTrendChartCard"));
    setAccessibleName(_title);
    setCursor(Qt::PointingHandCursor);
    updateHeight();
    _loadData();
}

void AnalyticsTrendChartCard::setParameters(const QString& title, const QString& icon, const QString& metric,
                                            const QColor& color, const QString& unit, const QString& period) {
    // Compared before the members are overwritten, since afterwards both tests would be false and
    // a new metric would never load.
    const bool reload = metric != _metric || period != _period;
    _title = title;
    _icon = icon;
    _metric = metric;
    _color = color;
    _unit = unit;
    _period = period;
    setAccessibleName(_title);
    if (reload)
        _loadData();
    else
        update();
}

// Starts a load and shows the skeleton at once. The previous _series is kept meanwhile, so
// series() still returns it, but showsChart() is false while _loading is set and nothing of it is
// drawn or can be tapped.
void AnalyticsTrendChartCard::_loadData() {
    _loading = true;
    // Only the newest load is applied, so an earlier, slower answer never replaces a later one.
    const int generation = ++_generation;
    updateHeight();
    update();
    async::startDetached(loadInto(QPointer<AnalyticsTrendChartCard>(this), generation, _metric, _period,
                                  [](AnalyticsTrendChartCard* card, int gen, std::optional<TrendData> series) {
                                      card->applySeries(gen, series);
                                  }),
                         QStringLiteral("AnalyticsTrendChartCard.load"));
}

// Takes the answer of one load. If load 1 is still running when load 2 starts, _generation is 2
// and answer 1 returns here without a trace: no state change and no loaded() signal.
void AnalyticsTrendChartCard::applySeries(int generation, const std::optional<TrendData>& series) {
    if (generation != _generation) return;
    if (series) {
        _series = series;
    } else {
        // A failed load is stored as a series without buckets, so failure and a period without
        // data look the same and _series holds a value after each applied load.
        TrendData empty;
        empty.metric = _metric;
        empty.period = _period;
        _series = empty;
    }
    // _loading is cleared first because updateHeight and shownTexts both branch on it. The
    // selection goes because its index belonged to the old buckets, and loaded() comes last so
    // that its receivers find the finished state.
    _loading = false;
    _selected.reset();
    updateHeight();
    setAccessibleDescription(shownTexts().join(QLatin1Char('\n')));
    update();
    Q_EMIT loaded();
}

// Hours keep one decimal, other units are cut towards zero: 2.96 gives "3.0h" for unit "h" but "2
// sessions" for unit "session". The unit must be passed in the singular, as an s is added for
// every count but 1.
QString AnalyticsTrendChartCard::_formatValue(double x) const {
    if (_unit == QLatin1String("h")) return QString::number(x, 'f', 1) + QLatin1Char('h');
    const double t = std::trunc(x);
    // Converting a NaN, an infinity or a too large double to qint64 is undefined, so non-finite
    // values become 0 and the rest is clamped into range first.
    const qint64 n = std::isfinite(t) ? qint64(std::clamp(t, -9.0e15, 9.0e15)) : 0;
    if (_unit.isEmpty()) return QString::number(n);
    return QString::number(n) + QLatin1Char(' ') + _unit + (n == 1 ? QString() : QStringLiteral("s"));
}

// The whole-number distance between two of the five axis values. A largest value of 10 gives
// ceil(2.5) = 3 and so an axis of 0, 3, 6, 9, 12; zero or a negative value gives 1, which keeps
// the axis top above zero for the division in barHeight.
double AnalyticsTrendChartCard::axisStep(double m) {
    double step = m > 0 ? std::ceil(m / 4.0) : 1;
    if (!std::isfinite(step)) step = 999999;
    return std::clamp(step, 1.0, 999999.0);
}

// Pixel height of a bar. With an axis top of 12, a value of 3 gives 30, while 0.1 would give 1 and
// is raised to 4 so that a small value remains visible. The negated test also sends NaN to 0.
double AnalyticsTrendChartCard::barHeight(double value, double axisTop) {
    if (!(value > 0)) return 0;
    const double fraction = std::clamp(value / axisTop, 0.0, 1.0);
    return std::clamp(120.0 * fraction, 4.0, 120.0);
}

// Thins out the labels: of 12 buckets, 0, 1, 3, 5, 7, 9 and 11 are labelled, and bucket 4 gains
// its label while it is selected.
bool AnalyticsTrendChartCard::labelShown(int i, int count, std::optional<int> selected) {
    return i == 0 || i == count - 1 || i % 2 == 1 || (selected && *selected == i);
}

bool AnalyticsTrendChartCard::showsChart() const {
    return !_loading && _series && !_series->buckets.empty() && _series->totalValue > 0;
}

// Top to bottom, as drawn. paintChart works out the same five numbers itself, so a change to the
// scale belongs in both places.
QStringList AnalyticsTrendChartCard::axisLabels() const {
    double m = 0;
    if (_series)
        for (const auto& b : _series->buckets) m = std::max(m, b.value);
    const double step = axisStep(m);
    QStringList out;
    for (int k = 4; k >= 0; --k) out << QString::number(qint64(step * k));
    return out;
}

QString AnalyticsTrendChartCard::emptyText() const {
    return QStringLiteral("No data in the last ") +
           (_period == QLatin1String("week") ? QStringLiteral("12 weeks") : QStringLiteral("12 months")) +
           QStringLiteral(" yet.");
}

QString AnalyticsTrendChartCard::totalTail() const {
    const int active = _series ? _series->activeBuckets() : 0;
    const int count = _series ? int(_series->buckets.size()) : 0;
    return QStringLiteral(" · ") + QString::number(active) + QStringLiteral(" active ") +
           (_period == QLatin1String("week") ? QStringLiteral("weeks") : QStringLiteral("months")) +
           QStringLiteral(" of ") + QString::number(count);
}

// Follows the same three looks as paintEvent. The result also becomes the accessible description,
// which is why it is rebuilt after a load and after each selection.
QStringList AnalyticsTrendChartCard::shownTexts() const {
    QStringList out{_title};
    if (_loading) return out;
    if (!showsChart()) {
        out << emptyText();
        return out;
    }
    const auto& buckets = _series->buckets;
    if (_selected && *_selected >= 0 && *_selected < int(buckets.size()))
        out << buckets[size_t(*_selected)].label + QStringLiteral(": ") + _formatValue(buckets[size_t(*_selected)].value);
    out << axisLabels();
    for (int i = 0; i < int(buckets.size()); ++i)
        if (labelShown(i, int(buckets.size()), _selected)) out << buckets[size_t(i)].label;
    out << QStringLiteral("Total: ") + _formatValue(_series->totalValue) + totalTail();
    return out;
}

// Total heights are 252 while loading, 277 with a chart and 228 when empty; the chart's 209 is 30
// + 130 + 1 + 18 + 12 + 18, the rows paintChart stacks.
void AnalyticsTrendChartCard::updateHeight() {
    qreal body = kSkeleton;
    if (_loading)
        body = kSkeleton + kGap + 12;
    else if (showsChart())
        body = kPill + kPlot + 1 + kLabels + kGap + kTotal;
    setFixedHeight(int(kMargin * 2 + kHeader + kGap + body));
}

void AnalyticsTrendChartCard::resizeEvent(QResizeEvent*) { update(); }

// Shared by painting and hit testing, so taps land on the bars as drawn. In a card 320 wide the
// plot starts at x 46, y 82 and is 258 wide; the minimum width of 1 avoids a zero column width in
// a very narrow card.
QRectF AnalyticsTrendChartCard::plotRect() const {
    const qreal top = kMargin + kHeader + kGap + kPill;
    const qreal left = kMargin + kAxis + kAxisGap;
    return {left, top, qMax<qreal>(1, width() - kMargin - left), kPlot};
}

QPointF AnalyticsTrendChartCard::bucketPoint(int index) const {
    const QRectF plot = plotRect();
    const int n = _series ? qMax(1, int(_series->buckets.size())) : 1;
    const qreal column = plot.width() / n;
    return {plot.left() + column * (index + 0.5), plot.bottom() - 2};
}

void AnalyticsTrendChartCard::mousePressEvent(QMouseEvent* event) {
    if (!showsChart()) return QWidget::mousePressEvent(event);
    const QRectF plot = plotRect();
    const QPointF pos = event->position();
    // The pill row above the plot counts as part of the columns, so a tap over a short bar still
    // selects it.
    if (pos.y() < plot.top() - kPill || pos.y() > plot.bottom() || pos.x() < plot.left() || pos.x() > plot.right())
        return;
    const int n = int(_series->buckets.size());
    // A tap exactly on the right edge gives n, one past the last bucket, hence the clamp. n is at
    // least 1 because showsChart() was true.
    const int index = std::clamp(int((pos.x() - plot.left()) / (plot.width() / n)), 0, n - 1);
    if (_selected && *_selected == index)
        _selected.reset();
    else
        _selected = index;
    setAccessibleDescription(shownTexts().join(QLatin1Char('\n')));
    update();
}

void AnalyticsTrendChartCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    sp::cardBox(p, this, 2);
    sp::cachedIcon(p, QRectF(kMargin, kMargin + 2, 20, 20), _icon, AppColors::skyBlue());
    sp::text(p, QRectF(kMargin + 28, kMargin, width() - 2 * kMargin - 28, kHeader), _title, AppTheme::font(15, 700),
             AppColors::getTextPrimary(this));
    const qreal top = kMargin + kHeader + kGap;
    if (_loading) return paintSkeleton(p, top);
    if (!showsChart()) {
        sp::text(p, QRectF(kMargin, top, width() - 2 * kMargin, kSkeleton), emptyText(), AppTheme::font(13, 500),
                 AppColors::getTextMuted(this), Qt::AlignCenter);
        return;
    }
    paintChart(p, top);
}

// The bar heights come from a fixed formula, such as 30, 47 and 64 for the first three, so the
// placeholder looks the same at every repaint.
void AnalyticsTrendChartCard::paintSkeleton(QPainter& p, qreal top) {
    const QColor fill = AppColors::getCardSurfaceLight(this);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const qreal w = (width() - 2 * kMargin) / 12.0;
    for (int i = 0; i < 12; ++i) {
        const qreal h = (17 * i) % 80 + 30;
        const QRectF bar(kMargin + i * w + 3, top + kSkeleton - h, qMax<qreal>(1, w - 6), h);
        sp::roundedTopBar(p, bar, 4, fill);
    }
    p.drawRoundedRect(QRectF(kMargin, top + kSkeleton + kGap, 140, 12), 6, 6);
}

// Needs showsChart() to be true: _series is dereferenced unchecked and the plot width is divided
// by the bucket count.
void AnalyticsTrendChartCard::paintChart(QPainter& p, qreal top) {
    const auto& buckets = _series->buckets;
    const int n = int(buckets.size());
    double m = 0;
    for (const auto& b : buckets) m = std::max(m, b.value);
    const double step = axisStep(m);
    const double axisTop = 4 * step;
    const QRectF plot = plotRect();
    const QColor border = AppColors::getCardBorder(this);
    const QColor muted = AppColors::getTextMuted(this);

    // Selection pill.
    if (_selected && *_selected >= 0 && *_selected < n) {
        const auto& b = buckets[size_t(*_selected)];
        const QString pill = b.label + QStringLiteral(": ") + _formatValue(b.value);
        const QFont font = AppTheme::font(12, 700);
        const qreal w = qMin(plot.width(), sp::textWidth(pill, font) + 20);
        const QRectF box(plot.left() + (plot.width() - w) / 2, top + 2, w, 24);
        p.setPen(QPen(sp::withAlpha(_color, 0.4), 1));
        p.setBrush(sp::withAlpha(_color, 0.15));
        p.drawRoundedRect(box, 12, 12);
        sp::text(p, box, pill, font, _color, Qt::AlignCenter);
    }

    // Grid lines and the axis values.
    const QFont small = AppTheme::font(10, 500);
    // k counts downwards from the top line, so the value beside it is step * (4 - k): with a step
    // of 3 the top line reads 12 and the bottom one 0.
    for (int k = 0; k <= 4; ++k) {
        const qreal y = plot.top() + plot.height() * k / 4.0;
        sp::hairline(p, plot.left(), plot.right(), y, sp::withAlpha(border, 0.35));
        sp::text(p, QRectF(kMargin, y - 7, kAxis, 14), QString::number(qint64(step * (4 - k))), small, muted,
                 Qt::AlignRight | Qt::AlignVCenter);
    }

    // Bars.
    const qreal column = plot.width() / n;
    for (int i = 0; i < n; ++i) {
        const double h = barHeight(buckets[size_t(i)].value, axisTop);
        if (h <= 0) continue;
        const QRectF bar(plot.left() + column * i + 2, plot.bottom() - h, qMax<qreal>(1, column - 4), h);
        const bool selected = _selected && *_selected == i;
        // The glow is drawn before its bar so that it lies underneath.
        if (selected) sp::glow(p, bar, 4, sp::withAlpha(_color, 0.5), 6, QPointF(0, 1));
        sp::roundedTopBar(p, bar, 4, selected ? sp::withAlpha(_color, 0.85) : _color);
    }

    // Base line and bucket labels.
    sp::hairline(p, plot.left(), plot.right(), plot.bottom() + 0.5, border);
    const QFont labelFont = AppTheme::font(10, 500);
    const QFont selectedFont = AppTheme::font(10, 800);
    std::vector<qreal> widths;
    qreal used = 0;
    for (int i = 0; i < n; ++i) {
        const bool shown = labelShown(i, n, _selected);
        const bool selected = _selected && *_selected == i;
        // A hidden label still takes 1 pixel, and measuring uses the font the label is drawn in,
        // as the selected one is heavier and wider.
        const qreal w = shown ? sp::textWidth(buckets[size_t(i)].label, selected ? selectedFont : labelFont) : 1;
        widths.push_back(w);
        used += w;
    }
    // The width left over is shared equally between the labels. With 258 pixels, seven labels of
    // 25 and five hidden ones of 1 use 180, so each of the 11 gaps gets about 7.1.
    const qreal space = n > 1 ? qMax<qreal>(0, (plot.width() - used) / (n - 1)) : 0;
    qreal x = plot.left();
    const qreal labelsTop = plot.bottom() + 1 + 2;
    for (int i = 0; i < n; ++i) {
        if (labelShown(i, n, _selected)) {
            const bool selected = _selected && *_selected == i;
            sp::text(p, QRectF(x, labelsTop, widths[size_t(i)] + 1, kLabels - 2), buckets[size_t(i)].label,
                     selected ? selectedFont : labelFont, selected ? _color : sp::withAlpha(muted, 0.8));
        }
        x += widths[size_t(i)] + space;
    }

    // Total line.
    const qreal totalTop = plot.bottom() + 1 + kLabels + kGap;
    const QFont regular = AppTheme::font(12, 500);
    const QFont bold = AppTheme::font(12, 700);
    const QString head = QStringLiteral("Total: ");
    const QString value = _formatValue(_series->totalValue);
    // The three pieces differ in font or colour, so tx advances by each measured width; the tail
    // gets whatever is left up to the margin.
    qreal tx = kMargin;
    sp::text(p, QRectF(tx, totalTop, sp::textWidth(head, regular) + 1, kTotal), head, regular, muted);
    tx += sp::textWidth(head, regular);
    sp::text(p, QRectF(tx, totalTop, sp::textWidth(value, bold) + 1, kTotal), value, bold, AppColors::getTextPrimary(this));
    tx += sp::textWidth(value, bold);
    sp::text(p, QRectF(tx, totalTop, qMax<qreal>(0, width() - kMargin - tx), kTotal), totalTail(), regular, muted);
}
