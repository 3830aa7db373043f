/*
 * Turns upward wheel steps and left-button drags made at the top of a scroll area into a pull
 * distance, and starts a refresh once that distance reaches the threshold. Both inputs feed
 * setPull, which drives a small disc laid over the page. startRefresh then takes the disc over,
 * spins it and emits refreshRequested. The spin goes on until finishRefresh is called, so whoever
 * handles the signal has to call it.
 */
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/PageBackground.h"

#include <QVBoxLayout>

#include "theme/AppColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

class PullToRefreshArea::Indicator final : public QWidget {
public:
    explicit Indicator(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("refreshIndicator"));
        setAccessibleName(QStringLiteral("Refreshing"));
        // The disc lies over the content, so presses on it have to fall through to what is
        // underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(40, 40);
        hide();
    }
    qreal progress = 0; // 0..1 of the pull
    // In degrees, fed by the spin animation; it moves where the arc starts, not how long it is.
    qreal angle = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::getCardBorder(this), 1));
        p.setBrush(AppColors::getCardSurface(this));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        QPen arc(AppColors::skyBlue(), 2.5);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        const QRectF ring = QRectF(rect()).adjusted(11, 11, -11, -11);
        // QPainter counts in sixteenths of a degree, counter-clockwise from three o'clock: 90 * 16
        // starts at the top and the negative span runs clockwise. Half a pull draws 150 degrees, a
        // full one 300, and the gap left makes the turning visible.
        p.drawArc(ring, int(-angle * 16) + 90 * 16, -int(300 * progress * 16));
    }
};

PullToRefreshArea::PullToRefreshArea(QWidget* parent) : QScrollArea(parent), _indicator(new Indicator(this)) {
    setObjectName(QStringLiteral("pullToRefresh"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _spin.setStartValue(0.0);
    _spin.setEndValue(360.0);
    _spin.setDuration(900);
    _spin.setLoopCount(-1);
    connect(&_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _indicator->angle = v.toReal();
        _indicator->update();
    });
}

void PullToRefreshArea::placeIndicator() { _indicator->move((width() - _indicator->width()) / 2, 8); }

void PullToRefreshArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeIndicator();
}

// A drag going up gives a negative distance, which counts as 0. During a refresh the distance is
// stored but the disc is left to the spin. With threshold 72, a pull of 36 shows progress 0.5.
void PullToRefreshArea::setPull(qreal pull) {
    _pull = qMax<qreal>(0, pull);
    if (_refreshing) return;
    _indicator->progress = qMin<qreal>(1, _pull / threshold);
    _indicator->setVisible(_pull > 0);
    placeIndicator();
    _indicator->raise();
    _indicator->update();
}

void PullToRefreshArea::startRefresh() {
    if (_refreshing) return;
    _refreshing = true;
    _pull = 0;
    _indicator->progress = 1;
    placeIndicator();
    _indicator->show();
    _indicator->raise();
    _spin.start();
    // Emitted last: a directly connected handler may call finishRefresh at once, and that has to
    // find the spin already started.
    Q_EMIT refreshRequested();
}

void PullToRefreshArea::finishRefresh() {
    _refreshing = false;
    _spin.stop();
    _pull = 0;
    _indicator->hide();
}

void PullToRefreshArea::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    if (dy > 0 && verticalScrollBar()->value() == verticalScrollBar()->minimum()) {
        // A usual wheel notch is 120 units and adds 30, so the third notch (90) passes 72.
        setPull(_pull + dy / 4.0);
        if (_pull >= threshold) startRefresh();
        event->accept();
        return;
    }
    if (_pull > 0) setPull(0);
    QScrollArea::wheelEvent(event);
}

bool PullToRefreshArea::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        _dragging = e->button() == Qt::LeftButton && verticalScrollBar()->value() == verticalScrollBar()->minimum();
        _dragStartY = e->position().y();
        break;
    }
    case QEvent::MouseMove:
        if (_dragging) setPull(static_cast<QMouseEvent*>(event)->position().y() - _dragStartY);
        break;
    case QEvent::MouseButtonRelease:
        if (_dragging) {
            _dragging = false;
            // Unlike the wheel, a drag is judged on release, so moving back above the threshold
            // point first calls it off.
            if (_pull >= threshold)
                startRefresh();
            else
                setPull(0);
        }
        break;
    default: break;
    }
    return QScrollArea::viewportEvent(event);
}

RefreshPage pullToRefreshPage(const QString& objectName, const QString& accessibleName) {
    auto* background = new PageBackground();
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PullToRefreshArea(background);
    scroll->setObjectName(objectName);
    scroll->setAccessibleName(accessibleName);
    scroll->setProperty("frameScroll", true);
    scroll->setProperty("slimScrollBars", true);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    backgroundLayout->addWidget(scroll);
    // The scroll area is a child of the background, so whoever owns the background owns both.
    return {background, scroll};
}
