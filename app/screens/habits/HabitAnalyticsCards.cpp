/*
 * Draws the analytics cards of a habits page: a grid of figures, a consistency curve, weekly bars,
 * a progress ring, success rates and a fixed quote. The constructor builds the lasting frames once
 * as children of the owner widget; refresh() then feeds one set of analytics and habits through
 * them. The curve's widget is kept and handed new data, while the contents of the other changing
 * cards are cleared and built again on each refresh. Numbers and their rounding come mostly from
 * HabitsFigures, and the small widget classes here only paint what their constructors or setters
 * were given.
 */
#include "screens/habits/HabitAnalyticsCards.h"

#include "screens/habits/HabitsFigures.h"
#include "screens/habits/HabitsText.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QConicalGradient>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using Shade = AppColors::Shade;
// The success rows walk through these colours by index and wrap with k % 8, so the number of
// entries and that 8 must change together. The ninth habit (k = 8) is blue again.
constexpr QRgb kSuccessPalette[] = {Shade::blue500, Shade::red500,  Shade::emerald500, Shade::violet500,
                                    Shade::amber500, Shade::pink500, Shade::cyan500,    Shade::orange500};

QFrame* analyticsCard(const char* name, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setProperty("card", QStringLiteral("surface"));
    return card;
}

QLabel* analyticsText(const QString& text, int size, int weight, const char* role, QWidget* parent) {
    return habits_text::label(text, size, weight, QString::fromLatin1(role), parent);
}

// A title on the left and, when given, a small pill on the right.
QHBoxLayout* analyticsTitleRow(const QString& title, const QString& pill, const char* pillTone, QWidget* parent) {
    // The row has no parent, so the caller must add it to a layout. The labels and the pill are
    // children of the given parent widget, which is what lets clearWidget() find them on the next
    // refresh. The tone is read only when there is a pill, so a null tone is fine with an empty
    // one.
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* label = analyticsText(title, 15, 800, "primary", parent);
    label->setObjectName(QStringLiteral("analyticsTitle"));
    row->addWidget(label, 1);
    if (!pill.isEmpty()) {
        auto* box = new QFrame(parent);
        box->setObjectName(QStringLiteral("analyticsPill"));
        box->setProperty("pill", QString::fromLatin1(pillTone));
        auto* inner = new QHBoxLayout(box);
        inner->setContentsMargins(8, 2, 8, 2);
        auto* text = analyticsText(pill, 11, 700, "primary", box);
        text->setObjectName(QStringLiteral("analyticsPillText"));
        inner->addWidget(text);
        row->addWidget(box);
    }
    return row;
}

// Empties a widget so that it can be filled again at once. Null is ignored. The order of calls
// matters to the fill methods: they must clear first and then create their new layout and
// children, as anything created before would be removed too.
void clearWidget(QWidget* widget) {
    if (!widget) return;
    for (QObject* child : widget->children())
        if (child->isWidgetType()) {
            // Deletion waits for the event loop, so the old children still exist while the new
            // ones are added. Hiding them now keeps the two sets from showing on top of each
            // other, and deleting later leaves the child list unchanged while it is being walked.
            static_cast<QWidget*>(child)->hide();
            child->deleteLater();
        }
    // The layout has to go at once, because a QWidget accepts no second layout while it still has
    // one. Deleting it also frees its nested rows but not the widgets they placed; those are
    // handled by the loop above.
    delete widget->layout();
}

// A painted icon tile in a colour on the same colour at 12 %.
class StatIconTile : public QWidget {
public:
    StatIconTile(const QString& icon, QRgb color, QWidget* parent) : QWidget(parent), _icon(icon), _color(color) {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::shade(_color, 31));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // The inset of 6 on each side leaves an 18 by 18 icon in the 30 by 30 tile.
        Icon::paint(p, QRectF(rect()).adjusted(6, 6, -6, -6), _icon, QColor(_color));
    }

private:
    QString _icon;
    QRgb _color;
};

// A label whose font shrinks until the text fits its width.
class FittedValue : public QLabel {
public:
    FittedValue(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setProperty("tone", QStringLiteral("primary"));
        setFont(AppTheme::font(24, 900));
        // An explicit small minimum lets the layout make the label narrower than its text. With
        // the label's own minimum the card would be held open at the width of the text, and the
        // shrinking in resizeEvent() would have nothing to do.
        setMinimumWidth(10);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The search starts from 24 on each resize, not from the current size, so the text grows
        // back when the card widens. It stops at 10 even if the text is still too wide. The result
        // depends only on the text and the width, so a resize caused by the new font settles on
        // the same size.
        int size = 24;
        while (size > 10 && QFontMetrics(AppTheme::font(size, 900)).horizontalAdvance(text()) > width()) --size;
        setFont(AppTheme::font(size, 900));
    }
};

// A stat card's caption: one line, cut with an ellipsis where the card is too narrow for it. The cut is made
// when it is drawn, in the face and width it is drawn with, so the caption itself (its text, what a screen reader
// reads) stays whole whatever font the desktop falls back to or however the card was laid out first.
class StatCaption : public QLabel {
public:
    StatCaption(const QString& text, QWidget* parent) : QLabel(parent) {
        frame::dressLabel(this, text, 12, 600, QStringLiteral("muted"));
        setMinimumWidth(10);
        setToolTip(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        // The shortened string is handed to the style directly and never stored in the label, so
        // widening the card brings the full caption back on the next paint. Alignment, palette and
        // enabled state are passed along because QLabel's own painting is bypassed.
        style()->drawItemText(&p, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

// The weekly bars: label, track with a gradient bar, week label.
class WeeklyBars : public QWidget {
public:
    WeeklyBars(QList<double> values, QWidget* parent) : QWidget(parent), _values(std::move(values)) {
        setFixedHeight(135);
        setAccessibleName(QStringLiteral("Weekly averages"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = int(_values.size());
        const double slot = double(width()) / n;
        // A bar is at most 42 wide and otherwise leaves 8 of its slot free. With five weeks in a
        // width of 300 the slot is 60 and the bar 42; in a width of 200 the slot is 40 and the bar
        // 32.
        const double trackW = std::min(42.0, slot - 8);
        const double trackTop = 22, trackH = 84;
        for (int i = 0; i < n; ++i) {
            const double cx = slot * i + slot / 2;
            // The percentage is cut, not rounded, and the tiny addition makes up for binary
            // fractions: 0.29 * 100 comes out just under 29 and would otherwise show as 28%.
            const int percent = int(_values[i] * 100 + 1e-9);
            p.setFont(AppTheme::font(11, 700));
            p.setPen(QColor(percent == 0 ? Shade::slate500 : Shade::purple500));
            p.drawText(QRectF(cx - slot / 2, 0, slot, 18), Qt::AlignCenter, QString::number(percent) + u'%');
            const QRectF track(cx - trackW / 2, trackTop, trackW, trackH);
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::getProgressTrack(this));
            p.drawRoundedRect(track, 8, 8);
            // The height is held inside the track, whatever the value. The track runs from 22 to
            // 106, so a value of 0.5 gives a bar 42 high that starts at 64. At zero only the empty
            // track is drawn, without the glow that would stick out by 2 around it.
            const double h = std::clamp(trackH * _values[i], 0.0, trackH);
            if (h > 0) {
                const QRectF bar(track.left(), track.bottom() - h, track.width(), h);
                p.setBrush(AppColors::shade(Shade::purple500, 50));
                p.drawRoundedRect(bar.adjusted(-2, -2, 2, 2), 9, 9);
                QLinearGradient g(bar.topLeft(), bar.bottomLeft());
                g.setColorAt(0, QColor(Shade::purple500));
                g.setColorAt(1, QColor(Shade::indigo500));
                p.setBrush(g);
                p.drawRoundedRect(bar, 8, 8);
            }
            p.setPen(AppColors::getTextMuted(this));
            p.setFont(AppTheme::font(11, 600));
            p.drawText(QRectF(cx - slot / 2, trackTop + trackH + 6, slot, 18), Qt::AlignCenter,
                       QStringLiteral("Wk ") + QString::number(i + 1));
        }
    }

private:
    QList<double> _values;
};

// A habit's success bar: a track filled from the left with a glow.
class RateBar : public QWidget {
public:
    RateBar(double rate, QRgb color, QWidget* parent) : QWidget(parent), _rate(rate), _color(color) { setFixedHeight(8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::isDark(this) ? QColor(Shade::darkTrack) : QColor(Shade::slate200));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        // Returning here leaves the bare track for a rate of zero or less; above 1 the fill stops
        // at the full width.
        if (_rate <= 0) return;
        const QRectF fill(0, 0, width() * std::clamp(_rate, 0.0, 1.0), height());
        QLinearGradient g(fill.topLeft(), fill.topRight());
        g.setColorAt(0, QColor(_color));
        g.setColorAt(1, AppColors::shade(_color, 217));
        p.setBrush(g);
        p.drawRoundedRect(fill, 4, 4);
    }

private:
    double _rate;
    QRgb _color;
};

// The circle fills the whole widget, so the size passed in is its diameter: 8 in the consistency
// legend and 7 beside the progress metrics.
class HabitDot : public QWidget {
public:
    HabitDot(QRgb color, int size, QWidget* parent) : QWidget(parent), _color(color) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(_color));
        p.drawEllipse(QRectF(rect()));
    }

private:
    QRgb _color;
};

// Draws a horizontal line from left to right; the y of the end point is not used. Dashes are 4
// long with gaps of 4, and the last is cut at the end: from 32 to 50 they cover 32 to 36, 40 to 44
// and 48 to 50. The painter is left with the given pen, so callers set their own before drawing
// text.
void drawDashedLine(QPainter& p, QPointF start, QPointF end, const QPen& pen) {
    p.setPen(pen);
    for (double x = start.x(); x < end.x(); x += 8) p.drawLine(QPointF(x, start.y()), QPointF(std::min(x + 4, end.x()), start.y()));
}

} // namespace

// ---- the consistency curve ----

HabitConsistencyChart::HabitConsistencyChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("habitConsistencyChart"));
    setFixedHeight(145);
    setAccessibleName(QStringLiteral("Daily consistency"));
}

// The values are compared by shared storage, not number by number, which keeps the check cheap for
// a list of any length. A separately built list with equal numbers therefore counts as changed. An
// edited copy is noticed too: the chart holds its own reference, so writing to the other list
// detaches it into new storage.
bool HabitConsistencyChart::shouldRepaint(const Look& now, const Look& before) {
    return !now.values.isSharedWith(before.values) || !(now.gridColor == before.gridColor) ||
           now.labelColor != before.labelColor;
}

void HabitConsistencyChart::setLook(const Look& look) {
    // The comparison must come before the assignment, since afterwards both sides would be the
    // same look. The new look is stored even when no repaint is needed.
    const bool repaint = shouldRepaint(look, _look);
    _look = look;
    if (repaint) {
        // Counts the changes that asked for a repaint, not the paint events themselves; Qt may
        // merge several update() calls into one paint.
        ++_repaints;
        update();
    }
}

// Maps a value to a point of the plot, leaving 32 on the left for the level labels and 20 below
// for the day numbers. In a size of 340 by 145, index 15 of 31 with value 0.5 gives x = 32 + 15/30
// * 300 = 182 and y = 125 - 0.5 * 115 = 67.5. A single value is centred, which also avoids
// dividing by count - 1 = 0. Values outside 0 to 1 land on the nearest edge.
QPointF HabitConsistencyChart::pointAt(int index, double value, int count, QSizeF size) {
    const double left = 32, right = size.width() - 8, top = 10, base = size.height() - 20;
    const double x = count == 1 ? left + (right - left) / 2 : left + double(index) / (count - 1) * (right - left);
    return {x, base - std::clamp(value, 0.0, 1.0) * (base - top)};
}

void HabitConsistencyChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // These margins repeat those of pointAt(). Both places must change together, or the curve no
    // longer lines up with the grid.
    const double left = 32, right = width() - 8, top = 10, base = height() - 20;
    const QColor sky(Shade::sky400);
    // The theme colour is turned into a real colour at each paint, not when the look is set, and
    // its opacity is then fixed at 35 %.
    QColor grid = _look.gridColor.resolve();
    grid.setAlphaF(0.35);
    const char* levels[] = {"0%", "50%", "100%"};
    p.setFont(AppTheme::font(9, 500));
    for (int i = 0; i < 3; ++i) {
        const double y = base - i * 0.5 * (base - top);
        drawDashedLine(p, {left, y}, {right, y}, QPen(grid, 0.8));
        // Needed on each pass, because drawDashedLine() has just left the grid pen in the painter.
        p.setPen(_look.labelColor);
        p.drawText(QRectF(0, y - 8, left - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(levels[i]));
    }
    // The target line lies on the 100% grid line and is drawn after it, so it shows on top.
    drawDashedLine(p, {left, top}, {right, top}, QPen(AppColors::shade(Shade::slate500, 64), 1));

    const QList<double>& values = _look.values;
    const int n = int(values.size());
    // With no values the grid, labels and target line stay as an empty chart. The code below
    // relies on at least one value.
    if (n == 0) return;
    const QSizeF area = size();
    if (n == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(sky);
        p.drawEllipse(pointAt(0, values[0], 1, area), 4, 4);
        return;
    }
    QPainterPath curve(pointAt(0, values[0], n, area));
    for (int i = 1; i < n; ++i) {
        const QPointF a = pointAt(i - 1, values[i - 1], n, area), b = pointAt(i, values[i], n, area);
        // Both control points sit halfway between the two days, each at the height of its nearer
        // end. The curve is therefore level at each point and stays between the two values, so it
        // never dips below 0% or rises over 100% between days.
        const double m = (a.x() + b.x()) / 2;
        curve.cubicTo(QPointF(m, a.y()), QPointF(m, b.y()), b);
    }
    // The area is closed along the base line in a copy, so that the curve itself stays open and
    // its stroke does not run along the bottom and sides.
    QPainterPath fill = curve;
    fill.lineTo(pointAt(n - 1, 0, n, area).x(), base);
    fill.lineTo(pointAt(0, 0, n, area).x(), base);
    fill.closeSubpath();
    QLinearGradient g(0, top, 0, base);
    g.setColorAt(0, AppColors::shade(Shade::sky400, 82));
    g.setColorAt(1, AppColors::shade(Shade::sky400, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(fill);
    // Without clearing the brush, drawing the open curve would fill it as well, since the painter
    // closes a path for filling.
    p.setBrush(Qt::NoBrush);
    // The wide, faint stroke goes first as a glow, and the thin solid one is drawn over it.
    p.setPen(QPen(AppColors::shade(Shade::sky400, 64), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(curve);
    p.setPen(QPen(sky, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(curve);
    p.setFont(AppTheme::font(9, 600));
    for (int i = 0; i < n; ++i) {
        const QPointF pt = pointAt(i, values[i], n, area);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::shade(Shade::sky400, 77));
        p.drawEllipse(pt, 4, 4);
        p.setBrush(Qt::white);
        p.drawEllipse(pt, 2.5, 2.5);
        p.setPen(QPen(sky, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(pt, 2.5, 2.5);
        // The marker is drawn for each value, but HabitsFigures decides which days get a number.
        // Labels count from 1 while the index counts from 0.
        if (HabitsFigures::showsDayLabel(i, n)) {
            p.setPen(_look.labelColor);
            p.drawText(QRectF(pt.x() - 12, base + 5, 24, 14), Qt::AlignHCenter | Qt::AlignTop, QString::number(i + 1));
        }
    }
}

// ---- the progress ring ----

HabitProgressRing::HabitProgressRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("habitProgressRing"));
    setFixedSize(86, 86);
}

void HabitProgressRing::setRing(double progress, const QColor& trackColor) {
    // The same progress and track colour ask for no repaint.
    if (progress == _progress && trackColor == _track) return;
    _progress = progress;
    _track = trackColor;
    update();
}

void HabitProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    // The inset leaves room for the widest pen: at 86 wide the radius is 36, and half of the 13
    // wide glow reaches 42.5, just inside the 43 to the edge.
    const double r = width() / 2.0 - 7;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(_track, 9));
    p.drawEllipse(c, r, r);
    if (_progress <= 0) return;
    const double share = std::clamp(_progress, 0.0, 1.0);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from 3 o'clock. Starting at 90
    // degrees puts the beginning at the top, and the negative span runs clockwise: a share of 0.25
    // gives -1440 and ends at 3 o'clock.
    const int start = 90 * 16, span = -int(std::lround(share * 360 * 16));
    p.setPen(QPen(AppColors::shade(Shade::emerald500, 64), 13, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box, start, span);
    // Qt's conical gradient runs counter-clockwise from its angle; mirrored stops make it sweep clockwise from 3 o'clock.
    QConicalGradient sweep(c, 0);
    // The first and last stops share one colour so that no seam shows at 3 o'clock. The stop at
    // 0.15 lies 54 degrees counter-clockwise from there, which is 36 degrees clockwise from the
    // top.
    sweep.setColorAt(0, QColor(Shade::emerald500));
    sweep.setColorAt(1 - 0.85, QColor(Shade::sky400));
    sweep.setColorAt(1 - 0.45, QColor(Shade::cyan500));
    sweep.setColorAt(1, QColor(Shade::emerald500));
    p.setPen(QPen(QBrush(sweep), 9, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box, start, span);
}

// ---- the cards ----

HabitAnalyticsCards::HabitAnalyticsCards(QWidget* owner) : QObject(owner), _owner(owner) {
    _statGrid = new QFrame(owner);
    _statGrid->setObjectName(QStringLiteral("habitStatGrid"));

    _consistency = analyticsCard("habitConsistencyCard", owner);
    auto* consistency = new QVBoxLayout(_consistency);
    consistency->setContentsMargins(16, 14, 16, 12);
    consistency->setSpacing(8);
    // With no pill the row ends after the title, and the legend is added behind it. The title
    // takes the stretch, which pushes the legend to the right.
    auto* title = analyticsTitleRow(QStringLiteral("Daily Consistency"), {}, nullptr, _consistency);
    title->addWidget(new HabitDot(Shade::sky400, 8, _consistency));
    title->addWidget(analyticsText(QStringLiteral("Done"), 11, 600, "muted", _consistency));
    auto* dash = new QFrame(_consistency);
    dash->setObjectName(QStringLiteral("habitTargetDash"));
    dash->setFixedSize(10, 2);
    title->addWidget(dash);
    title->addWidget(analyticsText(QStringLiteral("Target"), 11, 600, "muted", _consistency));
    consistency->addLayout(title);
    _chart = new HabitConsistencyChart(_consistency);
    consistency->addWidget(_chart);

    // Makes a lasting card with an inner body, and stores the body through the reference. Only the
    // body is cleared and refilled later, so the frame, its margins and pointers to the card stay
    // valid across refreshes.
    const auto bodyCard = [owner](const char* name, QPointer<QWidget>& body) {
        QFrame* card = analyticsCard(name, owner);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(16, 14, 16, 14);
        body = new QWidget(card);
        layout->addWidget(body);
        return card;
    };
    _weekly = bodyCard("habitWeeklyCard", _weeklyBody);
    _progress = bodyCard("habitProgressCard", _progressBody);
    _success = bodyCard("habitSuccessCard", _successBody);

    _motivation = new QFrame(owner);
    _motivation->setObjectName(QStringLiteral("habitMotivationCard"));
    auto* motivation = new QVBoxLayout(_motivation);
    motivation->setContentsMargins(18, 16, 18, 16);
    motivation->setSpacing(8);
    auto* heading = analyticsText(QStringLiteral("\u2728 DAILY MOTIVATION"), 12, 800, "warning", _motivation);
    heading->setFont(AppTheme::font(12, 800, 1.5));
    motivation->addWidget(heading);
    auto* quote = analyticsText(
        QStringLiteral("\u201CSuccess is the sum of small efforts repeated day in and day out.\u201D"), 14, 500,
        "secondary", _motivation);
    QFont italic = quote->font();
    italic.setItalic(true);
    quote->setFont(italic);
    quote->setWordWrap(true);
    motivation->addWidget(quote);
}

// Nothing is deleted by hand here: the cards are children of the owner widget, which destroys
// them.
HabitAnalyticsCards::~HabitAnalyticsCards() = default;

// Gives the cards that refresh() fills. The motivation card is not among them, as its text is
// fixed.
QList<QWidget*> HabitAnalyticsCards::analyticsCards() const {
    return {_statGrid.data(), _consistency.data(), _weekly.data(), _progress.data(), _success.data()};
}

// Call this whenever the analytics, the habits or the day change; until the first call the grid
// and the card bodies are empty. Pointers to widgets inside the grid or the bodies must not be
// kept across calls, because those widgets are replaced.
void HabitAnalyticsCards::refresh(const HabitsAnalytics& analytics, const QList<HabitRow>& habits, int activeDay,
                                  int daysInMonth) {
    _fillStatGrid(analytics);
    _chart->setLook({analytics.dailyCompletions, ThemeColor::CardBorder, QColor(Shade::slate500)});
    _fillWeekly(analytics);
    _fillProgress(analytics, habits, activeDay, daysInMonth);
    _fillSuccessRates(habits, activeDay);
}

void HabitAnalyticsCards::_fillStatGrid(const HabitsAnalytics& analytics) {
    clearWidget(_statGrid);
    auto* grid = new QGridLayout(_statGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    const QList<HabitsFigures::StatCard> cards = HabitsFigures::statCards(analytics);
    for (int i = 0; i < cards.size(); ++i) {
        const auto& c = cards[i];
        QFrame* card = analyticsCard("habitStatCard", _statGrid);
        card->setAccessibleName(c.label + QStringLiteral(": ") + c.value);
        card->setMinimumHeight(96);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);
        column->addWidget(new StatIconTile(c.icon, c.color, card));
        auto* value = new FittedValue(c.value, card);
        value->setObjectName(QStringLiteral("habitStatValue"));
        column->addWidget(value);
        auto* label = new StatCaption(c.label, card);
        label->setObjectName(QStringLiteral("habitStatLabel"));
        column->addWidget(label);
        // Cards fill two columns row by row: index 3 goes to row 1, column 1.
        grid->addWidget(card, i / 2, i % 2);
    }
}

void HabitAnalyticsCards::_fillWeekly(const HabitsAnalytics& analytics) {
    clearWidget(_weeklyBody);
    auto* column = new QVBoxLayout(_weeklyBody);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(analyticsTitleRow(QStringLiteral("Weekly Average"), HabitsFigures::weeklyPill(analytics), "accent", _weeklyBody));
    auto* bars = new WeeklyBars(HabitsFigures::weeklyBars(analytics), _weeklyBody);
    bars->setObjectName(QStringLiteral("habitWeeklyBars"));
    column->addWidget(bars);
}

void HabitAnalyticsCards::_fillProgress(const HabitsAnalytics& analytics, const QList<HabitRow>& habits, int activeDay,
                                        int daysInMonth) {
    clearWidget(_progressBody);
    // One set of figures feeds the pill, the ring and the metrics, so the percentage in the title
    // and the one in the ring always agree.
    const HabitsFigures::RingFigures f = HabitsFigures::monthlyProgress(analytics, habits, activeDay);
    auto* column = new QVBoxLayout(_progressBody);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(analyticsTitleRow(QStringLiteral("Monthly Progress"), QString::number(f.percent) + QStringLiteral("% Done"),
                                        "success", _progressBody));
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    // Each refresh makes a new ring and points _ring at it; the previous one was already hidden
    // and marked for deletion by clearWidget().
    _ring = new HabitProgressRing(_progressBody);
    // The whole percentage becomes a share, so 45 gives 0.45, and the clamp keeps the ring between
    // empty and full. The texts print the percentage as it came. The track colour is picked from
    // the owner's theme at this moment, not at each paint.
    _ring->setRing(std::clamp(f.percent / 100.0, 0.0, 1.0),
                   AppColors::isDark(_owner) ? QColor(Shade::darkRaised) : QColor(Shade::slate200));
    // A layout on the ring itself places the percentage over its centre, on top of what the ring
    // paints.
    auto* centre = new QVBoxLayout(_ring);
    auto* pct = analyticsText(QString::number(f.percent) + u'%', 18, 900, "primary", _ring);
    pct->setObjectName(QStringLiteral("habitRingPercent"));
    pct->setAlignment(Qt::AlignCenter);
    centre->addWidget(pct);
    row->addWidget(_ring);
    auto* metrics = new QVBoxLayout();
    metrics->setSpacing(8);
    // Adds one line of dot and text to the metrics column. The widgets are children of the body,
    // so the next clearWidget() removes them with the rest.
    const auto metric = [&](QRgb color, const QString& label, const QString& value) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        line->addWidget(new HabitDot(color, 7, _progressBody));
        auto* text = analyticsText(label + QStringLiteral(": ") + value, 13, 600, "secondary", _progressBody);
        text->setObjectName(QStringLiteral("habitProgressMetric"));
        line->addWidget(text, 1);
        metrics->addLayout(line);
    };
    metric(Shade::emerald500, QStringLiteral("Completed"), QString::number(f.done) + QStringLiteral(" tasks"));
    metric(Shade::sky400, QStringLiteral("Target Total"), QString::number(f.target) + QStringLiteral(" sch."));
    metric(Shade::amber500, QStringLiteral("Active Days"), QString::number(activeDay) + QStringLiteral(" of ") + QString::number(daysInMonth));
    row->addLayout(metrics, 1);
    column->addLayout(row);
}

// Builds two lines per habit, name with percentage and then the bar, in the order of the list. The
// rate is worked out once per habit and used for both, so number and bar match. An empty list
// leaves the title with "0 Habits".
void HabitAnalyticsCards::_fillSuccessRates(const QList<HabitRow>& habits, int activeDay) {
    clearWidget(_successBody);
    auto* column = new QVBoxLayout(_successBody);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(analyticsTitleRow(QStringLiteral("Habit Success Rate"), QString::number(habits.size()) + QStringLiteral(" Habits"),
                                        "neutral", _successBody));
    for (int k = 0; k < habits.size(); ++k) {
        const double rate = HabitsFigures::habitProgress(habits[k], activeDay);
        const QRgb color = kSuccessPalette[k % 8];
        auto* line = new QHBoxLayout();
        auto* name = analyticsText(habits[k].name, 13, 600, "primary", _successBody);
        name->setObjectName(QStringLiteral("habitSuccessName"));
        // Lets a long name give way, so that it does not force the card wider or push the
        // percentage out.
        name->setMinimumWidth(10);
        line->addWidget(name, 1);
        auto* percent = new QLabel(QString::number(HabitsFigures::percentOf(rate)) + u'%', _successBody);
        percent->setObjectName(QStringLiteral("habitSuccessPercent"));
        percent->setTextFormat(Qt::PlainText);
        QFont mono(QStringLiteral("Monospace"), 10);
        // The hint lets Qt choose another fixed-width face where none of that name is installed.
        mono.setStyleHint(QFont::Monospace);
        mono.setBold(true);
        percent->setFont(mono);
        // The colour differs from row to row, so it is set on the label's own palette. Starting
        // from the existing palette keeps its other colours.
        QPalette pal = percent->palette();
        pal.setColor(QPalette::WindowText, QColor(color));
        percent->setPalette(pal);
        line->addWidget(percent);
        column->addLayout(line);
        column->addWidget(new RateBar(rate, color, _successBody));
    }
}
