#pragma once
// The first view of every launch: a fixed 2200 ms introduction (the logo grows and fades in, the wordmark and
// then the slogan fade in, a thin bar fills), after which onFinished runs once. The bar shows elapsed time,
// not work done: nothing lengthens or shortens the run. The root flow replaces the splash when told.
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

class QVariantAnimation;

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int durationMs = 2200;

    // The centre column's values at one point of the run.
    struct Frame {
        qreal logoScale = 0;
        qreal logoOpacity = 0;
        qreal titleOpacity = 0;
        qreal mottoOpacity = 0;
        qreal progress = 0;
    };

    explicit SplashScreen(std::function<void()> onFinished, QWidget* parent = nullptr);
    ~SplashScreen() override;

    // The column at clock value t (0 at the start, 1 at 2200 ms).
    [[nodiscard]] static Frame frameAt(qreal t);
    // The column as drawn now.
    [[nodiscard]] Frame currentFrame() const;
    // The animation clock, driven by the frame ticker; the finish timer runs on the app's Clock, apart from
    // it.
    [[nodiscard]] QVariantAnimation* controller() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class State;
    std::unique_ptr<State> _state;
    QImage _glow;  // the backdrop and its glow on a coarse grid, for _glowSize
    QSize _glowSize;
};
