#pragma once
// The product name "Strivora" on one line in two colours: "Strivo" in the primary text colour (or a colour
// given for dark backdrops, usually white) and "ra" in sky blue, in Outfit.
#include <QColor>
#include <QWidget>

class Wordmark : public QWidget {
    Q_OBJECT
public:
    explicit Wordmark(int pixelSize = 26, QWidget* parent = nullptr);

    void setPixelSize(int pixelSize);
    [[nodiscard]] int pixelSize() const { return _pixelSize; }
    // The colour of "Strivo"; invalid (the default) means the theme's primary text colour.
    void setFirstPartColor(const QColor& color);
    [[nodiscard]] QColor firstPartColor() const;
    [[nodiscard]] static QColor secondPartColor();

    [[nodiscard]] static QString firstPart() { return QStringLiteral("Strivo"); }
    [[nodiscard]] static QString secondPart() { return QStringLiteral("ra"); }

    [[nodiscard]] QFont wordFont() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _pixelSize;
    QColor _firstColor;
};
