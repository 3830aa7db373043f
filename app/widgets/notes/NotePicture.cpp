#include "widgets/notes/NotePicture.h"

#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/NetworkImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

std::optional<QImage> NotePicture::decodeInline(const QString& url) {
    if (!url.startsWith(QStringLiteral("data:"))) return std::nullopt;
    const qsizetype comma = url.lastIndexOf(u',');
    if (comma < 0) return std::nullopt;
    const QStringView payload = QStringView(url).mid(comma + 1);
    if (payload.size() > kMaxInlineBytes / 3 * 4 + 4) return std::nullopt;
    const auto bytes = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::Base64Encoding |
                                                                               QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || (*bytes).isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxInlinePixels) return std::nullopt;
    reader.setAllocationLimit(int(kMaxInlinePixels * 4 / (1024 * 1024)) + 1);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

NotePicture::NotePicture(const QString& url, bool brokenIcon, qreal radius, QWidget* parent)
    : QWidget(parent), _brokenIcon(brokenIcon), _radius(radius) {
    setObjectName(QStringLiteral("notePicture"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (url.startsWith(QStringLiteral("data:"))) {
        _inline = true;
        if (auto image = decodeInline(url)) _image = std::move(*image);
        else fail();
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

void NotePicture::fail() {
    _failed = true;
    if (_network) _network->hide();
    update();
}

void NotePicture::paintEvent(QPaintEvent*) {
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
    // Cropped to fill the box.
    const QSizeF target = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF drawn((width() - target.width()) / 2.0, (height() - target.height()) / 2.0, target.width(),
                       target.height());
    p.drawImage(drawn, _image);
}
