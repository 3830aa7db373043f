/*
 * Loads a picture in two asynchronous steps and paints whichever state it has reached. setUrl
 * starts a request, onFinished keeps its bytes and decodeLoaded hands them to the decoder, whose
 * callback installs the pixmap. State changes go through setState, which also runs the spinner,
 * repaints and tells listeners. A decode counter ties each result to the picture and size it was
 * asked for, so a late one is dropped. A resize can send the kept bytes through the decoder again.
 */
#include "widgets/common/NetworkImage.h"

#include "services/infra/ImageLoader.h"
#include "widgets/common/PictureDecoder.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

NetworkImage::NetworkImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("networkImage"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _spinTimer = new QTimer(this);
    _spinTimer->setInterval(16);
    connect(_spinTimer, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms: 45 ticks, about 0.72 s, make a full turn.
        _spinAngle = (_spinAngle + 8) % 360;
        update();
    });
}

// Only the request needs ending: the decoder delivers nothing once its receiver is gone.
NetworkImage::~NetworkImage() { cancel(); }

bool NetworkImage::mayCarryAuthorization(const QUrl& picture, const QUrl& apiBase) {
    return ImageLoader::mayCarryAuthorization(picture, apiBase);
}

void NetworkImage::cancel() {
    if (!_request) return;
    ImageRequest* request = _request;
    // Cleared and disconnected before the abort, so a finished signal raised by aborting cannot
    // reach onFinished.
    _request = nullptr;
    disconnect(request, nullptr, this, nullptr);
    request->abort();
    request->deleteLater();
}

void NetworkImage::setUrl(const QString& url, bool withAuthorization) {
    cancel();
    _pixmap = QPixmap();
    _bytes.clear();
    _pictureSize = QSize();
    // cancel() ends only the request; a decode of the previous picture may still be running, and
    // the new number makes its callback return early.
    ++_decodes;
    _sentAuthorization = false;
    _url = QUrl(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = _url.scheme();
    if (!_url.isValid() || (scheme != u"http" && scheme != u"https") || _url.host().isEmpty()) {
        setState(State::Failed);
        return;
    }
    ImageLoader::Options options;
    options.withAuthorization = withAuthorization;
    options.maxBytes = ImageLoader::kMaxContentPictureBytes;
    _request = ImageLoader::instance().load(_url, options, this);
    // Taken from the request, since asking for the header does not mean it was sent.
    _sentAuthorization = _request->sentAuthorization();
    connect(_request.data(), &ImageRequest::finished, this, &NetworkImage::onFinished);
    setState(State::Loading);
}

void NetworkImage::onFinished(const std::optional<QByteArray>& bytes) {
    // Deleted later, not here: this slot runs on the request's own signal.
    if (_request) _request->deleteLater();
    _request = nullptr;
    if (!bytes || bytes->isEmpty()) {
        setState(State::Failed);
        return;
    }
    _bytes = *bytes;
    decodeLoaded();
}

// Rounded up so that the decode is never short of a pixel: 101 wide at a ratio of 1.5 is 151.5, so
// 152. The invalid size given while hidden makes the decoder keep the picture whole.
QSize NetworkImage::drawnPixels() const {
    if (!isVisible() || width() <= 0 || height() <= 0) return {};
    const qreal ratio = devicePixelRatioF();
    return {int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))};
}

void NetworkImage::decodeLoaded() {
    const quint64 decode = ++_decodes;
    const QSize pixels = drawnPixels();
    PictureDecoder::instance().decodeLater(
        this, _bytes, pixels, PictureDecoder::Fit::Cover, [this, decode](const PictureDecoder::Decoded& result) {
            // Another setUrl or a newer decode has begun since; its result is the one to show.
            if (decode != _decodes) return;
            if (result.image.isNull()) {
                // Also reached when a decode for a larger size fails, which gives up the picture
                // shown until then.
                _bytes.clear();
                _pixmap = QPixmap();
                setState(State::Failed);
                return;
            }
            _pictureSize = result.pictureSize;
            // Whole: nothing more to decode from the bytes.
            if (result.image.size() == _pictureSize) _bytes.clear();
            _pixmap = QPixmap::fromImage(result.image);
            // A decode for a new size leaves the state as it was, so listeners hear of Loaded once
            // per picture.
            if (_state != State::Loaded) setState(State::Loaded);
            else update();
        });
}

void NetworkImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Drawn larger than its scaled-down decode: decoded again for the new size (the old one shows meanwhile).
    if (_state != State::Loaded || _bytes.isEmpty() || _pixmap.isNull()) return;
    const QSize pixels = drawnPixels();
    if (!pixels.isValid()) return;
    // The size needed to cover the widget, never above the picture's own. A 4000 x 3000 picture in
    // 800 x 400 pixels needs 800 x 600, so a 400 x 300 pixmap is decoded again; a larger one is
    // kept when the widget shrinks.
    const QSize wanted = _pictureSize.scaled(pixels, Qt::KeepAspectRatioByExpanding).boundedTo(_pictureSize);
    if (wanted.width() > _pixmap.width() || wanted.height() > _pixmap.height()) decodeLoaded();
}

void NetworkImage::setState(State state) {
    _state = state;
    if (state == State::Loading && _showsProgress) _spinTimer->start();
    else _spinTimer->stop();
    update();
    // Emitted last, so a listener already reads the new state.
    emit stateChanged(state);
}

void NetworkImage::setPlaceholderColor(const QColor& color) {
    _placeholder = color;
    update();
}

void NetworkImage::setProgressColor(const QColor& color) {
    _progress = color;
    update();
}

void NetworkImage::setShowsProgress(bool shows) {
    _showsProgress = shows;
    // Keeps setState's rule when switched in mid-load: the timer runs only while loading with the
    // ring shown.
    if (!shows) _spinTimer->stop();
    else if (_state == State::Loading) _spinTimer->start();
    update();
}

void NetworkImage::setFallbackColor(const QColor& color) {
    _fallbackColor = color;
    update();
}

void NetworkImage::setFallbackPixmap(const QPixmap& pixmap) {
    _fallbackPixmap = pixmap;
    update();
}

void NetworkImage::setAspectRatio(double ratio) {
    _aspectRatio = ratio;
    updateGeometry();
}

void NetworkImage::setCornerRadius(qreal radius, bool topOnly) {
    _radius = radius;
    _topOnly = topOnly;
    update();
}

bool NetworkImage::hasHeightForWidth() const { return _aspectRatio > 0; }

int NetworkImage::heightForWidth(int width) const {
    // Adding 0.5 rounds to the nearest pixel: 100 wide at a ratio of 1.5 gives 66.67, so 67.
    return _aspectRatio > 0 ? int(width / _aspectRatio + 0.5) : QWidget::heightForWidth(width);
}

QSize NetworkImage::sizeHint() const {
    const int width = 320;
    return QSize(width, _aspectRatio > 0 ? heightForWidth(width) : 180);
}

QPainterPath NetworkImage::clipPath() const {
    QPainterPath path;
    const QRectF r = rect();
    if (_radius <= 0) {
        path.addRect(r);
    } else if (!_topOnly) {
        path.addRoundedRect(r, _radius, _radius);
    } else {
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + _radius);
        // Angles run counter-clockwise from three o'clock, so 180 with a sweep of -90 goes from
        // the left edge up to the top one.
        path.arcTo(QRectF(r.left(), r.top(), 2 * _radius, 2 * _radius), 180, -90);
        path.lineTo(r.right() - _radius, r.top());
        path.arcTo(QRectF(r.right() - 2 * _radius, r.top(), 2 * _radius, 2 * _radius), 90, -90);
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
    }
    return path;
}

void NetworkImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(clipPath());
    const QRect area = rect();

    auto drawCover = [&](const QPixmap& pixmap) {
        const QSize scaled = pixmap.size().scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        // QRect::center() rounds down for even sizes, which the + 1 makes up for. A square pixmap
        // in a 200 x 100 area scales to 200 x 200 and lands at (0, -50); the clip cuts 50 rows
        // above and below.
        const QRect target(area.center().x() - scaled.width() / 2 + 1, area.center().y() - scaled.height() / 2 + 1,
                           scaled.width(), scaled.height());
        p.drawPixmap(target, pixmap);
    };

    switch (_state) {
    case State::Loaded:
        drawCover(_pixmap);
        break;
    case State::Loading:
        p.fillRect(area, _placeholder);
        if (_showsProgress) {
            const int d = 22;
            const QRectF ring(area.center().x() - d / 2.0, area.center().y() - d / 2.0, d, d);
            QPen pen(_progress, 2.5);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            // drawArc counts in sixteenths of a degree, counter-clockwise; the minus sign turns
            // the three-quarter ring clockwise.
            p.drawArc(ring, -_spinAngle * 16, 270 * 16);
        }
        break;
    case State::Failed:
    case State::Empty:
        // The pixmap wins over the colour; with neither set nothing is painted and the parent
        // shows through.
        if (!_fallbackPixmap.isNull()) drawCover(_fallbackPixmap);
        else if (_fallbackColor.alpha() > 0) p.fillRect(area, _fallbackColor);
        break;
    }
}
