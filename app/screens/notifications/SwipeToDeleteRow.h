#pragma once
// A list row whose content can be swiped away towards the start side (leftwards in a left-to-right layout):
// while it is dragged, a red tinted background with a red delete icon shows behind it; let go past 40 % of the
// row's width, or flung that way faster than 700 px/s, it slides out and the row reports itself dismissed;
// otherwise it slides back. A drag starts
// only once the pointer has moved sideways more than up or down, so a tap on the content stays a tap.
// The same dismissal is reachable without a pointer: the Delete key on the focused content, and a "Delete"
// action on the content's accessibility interface.
#include <QVariantAnimation>
#include <QWidget>
#include <vector>

class SwipeToDeleteRow : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDismissFraction = 0.4;
    static constexpr int kDragStartDistance = 10;
    static constexpr double kFlingPixelsPerSecond = 700;
    // The name of the content's extra accessibility action.
    static QString deleteActionName();
    // Marks a widget as a row's content before it is named or shown, so that its accessible interface (made as
    // soon as it is named) is the one with the Delete action.
    static void prepareContent(QWidget* content);

    // Takes the content as its child.
    explicit SwipeToDeleteRow(QWidget* content, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* content() const { return _content; }
    // How far the content has moved towards the start side, in pixels.
    [[nodiscard]] qreal offset() const { return _offset; }
    [[nodiscard]] bool isDismissed() const { return _dismissed; }
    // Slides the content out, then emits dismissed (once).
    void dismiss();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setOffset(qreal offset);
    void placeContent();
    void animateTo(qreal offset);

    QWidget* _content;
    qreal _offset = 0;
    bool _tracking = false;
    bool _dragging = false;
    bool _dismissed = false;
    QPointF _pressPos;
    // The pointer's recent samples (event time in ms, distance towards the start) for the fling speed.
    struct Sample {
        quint64 time;
        qreal distance;
    };
    [[nodiscard]] bool isFling(quint64 releaseTime) const;
    std::vector<Sample> _samples;
    QVariantAnimation _slide;
};
