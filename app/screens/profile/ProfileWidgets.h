#pragma once
// Small pieces the profile screen and its sheets share: a full-width action button that shows a spinner and
// a busy text while its request runs, a card frame, plain-text labels and a tinted message banner.
#include "widgets/common/GradientButton.h"

#include <QFrame>
#include <QString>

class QLabel;
class QTimer;
class IconLabel;

class ProgressButton : public GradientButton {
    Q_OBJECT
public:
    ProgressButton(const QString& label, const QString& icon, const QColor& fill, QWidget* parent = nullptr);
    // Busy: the busy text with a spinning ring in place of the icon, and no presses.
    void setBusy(bool busy, const QString& busyLabel = {});
    [[nodiscard]] bool isBusy() const { return _busy; }
    // Idle texts may change (the beta button's looks).
    void setIdle(const QString& label, const QString& icon, const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QString _icon;
    bool _busy = false;
    int _angle = 0;
    QTimer* _spin = nullptr;
};

namespace profile_ui {

// A label that never reads its text as markup.
QLabel* label(const QString& objectName, const QString& text, int pixelSize, int weight, const QString& tone,
              QWidget* parent);
// A card in the theme's card decoration, with its padding.
QFrame* card(const QString& objectName, QWidget* parent);
// A thin line in the card border colour.
QFrame* divider(QWidget* parent);

} // namespace profile_ui

// A round badge holding an icon, filled with a faint tint of the icon's colour.
class TintedDisc final : public QWidget {
public:
    // The icon sits centred, half the disc's size as a rule.
    TintedDisc(int size, int iconSize, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    [[nodiscard]] IconLabel* icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconLabel* _icon = nullptr;
    QColor _color;
};

// A tinted box with an icon and a message (the sheets' error and development-code banners).
class MessageBanner : public QFrame {
    Q_OBJECT
public:
    // kind: "error" (red) or "info" (sky blue).
    MessageBanner(const QString& objectName, const QString& kind, const QString& icon,
                  QWidget* parent = nullptr);
    void setMessage(const QString& text);
    [[nodiscard]] QString message() const;
    [[nodiscard]] QLabel* textLabel() const { return _text; }

private:
    QLabel* _text = nullptr;
};

// One line of plain text cut with an ellipsis when the room is short; fullText() keeps the whole text.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& objectName, int pixelSize, int weight, const QString& tone,
                QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] QString fullText() const { return _text; }
    [[nodiscard]] QLabel* label() const { return _label; }
    // As wide as the whole text, and willing to shrink to an ellipsis.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString _text;
    QLabel* _label = nullptr;
};

namespace profile_ui {
enum class Snack { Success, Error, Amber, Accent };
// A floating snack bar on the navigator that holds context.
void snack(QWidget* context, const QString& text, Snack kind, int durationMs = 4000);
} // namespace profile_ui
