#include "screens/habits/HabitTrackerViews.h"

#include "screens/habits/HabitsText.h"
#include "screens/statistics/StatisticsParts.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

using Shade = AppColors::Shade;
constexpr int kStripHeight = 38;
constexpr int kRowHeight = 48;
constexpr int kTotalsGap = 8;

// What a tick says to a screen reader besides its name.
QString habitsTickState(bool ticked, int day, int activeDay) {
    return ticked ? QStringLiteral("done") : day > activeDay ? QStringLiteral("locked") : QStringLiteral("not done");
}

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

// A name in two lines at most, the rest cut with an ellipsis. Kept per name, font and width for the whole program:
// the names column is built again on every tick and range, and finding the cut measures the name many times.
std::pair<QString, QString> nameLines(const QString& name, const QFont& font, double width) {
    static QHash<QString, std::pair<QString, QString>> kept;
    const QString key = name + QChar(0) + CachedHintLabel::fontKey(font) + QChar(0) + QString::number(width) +
                        QChar(0) + QString::number(CachedHintLabel::fontGeneration());
    if (const auto found = kept.constFind(key); found != kept.cend()) return *found;
    QString first = name, second;
    if (statistics_paint::textWidth(name, font) > width) {
        const QFontMetrics fm(font);
        // The longest start that fits, found by halving (each measure shapes the text again).
        int fits = 1, tooLong = int(name.size());
        while (tooLong - fits > 1) {
            const int mid = (fits + tooLong) / 2;
            if (fm.horizontalAdvance(name.left(mid)) > width)
                tooLong = mid;
            else
                fits = mid;
        }
        int cut = fits;
        const int space = int(name.left(cut).lastIndexOf(u' '));
        if (space > 0) cut = space;
        first = name.left(cut);
        second = fm.elidedText(name.mid(cut).trimmed(), Qt::ElideRight, int(width));
    }
    if (kept.size() > 2000) kept.clear();
    return *kept.insert(key, {first, second});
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
        if (FocusRing::shown(this) || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::shade(Shade::sky400, FocusRing::shown(this) ? 40 : 18));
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
        const auto [first, second] = nameLines(_name, font, nameBox.width());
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

// A tick of the matrix: a rounded square, filled in the habit's colour when done, a sky border on today (and on
// the focused tick), a dash on the days to come.
void paintMatrixTickLook(QPainter& p, const QSize& size, bool ticked, int day, int activeDay, QRgb color, bool focused,
                         const QWidget* from) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky(Shade::sky400);
    const QColor habit(color);
    const bool today = day == activeDay;
    const bool future = day > activeDay;
    QColor border = AppColors::getCardBorder(from);
    if (focused) border = sky;
    const double side = HabitsFigures::tickCellSide(size.width());
    const QRectF box(size.width() / 2.0 - side / 2, size.height() / 2.0 - side / 2, side, side);
    if (ticked) {
        p.setPen(QPen(habit, 1.4));
        p.setBrush(AppColors::shade(color, 56));
    } else if (today) {
        p.setPen(QPen(sky, 1.4));
        p.setBrush(AppColors::shade(Shade::blue900, 77));
    } else {
        QColor b = border;
        if (future && !focused) b.setAlphaF(0.45);
        p.setPen(QPen(b, focused ? 1.4 : 1));
        p.setBrush(AppColors::getCardSurfaceLight(from));
    }
    p.drawRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), 7, 7);
    if (ticked) {
        const double s = side * 0.55;
        Icon::paint(p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s), QStringLiteral("check"), habit);
    } else if (future) {
        p.setPen(AppColors::shade(Shade::slate500, 110));
        p.setFont(AppTheme::font(12, 700));
        habitsDrawText(p, box, Qt::AlignCenter, QStringLiteral("-"));
    }
    // Today's and a ticked box keep their own border: the ring around the box is what marks the focus on any.
    if (focused) FocusRing::paint(p, from, box.adjusted(-2.5, -2.5, 2.5, 2.5), 9);
}

// A look drawn once into a pixmap kept by the toolkit's pixmap cache under a key of everything it depends on
// (raw numbers behind a name: the key is hashed, never shown). A month has few looks: antialiased boxes and icon
// glyphs cost far more than a copy.
template <typename Paint>
QPixmap cachedTickLook(const QString& prefix, const quint32* parts, qsizetype count, const QSize& size, qreal ratio,
                       Paint&& paint) {
    const QString key = prefix + QString(reinterpret_cast<const QChar*>(parts), count * 2);
    QPixmap look;
    if (!QPixmapCache::find(key, &look)) {
        look = QPixmap(size * ratio);
        look.setDevicePixelRatio(ratio);
        look.fill(Qt::transparent);
        QPainter painter(&look);
        paint(painter);
        painter.end();
        QPixmapCache::insert(key, look);
    }
    return look;
}


// One tick as a screen reader sees it: a button named for its habit and day, described by its state, pressed like
// a click. It is no object of its own: it answers through its grid while the grid lives and is registered with the
// toolkit by the grid, which drops it when it goes.
class HabitDayCellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    HabitDayCellAccessible(const ::HabitDayGrid* grid, int index) : _grid(const_cast<::HabitDayGrid*>(grid)), _index(index) {}

    [[nodiscard]] const ::HabitDayGrid* grid() const { return _grid.data(); }
    [[nodiscard]] int index() const { return _index; }

    bool isValid() const override { return _grid && _index >= 0 && _index < _grid->cellCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return _grid ? _grid->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return _grid ? QAccessible::queryAccessibleInterface(_grid.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return _grid->cellName(row(), column());
        if (t == QAccessible::Description) return _grid->cellState(row(), column());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = _grid->cellRect(row(), column());
        return QRect(_grid->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = _grid->hasFocus() && _grid->currentCell() == QPoint(column(), row());
        if (!_grid->isVisible()) s.invisible = true;
        if (!_grid->visibleRegion().intersects(_grid->cellRect(row(), column()))) s.offscreen = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // As a focusable button: pressed, or given the keyboard (the grid's current tick becomes this one).
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& action) override {
        if (!isValid()) return;
        if (action == pressAction() || action == toggleAction()) {
            _grid->tap(row(), column());
        } else if (action == setFocusAction()) {
            _grid->setCurrentCell(row(), column());
            _grid->setFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        return action == pressAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

private:
    [[nodiscard]] int row() const { return _index / std::max(1, _grid->dayCount()); }
    [[nodiscard]] int column() const { return _index % std::max(1, _grid->dayCount()); }
    QPointer<::HabitDayGrid> _grid;
    int _index;
};

// The grid as a screen reader sees it: a group whose children are its ticks, row by row, day by day. Every index
// is checked: a reader may ask by an index it learnt from a grid that has since been rebuilt.
class HabitDayGridAccessible final : public QAccessibleWidget {
public:
    explicit HabitDayGridAccessible(::HabitDayGrid* grid) : QAccessibleWidget(grid, QAccessible::Grouping) {}

    int childCount() const override { return grid() ? grid()->cellCount() : 0; }
    QAccessibleInterface* child(int index) const override { return grid() ? grid()->cellInterface(index) : nullptr; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return grid() ? grid()->indexOfCellInterface(child) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!grid()) return nullptr;
        const QPoint cell = grid()->cellAt(grid()->mapFromGlobal(QPoint(x, y)));
        return cell.x() < 0 ? nullptr : grid()->cellInterface(cell.y() * grid()->dayCount() + cell.x());
    }
    QAccessibleInterface* focusChild() const override {
        if (!grid() || !grid()->hasFocus()) return nullptr;
        const QPoint current = grid()->currentCell();
        return grid()->cellInterface(current.y() * grid()->dayCount() + current.x());
    }

private:
    [[nodiscard]] ::HabitDayGrid* grid() const { return qobject_cast<::HabitDayGrid*>(object()); }
};

// Asked for the grid's own class name before any base class, so the app's general factory never answers for it.
QAccessibleInterface* habitDayGridFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("HabitDayGrid")) return nullptr;
    auto* grid = qobject_cast<::HabitDayGrid*>(object);
    return grid ? new HabitDayGridAccessible(grid) : nullptr;
}

} // namespace

// ---- one day of one habit, in the cards ----

HabitTickCell::HabitTickCell(const HabitRow& row, int day, const HabitTrackerContext& context, QWidget* parent)
    : QAbstractButton(parent), _day(day), _activeDay(context.activeDay), _ticked(row.isChecked(day)),
      _color(HabitsFigures::habitColor(row)), _initial(HabitsFigures::weekdayInitial(context.year, context.month, day)) {
    setObjectName(QStringLiteral("habitDayChip"));
    // The hand cursor is set when the pointer first comes in (enterEvent): a month of chips then costs no
    // cursor record per chip up front.
    setFocusPolicy(Qt::StrongFocus);
    // The name stays the same when the state changes, so the focus finds the chip again after a redraw.
    setAccessibleName(row.name + QStringLiteral(", day ") + QString::number(day));
    setAccessibleDescription(habitsTickState(_ticked, day, _activeDay));
    setFixedSize(38, 62);
}

void HabitTickCell::enterEvent(QEnterEvent* event) {
    if (!testAttribute(Qt::WA_SetCursor)) setCursor(Qt::PointingHandCursor);
    QAbstractButton::enterEvent(event);
}

void HabitTickCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (FocusRing::shown(this)) {
        _paintLook(p);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const quint32 parts[] = {1u, quint32(_day), quint32(width()), quint32(height()), quint32(std::lround(ratio * 100)),
                             quint32(_ticked ? 2 : _day == _activeDay ? 1 : _day > _activeDay ? 3 : 0), _color,
                             AppColors::getCardBorder(this).rgba(), AppColors::getTextSecondary(this).rgba(),
                             AppColors::getTextMuted(this).rgba()};
    p.drawPixmap(0, 0, cachedTickLook(QStringLiteral("habitTickCell") + _initial, parts, qsizetype(std::size(parts)),
                                      size(), ratio, [this](QPainter& painter) { _paintLook(painter); }));
}

void HabitTickCell::_paintLook(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky(Shade::sky400);
    const QColor habit(_color);
    const bool today = _day == _activeDay;
    const bool future = _day > _activeDay;
    QColor border = AppColors::getCardBorder(this);
    if (FocusRing::shown(this)) border = sky;
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_ticked) {
        p.setPen(QPen(habit, 1.2));
        p.setBrush(AppColors::shade(_color, 46));
    } else if (today) {
        p.setPen(QPen(sky, 1.2));
        p.setBrush(AppColors::shade(Shade::sky400, 31));
    } else {
        QColor b = border;
        if (future && !FocusRing::shown(this)) b.setAlphaF(0.45);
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

// ---- the day grid ----

HabitDayGrid::HabitDayGrid(const QList<HabitRow>& rows, const HabitTrackerContext& context, QWidget* parent)
    : QWidget(parent), _rows(rows), _context(context) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(habitDayGridFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("habitDayGrid"));
    setProperty("ownAccessibleInterface", true);
    setAccessibleName(QStringLiteral("Habit days"));
    setAutoFillBackground(false);
    // The focus shows on the current tick; a grid without habits has none to show it on, so Tab passes by.
    setFocusPolicy(Qt::StrongFocus);
    // The hand cursor follows the pointer over the ticks only.
    setMouseTracking(true);
    for (int day : _context.days) _totals.append(HabitsFigures::dailyTotal(rows, day));
    if (cellCount() == 0) setFocusPolicy(Qt::NoFocus);
    // The keyboard starts on today, as the eye does.
    if (const qsizetype today = _context.days.indexOf(_context.activeDay); today >= 0) _currentColumn = int(today);
}

HabitDayGrid::~HabitDayGrid() {
    for (unsigned id : _cellIds)
        if (id) QAccessible::deleteAccessibleInterface(id);
}

bool HabitDayGrid::hasCell(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < dayCount();
}

int HabitDayGrid::dayOf(int column) const { return _context.days.value(column); }

bool HabitDayGrid::ticked(int row, int column) const {
    return hasCell(row, column) && _rows[row].isChecked(_context.days[column]);
}

QString HabitDayGrid::cellName(int row, int column) const {
    if (!hasCell(row, column)) return {};
    // The name stays the same when the state changes, so a reader finds the tick again after a redraw.
    return _rows[row].name + QStringLiteral(", day ") + QString::number(_context.days[column]);
}

QString HabitDayGrid::cellState(int row, int column) const {
    if (!hasCell(row, column)) return {};
    return habitsTickState(ticked(row, column), _context.days[column], _context.activeDay);
}

QRect HabitDayGrid::cellRect(int row, int column) const {
    if (!hasCell(row, column)) return {};
    return {int(column * _column), kStripHeight + row * kRowHeight, int(_column), kRowHeight};
}

QPoint HabitDayGrid::cellAt(const QPoint& pos) const {
    const int top = pos.y() - kStripHeight;
    if (top < 0 || pos.x() < 0 || _column <= 0) return {-1, -1};
    const int row = top / kRowHeight;
    const int column = int(pos.x() / _column);
    return hasCell(row, column) ? QPoint(column, row) : QPoint(-1, -1);
}

void HabitDayGrid::setCurrentCell(int row, int column) {
    if (!hasCell(row, column) || QPoint(column, row) == currentCell()) return;
    update(cellRect(_currentRow, _currentColumn));
    _currentRow = row;
    _currentColumn = column;
    update(cellRect(_currentRow, _currentColumn));
    _announceCurrent();
}

void HabitDayGrid::tap(int row, int column) {
    if (hasCell(row, column) && _context.onDayTap) _context.onDayTap(row, _context.days[column]);
}

void HabitDayGrid::setColumnWidth(double width) {
    _column = width;
    update();
}

QAccessibleInterface* HabitDayGrid::cellInterface(int index) const {
    if (index < 0 || index >= cellCount()) return nullptr;
    if (_cellIds.size() != size_t(cellCount())) _cellIds.resize(size_t(cellCount()), 0u);
    unsigned& id = _cellIds[size_t(index)];
    if (!id) id = QAccessible::registerAccessibleInterface(new HabitDayCellAccessible(this, index));
    return QAccessible::accessibleInterface(id);
}

int HabitDayGrid::indexOfCellInterface(const QAccessibleInterface* iface) const {
    if (!iface || iface->object() || iface->role() != QAccessible::Button) return -1;
    const auto* cell = dynamic_cast<const HabitDayCellAccessible*>(iface);
    if (!cell || cell->grid() != this || cell->index() < 0 || cell->index() >= cellCount()) return -1;
    return cell->index();
}

void HabitDayGrid::_announceCurrent() {
    // Without a reader listening nothing is sent, and no tick interface is made for it.
    if (!hasFocus() || !QAccessible::isActive()) return;
    if (QAccessibleInterface* cell = cellInterface(_currentRow * dayCount() + _currentColumn)) {
        QAccessibleEvent event(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void HabitDayGrid::_showCurrent() {
    // Every scroll area the grid sits in (the sideways day scroll, the page) brings the current tick into view.
    const QRect cell = cellRect(_currentRow, _currentColumn);
    if (cell.isEmpty()) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || (area->widget() != this && !area->widget()->isAncestorOf(this))) continue;
        const QPoint centre = mapTo(area->widget(), cell.center());
        area->ensureVisible(centre.x(), centre.y(), cell.width() / 2 + 1, cell.height() / 2 + 1);
    }
}

void HabitDayGrid::_moveCurrent(int row, int column) {
    setCurrentCell(std::clamp(row, 0, std::max(0, rowCount() - 1)), std::clamp(column, 0, std::max(0, dayCount() - 1)));
    _showCurrent();
}

void HabitDayGrid::keyPressEvent(QKeyEvent* event) {
    if (cellCount() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left: _moveCurrent(_currentRow, _currentColumn - 1); break;
    case Qt::Key_Right: _moveCurrent(_currentRow, _currentColumn + 1); break;
    case Qt::Key_Up: _moveCurrent(_currentRow - 1, _currentColumn); break;
    case Qt::Key_Down: _moveCurrent(_currentRow + 1, _currentColumn); break;
    case Qt::Key_Home: _moveCurrent(_currentRow, 0); break;
    case Qt::Key_End: _moveCurrent(_currentRow, dayCount() - 1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat()) tap(_currentRow, _currentColumn);
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void HabitDayGrid::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update(cellRect(_currentRow, _currentColumn));
    // A tick reached by Tab is scrolled into view as the tick widgets were; a click is on one already.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) _showCurrent();
    _announceCurrent();
}

void HabitDayGrid::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update(cellRect(_currentRow, _currentColumn));
}

void HabitDayGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint cell = cellAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || cell.x() < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = cell;
    setCurrentCell(cell.y(), cell.x());
    event->accept();
}

void HabitDayGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pressed = std::exchange(_pressed, QPoint(-1, -1));
    if (event->button() != Qt::LeftButton || pressed.x() < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A click is a press and a release on the same tick, as on a button.
    if (cellAt(event->position().toPoint()) == pressed) tap(pressed.y(), pressed.x());
    event->accept();
}

void HabitDayGrid::mouseMoveEvent(QMouseEvent* event) {
    const bool overCell = cellAt(event->position().toPoint()).x() >= 0;
    if (overCell != testAttribute(Qt::WA_SetCursor)) {
        if (overCell)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void HabitDayGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect dirty = event->rect();
    if (dirty.top() < kStripHeight) _paintStrip(p, true, dirty);
    _paintCells(p, dirty);
    if (dirty.bottom() >= height() - kStripHeight) _paintStrip(p, false, dirty);
}

void HabitDayGrid::_paintStrip(QPainter& p, bool header, const QRect& dirty) {
    p.save();
    p.translate(0, header ? 0 : height() - kStripHeight);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky(Shade::sky400);
    const int columns = dayCount();
    const int first = std::clamp(int(dirty.left() / std::max(1.0, _column)), 0, columns);
    const int last = std::clamp(int(dirty.right() / std::max(1.0, _column)), -1, columns - 1);
    for (int i = first; i <= last; ++i) {
        const int day = _context.days[i];
        const QRectF cell(i * _column + 1, 1, _column - 2, kStripHeight - 2);
        if (header) {
            const bool today = day == _context.activeDay;
            if (today) {
                p.setPen(QPen(sky, 1));
                p.setBrush(AppColors::shade(Shade::blue900, 153));
                p.drawRoundedRect(cell, 8, 8);
            }
            p.setPen(today ? sky : AppColors::getTextMuted(this));
            p.setFont(AppTheme::font(9, today ? 800 : 600));
            habitsDrawText(p, QRectF(cell.left(), cell.top() + 2, cell.width(), cell.height() / 2), Qt::AlignCenter,
                           HabitsFigures::weekdayInitial(_context.year, _context.month, day));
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
                habitsDrawText(p, cell, Qt::AlignCenter, day > _context.activeDay ? QStringLiteral("-") : QStringLiteral("0"));
            }
        }
    }
    p.restore();
}

void HabitDayGrid::_paintCells(QPainter& p, const QRect& dirty) {
    const int columns = dayCount();
    if (columns == 0 || rowCount() == 0) return;
    const double col = std::max(1.0, _column);
    const int firstColumn = std::clamp(int(dirty.left() / col), 0, columns - 1);
    const int lastColumn = std::clamp(int(dirty.right() / col), 0, columns - 1);
    const int firstRow = std::clamp((dirty.top() - kStripHeight) / kRowHeight, 0, rowCount() - 1);
    const int lastRow = std::clamp((dirty.bottom() - kStripHeight) / kRowHeight, -1, rowCount() - 1);
    const qreal ratio = devicePixelRatioF();
    const QSize size(int(_column), kRowHeight);
    const QRgb border = AppColors::getCardBorder(this).rgba();
    const QRgb surface = AppColors::getCardSurfaceLight(this).rgba();
    const bool focused = FocusRing::shown(this);
    for (int r = firstRow; r <= lastRow; ++r) {
        const QRgb color = HabitsFigures::habitColor(_rows[r]);
        // The four looks a row can have (not done, today, done, to come), each fetched once per paint.
        QPixmap looks[4];
        for (int i = firstColumn; i <= lastColumn; ++i) {
            const int day = _context.days[i];
            const bool done = _rows[r].isChecked(day);
            const QPoint at(int(i * _column), kStripHeight + r * kRowHeight);
            if (focused && r == _currentRow && i == _currentColumn) {
                p.save();
                p.translate(at);
                paintMatrixTickLook(p, size, done, day, _context.activeDay, color, true, this);
                p.restore();
                continue;
            }
            const int state = done ? 2 : day == _context.activeDay ? 1 : day > _context.activeDay ? 3 : 0;
            QPixmap& look = looks[state];
            if (look.isNull()) {
                const quint32 parts[] = {0u, 0u, quint32(size.width()), quint32(size.height()),
                                         quint32(std::lround(ratio * 100)), quint32(state), color, border, surface, 0u};
                look = cachedTickLook(QStringLiteral("habitTickCell"), parts, qsizetype(std::size(parts)), size, ratio,
                                      [&](QPainter& painter) {
                                          paintMatrixTickLook(painter, size, done, day, _context.activeDay, color, false, this);
                                      });
            }
            p.drawPixmap(at, look);
        }
    }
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
    // Made after the names, so Tab reaches the grid after the last name.
    _grid = new HabitDayGrid(rows, _context);
    _scroll->setWidget(_grid);
    _widths = HabitsFigures::matrixWidths(600, int(_context.days.size()));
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
    _grid->setColumnWidth(col);
    _scroll->setHorizontalScrollBarPolicy(_widths.scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _scroll->setGeometry(names + 4, 0, std::max(0, width() - names - 4), height());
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
                                              ThemeColor::TextMuted, card);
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
            auto* chip = new HabitTickCell(row, day, context, chips);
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
