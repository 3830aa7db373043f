/*
 * Draws the shared pieces of the statistics cards (one-line texts, badges, card boxes, hairlines,
 * bars) and the small widgets made from them. The widgets hold strings and colours, and their
 * paint events hand these to the statistics_paint functions. Costly work is kept for later paints:
 * shaped texts by font and string, box pictures in QPixmapCache, and the boxes' middle colours in
 * a table of their own. None of these stores has a lock, so the painting belongs on the GUI
 * thread. A part whose content changes calls contentChanged(), which renews the accessible
 * description and asks for a repaint.
 */
#include "screens/statistics/StatisticsParts.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QFontMetricsF>
#include <QStaticText>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cmath>
#include <vector>

namespace statistics_paint {

namespace {
// The cards draw the same few hundred short texts on every paint: each is shaped once per font and kept, with its
// width, for later paints.
struct ShapedText {
    QStaticText text;
    qreal width = 0;
};

// A font's description is long to build; the cards use a handful of fonts, each numbered once for the cache keys.
int fontNumber(const QFont& font) {
    // A font's number is its position here, so fonts are only appended: removing or reordering one
    // would make existing cache keys point at text shaped in another font.
    static std::vector<QFont> known;
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i] == font) return int(i);
    known.push_back(font);
    return int(known.size() - 1);
}

const ShapedText& shaped(const QString& s, const QFont& font) {
    // Each entry has the default cost of 1, so up to 2048 texts are kept and the least recently
    // used go first. A later call may delete an entry, so callers use the returned reference at
    // once and don't keep it.
    static QCache<QString, ShapedText> cache(2048);
    // The separator keeps number and text apart. Without it, font 1 with "2h" and font 12 with "h"
    // would both have the key "12h".
    const QString key = QString::number(fontNumber(font)) + QChar(0x1F) + s;
    if (ShapedText* hit = cache.object(key)) return *hit;
    auto* entry = new ShapedText;
    entry->text.setText(s);
    // Otherwise QStaticText guesses the format, and a string that looks like markup would not be
    // drawn as typed.
    entry->text.setTextFormat(Qt::PlainText);
    entry->text.setPerformanceHint(QStaticText::AggressiveCaching);
    // The layout is made for this font. Qt would lay the text out again for a painter with a
    // different one, which is why text() sets the same font before drawing.
    entry->text.prepare(QTransform(), font);
    entry->width = QFontMetricsF(font).horizontalAdvance(s);
    // The cache owns the entry from here on.
    cache.insert(key, entry);
    return *cache.object(key);
}
} // namespace

// Leaves the painter's font and pen changed, so a caller that goes on drawing sets its own again.
// Without a horizontal flag the text starts at the left, without a vertical one at the top.
void text(QPainter& p, const QRectF& rect, const QString& s, const QFont& font, const QColor& color,
          Qt::Alignment align) {
    p.setFont(font);
    p.setPen(color);
    // A rect squeezed below zero width counts as no room, so the width given to elidedText() is
    // never negative.
    const qreal room = qMax<qreal>(0, rect.width());
    const ShapedText& t = shaped(s, font);
    if (t.width > room) {
        // Only a text that does not fit is shaped again to be cut.
        const QFontMetricsF metrics(font);
        p.drawText(rect, int(align | Qt::TextSingleLine), metrics.elidedText(s, Qt::ElideRight, room));
        return;
    }
    const QFontMetricsF metrics(font);
    const qreal h = metrics.height();
    qreal x = rect.left();
    if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - t.width) / 2;
    else if (align & Qt::AlignRight)
        x = rect.right() - t.width;
    qreal y = rect.top();
    if (align & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - h) / 2;
    else if (align & Qt::AlignBottom)
        y = rect.bottom() - h;
    // drawStaticText() takes the top left corner of the text, not its baseline, so no ascent is
    // added to y.
    p.drawStaticText(QPointF(x, y), t.text);
}

qreal textWidth(const QString& s, const QFont& font) { return shaped(s, font).width; }

// Replaces the colour's own alpha instead of scaling it: a half-transparent colour given 0.3 ends
// at 0.3.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(qBound<qreal>(0, alpha, 1)));
    return color;
}

// The box is the text plus 8 on each side, and its radius is half its height, so the ends are half
// circles. A text 44 wide with right at 300 fills 240 to 300 and returns 240, from which the
// caller places what stands to the left.
qreal badge(QPainter& p, qreal right, qreal centreY, const QString& s, const QColor& color) {
    const QFont font = AppTheme::font(11, 700);
    const qreal w = textWidth(s, font) + 16;
    const QRectF box(right - w, centreY - 11, w, 22);
    p.setPen(QPen(withAlpha(color, 0.3), 1));
    p.setBrush(withAlpha(color, 0.12));
    p.drawRoundedRect(box, 11, 11);
    text(p, box, s, font, color, Qt::AlignCenter);
    return box.left();
}

void glow(QPainter& p, const QRectF& rect, qreal radius, const QColor& color, qreal blur, QPointF offset) {
    p.save();
    p.setPen(Qt::NoPen);
    const int steps = 4;
    // Four filled shapes, the largest first, each with a fifth of the colour's alpha. They overlap
    // towards the rect, so the glow thickens inwards. A blur of 12 grows them by 12, 9, 6 and 3,
    // and the radius grows along to keep the curves parallel.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur * i / steps;
        p.setBrush(withAlpha(color, color.alphaF() / (steps + 1)));
        p.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow).translated(offset), radius + grow, radius + grow);
    }
    p.restore();
}

void cachedIcon(QPainter& p, const QRectF& rect, const QString& name, const QColor& color) {
    Icon::paintCached(p, rect, name, color);
}

void stretchedBox(QPainter& p, const QRect& bounds, int corner, const QString& key,
                  const std::function<void(QPainter&, const QRectF&)>& paint) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Two corners and two pixels between them are the least the pieces can be cut from: a corner
    // of 20 gives a side of 42. In smaller bounds the corners would overlap, so those are painted
    // directly.
    const int side = 2 * corner + 2;
    // A fractional pixel ratio or a scaled painter would blur the copied pieces: those boxes are drawn directly.
    if (bounds.width() < side || bounds.height() < side || dpr != std::floor(dpr) ||
        p.transform().type() > QTransform::TxTranslate) {
        paint(p, QRectF(bounds));
        return;
    }
    // Whatever else changes the picture, such as a theme, must be in the caller's key, or one box
    // would be shown in place of another.
    const QString fullKey = QStringLiteral("strivora-statbox:%1:%2:%3").arg(key).arg(corner).arg(dpr);
    QPixmap box;
    if (!QPixmapCache::find(fullKey, &box)) {
        box = QPixmap(QSize(int(side * dpr), int(side * dpr)));
        box.setDevicePixelRatio(dpr);
        box.fill(Qt::transparent);
        QPainter q(&box);
        q.setRenderHint(QPainter::Antialiasing);
        paint(q, QRectF(0, 0, side, side));
        q.end();
        QPixmapCache::insert(fullKey, box);
    }
    // The middle of a box is one flat colour: it is filled, not stretched from the picture, which costs far less.
    static QHash<QString, QColor> middles;
    // Converting a pixmap to an image is slow, so the colour is read once per key. It stays even
    // when QPixmapCache drops the picture and it is painted again.
    auto middle = middles.constFind(fullKey);
    if (middle == middles.cend()) {
        const QImage image = box.toImage();
        const QRgb px = image.pixel(int(side * dpr) / 2, int(side * dpr) / 2);
        middle = middles.insert(fullKey, QColor::fromRgba(qUnpremultiply(px)));
    }
    // Fractional ratios have already returned above, so this loses nothing and the source rects
    // fall on whole pixels.
    const int d = int(dpr);
    const int x = bounds.left(), y = bounds.top(), w = bounds.width(), h = bounds.height();
    const int c = corner, m = w - 2 * c, n = h - 2 * c;
    // Targets are in the painter's units and sources in the picture's own pixels: at a ratio of 2,
    // a corner of 20 is copied from 40 pixels.
    const auto piece = [&](int tx, int ty, int tw, int th, int sx, int sy, int sw, int sh) {
        p.drawPixmap(QRect(tx, ty, tw, th), box, QRect(sx * d, sy * d, sw * d, sh * d));
    };
    // The four corners keep their size, so their curves and shadows are not distorted.
    piece(x, y, c, c, 0, 0, c, c);
    piece(x + w - c, y, c, c, c + 2, 0, c, c);
    piece(x, y + h - c, c, c, 0, c + 2, c, c);
    piece(x + w - c, y + h - c, c, c, c + 2, c + 2, c, c);
    // The edges are stretched along their length only, from the two pixels between the corners.
    // With a corner of 20 and a width of 300, the top edge spreads them over 260.
    piece(x + c, y, m, c, c, 0, 2, c);
    piece(x + c, y + h - c, m, c, c, c + 2, 2, c);
    piece(x, y + c, c, n, 0, c, c, 2);
    piece(x + w - c, y + c, c, n, c + 2, c, c, 2);
    if (middle->alpha() > 0) p.fillRect(QRect(x + c, y + c, m, n), *middle);
}

void hairline(QPainter& p, qreal x0, qreal x1, qreal y, const QColor& color, bool dashed) {
    const int row = int(std::floor(y));
    const int left = qRound(x0), right = qRound(x1);
    if (right <= left) return;
    // Whole-pixel fills take the painter's quick path only without antialiasing.
    const bool smooth = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, false);
    // A dash starts every 6 pixels and the last one is cut at the end: 0 to 15 gives 0 to 4, 6 to
    // 10 and 12 to 15.
    if (!dashed)
        p.fillRect(QRect(left, row, right - left, 1), color);
    else
        for (int x = left; x < right; x += 6) p.fillRect(QRect(x, row, qMin(4, right - x), 1), color);
    p.setRenderHint(QPainter::Antialiasing, smooth);
}

void roundedTopBar(QPainter& p, const QRectF& bar, qreal radius, const QBrush& brush) {
    // Rounding could make a thin bar vanish, so at least one column and one row remain: 10.2 to
    // 10.4 becomes 10 to 11. The extra row is added at the top, which keeps the foot on its line.
    const int left = qRound(bar.left()), right = qMax(left + 1, qRound(bar.right()));
    const int bottom = qRound(bar.bottom()), top = qMin(bottom - 1, qRound(bar.top()));
    const int width = right - left, height = bottom - top;
    // The corners shrink to fit the bar. With a radius of 8, a bar 10 wide gets rx 5, and one 3
    // high is all cap with no square part.
    const qreal rx = qMin(radius, width / 2.0);
    const int cap = qMin(height, int(std::ceil(qMin(radius, qreal(height)))));
    // The square part below the corners is a plain fill; the corners above it are the only curve.
    if (height > cap) {
        const bool smooth = p.testRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRect(left, top + cap, width, height - cap), brush);
        p.setRenderHint(QPainter::Antialiasing, smooth);
    }
    // With a radius of 0 the plain fill above has already drawn the whole bar.
    if (cap <= 0) return;
    const qreal ry = qMin(radius, qreal(height));
    QPainterPath path;
    // Arc angles count anticlockwise from three o'clock, so a start of 180 with a sweep of -90
    // runs from the left side to the top.
    path.moveTo(left, top + cap);
    path.lineTo(left, top + ry);
    path.arcTo(QRectF(left, top, 2 * rx, 2 * ry), 180, -90);
    path.lineTo(right - rx, top);
    path.arcTo(QRectF(right - 2 * rx, top, 2 * rx, 2 * ry), 90, -90);
    path.lineTo(right, top + cap);
    path.closeSubpath();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPath(path);
    p.restore();
}

void cardBox(QPainter& p, const QWidget* widget, qreal inset) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(widget);
    const CardDecoration card = AppTheme::cardDecoration(dark);
    // The box is drawn once, small (its corners and enough straight edge for the blur to settle), then stretched
    // to each card's size, so no blur is worked out per card size.
    const int corner = int(std::ceil(card.radius + card.shadowExtent() + inset)) + 2;
    // Theme and inset both alter the picture, so both are in the key.
    stretchedBox(p, widget->rect(), corner, QStringLiteral("card:%1:%2").arg(dark).arg(inset),
                 [&](QPainter& q, const QRectF& r) { card.paint(q, r.adjusted(inset, inset, -inset, -inset)); });
    p.restore();
}

} // namespace statistics_paint

namespace sp = statistics_paint;

PaintedPart::PaintedPart(QWidget* parent) : QWidget(parent) {}

// Calls the virtual shownTexts(), so it must not run from this base's constructor, where no
// override is in place yet.
void PaintedPart::contentChanged() {
    setAccessibleDescription(shownTexts().join(QLatin1Char('\n')));
    update();
}

CardFrame::CardFrame(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    _body = new QVBoxLayout(this);
    // StatisticsScreen::rebuild() takes off the two side margins, 32 in all, to find the heat
    // map's room, so the two must change together.
    _body->setContentsMargins(16, 16, 16, 16);
    _body->setSpacing(12);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The page lays cards close together; the shadows stay inside the card's own box.
    sp::cardBox(p, this, qMin<qreal>(AppTheme::cardDecoration(AppColors::isDark(this)).shadowExtent(), 4));
}

CardTitleRow::CardTitleRow(QString icon, QColor iconColor, bool emoji, QWidget* parent)
    : PaintedPart(parent), _icon(std::move(icon)), _iconColor(iconColor), _emoji(emoji) {
    setFixedHeight(26);
}

void CardTitleRow::set(const QString& title, const QString& badge, const QColor& badgeColor) {
    // The screen sets its titles again on each rebuild, so unchanged values return without a
    // repaint.
    if (title == _title && badge == _badge && badgeColor == _badgeColor) return;
    _title = title;
    _badge = badge;
    _badgeColor = badgeColor;
    setAccessibleName(title);
    contentChanged();
}

QStringList CardTitleRow::shownTexts() const {
    QStringList out{_title};
    if (!_badge.isEmpty()) out << _badge;
    return out;
}

void CardTitleRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    QRectF iconRect(0, (h - 20) / 2, 20, 20);
    if (_emoji)
        sp::text(p, iconRect.adjusted(-2, -2, 2, 2), _icon, AppTheme::font(16, 400), AppColors::getTextPrimary(this),
                 Qt::AlignCenter);
    else
        sp::cachedIcon(p, iconRect, _icon, _iconColor);
    qreal right = width();
    // The title gets what the badge leaves. In a row 300 wide with a badge of 60 it runs from 28
    // (icon 20, gap 8) to 232, and a longer title is cut.
    if (!_badge.isEmpty()) right = sp::badge(p, right, h / 2, _badge, _badgeColor) - 8;
    sp::text(p, QRectF(28, 0, qMax<qreal>(0, right - 28), h), _title, AppTheme::font(15, 700),
             AppColors::getTextPrimary(this));
}

FilledButton::FilledButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize FilledButton::sizeHint() const { return {int(sp::textWidth(text(), AppTheme::font(13, 700))) + 32, 36}; }

void FilledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? AppColors::skyBlue().darker(115) : AppColors::skyBlue());
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    sp::text(p, QRectF(rect()), text(), AppTheme::font(13, 700), Qt::white, Qt::AlignCenter);
    // The overridden paint event draws nothing of the style's focus frame, so keyboard focus is
    // shown here.
    if (FocusRing::shown(this)) {
        p.setPen(QPen(sp::withAlpha(Qt::white, 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
    }
}

LinkButton::LinkButton(const QString& label, QString icon, QWidget* parent)
    : QAbstractButton(parent), _icon(std::move(icon)) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Icon and gap take 20, and the other 2 cover the fraction that int() drops: a text 60.7 wide
// gives 82, which leaves 62, so it isn't cut at this size.
QSize LinkButton::sizeHint() const { return {int(sp::textWidth(text(), AppTheme::font(12, 700))) + 22, 24}; }

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky = isDown() ? AppColors::skyBlue().darker(120) : AppColors::skyBlue();
    sp::cachedIcon(p, QRectF(0, (height() - 16) / 2.0, 16, 16), _icon, sky);
    sp::text(p, QRectF(20, 0, width() - 20, height()), text(), AppTheme::font(12, 700), sky);
    if (FocusRing::shown(this)) {
        p.setPen(QPen(sky, 1));
        p.drawLine(QPointF(20, height() - 2), QPointF(width(), height() - 2));
    }
}
