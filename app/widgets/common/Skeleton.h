#pragma once
// Loading placeholders: grey shapes of a screen's layout with a light band sweeping across them (ShimmerEffect),
// and SkeletonLoader, which cross-fades between such a placeholder and the loaded content over 300 ms when the
// loading flag changes (and only then).
#include <QGraphicsEffect>
#include "theme/AppColors.h"
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class QImage;
class QVariantAnimation;
class QParallelAnimationGroup;
class QVBoxLayout;

// ---- primitive shapes ----

// A filled rounded rectangle (dark AppColors::Shade::darkRaised, light white); width < 0 takes the available width.
class SkeletonBox : public QWidget {
public:
    SkeletonBox(int width, int height, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _radius;
};

class SkeletonLine : public SkeletonBox {
public:
    SkeletonLine(int width, int height = 12, qreal radius = 6, QWidget* parent = nullptr)
        : SkeletonBox(width, height, radius, parent) {}
};

class SkeletonChip : public SkeletonBox {
public:
    SkeletonChip(int width, int height = 28, QWidget* parent = nullptr) : SkeletonBox(width, height, 16, parent) {}
};

class SkeletonCircle : public QWidget {
public:
    explicit SkeletonCircle(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A bordered card (radius 16) around shapes; its layout holds the content.
class SkeletonCard : public QWidget {
public:
    explicit SkeletonCard(int width = -1, int height = -1, int padding = 14, QWidget* parent = nullptr);
    [[nodiscard]] QVBoxLayout* content() const { return _content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _content;
};

// ---- shimmer ----

class ShimmerGraphicsEffect : public QGraphicsEffect {
    Q_OBJECT
    // The loader's cross-fade runs through here: Qt cannot draw a widget's effect inside another widget's, so
    // the placeholder may not be faded by an effect of its own around this one.
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    // How long the shared drawing buffer outlives the last placeholder.
    static constexpr int kBufferKeptMs = 5000;
    explicit ShimmerGraphicsEffect(QObject* parent = nullptr);
    ~ShimmerGraphicsEffect() override;
    void setProgress(double t);
    [[nodiscard]] double progress() const { return _t; }
    void setOpacity(qreal opacity);
    [[nodiscard]] qreal opacity() const { return _opacity; }
    // The gradient stops for a controller value t: t - 0.3, t, t + 0.3, clamped to 0..1.
    [[nodiscard]] static std::array<double, 3> stopsFor(double t);
    // The widget the effect is set on; its children are drawn into a reused buffer rather than a new pixmap.
    void setTarget(QWidget* target) { _target = target; }

protected:
    void draw(QPainter* painter) override;

private:
    void paintBand(QImage& shapes) const;
    void drawShapes(QPainter* painter, const QPoint& at, const QImage& shapes) const;
    double _t = 0;
    qreal _opacity = 1;
    QPointer<QWidget> _target;
};

// Paints the moving band over child (SourceAtop: only where the shapes are). One sweep per duration, restarting.
class ShimmerEffect : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 1400;
    explicit ShimmerEffect(QWidget* child, int durationMs = kDefaultMs, QWidget* parent = nullptr);
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] ShimmerGraphicsEffect* effect() const { return _effect; }

private:
    ShimmerGraphicsEffect* _effect;
    QVariantAnimation* _controller;
};

// ---- loader ----

class SkeletonLoader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 300;
    // makeSkeleton builds a fresh placeholder each time loading starts again.
    SkeletonLoader(bool isLoading, std::function<QWidget*()> makeSkeleton, QWidget* child, QWidget* parent = nullptr);

    void setLoading(bool loading);
    [[nodiscard]] bool isLoading() const { return _loading; }
    // "skeleton_view" or "loaded_content".
    [[nodiscard]] QString currentKey() const;
    [[nodiscard]] QWidget* skeleton() const { return _skeleton; }
    [[nodiscard]] QWidget* child() const { return _child; }
    [[nodiscard]] bool isFading() const;
    // Ends a running cross-fade at once, as it would end: for a page whose content changes under it, where
    // fading both layers would draw the whole page off screen every frame.
    void finishFade();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fade(QWidget* out, QWidget* in);
    // What fades `layer` from `from`: the shimmer of a placeholder, else an opacity effect of ours; nothing
    // when the layer holds effects of its own (it then shows or goes at once).
    static QGraphicsEffect* fadeOf(QWidget* layer, qreal from);
    // Draws `layer` directly again once its fade is over.
    static void settle(QWidget* layer);
    bool _loading;
    std::function<QWidget*()> _makeSkeleton;
    QPointer<QWidget> _skeleton;
    QWidget* _child;
    QPointer<QParallelAnimationGroup> _fade;
};

// ---- per-screen placeholders ----

QWidget* DashboardSkeleton();
QWidget* TimerSkeleton();
QWidget* TimetableSkeleton();
QWidget* StatisticsSkeleton();
QWidget* HabitsSkeleton();
QWidget* TutorialsSkeleton();
QWidget* AIChatSkeleton();
QWidget* ProfileSkeleton();
// title is kept for the caller's sake and not drawn.
QWidget* GenericListSkeleton(int itemCount, const QString& title);
