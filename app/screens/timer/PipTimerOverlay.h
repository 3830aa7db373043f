#pragma once
// The compact timer shown while the main window is the small floating panel: subject, mode badge, time,
// progress and the pause/resume, stop and "back to the full window" controls. It keeps no state of its own and
// redraws at every publication of the timer engine. Always dark, whatever the app's theme.
#include <QColor>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class TimerState;

class PipTimerOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int compactBelowHeight = 140;

    explicit PipTimerOverlay(QWidget* parent = nullptr);

    // "mm:ss" below one hour, "hh:mm:ss" from one hour on ("01:02:05").
    [[nodiscard]] static QString _formatTime(int seconds);

    // What is shown, for tests and accessibility.
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] QString badgeText() const;
    [[nodiscard]] QColor accentColor() const { return _accent; }
    [[nodiscard]] bool showsProgress() const { return _showsProgress; }
    [[nodiscard]] double progress() const { return _progress; }
    [[nodiscard]] bool isCompact() const { return _compact; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render(const TimerState& state);
    void applySizes();
    void fitTime();
    void onPrimary();
    void onStop();
    void onExpand();

    QWidget* _pill = nullptr;
    QLabel* _subject = nullptr;
    QLabel* _badge = nullptr;
    QAbstractButton* _expand = nullptr;
    QLabel* _time = nullptr;
    QWidget* _bar = nullptr;
    QAbstractButton* _primary = nullptr;
    QAbstractButton* _stop = nullptr;
    QColor _accent;
    bool _paused = false;
    bool _showsProgress = true;
    double _progress = 0;
    bool _compact = false;
};
