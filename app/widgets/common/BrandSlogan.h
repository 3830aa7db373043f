#pragma once
// The app's slogan: a short motto in sky-blue capitals that stands under the wordmark (splash, sign-in
// screen, drawer). As a pill it sits on a faint sky-blue tint with a thin border.
#include <QLabel>

class BrandSlogan : public QLabel {
    Q_OBJECT
public:
    explicit BrandSlogan(int pixelSize = 11, bool pill = false, QWidget* parent = nullptr);

    void setPixelSize(int pixelSize);
    [[nodiscard]] bool isPill() const { return _pill; }

    [[nodiscard]] static QString text() { return QStringLiteral("FOCUS \u00B7 TRACK \u00B7 ACHIEVE"); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    int _pixelSize;
    bool _pill;
};
