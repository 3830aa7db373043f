#pragma once
// A picture loaded from an http(s) address, with a placeholder (a tint and an optional progress ring) while it
// loads and a fallback (a colour or a pixmap) when it cannot be loaded. It fills its area cropped to cover it.
// By default the request carries no API headers. A caller that asks for the Authorization header gets it only
// when the picture comes from the API's own origin over https, or from a loopback development server. Loading
// goes through ImageLoader (time-out and size cap); the bytes are checked and decoded by PictureDecoder, off the
// interface's thread, at the size the picture is drawn where that is smaller (whole while it is not shown, for a
// caller that takes the pixmap to show elsewhere). The placeholder shows until the decode is done.
#include <QColor>
#include "theme/AppColors.h"
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>

class ImageRequest;
class QTimer;

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Loaded, Failed };

    explicit NetworkImage(QWidget* parent = nullptr);
    ~NetworkImage() override;

    // Starts loading (cancelling an earlier load). An address that is not http(s) fails at once.
    void setUrl(const QString& url, bool withAuthorization = false);
    [[nodiscard]] QUrl url() const { return _url; }
    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] QPixmap pixmap() const { return _pixmap; }
    // Whether the request that was sent carried the Authorization header.
    [[nodiscard]] bool sentAuthorization() const { return _sentAuthorization; }

    void setPlaceholderColor(const QColor& color);
    void setProgressColor(const QColor& color);
    void setShowsProgress(bool shows);
    void setFallbackColor(const QColor& color); // transparent by default: the area stays empty
    void setFallbackPixmap(const QPixmap& pixmap);
    // width / height; 0 for none. With a ratio the widget's height follows its width.
    void setAspectRatio(double ratio);
    // Rounds the top corners only (a picture at the top of a card) or all four.
    void setCornerRadius(qreal radius, bool topOnly = false);

    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

    // Whether a picture at `picture` may carry the API token, given the API's base address.
    [[nodiscard]] static bool mayCarryAuthorization(const QUrl& picture, const QUrl& apiBase);

Q_SIGNALS:
    void stateChanged(NetworkImage::State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void cancel();
    void setState(State state);
    void onFinished(const std::optional<QByteArray>& bytes);
    // Decodes the loaded bytes for the present size.
    void decodeLoaded();
    // The pixels the picture is drawn at; not valid while it is not shown.
    [[nodiscard]] QSize drawnPixels() const;
    [[nodiscard]] QPainterPath clipPath() const;

    QUrl _url;
    State _state = State::Empty;
    QPixmap _pixmap;
    // The loaded bytes, kept while the pixmap is a scaled-down decode (a larger size decodes them again).
    QByteArray _bytes;
    QSize _pictureSize;
    quint64 _decodes = 0; // which decode is the latest; an older one's result is dropped
    QPointer<ImageRequest> _request;
    QTimer* _spinTimer = nullptr;
    int _spinAngle = 0;
    bool _sentAuthorization = false;
    bool _showsProgress = true;
    QColor _placeholder = AppColors::shade(AppColors::Shade::sky400, 30);
    QColor _progress = QColor(AppColors::Shade::sky400);
    QColor _fallbackColor = Qt::transparent;
    QPixmap _fallbackPixmap;
    double _aspectRatio = 0;
    qreal _radius = 0;
    bool _topOnly = false;
};
