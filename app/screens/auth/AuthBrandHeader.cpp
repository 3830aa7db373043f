/*
 * Stacks the logo, wordmark and slogan in one centred column and resizes them in place when the
 * window turns compact. The nested logo widget paints itself; the outer class only lays out and
 * passes sizes on. The constructor applies the compact flag to the two texts alone, so the logo's
 * diameter and the gap below the slogan follow it once setCompact has run.
 */
#include "screens/auth/AuthBrandHeader.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"
#include "widgets/common/BrandSlogan.h"
#include "widgets/common/Wordmark.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

// The logo asset in a circle with a sky-blue glow.
class AuthBrandHeader::Logo final : public QWidget {
public:
    explicit Logo(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("authLogo"));
        setAccessibleName(QStringLiteral("Strivora logo"));
        setDiameter(88);
    }
    void setDiameter(int diameter) {
        _diameter = diameter;
        // Leaves 18 pixels for the glow on each side: a diameter of 88 gives a 124-pixel square,
        // whose half, 62, is the glow radius in paintEvent.
        setFixedSize(diameter + 36, diameter + 36);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        const qreal r = _diameter / 2.0;
        const qreal glowR = r + 18;
        QRadialGradient glow(centre, glowR);
        // The glow keeps its full strength out to the disc's edge, 44 / 62 or about 0.71 of the
        // way, and fades to nothing at the rim.
        glow.setColorAt(r / glowR, rgbaColor(0.35));
        glow.setColorAt(1, rgbaColor(0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, glowR, glowR);
        QPainterPath circle;
        circle.addEllipse(centre, r, r);
        // Set after the glow is drawn, as the clip that rounds the image would cut the glow off
        // too.
        p.setClipPath(circle);
        const QPixmap logo(QStringLiteral(":/images/logo.png"));
        QRectF target(0, 0, 2 * r, 2 * r);
        target.moveCenter(centre);
        if (!logo.isNull())
            p.drawPixmap(target, logo, QRectF(logo.rect()));
        else
            p.fillPath(circle, AppColors::skyBlue());
    }

private:
    static QColor rgbaColor(qreal alpha) { return ColorUtil::withAlpha(AppColors::skyBlue(), alpha); }
    int _diameter = 88;
};

AuthBrandHeader::AuthBrandHeader(bool compact, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authBrandHeader"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _logo = new Logo(this);
    _layout->addWidget(_logo, 0, Qt::AlignHCenter);
    _wordmark = new Wordmark(compact ? 30 : 36, this);
    _layout->addWidget(_wordmark, 0, Qt::AlignHCenter);
    _layout->addSpacing(6);
    _slogan = new BrandSlogan(compact ? 10 : 11, false, this);
    _slogan->setObjectName(QStringLiteral("authSlogan"));
    _layout->addWidget(_slogan, 0, Qt::AlignHCenter);
}

void AuthBrandHeader::setCompact(bool compact) {
    _logo->setDiameter(compact ? 64 : 88);
    _wordmark->setPixelSize(compact ? 30 : 36);
    _slogan->setPixelSize(compact ? 10 : 11);
    _layout->setContentsMargins(0, 0, 0, compact ? 14 : 26);
}
