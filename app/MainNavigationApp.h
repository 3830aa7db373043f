#pragma once
// The signed-in main view: the table of the 27 feature screens, addressed by index, shown one at a time in the
// responsive frame. Every index change (also to the index already shown) builds the screen afresh, so it opens
// with its state reloaded; NavigationService::openTab reaches it from outside.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class PipTimerOverlay;
class QStackedLayout;
class ResponsiveNavigationScaffold;

class MainNavigationApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 27;

    explicit MainNavigationApp(QWidget* parent = nullptr);
    ~MainNavigationApp() override;

    // What a slot's screen receives from the table.
    struct SlotContext {
        std::function<void(int)> onNavigate;         // switch to a screen (the timer mode is dropped)
        std::function<void()> onBack;                // back to the hub dashboard (screen 0)
        std::function<void()> onDetails;             // the dashboard's details: the statistics (screen 6)
        std::function<void(QString)> onStartStudy;   // the timer (screen 1) in a mode
        std::optional<QString> timerMode;            // the timer's requested mode, if any
    };
    using SlotBuilder = QWidget* (*)(const SlotContext&);
    // The builder of each slot, in index order.
    static const std::array<SlotBuilder, kSlotCount>& slotTable();
    // The title of each screen, and its key prefix ("dash_", "timer_", ...).
    [[nodiscard]] static QString slotTitle(int index);
    [[nodiscard]] static QString keyPrefix(int index);
    // A screen's key for a navigation counter: its prefix and the counter; the timer's holds its mode (or
    // "default") and "_" between.
    [[nodiscard]] static QString slotKey(int index, int counter, const std::optional<QString>& timerMode);

    [[nodiscard]] int currentIndex() const { return _index; }
    [[nodiscard]] int navigationCounter() const { return _navigationCounter; }
    [[nodiscard]] std::optional<QString> timerMode() const { return _timerMode; }
    [[nodiscard]] QString currentScreenKey() const;
    [[nodiscard]] ResponsiveNavigationScaffold* scaffold() const { return _scaffold; }

    void _setScreenIndex(int index, std::optional<QString> timerMode = std::nullopt);

private:
    void _onNavigationTriggered();
    void _showPip(bool active);
    QWidget* buildSlot(int index);

    int _index = 0;
    int _navigationCounter = 0;
    std::optional<QString> _timerMode;
    ResponsiveNavigationScaffold* _scaffold = nullptr;
    QStackedLayout* _layers = nullptr;
    PipTimerOverlay* _pipOverlay = nullptr;
};
