#pragma once
// A thin rounded bar filled from the left to a share of its width: the progress lines of the quiz, the flash
// cards, the mock tests and the goals, and (with nothing filled) a sheet's drag handle. Its ends are half its height.
#include <QColor>
#include <QWidget>

class ThinBar : public QWidget {
public:
    // The track's colour, read from the theme at each paint.
    using TrackColor = QColor (*)(const QWidget* context);

    ThinBar(int height, const QColor& fill, QWidget* parent, TrackColor track = nullptr);
    // share: 0 to 1 (clamped).
    void setShare(double share);
    [[nodiscard]] double share() const { return _share; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _fill;
    TrackColor _track;
    double _share = 0;
};
