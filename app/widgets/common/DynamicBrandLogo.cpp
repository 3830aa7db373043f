#include "widgets/common/DynamicBrandLogo.h"

#include "services/shell/BrandingService.h"
#include "theme/ThemeApplier.h"
#include "widgets/common/NetworkImage.h"

#include <QPainter>
#include <QPainterPath>

DynamicBrandLogo::DynamicBrandLogo(int width, int height, QWidget* parent)
    : QWidget(parent), _logicalSize(width, height) {
    setObjectName(QStringLiteral("dynamicBrandLogo"));
    setAccessibleName(QStringLiteral("Strivora logo"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(_logicalSize);
    // The loader is never shown: this widget draws what it fetched, so the built-in picture can stand in
    // while it loads instead of a placeholder.
    _loader = new NetworkImage(this);
    _loader->setObjectName(QStringLiteral("brandLogoLoader"));
    _loader->setShowsProgress(false);
    _loader->hide();
    connect(_loader, &NetworkImage::stateChanged, this, qOverload<>(&QWidget::update));
    connect(&BrandingService::instance(), &BrandingService::changed, this, &DynamicBrandLogo::refresh);
    connect(&ThemeApplier::instance(), &ThemeApplier::darkChanged, this, &DynamicBrandLogo::refresh);
    refresh();
}

void DynamicBrandLogo::setCircular(bool circular) {
    _circular = circular;
    update();
}

void DynamicBrandLogo::refresh() {
    QString url =
        BrandingService::instance().getEffectiveLogoUrl(ThemeApplier::instance().isDark()).trimmed();
    if (!url.startsWith(u"http://") && !url.startsWith(u"https://")) url.clear();
    if (url == _url) return;
    _url = url;
    // An empty address fails the loader at once, which also drops a load still running.
    _loader->setUrl(url);
    update();
}

bool DynamicBrandLogo::showsFallback() const {
    return _loader->state() != NetworkImage::State::Loaded;
}

QPixmap DynamicBrandLogo::currentPixmap() const {
    return showsFallback() ? fallbackPixmap() : _loader->pixmap();
}

// QPixmap's file constructor goes through the pixmap cache, so this decodes the asset once.
QPixmap DynamicBrandLogo::fallbackPixmap() {
    return QPixmap(fallbackResource());
}

void DynamicBrandLogo::paintEvent(QPaintEvent*) {
    const QPixmap pixmap = currentPixmap();
    if (pixmap.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(rect());
    if (_circular) {
        QPainterPath circle;
        circle.addEllipse(area);
        p.setClipPath(circle);
    }
    const QSizeF scaled = QSizeF(pixmap.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(), scaled);
    target.moveCenter(area.center());
    p.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}
