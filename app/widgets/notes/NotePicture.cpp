#include "widgets/notes/NotePicture.h"

#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/NetworkImage.h"
#include "models/notes/NotePhotos.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

NotePicture::NotePicture(const QString& attachmentId, const QString& url, bool brokenIcon, qreal radius,
                         QWidget* parent)
    : QWidget(parent), _brokenIcon(brokenIcon), _radius(radius) {
    setObjectName(QStringLiteral("notePicture"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (url.startsWith(QStringLiteral("data:")) || note_photos::isRef(url)) {
        // Nothing is decoded until the picture is shown, and then only at its drawn size.
        _inline = true;
        _url = url;
        _attachmentId = attachmentId;
        connect(&NoteThumbnails::instance(), &NoteThumbnails::decoded, this, [this](const QString& key) {
            if (key == _askedKey) take(key, true);
        });
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _network = new NetworkImage(this);
    _network->setCornerRadius(radius);
    _network->setShowsProgress(false);
    layout->addWidget(_network);
    connect(_network, &NetworkImage::stateChanged, this, [this](NetworkImage::State state) {
        if (state == NetworkImage::State::Failed) fail();
    });
    _network->setUrl(url); // never with the API token: a note's picture may point anywhere
}

QSize NotePicture::drawnPixels() const {
    const qreal ratio = devicePixelRatioF();
    return {int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))};
}

const QString& NotePicture::photoKey() const {
    // Hashing the address reads all of its text: done once, when the picture is first wanted.
    if (_photoKey.isEmpty()) _photoKey = NoteThumbnails::photoKey(_attachmentId, _url);
    return _photoKey;
}

bool NotePicture::settled() const {
    if (!_inline) return true;
    if (_shownKey.isEmpty()) return false;
    return _shownKey == NoteThumbnails::keyFor(photoKey(), drawnPixels()) || _failed;
}

void NotePicture::want(bool painting) {
    if (!painting) _wantQueued = false;
    if (!_inline || !isVisible()) return;
    const QSize pixels = drawnPixels();
    if (pixels.isEmpty()) return;
    const QString key = NoteThumbnails::keyFor(photoKey(), pixels);
    if (key == _shownKey || key == _askedKey) return;
    NoteThumbnails& thumbnails = NoteThumbnails::instance();
    if (thumbnails.find(key)) {
        take(key, !painting);
        return;
    }
    _askedKey = key;
    thumbnails.request(key, _url, pixels);
}

void NotePicture::wantSoon() {
    // After the layout has placed the picture: a card is shown before its row gives it its final width.
    if (!_inline || _wantQueued) return;
    _wantQueued = true;
    QTimer::singleShot(0, this, [this] { want(); });
}

void NotePicture::take(const QString& key, bool repaint) {
    const auto result = NoteThumbnails::instance().find(key);
    if (!result) return;
    if (_askedKey == key) _askedKey.clear();
    _shownKey = key;
    _failed = result->failed();
    _image = result->image;
    if (repaint) update();
}

void NotePicture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    wantSoon();
}

void NotePicture::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) wantSoon();
}

void NotePicture::fail() {
    _failed = true;
    if (_network) _network->hide();
    update();
}

void NotePicture::paintEvent(QPaintEvent*) {
    if (_inline) want(true); // a kept thumbnail is drawn in this very paint
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_failed) {
        if (_brokenIcon) {
            const int side = qMin(24, qMin(width(), height()));
            Icon::paint(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
                        QStringLiteral("broken_image"), AppColors::getTextMuted(this));
        }
        return;
    }
    if (_image.isNull()) return;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), _radius, _radius);
    p.setClipPath(clip);
    // Cropped to fill the box (the thumbnail already is, unless the box has changed since it was decoded).
    const QSizeF target = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF drawn((width() - target.width()) / 2.0, (height() - target.height()) / 2.0, target.width(),
                       target.height());
    p.drawImage(drawn, _image);
}
