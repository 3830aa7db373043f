#include "widgets/navigation/ScrollPage.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

ScrollPage::ScrollPage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setProperty("slimScrollBars", true);
    viewport()->setAutoFillBackground(false);

    _page = new QWidget;
    _page->setObjectName(QStringLiteral("scrollPageContent"));
    _page->setAutoFillBackground(false);
    _pageLayout = new QVBoxLayout(_page);
    _pageLayout->setContentsMargins(0, 0, 0, 0);
    _pageLayout->setSpacing(0);
    // [top stretch] [left stretch, column, right stretch] [bottom stretch]: the stretches with factor 0 take no
    // room, so the factors alone decide centring.
    _pageLayout->addStretch(0);
    _row = new QHBoxLayout;
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    _column = new QWidget(_page);
    _column->setObjectName(QStringLiteral("scrollPageColumn"));
    _column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(0, 0, 0, 0);
    _columnLayout->setSpacing(0);
    _row->addStretch(0);
    _row->addWidget(_column, 100);
    _row->addStretch(0);
    _pageLayout->addLayout(_row);
    _pageLayout->addStretch(1);
}

bool ScrollPage::event(QEvent* event) {
    // The page goes into the scroll area once its content is built (when it is first polished, just before it
    // is shown): placed earlier, content added to a page that is already in place is laid out only a turn of
    // the event loop later.
    if (event->type() == QEvent::Polish && !widget()) setWidget(_page);
    return QScrollArea::event(event);
}

void ScrollPage::setMaxColumnWidth(int width) {
    _column->setMaximumWidth(width > 0 ? width : QWIDGETSIZE_MAX);
    _row->setStretch(0, width > 0 ? 1 : 0);
    _row->setStretch(2, width > 0 ? 1 : 0);
}

void ScrollPage::setVerticallyCentred(bool centred) {
    _pageLayout->setStretch(0, centred ? 1 : 0);
}

void ScrollPage::setFillsHeight(bool fills) {
    _pageLayout->setStretch(1, fills ? 1 : 0);
    _pageLayout->setStretch(2, fills ? 0 : 1);
}

void ScrollPage::setPageMargins(const QMargins& regular, const QMargins& compact) {
    _regular = regular;
    _compactMargins = compact;
    applyMargins();
}

void ScrollPage::setCompactBreakpoints(int height, int width) {
    _compactHeight = height;
    _compactWidth = width;
    updateCompact();
}

bool ScrollPage::isCompactWindow(const QSize& window, int compactHeight, int compactWidth) {
    return (compactHeight > 0 && window.height() < compactHeight) ||
           (compactWidth > 0 && window.width() < compactWidth);
}

void ScrollPage::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updateCompact();
}

void ScrollPage::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    updateCompact();
}

void ScrollPage::updateCompact() {
    const bool compact = isCompactWindow(window()->size(), _compactHeight, _compactWidth);
    if (compact == _compact) return;
    _compact = compact;
    applyMargins();
    Q_EMIT compactChanged(compact);
}

void ScrollPage::applyMargins() {
    _pageLayout->setContentsMargins(_compact ? _compactMargins : _regular);
}
