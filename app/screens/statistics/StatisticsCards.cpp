/*
 * Paints the building blocks of the statistics page: title, timeframe tabs, stat cards, subject
 * bars, heat map, calendar, legend and score. Nothing here loads data; the owner hands it in
 * through setters, which store it and call contentChanged(), and paintEvent then draws from the
 * stored members. shownTexts gives a part's text as a list, and several paint methods read their
 * strings from it so that the two agree. Dates, bands and number formats come from
 * StatisticsFigures. The timeframe switch stands apart as a QTabBar that does its own painting.
 */
#include "screens/statistics/StatisticsCards.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "theme/ShadeColors.h"

#include <QHelpEvent>
#include <QHash>
#include <QPainter>
#include <cmath>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

namespace sp = statistics_paint;

namespace {
// Colour of the top band in the heat map and the calendar; the calendar also uses it for hours
// studied and, fainter, for the border of a day that met the goal.
const QColor kHigh(AppColors::Shade::emerald500);
// Heat map cells are 10.5 wide and start 14 apart, which leaves a gap of 3.5, the same 3.5 that
// setData takes off after the last column and row.
constexpr qreal kCell = 10.5;
constexpr qreal kStep = 14;
constexpr qreal kMonthStrip = 16;
} // namespace

// ---- header ----

StatisticsHeaderTitle::StatisticsHeaderTitle(QWidget* parent) : PaintedPart(parent) {
    setObjectName(QStringLiteral("statisticsHeaderTitle"));
    setAccessibleName(QStringLiteral("Study Analytics & Heatmap"));
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The texts are constant and no setter will announce them, so the constructor does it.
    contentChanged();
}

// Only the title's font size depends on this, 18 or 16; the height stays at 44, so a repaint is
// enough and no new layout is needed.
void StatisticsHeaderTitle::setWide(bool wide) {
    if (wide == _wide) return;
    _wide = wide;
    update();
}

QStringList StatisticsHeaderTitle::shownTexts() const {
    return {QStringLiteral("Study Analytics & Heatmap"), QStringLiteral("Pacing, retention & consistency")};
}

void StatisticsHeaderTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 2, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(sp::withAlpha(AppColors::skyBlue(), 0.12));
    p.drawRoundedRect(tile, 12, 12);
    sp::cachedIcon(p, tile.adjusted(9, 9, -9, -9), QStringLiteral("insights"), AppColors::skyBlue());
    // The text starts 12 pixels after the 40 pixel tile. Its width is held at zero or more for a
    // widget narrower than that.
    const qreal left = 52;
    const qreal w = qMax<qreal>(0, width() - left);
    sp::text(p, QRectF(left, 0, w, 24), shownTexts()[0], AppTheme::font(_wide ? 18 : 16, 800),
             AppColors::getTextPrimary(this));
    sp::text(p, QRectF(left, 24, w, 18), shownTexts()[1], AppTheme::font(12, 500), AppColors::getTextSecondary(this));
}

TimeframeSwitch::TimeframeSwitch(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("statisticsTimeframe"));
    setAccessibleName(QStringLiteral("Timeframe"));
    setDrawBase(false);
    setExpanding(false);
    setDocumentMode(true);
    setCursor(Qt::PointingHandCursor);
    addTab(StatisticsFigures::weekly);
    addTab(StatisticsFigures::monthly);
    _slide.setDuration(200);
    _slide.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _position = v.toReal();
        update();
    });
    // Connected after the tabs were added, so the selection that comes with the first tab starts
    // no slide. A new slide begins at the current _position, not at a whole tab: switching back at
    // 0.4 returns from 0.4 without a jump.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        _slide.stop();
        _slide.setStartValue(_position);
        _slide.setEndValue(qreal(index));
        _slide.start();
    });
}

// Measured in weight 800, the selected tab's weight, although the other tab is drawn in 600; a tab
// therefore keeps its width when the selection changes. The extra 28 is room to the left and right
// of the text.
QSize TimeframeSwitch::tabSizeHint(int index) const {
    return {int(sp::textWidth(tabText(index), AppTheme::font(12, 800))) + 28, 34};
}

// Replaces QTabBar's own painting entirely, so the selected segment and the focus outline have to
// be drawn here too.
void TimeframeSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The sliding segment needs the rectangles of tabs 0 and 1.
    if (count() < 2) return;
    const QRectF all = QRectF(tabRect(0)).united(QRectF(tabRect(count() - 1)));
    p.setPen(QPen(AppColors::getCardBorder(this), 1));
    p.setBrush(AppColors::getCardSurfaceLight(this));
    p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The filled segment slides between the two tabs.
    const QRectF a = tabRect(0), b = tabRect(1);
    const qreal t = std::clamp<qreal>(_position, 0, 1);
    // Left edge and width are blended separately because the tabs differ in width. Between a tab
    // at 0 of width 80 and one at 80 of width 90, halfway gives a segment at 40 of width 85.
    const QRectF fill(a.left() + (b.left() - a.left()) * t, a.top(), a.width() + (b.width() - a.width()) * t, a.height());
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::skyBlue());
    p.drawRoundedRect(fill.adjusted(3, 3, -3, -3), 10, 10);
    for (int i = 0; i < count(); ++i) {
        const bool selected = i == currentIndex();
        // The text colour follows the moving segment, while the weight follows the selection at
        // once. At position 0.3 tab 0 has closeness 0.7 and is white, tab 1 has 0.3 and is not;
        // they change over around the middle of the slide.
        const qreal closeness = 1 - std::abs(_position - i);
        const QColor colour = closeness > 0.5 ? QColor(Qt::white) : AppColors::getTextSecondary(this);
        sp::text(p, tabRect(i), tabText(i), AppTheme::font(12, selected ? 800 : 600), colour, Qt::AlignCenter);
        if (selected && FocusRing::shown(this)) {
            p.setPen(QPen(sp::withAlpha(Qt::white, 0.7), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(tabRect(i)).adjusted(5, 5, -5, -5), 8, 8);
        }
    }
}

// ---- stat cards ----

StatCard::StatCard(QWidget* parent) : PaintedPart(parent) {
    setObjectName(QStringLiteral("statisticsStatCard"));
    setFixedHeight(104);
    setMinimumWidth(120);
}

void StatCard::setContent(const StatCardContent& content) {
    _content = content;
    setAccessibleName(content.label);
    contentChanged();
}

QStringList StatCard::shownTexts() const { return {_content.label, _content.value, _content.subtitle}; }

void StatCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QColor border = AppColors::getCardBorder(this);
    const QColor surface = AppColors::getCardSurface(this);
    // The key spells out both colours the lambda paints with, so a theme with other colours asks
    // for a different box.
    sp::stretchedBox(p, rect().adjusted(2, 2, -2, -2), 18,
                     QStringLiteral("stat:%1:%2").arg(border.rgba(), 0, 16).arg(surface.rgba(), 0, 16),
                     [&](QPainter& q, const QRectF& r) {
                         q.setPen(QPen(border, 1));
                         q.setBrush(surface);
                         q.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
                     });
    // Rows are placed at fixed offsets from the box, which is itself 2 pixels inside the widget;
    // they count on the fixed height of 104.
    const qreal left = box.left() + 14;
    const qreal w = box.width() - 28;
    sp::cachedIcon(p, QRectF(left, box.top() + 14, 16, 16), _content.icon, _content.color);
    sp::text(p, QRectF(left + 22, box.top() + 12, w - 22, 20), _content.label, AppTheme::font(12, 600), kMuted);
    sp::text(p, QRectF(left, box.top() + 38, w, 28), _content.value, AppTheme::font(18, 900),
             AppColors::getTextPrimary(this));
    sp::text(p, QRectF(left, box.top() + 68, w, 18), _content.subtitle, AppTheme::font(11, 600), _content.color);
}

// ---- text line ----

TextLine::TextLine(QFont font, bool secondary, QWidget* parent)
    : PaintedPart(parent), _font(std::move(font)), _secondary(secondary) {
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Setting the same text again costs nothing: no notification and no repaint.
void TextLine::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    contentChanged();
}

void TextLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    sp::text(p, QRectF(rect()), _text, _font, _secondary ? AppColors::getTextSecondary(this) : kMuted);
}

// ---- subjects ----

namespace {
// One subject takes 58 pixels: the name row of 22, the bar from 28 to 34 and the sessions line
// from 38 to 56. These offsets are written out in paintEvent, so a new row means a new block
// height.
constexpr qreal kSubjectBlock = 58;
constexpr qreal kSubjectGap = 14;
} // namespace

SubjectList::SubjectList(QWidget* parent) : PaintedPart(parent) {
    setObjectName(QStringLiteral("statisticsSubjectList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(60);
}

void SubjectList::setShares(std::vector<SubjectShare> shares, const QString& periodText) {
    _shares = std::move(shares);
    _periodText = periodText;
    const int n = int(_shares.size());
    // The gaps lie between blocks only: three subjects need 3 * 58 + 2 * 14 = 202. Without the
    // case for zero the formula would give -14; 60 leaves room for the message instead.
    setFixedHeight(n == 0 ? 60 : int(n * kSubjectBlock + (n - 1) * kSubjectGap));
    contentChanged();
}

// Exactly three texts per subject, in the order name, amount, sessions. paintEvent picks them by i
// * 3 + 1 and i * 3 + 2, so adding or leaving out one here shifts every later row there.
QStringList SubjectList::shownTexts() const {
    if (_shares.empty()) return {QStringLiteral("No study sessions logged for ") + _periodText};
    QStringList out;
    for (const auto& s : _shares)
        out << s.subject
            << StatisticsFigures::formatHours(s.hours) + QStringLiteral(" (") + StatisticsFigures::percentText(s.pct) +
                   QStringLiteral(")")
            << StatisticsFigures::sessionsText(s.sessions, s.hours);
    return out;
}

void SubjectList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_shares.empty()) {
        sp::text(p, QRectF(rect()), shownTexts()[0], AppTheme::font(13, 500), kMuted, Qt::AlignCenter);
        return;
    }
    const QStringList texts = shownTexts();
    for (int i = 0; i < int(_shares.size()); ++i) {
        const SubjectShare& s = _shares[size_t(i)];
        const qreal top = i * (kSubjectBlock + kSubjectGap);
        const QString amount = texts[i * 3 + 1];
        const QFont amountFont = AppTheme::font(12, 700);
        // The amount is measured first and the name gets what remains, less a gap of 8, so a long
        // name cannot run into the amount.
        const qreal amountW = sp::textWidth(amount, amountFont) + 2;
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        p.drawEllipse(QPointF(5, top + 11), 5, 5);
        sp::text(p, QRectF(18, top, width() - 18 - amountW - 8, 22), s.subject, AppTheme::font(13, 700),
                 AppColors::getTextPrimary(this));
        sp::text(p, QRectF(width() - amountW, top, amountW, 22), amount, amountFont, s.color,
                 Qt::AlignRight | Qt::AlignVCenter);
        const QRectF track(0, top + 28, width(), 6);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::getProgressTrack(this));
        p.drawRoundedRect(track, 3, 3);
        // pct is a fraction, so 0.25 fills 75 pixels of a 300 pixel track. Only the bar is
        // clamped, to keep it inside the track; the text shows pct as it was given.
        const qreal fraction = std::clamp(s.pct, 0.0, 1.0);
        if (fraction > 0) {
            p.setBrush(s.color);
            p.drawRoundedRect(QRectF(0, track.top(), track.width() * fraction, 6), 3, 3);
        }
        sp::text(p, QRectF(0, top + 38, width(), 18), texts[i * 3 + 2], AppTheme::font(11, 500), kMuted);
    }
}

// ---- heat map ----

HeatmapGrid::HeatmapGrid(QWidget* parent) : PaintedPart(parent) {
    setObjectName(QStringLiteral("statisticsHeatmapGrid"));
    setAccessibleName(QStringLiteral("Activity heat map"));
    setMouseTracking(true);
}

// Takes new data and sizes the widget to fit the grid exactly. For 53 columns the width is 53 * 14
// - 3.5 = 738.5, rounded up to 739, and the height is 16 + 98 - 3.5 = 110.5, rounded up to 111.
void HeatmapGrid::setData(const QMap<QString, double>& heatmap, const QDate& today, const QDateTime& now, int columns) {
    // Must run before the members are replaced. The cached picture is dropped only if something
    // drawn in it changed; of now only the local date counts, so a refresh later on the same day
    // keeps the picture.
    if (heatmap != _heatmap || today != _today || now.toLocalTime().date() != _nowDate || columns != _columns) _drawn = QPixmap();
    _heatmap = heatmap;
    _today = today;
    _nowDate = now.toLocalTime().date();
    _columns = columns;
    setFixedSize(int(std::ceil(columns * kStep - 3.5)), int(std::ceil(kMonthStrip + 7 * kStep - 3.5)));
    contentChanged();
}

// A day whose local midnight lies after now is exactly a day after today's date; comparing dates avoids a
// time-zone conversion per cell.
bool HeatmapGrid::isFuture(const QDate& date) const { return date > _nowDate; }

// An empty result stands for a day still to come, and event() hides the tooltip for it. A past day
// missing from the map counts as 0 hours and does get a tooltip.
QString HeatmapGrid::cellTooltip(int column, int row) const {
    const QDate date = StatisticsFigures::heatmapCellDate(_today, _columns, column, row);
    if (isFuture(date)) return {};
    const QString key = StatisticsFigures::dateKey(date);
    return key + QStringLiteral(" • ") + StatisticsFigures::formatHours(_heatmap.value(key, 0.0));
}

// The inverse of the lookup in event(): column 2, row 3 gives (33, 63), and that point divides
// back to column 2, row 3.
QPoint HeatmapGrid::cellCentre(int column, int row) const {
    return QPoint(int(column * kStep + kCell / 2), int(kMonthStrip + row * kStep + kCell / 2));
}

// The fill that paintGrid gives a cell; transparent corresponds to the future days it skips.
QColor HeatmapGrid::cellFill(int column, int row) const {
    const QDate date = StatisticsFigures::heatmapCellDate(_today, _columns, column, row);
    if (isFuture(date)) return Qt::transparent;
    return hoursFill(_heatmap.value(StatisticsFigures::dateKey(date), 0.0));
}

// The one place where a band becomes a colour for the grid. Anything outside bands 1 to 3 gets the
// faint neutral surface.
QColor HeatmapGrid::hoursFill(double hours) const {
    switch (StatisticsFigures::heatmapBand(hours)) {
    case 1: return kLow;
    case 2: return kMiddle;
    case 3: return kHigh;
    default: return sp::withAlpha(AppColors::getCardSurfaceLight(this), 0.5);
    }
}

QStringList HeatmapGrid::shownTexts() const {
    QStringList out;
    for (const auto& [column, label] : StatisticsFigures::heatmapMonthLabels(_today, _columns)) out << label;
    return out;
}

bool HeatmapGrid::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Each cell owns the gap to its right and below it, since the division is by the step and
        // not by the cell size.
        const int column = int(help->pos().x() / kStep);
        const int row = int((help->pos().y() - kMonthStrip) / kStep);
        // Converting to int cuts towards zero, so y = 10 in the month strip gives (10 - 16) / 14 =
        // -0.43 and hence row 0. The separate test against kMonthStrip keeps the month labels from
        // showing the first row's tooltip.
        const QString tip = column >= 0 && column < _columns && row >= 0 && row < 7 && help->pos().y() >= kMonthStrip
                                ? cellTooltip(column, row)
                                : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        // Tooltip events end here even when there is nothing to show; all others go on to the base
        // class.
        return true;
    }
    return PaintedPart::event(e);
}

void HeatmapGrid::paintEvent(QPaintEvent*) {
    // The grid is drawn once per content, size and theme; later paints (scrolling, the page repainting around it)
    // copy the picture.
    const qreal dpr = devicePixelRatioF();
    const bool dark = AppColors::isDark(this);
    // The pixmap is sized in device pixels, so moving to a screen with another pixel ratio changes
    // this size and causes a redraw.
    const QSize physical(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (_drawn.isNull() || _drawn.size() != physical || _drawnDark != dark) {
        _drawn = QPixmap(physical);
        // Set before the painter opens, so paintGrid can work in the widget's logical coordinates
        // at any ratio.
        _drawn.setDevicePixelRatio(dpr);
        _drawn.fill(Qt::transparent);
        _drawnDark = dark;
        // The painter ends with this block, before the pixmap it writes to is drawn below.
        QPainter q(&_drawn);
        paintGrid(q);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _drawn);
}

void HeatmapGrid::paintGrid(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QFont small = AppTheme::font(10, 600);
    for (const auto& [column, label] : StatisticsFigures::heatmapMonthLabels(_today, _columns))
        sp::text(p, QRectF(column * kStep, 0, 40, kMonthStrip - 2), label, small, kMuted);
    const QColor border = sp::withAlpha(AppColors::getCardBorder(this), 0.6);
    // All cells are the same rounded square in one of a few looks: each look is drawn once and copied to its cells,
    // one pixel in from its picture's edge so the half-width border is kept whole.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Copies are used only where they land on whole device pixels: at a whole pixel ratio, with
    // nothing but a shift in the transform. kStep and kMonthStrip are whole numbers for the same
    // reason; a fractional step would blur the copies. In other cases every cell is drawn
    // directly.
    const bool stamped = dpr == std::floor(dpr) && p.transform().type() <= QTransform::TxTranslate;
    // 10.5 rounded up is 11, plus one pixel of margin on each side makes 13.
    const int stampSide = int(std::ceil(kCell)) + 2;
    // Two tables, because the fill alone does not settle the look: a day with a little time may
    // share its colour with an empty day, but only the empty one has a border.
    QHash<QRgb, QPixmap> stamps[2];
    const auto drawCell = [&](QPainter& q, const QRectF& cell, bool empty, const QColor& fill) {
        q.setPen(empty ? QPen(border, 0.5) : QPen(Qt::NoPen));
        q.setBrush(fill);
        q.drawRoundedRect(cell, 2.5, 2.5);
    };
    for (int c = 0; c < _columns; ++c) {
        for (int r = 0; r < 7; ++r) {
            const QDate date = StatisticsFigures::heatmapCellDate(_today, _columns, c, r);
            // Future days are left out altogether, so the last columns may end in blank space.
            if (isFuture(date)) continue;
            const double hours = _heatmap.value(StatisticsFigures::dateKey(date), 0.0);
            const QRectF cell(c * kStep, kMonthStrip + r * kStep, kCell, kCell);
            const QColor fill = hoursFill(hours);
            const bool empty = hours == 0;
            if (!stamped) {
                drawCell(p, cell, empty, fill);
                continue;
            }
            // The lookup inserts a null pixmap for a look not met before, which the next test uses
            // as the sign to draw it.
            QPixmap& stamp = stamps[empty ? 1 : 0][fill.rgba()];
            if (stamp.isNull()) {
                stamp = QPixmap(QSize(int(stampSide * dpr), int(stampSide * dpr)));
                stamp.setDevicePixelRatio(dpr);
                stamp.fill(Qt::transparent);
                QPainter q(&stamp);
                q.setRenderHint(QPainter::Antialiasing);
                drawCell(q, QRectF(1, 1, kCell, kCell), empty, fill);
            }
            // Shifted back by the one pixel margin inside the stamp, so the cell lands where a
            // direct drawing would put it.
            p.drawPixmap(QPointF(cell.left() - 1, cell.top() - 1), stamp);
        }
    }
}

// ---- legend ----

LegendRow::LegendRow(QWidget* parent) : PaintedPart(parent) {
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LegendRow::setEntries(std::vector<Entry> entries, const QString& trailing) {
    _entries = std::move(entries);
    _trailing = trailing;
    // The minimum width follows the content, so a layout cannot squeeze the entries into each
    // other.
    setMinimumWidth(sizeHint().width());
    contentChanged();
}

QStringList LegendRow::shownTexts() const {
    QStringList out;
    for (const auto& e : _entries) {
        if (!e.glyph.isEmpty()) out << e.glyph;
        if (!e.text.isEmpty()) out << e.text;
    }
    if (!_trailing.isEmpty()) out << _trailing;
    return out;
}

// Has to add up the same steps by which paintEvent advances x: 14 for a square, 4 after a glyph,
// 10 after a text. A square with a text 40 wide takes 64; a trailing text 50 wide brings the total
// to 130.
QSize LegendRow::sizeHint() const {
    const QFont font = AppTheme::font(11, 500);
    qreal w = 0;
    for (const auto& e : _entries) {
        if (e.square) w += 14;
        if (!e.glyph.isEmpty()) w += sp::textWidth(e.glyph, font) + 4;
        if (!e.text.isEmpty()) w += sp::textWidth(e.text, font) + 10;
    }
    if (!_trailing.isEmpty()) w += sp::textWidth(_trailing, font) + 16;
    return {int(std::ceil(w)), 20};
}

void LegendRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = AppTheme::font(11, 500);
    qreal x = 0;
    for (const auto& e : _entries) {
        if (e.square) {
            p.setPen(Qt::NoPen);
            // The colour is resolved at each paint instead of being stored as a finished one in
            // setEntries.
            p.setBrush(e.square->resolve());
            p.drawRoundedRect(QRectF(x, 5, 10, 10), 2, 2);
            x += 14;
        }
        if (!e.glyph.isEmpty()) {
            const qreal w = sp::textWidth(e.glyph, font);
            sp::text(p, QRectF(x, 0, w + 2, 20), e.glyph, font, e.glyphColor);
            x += w + 4;
        }
        if (!e.text.isEmpty()) {
            const qreal w = sp::textWidth(e.text, font);
            sp::text(p, QRectF(x, 0, w + 2, 20), e.text, font, kMuted);
            x += w + 10;
        }
    }
    if (!_trailing.isEmpty()) {
        const qreal w = sp::textWidth(_trailing, font) + 2;
        // The trailing text sits at the right edge, but at least 8 pixels after the last entry. At
        // the width of 130 from the example in sizeHint it starts at 78, well past the minimum of
        // 72.
        sp::text(p, QRectF(qMax(x + 8, width() - w), 0, w, 20), _trailing, font, kMuted);
    }
}

// ---- calendar ----

namespace {
constexpr qreal kWeekdayRow = 18;
constexpr qreal kCalendarGap = 6;
// Seven columns share what six gaps leave: 344 gives (344 - 36) / 7 = 44. Both heightForWidth and
// paintEvent use it, so the height asked for matches what is drawn. The minimum of 8 keeps the
// cells positive in a very narrow widget.
qreal calendarCellWidth(int width) { return qMax<qreal>(8, (width - 6 * kCalendarGap) / 7.0); }
} // namespace

CalendarGrid::CalendarGrid(QWidget* parent) : PaintedPart(parent) {
    setObjectName(QStringLiteral("statisticsCalendarGrid"));
    setAccessibleName(QStringLiteral("Monthly study calendar"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and the rows would not get a height
    // that suits the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CalendarGrid::setData(const QMap<QString, double>& heatmap, const QDate& today) {
    const bool resized = !_today.isValid() || _today.month() != today.month();
    _heatmap = heatmap;
    _today = today;
    if (resized) updateGeometry();
    contentChanged();
}

// Cells are 0.8 times as wide as high. At width 344 a month of five weeks has cells of 44 by 55
// and needs 18 + 6 + 5 * 55 + 4 * 6 = 323. At least one row is assumed, so the gap count cannot go
// negative.
int CalendarGrid::heightForWidth(int width) const {
    const int rows = qMax(1, cellCount() / 7);
    const qreal cellH = calendarCellWidth(width) / 0.8;
    return int(std::ceil(kWeekdayRow + kCalendarGap + rows * cellH + (rows - 1) * kCalendarGap));
}

// The weekday letters, Monday first, then two texts for each day: the number, with a star if the
// goal was met, and the hours or a dash. Cells with day 0 belong to no day of the month and add
// nothing. Without a valid date only the letters are returned.
QStringList CalendarGrid::shownTexts() const {
    QStringList out{"M", "T", "W", "T", "F", "S", "S"};
    if (!_today.isValid()) return out;
    for (int cell = 0; cell < cellCount(); ++cell) {
        const int day = StatisticsFigures::calendarCellDay(_today, cell);
        if (day == 0) continue;
        const double h = _heatmap.value(StatisticsFigures::dateKey(QDate(_today.year(), _today.month(), day)), 0.0);
        out << QString::number(day) + (StatisticsFigures::goalMet(h) ? QStringLiteral(" ★") : QString())
            << (h > 0 ? StatisticsFigures::formatHours(h) : QStringLiteral("-"));
    }
    return out;
}

void CalendarGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!_today.isValid()) return;
    const qreal cellW = calendarCellWidth(width());
    const qreal cellH = cellW / 0.8;
    static const char* weekdays[] = {"M", "T", "W", "T", "F", "S", "S"};
    for (int c = 0; c < 7; ++c)
        sp::text(p, QRectF(c * (cellW + kCalendarGap), 0, cellW, kWeekdayRow), QString::fromLatin1(weekdays[c]),
                 AppTheme::font(11, 700), kMuted, Qt::AlignCenter);
    const QColor border = AppColors::getCardBorder(this);
    // Text shrinks with the cells below a width of 44, but not without limit. At 35.2 the scale is
    // 0.8, giving sizes 10 and 7; at 22 it is held at 0.55, giving 7 for the day and, through the
    // lower bound, 6 for the hours.
    const qreal fontScale = std::clamp(cellW / 44.0, 0.55, 1.0);
    for (int cell = 0; cell < cellCount(); ++cell) {
        const int day = StatisticsFigures::calendarCellDay(_today, cell);
        if (day == 0) continue;
        const int row = cell / 7, col = cell % 7;
        const QRectF box(col * (cellW + kCalendarGap), kWeekdayRow + kCalendarGap + row * (cellH + kCalendarGap), cellW,
                         cellH);
        const double h = _heatmap.value(StatisticsFigures::dateKey(QDate(_today.year(), _today.month(), day)), 0.0);
        // The day number is enough, since the grid shows no month but that of _today.
        const bool isToday = day == _today.day();
        QColor fill = AppColors::getCardSurfaceLight(this);
        switch (StatisticsFigures::calendarBand(h)) {
        case 1: fill = sp::withAlpha(kLow, 0.35); break;
        case 2: fill = sp::withAlpha(kMiddle, 0.35); break;
        case 3: fill = sp::withAlpha(kHigh, 0.35); break;
        default: break;
        }
        // Today's outline takes precedence over the goal outline; if today also met the goal, the
        // star still shows it.
        QPen pen(border, 1);
        if (isToday)
            pen = QPen(AppColors::skyBlue(), 1.5);
        else if (StatisticsFigures::goalMet(h))
            pen = QPen(sp::withAlpha(kHigh, 0.4), 1);
        p.setPen(pen);
        p.setBrush(fill);
        // The inset is half of the widest pen, 1.5, so today's thicker outline stays within its
        // cell.
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);

        const QFont dayFont = AppTheme::font(qMax(7, int(13 * fontScale)), isToday ? 900 : 700);
        const QFont small = AppTheme::font(qMax(6, int(9 * fontScale)), 600);
        const QString number = QString::number(day);
        const QString star = StatisticsFigures::goalMet(h) ? QStringLiteral("★") : QString();
        const qreal numberW = sp::textWidth(number, dayFont);
        const qreal starW = star.isEmpty() ? 0 : sp::textWidth(star, small) + 1;
        // Number and star are centred as one group, so a day with a star has its number slightly
        // further left than one without.
        const qreal left = box.center().x() - (numberW + starW) / 2;
        const qreal mid = box.center().y();
        // The number fills 32% of the cell height just above the middle and the hours 28% just
        // below it, so both scale with the cell and do not overlap.
        sp::text(p, QRectF(left, mid - cellH * 0.32, numberW + 1, cellH * 0.32), number, dayFont,
                 isToday ? AppColors::skyBlue() : AppColors::getTextPrimary(this));
        if (!star.isEmpty()) sp::text(p, QRectF(left + numberW + 1, mid - cellH * 0.32, starW + 1, cellH * 0.32), star, small, kAmber);
        const QString hours = h > 0 ? StatisticsFigures::formatHours(h) : QStringLiteral("-");
        sp::text(p, QRectF(box.left() + 1, mid + 2, box.width() - 2, cellH * 0.28), hours, small,
                 h > 0 ? kHigh : sp::withAlpha(kMuted, 0.5), Qt::AlignHCenter | Qt::AlignTop);
    }
}

// ---- consistency ----

ConsistencyScore::ConsistencyScore(QWidget* parent) : PaintedPart(parent) {
    setObjectName(QStringLiteral("statisticsConsistencyScore"));
    setFixedHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The score is shown as given, without a range check. The accessible name repeats the wording of
// the first text in shownTexts, so the two should change together.
void ConsistencyScore::setScore(int score, const QString& label) {
    _score = score;
    _label = label;
    setAccessibleName(QString::number(score) + QStringLiteral(" / 100"));
    contentChanged();
}

QStringList ConsistencyScore::shownTexts() const { return {QString::number(_score) + QStringLiteral(" / 100"), _label}; }

void ConsistencyScore::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The score line ends at 32 and the label runs from 34 to 54, within the fixed height of 56.
    sp::text(p, QRectF(0, 0, width(), 32), shownTexts()[0], AppTheme::font(26, 900), AppColors::skyBlue());
    sp::text(p, QRectF(0, 34, width(), 20), _label, AppTheme::font(12, 500), AppColors::getTextSecondary(this));
}
