#pragma once
// Pieces the learning pages share: the transparent app bar with its back arrow, the sky progress spinner,
// the rounded tint boxes (tags, badges, formula boxes) and the snack bar helper.
#include "widgets/common/ArcSpinner.h"
#include "widgets/common/MeasuredLabel.h"
#include "widgets/common/TintBox.h"

#include <QAbstractButton>
#include "theme/ThemeColor.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

namespace learning_ui {

inline const QColor kSky(0xFF38BDF8);

// The learning pages' plain labels remember their heights (see MeasuredLabel).
using TextLabel = MeasuredLabel;

// Back arrow (named "Back") and the page title; the arrow calls onBack.
QWidget* appBar(const QString& title, const QString& objectPrefix, std::function<void()> onBack, QWidget* parent);
// A plain-text label in a colour (outside text is never read as markup); a named colour follows the theme.
QLabel* label(const QString& text, int px, int weight, const ThemeColor& color, QWidget* parent);
// Shows a floating snack bar on the navigator holding context (or the root one).
void snack(const QWidget* context, const QString& text, int durationMs = 4000);

// A centred spinning ring in sky blue, the pages' loading indicator.
class Spinner : public ArcSpinner {
public:
    explicit Spinner(QWidget* parent = nullptr);
};

// A full-width choice tile (a quiz option): its text wrapped, plain, or marked right (green) or wrong (red).
// A button: click, Space or Enter picks it.
class ChoiceTile : public QAbstractButton {
    Q_OBJECT
public:
    enum class Tone { Plain, Right, Wrong };
    explicit ChoiceTile(const QString& text, QWidget* parent = nullptr);
    void setTone(Tone tone);
    [[nodiscard]] Tone tone() const { return _tone; }
    [[nodiscard]] QString label() const { return _text; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString _text;
    Tone _tone = Tone::Plain;
};

// The tinted box the learning pages use for badges, code boxes and examples.
using TintBox = ::TintBox;

} // namespace learning_ui
