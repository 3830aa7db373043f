#pragma once
#include <QWidget>
#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

// The hour rows of the week matrix. Every row is there from the start with its final height (the scroll range, and
// with it the jump to the current hour, depends on them), but a row's hour and buttons are built only when the row
// comes into the box's view; the other rows follow on the next event-loop passes. A row built late takes its place
// in the Tab chain right after its own (empty) row widget, so Tab still goes hour by hour.
class TimetableHourRows final : public QWidget {
public:
    using Filler = std::function<void(int hour, QWidget* row)>;

    explicit TimetableHourRows(QScrollArea* area);

    void addRow(int height, int spacing);
    void setFiller(Filler filler) { _filler = std::move(filler); }

    // Builds the rows the box shows at its scroll position now, and queues the rest.
    void buildInView();
    void buildAll();

private:
    void buildRow(size_t hour);
    // The control a row's buttons follow in the Tab chain: the last one of the nearest built row above, else the
    // one before the first built row below (the box itself when none is built). The rows' own widgets take no
    // focus, so they cannot serve.
    QWidget* tabAnchorFor(size_t hour) const;
    void scheduleRest();

    QScrollArea* _area;
    QVBoxLayout* _column;
    Filler _filler;
    std::vector<QWidget*> _rows;
    std::vector<int> _tops;
    std::vector<int> _heights;
    std::vector<bool> _built;
    std::vector<QWidget*> _firstFocusable;
    std::vector<QWidget*> _lastFocusable;
    bool _restQueued = false;
};
