#pragma once
// The painted pieces of the timer screen: selectable tiles and chips (mode tiles, subject chips, presets, moods)
// whose highlight fades in, the radial dial, the start/pause circle, the square icon buttons, the Pomodoro set
// cells and the card box. Colours come from AppColors at paint time, so a theme change needs no rebuild.
#include "theme/ThemeColor.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QTimer;
class QVariantAnimation;

namespace timer_ui {

// The theme's card box behind the children.
class CardBox : public QWidget {
public:
    explicit CardBox(const QString& name, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A tile or chip that is either selected (tinted in its accent, with a border) or plain. The change fades over
// animationMs. A press held for longPressMs (or the context-menu key or right click) emits longPressed instead
// of a click.
class SelectTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        double fillAlpha = 0.15;   // the selected fill: the accent at this opacity
        double borderAlpha = 1.0;  // the selected border
        double borderWidth = 1.2;
        bool plainRaised = false;  // plain: raised surface and card border (else nothing)
        bool plainCardFill = false; // plain: card surface and card border
        qreal radius = 12;
        int titlePx = 13;
        int subtitlePx = 10;
        int dot = 0;               // a dot of this diameter before the title, in dotColor
        bool titleInAccent = true; // selected title in the accent (else primary text)
        bool emojiAbove = false;   // the title is a large emoji and the subtitle its label
        int animationMs = 200;
    };

    SelectTile(const QString& title, const QString& subtitle, QColor accent, Look look, QWidget* parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return _selected; }
    [[nodiscard]] QString subtitle() const { return _subtitle; }
    void setAccent(QColor accent);
    void setDotColor(QColor color) { _dot = color; update(); }
    void setLongPressEnabled(bool on) { _longPressEnabled = on; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    static constexpr int longPressMs = 550;

Q_SIGNALS:
    void longPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString _subtitle;
    QColor _accent;
    QColor _dot;
    Look _look;
    bool _selected = false;
    double _t = 0; // 0 plain .. 1 selected
    QVariantAnimation* _fade;
    QTimer* _hold;
    bool _longPressEnabled = false;
    bool _longFired = false;
    mutable QString _hintText; // the title the remembered hint is for
    mutable QSize _hint;
};

// A square button with a rounded border and one icon.
class IconSquareButton : public QAbstractButton {
    Q_OBJECT
public:
    IconSquareButton(const QString& icon, const QString& accessibleName, int size, QWidget* parent = nullptr);
    void setIcon(const QString& icon) { _icon = icon; update(); }
    [[nodiscard]] QString iconName() const { return _icon; }
    // A named colour is taken from the theme when painted.
    void setIconColor(const ThemeColor& color) { _iconColor = color; update(); }
    // An invalid colour: the card border.
    void setBorderColor(QColor color) { _border = color; update(); }
    [[nodiscard]] QColor borderColor() const { return _border; }
    void setRaisedFill(bool on) { _raised = on; update(); }
    void setRadius(qreal r) { _radius = r; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    std::optional<ThemeColor> _iconColor;
    QColor _border;
    bool _raised = false;
    qreal _radius = 14;
};

// The 68-pixel start/pause circle: red with a pause icon while running, otherwise the theme colour with a play
// icon; colour changes fade over 250 ms.
class StartCircle : public QAbstractButton {
    Q_OBJECT
public:
    explicit StartCircle(QWidget* parent = nullptr);
    void setRunning(bool running, QColor themeColor);
    [[nodiscard]] bool showsPause() const { return _running; }
    [[nodiscard]] QColor targetColor() const { return _target; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _running = false;
    QColor _shown;
    QColor _target;
    QVariantAnimation* _fade;
};

// The radial dial: a glow while running, the progress ring, and the inner disc with the label pill, the time and
// the subject.
class RadialDial : public QWidget {
    Q_OBJECT
public:
    explicit RadialDial(QWidget* parent = nullptr);
    void setWide(bool wide);
    void setContent(double progress, const QString& label, const QString& time, const QString& subject, QColor color,
                    bool running);

    [[nodiscard]] double progress() const { return _progress; }
    [[nodiscard]] QString label() const { return _label; }
    [[nodiscard]] QString timeText() const { return _time; }
    [[nodiscard]] QString subject() const { return _subject; }
    [[nodiscard]] QColor color() const { return _color; }
    [[nodiscard]] bool isWide() const { return _wide; }
    [[nodiscard]] bool glows() const { return _running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _wide = false;
    double _progress = 0;
    QString _label, _time, _subject;
    QColor _color;
    bool _running = false;
    double _glow = 0;
    QVariantAnimation* _glowFade;
};

// Four cells for the sets of a Pomodoro cycle with the connectors between them.
class PomodoroCells : public QWidget {
public:
    explicit PomodoroCells(QWidget* parent = nullptr);
    void setCurrentSet(int set);
    [[nodiscard]] int currentSet() const { return _set; }
    // "✓", the set number, per cell.
    [[nodiscard]] QString cellText(int n) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _set = 1;
};

// A square tinted in its colour with an icon inside (the header badge, the tiles' icons).
class TintedIcon : public QWidget {
public:
    TintedIcon(const QString& icon, QColor color, int size, int iconSize, qreal radius, QWidget* parent = nullptr);
    void setIcon(const QString& icon, QColor color);
    [[nodiscard]] QString iconName() const { return _icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    QColor _color;
    int _iconSize;
    qreal _radius;
};

// A small filled dot.
class Dot : public QWidget {
public:
    Dot(QColor color, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};

// A one-line label that ends in an ellipsis when short of room (plain text, colour from the style sheet).
class ElideLabel : public QWidget {
public:
    ElideLabel(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] QString text() const { return _text; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QString _role;
};

// Bold text in a colour on a rounded pill tinted with that colour at 15 %.
class TintPill : public QWidget {
public:
    TintPill(const QString& text, QColor color, int pixelSize, QWidget* parent = nullptr);
    void setContent(const QString& text, QColor color);
    [[nodiscard]] QString text() const { return _text; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _color;
    int _px;
};

} // namespace timer_ui
