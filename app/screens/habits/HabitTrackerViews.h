#pragma once
// The tracker card's two views of the month: the matrix (names column, one tick cell per habit and day, the
// totals strip) and the cards (one card per habit with a strip of day chips). Both are rebuilt from the rows;
// taps go back to the screen through callbacks.
#include "models/habits/HabitRow.h"
#include "screens/habits/HabitsFigures.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QWidget>
#include <functional>

class QPainter;
class QScrollArea;

struct HabitTrackerContext {
    int year = 0;
    int month = 0;
    int activeDay = 1;
    QList<int> days;
    std::function<void(int row, int day)> onDayTap;
    std::function<void(int row)> onEdit;
};

// One day of one habit: a rounded square (matrix) or a chip with initial, number and icon (cards).
class HabitTickCell : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Matrix, Chip };
    HabitTickCell(Kind kind, const HabitRow& row, int day, const HabitTrackerContext& context, QWidget* parent);
    [[nodiscard]] int day() const { return _day; }
    [[nodiscard]] bool ticked() const { return _ticked; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _paintLook(QPainter& p);
    Kind _kind;
    int _day;
    int _activeDay;
    bool _ticked;
    QRgb _color;
    QString _initial;
};

class HabitMatrixView : public QWidget {
    Q_OBJECT
public:
    HabitMatrixView(const QList<HabitRow>& rows, HabitTrackerContext context, QWidget* parent = nullptr);
    // The sideways scroll of the day columns.
    [[nodiscard]] QScrollArea* dayScroll() const { return _scroll; }
    [[nodiscard]] HabitsFigures::MatrixWidths widths() const { return _widths; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] QSize sizeHint() const override;
    // Builds the tick cells of every row now (the rows out of view are otherwise built after the first paint).
    void ensureAllCellsBuilt();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _place();
    // Tick cells are built as they come into view: the rows and days in view before the first paint, then on
    // the following event-loop passes the other days of those rows and the rest, a few rows at a time, so a
    // long month costs its first frame only what the frame shows.
    HabitTickCell* _buildCell(int row, int column);
    void _buildRows(int rows, int firstColumn, int lastColumn);
    void _buildCellsInView();
    void _scheduleRestOfCells();
    [[nodiscard]] int _rowsInView() const;
    QList<HabitRow> _rows;
    HabitTrackerContext _context;
    HabitsFigures::MatrixWidths _widths;
    QList<QAbstractButton*> _nameRows;
    QScrollArea* _scroll;
    QWidget* _grid;
    QWidget* _headerStrip;
    QWidget* _totalsStrip;
    QList<QList<HabitTickCell*>> _cells;
    int _builtCells = 0;
    int _lastBuiltIndex = -1;  // the furthest built cell, counted row by row, day by day
    int _touchedRows = 0;      // rows with some cells built
    int _completeRows = 0;     // rows from the top with every cell built
    bool _placed = false;
    bool _restQueued = false;
};

class HabitCardsView : public QWidget {
    Q_OBJECT
public:
    HabitCardsView(const QList<HabitRow>& rows, const HabitTrackerContext& context, QWidget* parent = nullptr);
};
