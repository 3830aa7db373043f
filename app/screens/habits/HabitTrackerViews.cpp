#include "screens/habits/HabitTrackerViews.h"

#include "screens/habits/HabitsText.h"
#include "screens/statistics/StatisticsParts.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using Shade = AppColors::Shade;
constexpr int kStripHeight = 38;
constexpr int kRowHeight = 48;
constexpr int kTotalsGap = 8;
// Before the page has a size, the matrix builds the rows a tall window could show.
constexpr int kMatrixUnplacedReach = 1400;
// Rows completed on each event-loop pass after the first paint: small steps keep input and painting responsive.
constexpr int kMatrixRowsPerPass = 2;

QString trackerPercent(const HabitRow& row, int activeDay) {
    return QString::number(HabitsFigures::percentOf(HabitsFigures::habitProgress(row, activeDay))) + u'%';
}

// The tracker draws the same few short texts (day numbers, initials, percents, names) in every cell and row on
// every paint: each is shaped once per font and kept (statistics_paint::text), in the painter's font and pen.
void habitsDrawText(QPainter& p, const QRectF& rect, int flags, const QString& text) {
    statistics_paint::text(p, rect, text, p.font(), p.pen().color(), Qt::Alignment(flags) & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask));
}

void paintBadge(QPainter& p, const QRectF& r, const QString& text, QRgb color) {
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::shade(color, 38));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(QColor(color));
    p.setFont(AppTheme::font(11, 800));
    habitsDrawText(p, r, Qt::AlignCenter, text);
}

// A habit's line in the names column: number, dot, name (two lines at most) and percent badge.
class HabitNameRow : public QAbstractButton {
public:
    HabitNameRow(int number, const HabitRow& row, int activeDay, QWidget* parent)
        : QAbstractButton(parent), _number(number), _name(row.name), _color(HabitsFigures::habitColor(row)),
          _percent(trackerPercent(row, activeDay)) {
        setObjectName(QStringLiteral("habitNameRow"));
        setAccessibleName(QStringLiteral("Edit ") + row.name);
        setAccessibleDescription(_percent + QStringLiteral(" done"));
        setToolTip(row.name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::shade(Shade::sky400, hasFocus() ? 40 : 18));
            p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 8, 8);
        }
        p.setPen(QPen(AppColors::getCardBorder(this), 1));
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
        p.setPen(AppColors::getTextMuted(this));
        p.setFont(AppTheme::font(11, 700));
        habitsDrawText(p, QRectF(4, 0, 18, height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(_number));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(_color));
        p.drawEllipse(QPointF(28, height() / 2.0), 4, 4);
        const double badgeW = 44;
        const QRectF badge(width() - badgeW - 2, height() / 2.0 - 10, badgeW, 20);
        paintBadge(p, badge, _percent, _color);
        const QRectF nameBox(38, 2, badge.left() - 44, height() - 4);
        p.setPen(AppColors::getTextPrimary(this));
        const QFont font = AppTheme::font(13, 600);
        p.setFont(font);
        const QFontMetrics fm(font);
        // Two lines at most; the rest is cut with an ellipsis.
        QString first = _name, second;
        if (statistics_paint::textWidth(_name, font) > nameBox.width()) {
            // The longest start that fits, found by halving (each measure shapes the text again).
            int fits = 1, tooLong = int(_name.size());
            while (tooLong - fits > 1) {
                const int mid = (fits + tooLong) / 2;
                if (fm.horizontalAdvance(_name.left(mid)) > nameBox.width())
                    tooLong = mid;
                else
                    fits = mid;
            }
            int cut = fits;
            const int space = int(_name.left(cut).lastIndexOf(u' '));
            if (space > 0) cut = space;
            first = _name.left(cut);
            second = fm.elidedText(_name.mid(cut).trimmed(), Qt::ElideRight, int(nameBox.width()));
        }
        if (second.isEmpty()) {
            habitsDrawText(p, nameBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, first);
        } else {
            const double lh = fm.height();
            const double top = nameBox.center().y() - lh;
            habitsDrawText(p, QRectF(nameBox.left(), top, nameBox.width(), lh), Qt::AlignLeft | Qt::TextSingleLine, first);
            habitsDrawText(p, QRectF(nameBox.left(), top + lh, nameBox.width(), lh), Qt::AlignLeft | Qt::TextSingleLine, second);
        }
    }

private:
    int _number;
    QString _name;
    QRgb _color;
    QString _percent;
};

// The day header strip or the day totals strip of the matrix.
class DayStrip : public QWidget {
public:
    enum class Kind { Header, Totals };
    DayStrip(Kind kind, QList<int> days, QList<int> totals, int year, int month, int activeDay, QWidget* parent)
        : QWidget(parent), _kind(kind), _days(std::move(days)), _totals(std::move(totals)), _year(year), _month(month),
          _activeDay(activeDay) {}
    void setColumnWidth(double w) {
        _column = w;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor sky(Shade::sky400);
        for (int i = 0; i < _days.size(); ++i) {
            const int day = _days[i];
            const QRectF cell(i * _column + 1, 1, _column - 2, height() - 2);
            if (_kind == Kind::Header) {
                const bool today = day == _activeDay;
                if (today) {
                    p.setPen(QPen(sky, 1));
                    p.setBrush(AppColors::shade(Shade::blue900, 153));
                    p.drawRoundedRect(cell, 8, 8);
                }
                p.setPen(today ? sky : AppColors::getTextMuted(this));
                p.setFont(AppTheme::font(9, today ? 800 : 600));
                habitsDrawText(p, QRectF(cell.left(), cell.top() + 2, cell.width(), cell.height() / 2), Qt::AlignCenter,
                           HabitsFigures::weekdayInitial(_year, _month, day));
                p.setPen(today ? sky : AppColors::getTextSecondary(this));
                p.setFont(AppTheme::font(11, today ? 900 : 700));
                habitsDrawText(p, QRectF(cell.left(), cell.center().y() - 2, cell.width(), cell.height() / 2), Qt::AlignCenter,
                           QString::number(day));
            } else {
                const int t = _totals.value(i);
                p.setFont(AppTheme::font(12, 800));
                if (t >= 1) {
                    p.setPen(QColor(Shade::emerald500));
                    habitsDrawText(p, cell, Qt::AlignCenter, QString::number(t));
                } else {
                    p.setPen(AppColors::getTextMuted(this));
                    habitsDrawText(p, cell, Qt::AlignCenter, day > _activeDay ? QStringLiteral("-") : QStringLiteral("0"));
                }
            }
        }
    }

private:
    Kind _kind;
    QList<int> _days, _totals;
    int _year, _month, _activeDay;
    double _column = 32;
};

} // namespace

// ---- one day of one habit ----

HabitTickCell::HabitTickCell(Kind kind, const HabitRow& row, int day, const HabitTrackerContext& context, QWidget* parent)
    : QAbstractButton(parent), _kind(kind), _day(day), _activeDay(context.activeDay), _ticked(row.isChecked(day)),
      _color(HabitsFigures::habitColor(row)),
      _initial(kind == Kind::Chip ? HabitsFigures::weekdayInitial(context.year, context.month, day) : QString()) {
    setObjectName(kind == Kind::Matrix ? QStringLiteral("habitTickCell") : QStringLiteral("habitDayChip"));
    // The hand cursor is set when the pointer first comes in (enterEvent): a month of cells then costs no
    // cursor record per cell up front.
    setFocusPolicy(Qt::StrongFocus);
    const QString state = _ticked ? QStringLiteral("done") : day > _activeDay ? QStringLiteral("locked")
                                                                               : QStringLiteral("not done");
    // The name stays the same when the state changes, so the focus finds the cell again after a redraw.
    setAccessibleName(row.name + QStringLiteral(", day ") + QString::number(day));
    setAccessibleDescription(state);
    if (kind == Kind::Chip) setFixedSize(38, 62);
}

void HabitTickCell::enterEvent(QEnterEvent* event) {
    if (!testAttribute(Qt::WA_SetCursor)) setCursor(Qt::PointingHandCursor);
    QAbstractButton::enterEvent(event);
}

void HabitTickCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (hasFocus()) {
        _paintLook(p);
        return;
    }
    // A month of cells has few looks: each is drawn once (antialiased boxes and icon glyphs cost far more than
    // a copy) and shared by every cell that has it.
    const qreal ratio = devicePixelRatioF();
    const bool chip = _kind == Kind::Chip;
    // Everything the look depends on, as raw numbers behind a name (the key is hashed, never shown).
    const quint32 parts[] = {quint32(_kind), quint32(chip ? _day : 0), quint32(width()), quint32(height()),
                             quint32(std::lround(ratio * 100)),
                             quint32(_ticked ? 2 : _day == _activeDay ? 1 : _day > _activeDay ? 3 : 0), _color,
                             AppColors::getCardBorder(this).rgba(),
                             (chip ? AppColors::getTextSecondary(this) : AppColors::getCardSurfaceLight(this)).rgba(),
                             chip ? AppColors::getTextMuted(this).rgba() : 0u};
    const QString key = QStringLiteral("habitTickCell") + (chip ? _initial : QString()) +
                        QString(reinterpret_cast<const QChar*>(parts), qsizetype(std::size(parts) * 2));
    QPixmap look;
    if (!QPixmapCache::find(key, &look)) {
        look = QPixmap(size() * ratio);
        look.setDevicePixelRatio(ratio);
        look.fill(Qt::transparent);
        QPainter painter(&look);
        _paintLook(painter);
        painter.end();
        QPixmapCache::insert(key, look);
    }
    p.drawPixmap(0, 0, look);
}

void HabitTickCell::_paintLook(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky(Shade::sky400);
    const QColor habit(_color);
    const bool today = _day == _activeDay;
    const bool future = _day > _activeDay;
    QColor border = AppColors::getCardBorder(this);
    if (hasFocus()) border = sky;
    if (_kind == Kind::Matrix) {
        const double side = HabitsFigures::tickCellSide(width());
        const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
        if (_ticked) {
            p.setPen(QPen(habit, 1.4));
            p.setBrush(AppColors::shade(_color, 56));
        } else if (today) {
            p.setPen(QPen(sky, 1.4));
            p.setBrush(AppColors::shade(Shade::blue900, 77));
        } else {
            QColor b = border;
            if (future && !hasFocus()) b.setAlphaF(0.45);
            p.setPen(QPen(b, hasFocus() ? 1.4 : 1));
            p.setBrush(AppColors::getCardSurfaceLight(this));
        }
        p.drawRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), 7, 7);
        if (_ticked) {
            const double s = side * 0.55;
            Icon::paint(p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s), QStringLiteral("check"), habit);
        } else if (future) {
            p.setPen(AppColors::shade(Shade::slate500, 110));
            p.setFont(AppTheme::font(12, 700));
            habitsDrawText(p, box, Qt::AlignCenter, QStringLiteral("-"));
        }
        return;
    }
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_ticked) {
        p.setPen(QPen(habit, 1.2));
        p.setBrush(AppColors::shade(_color, 46));
    } else if (today) {
        p.setPen(QPen(sky, 1.2));
        p.setBrush(AppColors::shade(Shade::sky400, 31));
    } else {
        QColor b = border;
        if (future && !hasFocus()) b.setAlphaF(0.45);
        p.setPen(QPen(b, 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, 10, 10);
    const QColor text = today ? sky : AppColors::getTextSecondary(this);
    p.setPen(text);
    p.setFont(AppTheme::font(9, 700));
    habitsDrawText(p, QRectF(0, 4, width(), 14), Qt::AlignCenter, _initial);
    p.setFont(AppTheme::font(12, 800));
    habitsDrawText(p, QRectF(0, 18, width(), 18), Qt::AlignCenter, QString::number(_day));
    const QRectF icon(width() / 2.0 - 8, 40, 16, 16);
    if (_ticked)
        Icon::paint(p, icon, QStringLiteral("check_circle"), habit);
    else if (future)
        Icon::paint(p, icon, QStringLiteral("remove"), AppColors::shade(Shade::slate500, 110));
    else
        Icon::paint(p, icon, QStringLiteral("radio_button_unchecked"), AppColors::getTextMuted(this));
}

// ---- the matrix ----

HabitMatrixView::HabitMatrixView(const QList<HabitRow>& rows, HabitTrackerContext context, QWidget* parent)
    : QWidget(parent), _rows(rows), _context(std::move(context)) {
    setObjectName(QStringLiteral("habitMatrixView"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new HabitNameRow(r + 1, rows[r], _context.activeDay, this);
        connect(name, &QAbstractButton::clicked, this, [this, r] { if (_context.onEdit) _context.onEdit(r); });
        _nameRows.append(name);
    }
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("habitDayScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setProperty("slimScrollBars", true);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->viewport()->setAutoFillBackground(false);
    _grid = new QWidget();
    _grid->setObjectName(QStringLiteral("habitDayGrid"));
    _grid->setAutoFillBackground(false);
    QList<int> totals;
    for (int day : _context.days) totals.append(HabitsFigures::dailyTotal(rows, day));
    _headerStrip = new DayStrip(DayStrip::Kind::Header, _context.days, {}, _context.year, _context.month, _context.activeDay, _grid);
    _totalsStrip = new DayStrip(DayStrip::Kind::Totals, _context.days, totals, _context.year, _context.month, _context.activeDay, _grid);
    _scroll->setWidget(_grid);
    _widths = HabitsFigures::matrixWidths(600, int(_context.days.size()));
    _cells.fill(QList<HabitTickCell*>(_context.days.size(), nullptr), rows.size());
    // Days scrolled into view are there in the same frame.
    connect(_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { if (_placed) _buildCellsInView(); });
}

int HabitMatrixView::_rowsInView() const {
    if (_rows.isEmpty()) return 0;
    // The bottom of what the page shows, in this view's own coordinates; before the page is placed, what its
    // window can show.
    QScrollArea* area = nullptr;
    for (QWidget* p = parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QScrollArea*>(p);
    const QWidget* win = window();
    int viewBottom = win->testAttribute(Qt::WA_Resized) || win->isVisible() ? win->height() : kMatrixUnplacedReach;
    if (area && area->widget() && area->widget()->isAncestorOf(this)) {
        const int viewHeight = area->isVisible() ? area->viewport()->height() : std::max(area->viewport()->height(), viewBottom);
        viewBottom = area->verticalScrollBar()->value() + viewHeight - mapTo(area->widget(), QPoint(0, 0)).y();
    }
    // Every row the view's end reaches into, partly shown ones too.
    const int rows = (viewBottom - kStripHeight + kRowHeight - 1) / kRowHeight;
    return std::clamp(rows, 1, int(_rows.size()));
}

HabitTickCell* HabitMatrixView::_buildCell(int r, int i) {
    const int day = _context.days[i];
    auto* cell = new HabitTickCell(HabitTickCell::Kind::Matrix, _rows[r], day, _context, _grid);
    connect(cell, &QAbstractButton::clicked, this, [this, r, day] { if (_context.onDayTap) _context.onDayTap(r, day); });
    _cells[r][i] = cell;
    ++_builtCells;
    const int columns = int(_context.days.size());
    const int index = r * columns + i;
    // A cell built after the page is in its window joins the end of the window's Tab chain, and the end of the
    // grid's children: it is moved to follow the built cell before it (the first one, the last habit name) and
    // to come before the built cell after it, so Tab and accessibility still go through the names, then the
    // cells row by row, day by day, whatever part of the month was built first.
    QWidget* previous = _nameRows.isEmpty() ? nullptr : _nameRows.constLast();
    for (int k = std::min(index, _lastBuiltIndex + 1) - 1; k >= 0; --k)
        if (HabitTickCell* before = _cells[k / columns][k % columns]) {
            previous = before;
            break;
        }
    if (previous) QWidget::setTabOrder(previous, cell);
    if (index < _lastBuiltIndex) {
        for (int k = index + 1; k <= _lastBuiltIndex; ++k)
            if (HabitTickCell* after = _cells[k / columns][k % columns]) {
                cell->stackUnder(after);
                break;
            }
    } else {
        _lastBuiltIndex = index;
    }
    if (_placed) {
        const double col = _widths.dayColumn;
        cell->setGeometry(int(i * col), kStripHeight + r * kRowHeight, int(col), kRowHeight);
    }
    if (_grid->isVisible()) cell->show();
    return cell;
}

void HabitMatrixView::_buildRows(int rows, int firstColumn, int lastColumn) {
    for (int r = 0; r < rows; ++r)
        for (int i = firstColumn; i <= lastColumn; ++i)
            if (!_cells[r][i]) _buildCell(r, i);
}

void HabitMatrixView::_buildCellsInView() {
    const int columns = int(_context.days.size());
    if (columns == 0 || _builtCells >= _rows.size() * columns) return;
    // The day columns the sideways scroll shows, one more on each side for a small scroll.
    const double col = std::max(1.0, _widths.dayColumn);
    const int left = _scroll->horizontalScrollBar()->value();
    const int first = std::clamp(int(left / col) - 1, 0, columns - 1);
    const int last = std::clamp(int(std::ceil((left + _scroll->width()) / col)), 0, columns - 1);
    const int rows = _rowsInView();
    _touchedRows = std::max(_touchedRows, rows);
    _buildRows(rows, first, last);
    _scheduleRestOfCells();
}

void HabitMatrixView::_scheduleRestOfCells() {
    if (_restQueued || _builtCells >= _rows.size() * _context.days.size()) return;
    _restQueued = true;
    QTimer::singleShot(0, this, [this] {
        _restQueued = false;
        // First the other days of the rows already begun, then a few rows more each pass.
        _completeRows = std::min(int(_rows.size()), std::max(_touchedRows, _completeRows + kMatrixRowsPerPass));
        _touchedRows = std::max(_touchedRows, _completeRows);
        _buildRows(_completeRows, 0, int(_context.days.size()) - 1);
        _scheduleRestOfCells();
    });
}

void HabitMatrixView::ensureAllCellsBuilt() {
    _buildRows(int(_rows.size()), 0, int(_context.days.size()) - 1);
}

int HabitMatrixView::heightForWidth(int width) const {
    const bool scrolls = HabitsFigures::matrixWidths(width, int(_context.days.size())).scrolls;
    return kStripHeight + kRowHeight * int(_rows.size()) + kTotalsGap + kStripHeight + (scrolls ? 12 : 0);
}

QSize HabitMatrixView::sizeHint() const { return {600, heightForWidth(600)}; }

void HabitMatrixView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _place();
}

void HabitMatrixView::_place() {
    _widths = HabitsFigures::matrixWidths(width(), int(_context.days.size()));
    const int names = int(_widths.namesColumn);
    const double col = _widths.dayColumn;
    for (int r = 0; r < _nameRows.size(); ++r) _nameRows[r]->setGeometry(0, kStripHeight + r * kRowHeight, names, kRowHeight);
    const int gridWidth = int(std::ceil(col * _context.days.size()));
    const int bodyHeight = kStripHeight + kRowHeight * int(_rows.size()) + kTotalsGap + kStripHeight;
    _grid->setFixedSize(gridWidth, bodyHeight);
    _headerStrip->setGeometry(0, 0, gridWidth, kStripHeight);
    static_cast<DayStrip*>(_headerStrip)->setColumnWidth(col);
    _totalsStrip->setGeometry(0, bodyHeight - kStripHeight, gridWidth, kStripHeight);
    static_cast<DayStrip*>(_totalsStrip)->setColumnWidth(col);
    for (int r = 0; r < _cells.size(); ++r)
        for (int i = 0; i < _cells[r].size(); ++i)
            if (HabitTickCell* cell = _cells[r][i])
                cell->setGeometry(int(i * col), kStripHeight + r * kRowHeight, int(col), kRowHeight);
    _scroll->setHorizontalScrollBarPolicy(_widths.scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _scroll->setGeometry(names + 4, 0, std::max(0, width() - names - 4), height());
    _placed = true;
    _buildCellsInView();
}

void HabitMatrixView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int names = int(_widths.namesColumn);
    p.setPen(AppColors::getTextMuted(this));
    p.setFont(AppTheme::font(10, 800, 1));
    habitsDrawText(p, QRect(4, 0, names - 40, kStripHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("HABITS"));
    habitsDrawText(p, QRect(names - 38, 0, 36, kStripHeight), Qt::AlignCenter, QStringLiteral("DONE"));
    const int totalsTop = kStripHeight + kRowHeight * int(_rows.size()) + kTotalsGap;
    habitsDrawText(p, QRect(4, totalsTop, names - 8, kStripHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("TOTAL"));
}

// ---- the cards ----

HabitCardsView::HabitCardsView(const QList<HabitRow>& rows, const HabitTrackerContext& context, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("habitCardsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (int r = 0; r < rows.size(); ++r) {
        const HabitRow& row = rows[r];
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("habitCard"));
        card->setProperty("card", QStringLiteral("raised"));
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(12, 10, 12, 10);
        inner->setSpacing(8);
        auto* title = new QHBoxLayout();
        title->setSpacing(8);
        auto* dot = new QLabel(card);
        dot->setPixmap(Icon::pixmap(QStringLiteral("circle"), 10, QColor(HabitsFigures::habitColor(row)), card->devicePixelRatioF()));
        title->addWidget(dot);
        auto* name = habits_text::label(row.name, 14, 700, QStringLiteral("primary"), card);
        name->setObjectName(QStringLiteral("habitCardName"));
        name->setMinimumWidth(20);
        name->setToolTip(row.name);
        title->addWidget(name, 1);
        auto* badge = habits_text::label(trackerPercent(row, context.activeDay), 11, 800, QStringLiteral("accent"), card);
        badge->setObjectName(QStringLiteral("habitCardPercent"));
        title->addWidget(badge);
        QToolButton* more = frame::iconButton(QStringLiteral("more_vert"), QStringLiteral("Edit ") + row.name,
                                              AppColors::getTextMuted(card), card);
        more->setObjectName(QStringLiteral("habitCardMore"));
        connect(more, &QToolButton::clicked, this, [onEdit = context.onEdit, r] { if (onEdit) onEdit(r); });
        title->addWidget(more);
        inner->addLayout(title);
        auto* strip = new QScrollArea(card);
        strip->setObjectName(QStringLiteral("habitChipStrip"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setProperty("slimScrollBars", true);
        strip->setFocusPolicy(Qt::NoFocus);
        strip->viewport()->setAutoFillBackground(false);
        auto* chips = new QWidget();
        chips->setAutoFillBackground(false);
        auto* line = new QHBoxLayout(chips);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        for (int day : context.days) {
            auto* chip = new HabitTickCell(HabitTickCell::Kind::Chip, row, day, context, chips);
            connect(chip, &QAbstractButton::clicked, this, [onTap = context.onDayTap, r, day] { if (onTap) onTap(r, day); });
            line->addWidget(chip);
        }
        line->addStretch(1);
        strip->setWidget(chips);
        strip->setWidgetResizable(true);
        strip->setFixedHeight(62 + 12);
        inner->addWidget(strip);
        column->addWidget(card);
    }
}
