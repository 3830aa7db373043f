#pragma once
// The tracker card's two views of the month: the matrix (names column, then the day grid: header strip, one tick
// per habit and day, totals strip) and the cards (one card per habit with a strip of day chips). Both are rebuilt
// from the rows; taps go back to the screen through callbacks.
#include "models/habits/HabitRow.h"
#include "screens/habits/HabitsFigures.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QWidget>
#include <functional>
#include <vector>

class QAccessibleInterface;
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

// One day of one habit in the cards view: a chip with initial, number and icon.
class HabitTickCell : public QAbstractButton {
    Q_OBJECT
public:
    HabitTickCell(const HabitRow& row, int day, const HabitTrackerContext& context, QWidget* parent);
    [[nodiscard]] int day() const { return _day; }
    [[nodiscard]] bool ticked() const { return _ticked; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _paintLook(QPainter& p);
    int _day;
    int _activeDay;
    bool _ticked;
    QRgb _color;
    QString _initial;
};

// The matrix's day columns as one widget: the day header strip, one tick per habit and day, and the totals strip,
// all drawn here. A month of ticks as widgets cost a widget, a paint event and a focus-chain link each; here
// they cost a pixmap copy. The grid is one Tab stop (after the habit names); inside it one current tick carries
// the focus look, the arrow keys move it and Space or Enter taps it. Screen readers see each tick as a button of
// its own (the grid's accessible children), named and described as the tick widgets were.
class HabitDayGrid : public QWidget {
    Q_OBJECT
public:
    HabitDayGrid(const QList<HabitRow>& rows, const HabitTrackerContext& context, QWidget* parent = nullptr);
    ~HabitDayGrid() override;
    [[nodiscard]] int rowCount() const { return int(_rows.size()); }
    [[nodiscard]] int dayCount() const { return int(_context.days.size()); }
    [[nodiscard]] int cellCount() const { return rowCount() * dayCount(); }
    // Cells are counted row by row, day by day; a day is its place among the days shown (a column).
    [[nodiscard]] bool hasCell(int row, int column) const;
    [[nodiscard]] int dayOf(int column) const;
    [[nodiscard]] bool ticked(int row, int column) const;
    [[nodiscard]] QString cellName(int row, int column) const;
    [[nodiscard]] QString cellState(int row, int column) const;
    [[nodiscard]] QRect cellRect(int row, int column) const;
    // The cell under a point of the grid, as {column, row}, or {-1, -1}.
    [[nodiscard]] QPoint cellAt(const QPoint& pos) const;
    // The cell the keyboard acts on, as {column, row}.
    [[nodiscard]] QPoint currentCell() const { return {_currentColumn, _currentRow}; }
    void setCurrentCell(int row, int column);
    // What a click on the cell does.
    void tap(int row, int column);
    void setColumnWidth(double width);
    // The screen reader's view of one cell, made on first ask and kept (with its id) while the grid lives.
    [[nodiscard]] QAccessibleInterface* cellInterface(int index) const;
    [[nodiscard]] int indexOfCellInterface(const QAccessibleInterface* iface) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _paintStrip(QPainter& p, bool header, const QRect& dirty);
    void _paintCells(QPainter& p, const QRect& dirty);
    void _moveCurrent(int row, int column);
    void _announceCurrent();
    void _showCurrent();
    QList<HabitRow> _rows;
    HabitTrackerContext _context;
    QList<int> _totals;
    double _column = 32;
    int _currentRow = 0;
    int _currentColumn = 0;
    QPoint _pressed{-1, -1};
    mutable std::vector<unsigned> _cellIds;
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
    [[nodiscard]] HabitDayGrid* dayGrid() const { return _grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _place();
    QList<HabitRow> _rows;
    HabitTrackerContext _context;
    HabitsFigures::MatrixWidths _widths;
    QList<QAbstractButton*> _nameRows;
    QScrollArea* _scroll;
    HabitDayGrid* _grid;
};

class HabitCardsView : public QWidget {
    Q_OBJECT
public:
    HabitCardsView(const QList<HabitRow>& rows, const HabitTrackerContext& context, QWidget* parent = nullptr);
};
