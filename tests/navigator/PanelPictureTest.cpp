// A panel's box is copied from a picture drawn once per look: what it shows must be what drawing the rounded rect
// directly shows, at every size (long, tall, just big enough for two corners, too small for them) and look
// (opaque and see-through fills and borders, no border).
#include "PixelCompare.h"
#include "widgets/navigation/FrameStyle.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct PanelLook {
    const char* name;
    QSize size;
    qreal radius;
    QColor fill;
    QColor border; // invalid: none
};

QImage panelBackdrop(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 40, 60));
    return image;
}

QImage panelDrawnDirectly(const PanelLook& look) {
    QImage image = panelBackdrop(look.size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(look.border.isValid() ? QPen(look.border, 1) : Qt::NoPen);
    p.setBrush(look.fill);
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(look.size)).adjusted(0.5, 0.5, -0.5, -0.5), look.radius, look.radius);
    return image;
}

QImage panelPaintedByItself(const PanelLook& look) {
    frame::Panel panel;
    panel.setFill(frame::Panel::Fill::Custom, look.fill);
    if (look.border.isValid())
        panel.setBorder(look.border);
    else
        panel.setNoBorder();
    panel.setRadius(look.radius);
    panel.resize(look.size);
    QImage image = panelBackdrop(look.size);
    panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class PanelPictureTest : public ::testing::TestWithParam<PanelLook> {};

TEST_P(PanelPictureTest, CopiedBoxLooksLikeTheDrawnOne) {
    const PanelLook& look = GetParam();
    const QImage expected = panelDrawnDirectly(look);
    // Twice: the first paint draws the picture, the second only copies it.
    for (int round = 0; round < 2; ++round)
        EXPECT_LE(testing_support::largestChannelDifference(panelPaintedByItself(look), expected), 3) << look.name << " round " << round;
}

INSTANTIATE_TEST_SUITE_P(
    Looks, PanelPictureTest,
    ::testing::Values(PanelLook{"card", {420, 260}, 16, QColor(250, 250, 252), QColor(220, 224, 230)},
                      PanelLook{"tinted border", {600, 94}, 12, QColor(244, 246, 250), QColor(16, 185, 129, 77)},
                      PanelLook{"see-through, no border", {48, 320}, 14, QColor(59, 130, 246, 40), QColor()},
                      PanelLook{"just two corners tall", {900, 37}, 16, QColor(255, 255, 255), QColor(200, 200, 200)},
                      PanelLook{"smaller than its corners", {20, 24}, 16, QColor(255, 255, 255), QColor(200, 200, 200)},
                      PanelLook{"fractional radius", {300, 300}, 10.5, QColor(20, 20, 24, 200), QColor(90, 90, 100)}),
    [](const ::testing::TestParamInfo<PanelLook>& info) { return std::to_string(info.index); });

} // namespace
