#pragma once
// Small painted building blocks of the statistics cards. Each painted part reports the texts it draws
// (shownTexts), which also become its accessible description, so what is drawn can be read without pixels.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class QPainter;

namespace statistics_paint {
// Texts are drawn in one line, cut with an ellipsis to the width given.
void text(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
[[nodiscard]] qreal textWidth(const QString& text, const QFont& font);
[[nodiscard]] QColor withAlpha(QColor color, qreal alpha);
// A small rounded badge ending at `right`; returns its left edge.
qreal badge(QPainter& p, qreal right, qreal centreY, const QString& text, const QColor& color);
// A material icon centred in rect, drawn from a picture kept per name, size and colour.
void cachedIcon(QPainter& p, const QRectF& rect, const QString& name, const QColor& color);
// A box drawn by `paint` into the rect it is given, whose middle is one flat colour and whose edges are the same
// along their length (a rounded box, its border and shadow): drawn once per `key` at a small size, then copied to
// `bounds` piece by piece. `corner` is how far in from the bounds the corners' curves and shadows end.
void stretchedBox(QPainter& p, const QRect& bounds, int corner, const QString& key,
                  const std::function<void(QPainter&, const QRectF&)>& paint);
// The standard card box over the whole widget, inset on each side.
void cardBox(QPainter& p, const QWidget* widget, qreal inset);
// A one-pixel horizontal line from x0 to x1 on the pixel row holding y, solid or dashed (4 on, 2 off). Filled
// pixel by pixel rather than stroked: an antialiased stroke, dashed above all, costs a chart more than its bars.
void hairline(QPainter& p, qreal x0, qreal x1, qreal y, const QColor& color, bool dashed = false);
// A bar with rounded top corners and a square foot, on whole pixels: only its corners are drawn antialiased.
void roundedTopBar(QPainter& p, const QRectF& bar, qreal radius, const QBrush& brush);
// A soft glow around a rounded rect.
void glow(QPainter& p, const QRectF& rect, qreal radius, const QColor& color, qreal blur, QPointF offset);
} // namespace statistics_paint

class PaintedPart : public QWidget {
public:
    explicit PaintedPart(QWidget* parent = nullptr);
    [[nodiscard]] virtual QStringList shownTexts() const = 0;

protected:
    // Keeps the accessible description in step with what is drawn; call after every change of content.
    void contentChanged();
};

// The standard card box with a 16-point inner margin around a vertical layout.
class CardFrame : public QWidget {
public:
    explicit CardFrame(const QString& objectName, QWidget* parent = nullptr);
    [[nodiscard]] QVBoxLayout* body() const { return _body; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* _body;
};

// A card's title row: an icon (material name) or an emoji, the title, and an optional badge at the right.
class CardTitleRow final : public PaintedPart {
public:
    CardTitleRow(QString icon, QColor iconColor, bool emoji, QWidget* parent = nullptr);
    void set(const QString& title, const QString& badge, const QColor& badgeColor);
    [[nodiscard]] QStringList shownTexts() const override;
    [[nodiscard]] QString title() const { return _title; }
    [[nodiscard]] QString badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _icon;
    QColor _iconColor;
    bool _emoji;
    QString _title;
    QString _badge;
    QColor _badgeColor;
};

// A filled button (sky blue, white text) and a text link with a leading icon, both painted.
class FilledButton final : public QAbstractButton {
public:
    FilledButton(const QString& text, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

class LinkButton final : public QAbstractButton {
public:
    LinkButton(const QString& text, QString icon, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _icon;
};
