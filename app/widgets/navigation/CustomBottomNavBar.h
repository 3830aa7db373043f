#pragma once
// The floating bar of the narrow frame: six screens, three each side of a gap, and above the gap the pulsing
// hub button that leads to the hub dashboard. Its measures follow the window: landscape (wider than high) 54
// high with a 44 hub, else compact (narrower than 380) 66 with 48, else 72 with 54.
#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <vector>

class QVariantAnimation;

struct NavItemData {
    int index;
    QString activeIcon;
    QString icon;
    QString label;
    QColor darkColor;
    QColor lightColor;
};

// The round hub button; its pulse runs 2 s forward and 2 s back without end.
class AnimatedHubFab : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kPulseMs = 2000;
    explicit AnimatedHubFab(QWidget* parent = nullptr);
    void setActive(bool active);
    void setDiameter(int diameter);
    [[nodiscard]] bool isActive() const { return _active; }
    [[nodiscard]] int diameter() const { return _diameter; }
    [[nodiscard]] bool isPulsing() const;
    // The current values of the pulse: scale 0.98..1.06 (applied only while active), glow 0.45..0.95.
    [[nodiscard]] double scaleValue() const { return 0.98 + 0.08 * _phase; }
    [[nodiscard]] double glowValue() const { return 0.45 + 0.5 * _phase; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _active = false;
    int _diameter = 54;
    double _phase = 0;
    QVariantAnimation* _controller = nullptr;
};

class BottomNavItem : public QAbstractButton {
    Q_OBJECT
public:
    BottomNavItem(const NavItemData& data, QWidget* parent = nullptr);
    void setSelectedItem(bool selected);
    void setMeasures(bool compact, bool landscape);
    [[nodiscard]] bool isSelectedItem() const { return _selected; }
    [[nodiscard]] const NavItemData& data() const { return _data; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NavItemData _data;
    bool _selected = false;
    bool _compact = false;
    bool _landscape = false;
};

class CustomBottomNavBar : public QWidget {
    Q_OBJECT
public:
    CustomBottomNavBar(int currentIndex, std::function<void(int)> onNavigate, std::function<void()> onHubTap,
                       QWidget* parent = nullptr);

    static const std::vector<NavItemData>& items();
    // Bar height for a window size (without the hub's rise).
    [[nodiscard]] static int barHeight(const QSize& window);
    [[nodiscard]] static int hubDiameter(const QSize& window);

    void setCurrentIndex(int index);
    // Takes the window's size for its measures.
    void setWindowSize(const QSize& window);
    [[nodiscard]] int currentIndex() const { return _currentIndex; }
    [[nodiscard]] int barHeight() const { return barHeight(_window); }
    // The height to give the widget: the bar plus the hub's rise above it.
    [[nodiscard]] int totalHeight() const;
    [[nodiscard]] AnimatedHubFab* hub() const { return _hub; }
    [[nodiscard]] const std::vector<BottomNavItem*>& itemButtons() const { return _buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    int _currentIndex;
    std::function<void(int)> _onNavigate;
    std::function<void()> _onHubTap;
    QSize _window{800, 600};
    std::vector<BottomNavItem*> _buttons;
    AnimatedHubFab* _hub = nullptr;
};
