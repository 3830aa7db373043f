/*
 * Fills the hour rows of a scrolled matrix on demand, starting with those in view. addRow lays
 * down empty rows of fixed height in hour order; buildInView, run whenever the scroll value
 * changes, has the filler build those that overlap the view, and scheduleRest builds the others a
 * few per event-loop pass. As heights are fixed beforehand, late filling does not shift the rows.
 * Rows may be built out of order, so buildRow also fits their widgets into the Tab order.
 */
#include "screens/timetable/TimetableHourRows.h"

#include "screens/timetable/TimetableFigures.h"
#include "screens/timetable/TimetableScreen.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Hour rows of the week matrix built on each event-loop pass after the first paint.
constexpr int kTimetableRowsPerPass = 4;
} // namespace

TimetableHourRows::TimetableHourRows(QScrollArea* area) : QWidget(area), _area(area) {
    setAutoFillBackground(false);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 4, 0);
    _column->setSpacing(TimetableFigures::kRowSpacing);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildInView(); });
}

void TimetableHourRows::addRow(int height, int spacing) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("timetableHourRow"));
    row->setFixedHeight(height);
    // The spacing passed must equal the gap the column leaves, or these tops drift from the real
    // ones: heights of 40 with 8 between give 0, 48, 96.
    _tops.push_back(_rows.empty() ? 0 : _tops.back() + _heights.back() + spacing);
    _heights.push_back(height);
    _rows.push_back(row);
    _built.push_back(false);
    _firstFocusable.push_back(nullptr);
    _lastFocusable.push_back(nullptr);
    _column->addWidget(row);
}

void TimetableHourRows::buildInView() {
    const int top = _area->verticalScrollBar()->value();
    // The viewport can still be small before its first layout, so kMatrixHeight is the least
    // height assumed.
    const int bottom = top + std::max(_area->viewport()->height(), TimetableScreen::kMatrixHeight);
    for (size_t h = 0; h < _rows.size(); ++h)
        if (_tops[h] < bottom && _tops[h] + _heights[h] > top) buildRow(h);
    scheduleRest();
}

void TimetableHourRows::buildAll() {
    for (size_t h = 0; h < _rows.size(); ++h) buildRow(h);
}

void TimetableHourRows::buildRow(size_t hour) {
    if (_built[hour] || !_filler) return;
    // Marked before the filler runs, so a scroll signal raised meanwhile cannot fill the row
    // twice.
    _built[hour] = true;
    QWidget* row = _rows[hour];
    _filler(int(hour), row);
    QWidget* previous = tabAnchorFor(hour);
    const bool shown = row->isVisible();
    for (QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->focusPolicy() != Qt::NoFocus) {
            if (previous) QWidget::setTabOrder(previous, child);
            previous = child;
            if (!_firstFocusable[hour]) _firstFocusable[hour] = child;
            _lastFocusable[hour] = child;
        }
        // Children added to a row on screen are shown now, for the frame this build is for.
        if (shown && child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
    }
    // The filler must have given the row a layout, which is applied here at once for a visible
    // row.
    if (shown) row->layout()->activate();
}

// With only rows 8 to 10 built, row 3 finds none before it and takes the stop ahead of row 8's
// first widget. Null means there is no stop to follow.
QWidget* TimetableHourRows::tabAnchorFor(size_t hour) const {
    for (size_t k = hour; k-- > 0;)
        if (_lastFocusable[k]) return _lastFocusable[k];
    QWidget* anchor = _area;
    for (size_t k = hour + 1; k < _rows.size(); ++k)
        if (_firstFocusable[k]) {
            anchor = _firstFocusable[k]->previousInFocusChain();
            break;
        }
    // The area is no Tab stop itself (the toolkit orders only stops): the rows follow the last stop before it.
    const QWidget* window = _area->window();
    while (anchor && anchor != window && anchor->focusPolicy() == Qt::NoFocus) anchor = anchor->previousInFocusChain();
    return anchor && anchor != window && anchor->focusPolicy() != Qt::NoFocus ? anchor : nullptr;
}

void TimetableHourRows::scheduleRest() {
    if (_restQueued || std::find(_built.begin(), _built.end(), false) == _built.end()) return;
    _restQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, or the call below would take a pass as still queued and stop after one
        // batch.
        _restQueued = false;
        int n = 0;
        for (size_t h = 0; h < _rows.size() && n < kTimetableRowsPerPass; ++h)
            if (!_built[h]) {
                buildRow(h);
                ++n;
            }
        scheduleRest();
    });
}
