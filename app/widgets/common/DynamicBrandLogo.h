#pragma once
// The brand logo: the picture at BrandingService's logo address for the theme in force, drawn with cover fit
// at the logo's size. The built-in ":/images/logo.png" stands in while there is no http(s) address, while the
// picture loads, and for good once a load has failed. It follows branding and theme changes live.
#include <QPixmap>
#include <QString>
#include <QWidget>

class NetworkImage;

class DynamicBrandLogo : public QWidget {
    Q_OBJECT
public:
    DynamicBrandLogo(int width, int height, QWidget* parent = nullptr);

    // Draws the picture clipped to the circle inscribed in the widget (the logo discs of the splash and the
    // frame); off by default.
    void setCircular(bool circular);

    // The address asked for, empty when the built-in picture is meant.
    [[nodiscard]] QString logoUrl() const { return _url; }
    // Whether the built-in picture is what is drawn right now.
    [[nodiscard]] bool showsFallback() const;
    // What is drawn right now.
    [[nodiscard]] QPixmap currentPixmap() const;

    [[nodiscard]] static QPixmap fallbackPixmap();
    [[nodiscard]] static QString fallbackResource() { return QStringLiteral(":/images/logo.png"); }

    [[nodiscard]] QSize sizeHint() const override { return _logicalSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QSize _logicalSize;
    QString _url;
    NetworkImage* _loader = nullptr;
    bool _circular = false;
};
