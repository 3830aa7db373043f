#pragma once
// The dashboard's own controls. Plain texts, links and inner boxes take their looks from the application's
// style sheet (textRole / tone / buttonStyle / card properties); the pieces coloured per item (the launchers, the
// tool tiles, the week bars, the ring) are painted, with their emoji drawn from a pixmap made once per size, so a
// rebuild lays out no colour-emoji text.
#include "models/dashboard/DashboardData.h"

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include "widgets/common/ArcSpinner.h"
#include <array>
#include <functional>

class QHBoxLayout;
class QPainter;
class QVariantAnimation;

namespace dashboard_parts {

// A plain-text label on a style sheet text role ("primary", "secondary", "muted", "accent", "streak", ...), in
// the app font at a pixel size and CSS weight.
QLabel* text(const QString& value, const char* name, QWidget* parent, const char* role = "primary", int pixelSize = 13,
             int weight = 500);
// A flat text link ("View all →") in the accent colour.
QPushButton* link(const QString& value, const char* name, QWidget* parent);
// A square tile holding one icon (print, chevrons, edit, delete); accessible by name.
QPushButton* iconButton(const QString& icon, const char* name, const QString& accessibleName, int size, QWidget* parent);
// A material icon centred in rect, drawn from a picture kept per name, size and colour.
void icon(QPainter& p, const QRectF& rect, const QString& name, const QColor& color);
// An emoji drawn once into a pixmap of that logical size, then reused.
QPixmap emojiPixmap(const QString& emoji, int size, qreal devicePixelRatio);

} // namespace dashboard_parts

// The standard card box (the theme's card decoration) painted behind its children.
class DashCard : public QWidget {
public:
    explicit DashCard(const char* name, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A card's header: a material icon in its colour, the title, and whatever is added at the right end.
class CardHeader : public QWidget {
public:
    CardHeader(const QString& icon, const QColor& iconColor, const QString& title, QWidget* parent);
    void addTrailing(QWidget* widget);
    [[nodiscard]] QLabel* title() const { return _title; }

private:
    QHBoxLayout* _row;
    QLabel* _title;
};

// A label whose text ends in an emoji ("Good Evening, Ada! 👋"): the words are laid out as text, at most maxLines
// lines with the last cut by an ellipsis, and the emoji is drawn after them from a pixmap, so laying the label out
// loads no colour-emoji glyph. text() is the whole text.
class EmojiLabel : public QLabel {
public:
    EmojiLabel(const QString& text, int maxLines, QWidget* parent);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return _maxLines > 1; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Lines {
        QStringList lines;
        qreal lastWidth = 0;
    };
    [[nodiscard]] Lines layoutFor(int width) const;
    [[nodiscard]] int emojiSize() const;
    QString _body, _emoji;
    int _maxLines;
};

// An emoji shown as a picture (the streak flame, the medals).
class EmojiImage : public QWidget {
public:
    EmojiImage(const QString& emoji, int size, QWidget* parent);
    [[nodiscard]] QString emoji() const { return _emoji; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _emoji;
    int _size;
};

// One timer launcher: its emoji large, the title and the subtitle on the mode's fill and border, with a soft
// shadow in its accent.
class LaunchTile : public QPushButton {
public:
    enum class Mode { Pomodoro, Stopwatch, Timed };
    LaunchTile(Mode mode, const QString& emoji, const QString& title, const QString& subtitle, const QColor& accent,
               QWidget* parent);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mode _mode;
    QString _emoji, _title, _subtitle;
    QColor _accent;
};

// A study tool tile: a tinted square with the tool's icon, the title and the subtitle, centred; its height
// follows its width by the grid's ratio.
class ToolTile : public QPushButton {
public:
    ToolTile(const QString& icon, const QString& title, const QString& subtitle, const QColor& color, double aspect,
             QWidget* parent);
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon, _title, _subtitle;
    QColor _color;
    double _aspect;
};

// The to-do tick (20 × 20): a green box with a white tick, or an empty box in the card border colour.
class TodoTick : public QCheckBox {
public:
    explicit TodoTick(QWidget* parent);
    [[nodiscard]] QSize sizeHint() const override { return {20, 20}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// "Repeat till": a small box, a repeat icon and the text as one control. On: filled deep blue with a white
// tick, the text accent blue and bold; off: an empty slate outline and grey text.
class RepeatToggle : public QCheckBox {
public:
    RepeatToggle(const QString& text, bool on, QWidget* parent);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The to-do list's loading indicator: the app's spinner, an accent arc.
class SmallSpinner : public ArcSpinner {
public:
    explicit SmallSpinner(int diameter, QWidget* parent);
};

// The goal ring: sky blue on the inner surface colour, the percentage in its centre.
class GoalRing : public QWidget {
public:
    GoalRing(double progress, QString label, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _progress;
    QString _label;
};

// One day of the week card: the hours, the bar and the day letter. A change of height or colour slides over
// 250 ms; a click anywhere in the column selects the day.
class DayColumn : public QAbstractButton {
public:
    static constexpr int kAnimationMs = 250;
    DayColumn(int index, QWidget* parent);
    void setDay(const WeeklyActivityDay& day, double barHeight, bool selected, bool today);
    [[nodiscard]] double barHeight() const { return _to.height; }
    [[nodiscard]] double shownBarHeight() const;
    [[nodiscard]] QColor barColor() const { return _to.color; }
    [[nodiscard]] bool isAnimating() const;
    [[nodiscard]] QSize sizeHint() const override { return {40, 112}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {24, 112}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        double height = 8;
        QColor color;
    };
    [[nodiscard]] QColor colorFor(bool selected, double hours) const;
    WeeklyActivityDay _day;
    bool _selected = false, _today = false, _shown = false;
    Look _from, _to;
    qreal _t = 1;
    QVariantAnimation* _animation;
};
