#pragma once
// A vertical scroll area that refreshes when pulled down past its top, by dragging the page or scrolling up
// while already at the top. A sky-blue indicator shows the pull and spins until the refresh completes.
#include <QScrollArea>
#include <QVariantAnimation>

class PullToRefreshArea;

// A page's whole area: the themed page background filled by a slim, vertical-only scroll area that can be
// pulled to refresh. The caller places the background (as it is, or inside its loading placeholder) and puts
// its content into the area with setWidget.
struct RefreshPage {
    QWidget* background = nullptr;
    PullToRefreshArea* scroll = nullptr;
};
RefreshPage pullToRefreshPage(const QString& objectName, const QString& accessibleName);

class PullToRefreshArea final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int threshold = 72;

    explicit PullToRefreshArea(QWidget* parent = nullptr);
    [[nodiscard]] bool isRefreshing() const { return _refreshing; }
    // Shows the spinning indicator and asks for a refresh, as a completed pull does.
    void startRefresh();
    // The refresh is over: the indicator goes.
    void finishRefresh();

Q_SIGNALS:
    void refreshRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setPull(qreal pull);
    void placeIndicator();

    class Indicator;
    Indicator* _indicator;
    bool _refreshing = false;
    qreal _pull = 0;
    bool _dragging = false;
    qreal _dragStartY = 0;
    QVariantAnimation _spin;
};
