/*
 * Supplies the dashboard's building blocks: factory functions for labels, links and icon buttons,
 * and widgets that draw themselves for cards, tiles, to-do controls, the goal ring and the week's
 * columns. Theme colours are mostly looked up while painting, so a repaint picks up the current
 * ones. Emoji and card boxes are rendered into QPixmapCache under keys made of what they depend
 * on, and later paints reuse them. Size hints and painting rely on matching numbers, so a change
 * to one usually needs the same change in the other.
 */
#include "screens/dashboard/DashboardParts.h"

#include "screens/dashboard/DashboardFigures.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ColorUtil.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVariantAnimation>
#include <qdrawutil.h>
#include <cmath>

using ColorUtil::withAlpha;

namespace dashboard_parts {

void icon(QPainter& p, const QRectF& rect, const QString& name, const QColor& color) {
    Icon::paintCached(p, rect, name, color);
}

QLabel* text(const QString& value, const char* name, QWidget* parent, const char* role, int pixelSize, int weight) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Set before the text, so that markup in value shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setFont(AppTheme::font(pixelSize, weight));
    // The role is stored as a property, not turned into a colour here.
    label->setProperty("textRole", QString::fromLatin1(role));
    return label;
}

QPushButton* link(const QString& value, const char* name, QWidget* parent) {
    auto* b = new QPushButton(value, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(value);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(AppTheme::font(12, 700));
    b->setProperty("buttonStyle", QStringLiteral("link"));
    return b;
}

namespace {
// The icon of an icon button, drawn over the style sheet's tile.
class IconTileButton final : public QPushButton {
public:
    IconTileButton(QString icon, int size, QWidget* parent) : QPushButton(parent), _icon(std::move(icon)), _size(size) {}
    [[nodiscard]] QSize sizeHint() const override { return {_size, _size}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first; afterwards its background would cover the icon.
        QPushButton::paintEvent(event);
        QPainter p(this);
        // The icon takes 55% of the tile, up to 20: a tile of 32 gets 17.6, and one of 40 gets 20
        // instead of 22.
        const qreal icon = qMin<qreal>(20, _size * 0.55);
        const QRectF r((width() - icon) / 2, (height() - icon) / 2, icon, icon);
        // The qualified name is needed because the local variable icon hides the function.
        dashboard_parts::icon(p, r, _icon, isEnabled() ? AppColors::getTextSecondary(this) : AppColors::getTextMuted(this));
    }

private:
    QString _icon;
    int _size;
};
} // namespace

QPushButton* iconButton(const QString& icon, const char* name, const QString& accessibleName, int size, QWidget* parent) {
    auto* b = new IconTileButton(icon, size, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(accessibleName);
    b->setToolTip(accessibleName);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(size, size);
    b->setProperty("buttonStyle", QStringLiteral("tile"));
    return b;
}

QPixmap emojiPixmap(const QString& emoji, int size, qreal dpr) {
    // These three inputs decide the pixels. The ratio is among them because the same emoji needs a
    // different pixmap on a screen with another ratio.
    const QString key = QStringLiteral("strivora-emoji:%1:%2:%3").arg(emoji).arg(size).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    // Sized in device pixels and tagged with the ratio, so callers can draw in logical units: size
    // 20 at 1.5 is a 30 pixel pixmap drawn 20 wide.
    QPixmap pm(QSize(int(size * dpr), int(size * dpr)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the cache; it must not
        // be copied while still being painted on.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The font is 82% of the box, cut to a whole number, which leaves the glyph some room at
        // the edges: 28 gives 22.
        p.setFont(AppTheme::font(int(size * 0.82), 400));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, emoji);
    }
    QPixmapCache::insert(key, pm);
    return pm;
}

} // namespace dashboard_parts

// ------------------------------------------------------------------------------------------------ cards

DashCard::DashCard(const char* name, QWidget* parent) : QWidget(parent) { setObjectName(QString::fromLatin1(name)); }

void DashCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(this);
    const CardDecoration deco = AppTheme::cardDecoration(dark);
    // The box is drawn once, small, with its corners and enough straight edge for the blur to settle, and then
    // stretched to the card's size: no blur is worked out again for each card size.
    const int corner = int(std::ceil(deco.radius + deco.shadowExtent())) + 2;
    // Two corners plus a middle of 2 that can be stretched. If radius and shadow extent came to
    // 26.5, corner would be 29 and side 60.
    const int side = 2 * corner + 2;
    // On a card smaller than the box the fixed corners would overlap, so it is painted directly at
    // its own size.
    if (width() < side || height() < side) {
        deco.paint(p, QRectF(rect()).adjusted(1, 1, -1, -1));
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // The decoration is chosen by dark alone, so dark and the ratio identify the box. Whatever
    // else comes to affect it must join the key, or a stale box would be drawn.
    const QString key = QStringLiteral("strivora-dashcard:%1:%2").arg(dark).arg(dpr);
    QPixmap box;
    if (!QPixmapCache::find(key, &box)) {
        box = QPixmap(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))));
        box.setDevicePixelRatio(dpr);
        box.fill(Qt::transparent);
        QPainter q(&box);
        deco.paint(q, QRectF(0, 0, side, side).adjusted(1, 1, -1, -1));
        // Ended by hand because q would otherwise still be painting on box when the cache takes
        // its copy.
        q.end();
        QPixmapCache::insert(key, box);
    }
    // Source and target use the same margins, so the corners keep their size while the default
    // tile rules stretch the edges and the middle.
    const QMargins margins(corner, corner, corner, corner);
    qDrawBorderPixmap(&p, rect(), margins, box, QRect(0, 0, side, side), margins, QTileRules());
}

namespace {
class HeaderIcon final : public QWidget {
public:
    HeaderIcon(QString icon, QColor color, QWidget* parent) : QWidget(parent), _icon(std::move(icon)), _color(color) {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(_color, 0.14));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        // An icon of 18 in the square of 30 leaves 6 on each side.
        dashboard_parts::icon(p, QRectF(6, 6, 18, 18), _icon, _color);
    }

private:
    QString _icon;
    QColor _color;
};
} // namespace

CardHeader::CardHeader(const QString& icon, const QColor& iconColor, const QString& title, QWidget* parent) : QWidget(parent) {
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(10);
    _row->addWidget(new HeaderIcon(icon, iconColor, this));
    _title = dashboard_parts::text(title, "cardTitle", this, "primary", 15, 700);
    // The zero minimum and the Ignored policy keep a long title from forcing the card wider. The
    // stretch of 1 then gives it the space that the icon and trailing widgets leave.
    _title->setMinimumWidth(0);
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _row->addWidget(_title, 1);
}

// Added after the stretched title, so trailing widgets gather at the far end of the row in the
// order of the calls.
void CardHeader::addTrailing(QWidget* widget) { _row->addWidget(widget, 0, Qt::AlignVCenter); }

namespace {
bool isEmoji(const QString& word) {
    if (word.isEmpty()) return false;
    // Converted to whole code points first, because an emoji such as U+1F44B takes two QChars and
    // the first alone is half a character.
    const char32_t first = word.toUcs4().value(0);
    // Judged by the first code point, so a variation selector after it, as in U+1F6E1 U+FE0F,
    // makes no difference.
    return first >= 0x1F000 || (first >= 0x2600 && first <= 0x27BF) || (first >= 0x2B00 && first <= 0x2BFF);
}
} // namespace

// Splits a trailing emoji off the text so that it can be drawn as a pixmap after the last line.
// "Hi Ada 👋" gives the body "Hi Ada" and the emoji, while an emoji elsewhere stays in the body.
// Without a space lastIndexOf returns -1, so the whole text is tested as the tail, and a lone
// emoji leaves an empty body.
EmojiLabel::EmojiLabel(const QString& text, int maxLines, QWidget* parent) : QLabel(parent), _maxLines(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setText(text);
    const qsizetype space = text.lastIndexOf(u' ');
    const QString tail = text.mid(space + 1);
    if (isEmoji(tail)) {
        _body = text.left(space < 0 ? 0 : space);
        _emoji = tail;
    } else {
        _body = text;
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With one line the height does not depend on the width, so the layout needs to ask for it
    // just when wrapping is allowed.
    policy.setHeightForWidth(_maxLines > 1);
    setSizePolicy(policy);
}

// The emoji is 15% larger than the font: 14 pixels give 16.1, rounded to 16. It is 0 without an
// emoji, so line height calculations can use it without a test.
int EmojiLabel::emojiSize() const { return _emoji.isEmpty() ? 0 : qRound(fontInfo().pixelSize() * 1.15); }

void EmojiLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The size hints are computed from the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

// Breaks the body into at most _maxLines lines and reports the width of the last one, after which
// the emoji goes. heightForWidth and paintEvent both use it, so the height asked for fits the
// lines drawn.
EmojiLabel::Lines EmojiLabel::layoutFor(int width) const {
    const QFontMetricsF fm(font());
    const qreal emoji = _emoji.isEmpty() ? 0 : emojiSize() + fm.horizontalAdvance(u' ');
    Lines out;
    QString rest = _body;
    for (int line = 0; line < _maxLines && !rest.isEmpty(); ++line) {
        const bool last = line == _maxLines - 1;
        // Just the last permitted line keeps space free for the emoji: at width 100 with 20 for
        // the emoji and its gap, that line has 80. The minimum of 1 keeps the room positive in a
        // very narrow widget.
        const qreal room = std::max<qreal>(1, width - (last ? emoji : 0));
        if (fm.horizontalAdvance(rest) <= room) {
            out.lines << rest;
            rest.clear();
            break;
        }
        if (last) {
            out.lines << fm.elidedText(rest, Qt::ElideRight, room);
            rest.clear();
            break;
        }
        // Break at the last space that fits; a word longer than the line is cut where it fills it.
        qsizetype cut = -1;
        for (qsizetype i = rest.indexOf(u' '); i > 0; i = rest.indexOf(u' ', i + 1)) {
            if (fm.horizontalAdvance(rest.left(i)) > width) break;
            cut = i;
        }
        // No space fits within the width. Starting at 1 takes at least one character per line, so
        // the text shrinks even when a single letter is too wide.
        if (cut <= 0) {
            cut = 1;
            while (cut < rest.size() && fm.horizontalAdvance(rest.left(cut + 1)) <= width) ++cut;
        }
        out.lines << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    // An empty body still gets one line, so last() is valid and a lone emoji has a line to sit on.
    if (out.lines.isEmpty()) out.lines << QString();
    out.lastWidth = fm.horizontalAdvance(out.lines.last());
    // This can happen when the body ended before the last permitted line, since no room was kept
    // for the emoji there.
    if (!_emoji.isEmpty() && out.lastWidth + emoji > width && out.lines.size() < _maxLines) {
        // The emoji goes on a line of its own when the last line is full.
        out.lines << QString();
        out.lastWidth = 0;
    }
    return out;
}

QSize EmojiLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    const qreal emoji = _emoji.isEmpty() ? 0 : emojiSize() + fm.horizontalAdvance(u' ');
    const int line = qCeil(std::max<qreal>(fm.lineSpacing(), emojiSize()));
    // Measures body and emoji on one unwrapped line; rounding up and the 2 extra pixels leave some
    // slack against eliding.
    return {qCeil(fm.horizontalAdvance(_body) + emoji) + 2, line};
}

QSize EmojiLabel::minimumSizeHint() const {
    const QFontMetricsF fm(font());
    const int line = qCeil(std::max<qreal>(fm.lineSpacing(), emojiSize()));
    // Enough for the emoji, one wide letter and an ellipsis, so a layout can shrink the label a
    // long way.
    return {emojiSize() + qCeil(fm.horizontalAdvance(QStringLiteral("W\u2026"))), line};
}

int EmojiLabel::heightForWidth(int width) const {
    const QFontMetricsF fm(font());
    const int line = qCeil(std::max<qreal>(fm.lineSpacing(), emojiSize()));
    // The line height is rounded up here but not in paintEvent, so the height asked for is at
    // least the height drawn.
    return int(layoutFor(width).lines.size()) * line;
}

void EmojiLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font());
    const qreal line = std::max<qreal>(fm.lineSpacing(), emojiSize());
    const Lines lines = layoutFor(width());
    const qreal total = line * lines.lines.size();
    qreal y = alignment() & Qt::AlignVCenter ? (height() - total) / 2 : 0;
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    for (const QString& text : lines.lines) {
        p.drawText(QRectF(0, y, width(), line), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += line;
    }
    if (!_emoji.isEmpty()) {
        const int size = emojiSize();
        // There is no gap in front when the emoji has a line to itself. y is already one line past
        // the text, so y - line below is the top of the last line.
        const qreal x = lines.lastWidth + (lines.lastWidth > 0 ? fm.horizontalAdvance(u' ') : 0);
        p.drawPixmap(QPointF(x, y - line + (line - size) / 2), dashboard_parts::emojiPixmap(_emoji, size, devicePixelRatioF()));
    }
}

EmojiImage::EmojiImage(const QString& emoji, int size, QWidget* parent) : QWidget(parent), _emoji(emoji), _size(size) {
    setFixedSize(size, size);
    setAccessibleName(emoji);
}

void EmojiImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, dashboard_parts::emojiPixmap(_emoji, _size, devicePixelRatioF()));
}

// ------------------------------------------------------------------------------------------------ launchers and tiles

LaunchTile::LaunchTile(Mode mode, const QString& emoji, const QString& title, const QString& subtitle, const QColor& accent,
                       QWidget* parent)
    : QPushButton(parent), _mode(mode), _emoji(emoji), _title(title), _subtitle(subtitle), _accent(accent) {
    setObjectName(QStringLiteral("studyModeCard"));
    // The button also holds the title as its own text, although paintEvent draws _title and leaves
    // out the base painting.
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
}

QSize LaunchTile::sizeHint() const { return {120, 96}; }
QSize LaunchTile::minimumSizeHint() const { return {60, 96}; }

void LaunchTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill, border;
    switch (_mode) {
    case Mode::Pomodoro: fill = AppColors::getPomodoroBg(this), border = AppColors::getPomodoroBorder(this); break;
    case Mode::Stopwatch: fill = AppColors::getStopwatchBg(this), border = AppColors::getStopwatchBorder(this); break;
    case Mode::Timed: fill = AppColors::getTimedBg(this), border = AppColors::getTimedBorder(this); break;
    }
    // The margin is larger at the bottom because the shadow is shifted down by 3.
    const QRectF box = QRectF(rect()).adjusted(3, 2, -3, -5);
    CardDecoration deco;
    deco.radius = 16;
    // Pressed is tested before hover, as a tile pressed with the mouse is under it too.
    deco.fill = isDown() ? ColorUtil::mix(fill, _accent, 0.12) : underMouse() ? ColorUtil::mix(fill, _accent, 0.06) : fill;
    deco.borderColor = FocusRing::shown(this) ? _accent : border;
    deco.shadows = {BoxShadow{withAlpha(_accent, 0.12), QPointF(0, 3), 8, 0}};
    deco.paint(p, box);
    const qreal emoji = 28;
    // Centres the emoji together with 38 set aside for the text beneath: in a tile 96 high the box
    // is 89, so the emoji starts 11.5 below its top edge.
    const qreal top = box.top() + (box.height() - emoji - 38) / 2;
    p.drawPixmap(QPointF(box.center().x() - emoji / 2, top), dashboard_parts::emojiPixmap(_emoji, int(emoji), devicePixelRatioF()));
    p.setPen(AppColors::getTextPrimary(this));
    p.setFont(AppTheme::font(14, 700));
    const QRectF titleRect(box.left() + 4, top + emoji + 4, box.width() - 8, 18);
    p.drawText(titleRect, Qt::AlignCenter, p.fontMetrics().elidedText(_title, Qt::ElideRight, int(titleRect.width())));
    p.setPen(AppColors::getTextSecondary(this));
    p.setFont(AppTheme::font(11, 600));
    const QRectF subRect(box.left() + 4, titleRect.bottom() + 1, box.width() - 8, 16);
    p.drawText(subRect, Qt::AlignCenter, p.fontMetrics().elidedText(_subtitle, Qt::ElideRight, int(subRect.width())));
}

ToolTile::ToolTile(const QString& icon, const QString& title, const QString& subtitle, const QColor& color, double aspect,
                   QWidget* parent)
    : QPushButton(parent), _icon(icon), _title(title), _subtitle(subtitle), _color(color), _aspect(aspect > 0 ? aspect : 1.5) {
    setObjectName(QStringLiteral("studyToolTile"));
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts consult heightForWidth just when the size policy says so; without this the tile
    // would lose its aspect.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The height follows the aspect but stops at 64: at 1.55 a width of 160 gives 103, and 90 gives 64
// instead of 58. The constructor replaces an aspect of zero or less, so the division is defined.
int ToolTile::heightForWidth(int width) const { return qMax(64, int(width / _aspect)); }
QSize ToolTile::sizeHint() const { return {160, heightForWidth(160)}; }
QSize ToolTile::minimumSizeHint() const { return {60, 64}; }

void ToolTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(this);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -4);
    CardDecoration deco;
    deco.radius = 16;
    deco.fill = isDown() ? ColorUtil::mix(AppColors::getCardSurface(this), _color, 0.08) : AppColors::getCardSurface(this);
    // The base painting is left out, so this stronger border is what shows keyboard focus;
    // hovering uses the same one.
    deco.borderColor = withAlpha(_color, FocusRing::shown(this) || underMouse() ? 0.6 : dark ? 0.28 : 0.20);
    deco.shadows = {BoxShadow{withAlpha(_color, dark ? 0.10 : 0.08), QPointF(0, 3), 8, 0}};
    deco.paint(p, box);
    // The icon square, the title and the subtitle, centred and shrunk to fit the tile.
    const qreal content = 36 + 8 + 18 + 16;
    // content is 78. At the minimum height of 64 the box is 58 high and the scale is 46 / 78,
    // about 0.59. From a box height of 90 up it stays 1, so the content does not grow with the
    // tile.
    const qreal scale = qMin<qreal>(1.0, (box.height() - 12) / content);
    p.save();
    // Moving the origin to the centre before scaling keeps the content centred; the coordinates
    // below are relative to that point.
    p.translate(box.center());
    p.scale(scale, scale);
    const qreal top = -content / 2;
    const QRectF square(-18, top, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(_color, 0.12));
    p.drawRoundedRect(square, 10, 10);
    dashboard_parts::icon(p, square.adjusted(8, 8, -8, -8), _icon, _color);
    // Divided by the scale because the painter is scaled: the text can then use the real box
    // width, and eliding measures in the same units.
    const qreal w = box.width() / scale - 12;
    p.setPen(AppColors::getTextPrimary(this));
    p.setFont(AppTheme::font(13, 700));
    const QRectF titleRect(-w / 2, square.bottom() + 8, w, 18);
    p.drawText(titleRect, Qt::AlignCenter, p.fontMetrics().elidedText(_title, Qt::ElideRight, int(w)));
    p.setPen(AppColors::getTextSecondary(this));
    p.setFont(AppTheme::font(11, 500));
    const QRectF subRect(-w / 2, titleRect.bottom(), w, 16);
    p.drawText(subRect, Qt::AlignCenter, p.fontMetrics().elidedText(_subtitle, Qt::ElideRight, int(w)));
    p.restore();
}

// ------------------------------------------------------------------------------------------------ to-do controls

TodoTick::TodoTick(QWidget* parent) : QCheckBox(parent) {
    setObjectName(QStringLiteral("todoTick"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(20, 20);
}

namespace {
// Places the tick by fractions of the box, so it fits both the to-do box of 18 and the repeat box
// of 16. It leaves its own pen and brush on the painter, so a caller that draws more must set them
// again.
void paintTick(QPainter& p, const QRectF& box) {
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
    tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
    QPen pen(Qt::white, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}
} // namespace

void TodoTick::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 keeps the 1.5 wide border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::success());
        p.drawRoundedRect(box, 6, 6);
        paintTick(p, box);
    } else {
        // The empty box sits on the card's own colour, so its border shows on the row's lighter fill.
        p.setPen(QPen(FocusRing::shown(this) ? AppColors::skyBlue() : AppColors::getCardBorder(this), 1.5));
        p.setBrush(AppColors::getCardSurface(this));
        p.drawRoundedRect(box, 6, 6);
    }
}

RepeatToggle::RepeatToggle(const QString& label, bool on, QWidget* parent) : QCheckBox(label, parent) {
    setObjectName(QStringLiteral("repeatTill"));
    setAccessibleName(QStringLiteral("Repeat till"));
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(12, on ? 700 : 500));
}

// Follows the positions in paintEvent: the box ends at 17, the icon runs from 23 to 39 and the
// text starts at 45, which leaves the text 5 spare pixels. Change both together.
QSize RepeatToggle::sizeHint() const { return {18 + 6 + 16 + 6 + fontMetrics().horizontalAdvance(text()) + 4, 24}; }

void RepeatToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF box(1, (height() - 16) / 2.0, 16, 16);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(AppColors::Shade::blue700));
        p.drawRoundedRect(box, 4, 4);
        paintTick(p, box);
    } else {
        p.setPen(QPen(QColor(AppColors::Shade::slate600), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 4, 4);
    }
    const QColor tone = on ? AppColors::skyBlue() : QColor(AppColors::Shade::slate400);
    dashboard_parts::icon(p, QRectF(box.right() + 6, (height() - 16) / 2.0, 16, 16), QStringLiteral("repeat"), tone);
    p.setPen(tone);
    p.setFont(font());
    p.drawText(QRectF(box.right() + 28, 0, width() - box.right() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    FocusRing::paint(p, this, 6);
}

SmallSpinner::SmallSpinner(int diameter, QWidget* parent) : ArcSpinner(diameter, AppColors::skyBlue(), 2.5, 2, parent) {
    setObjectName(QStringLiteral("todoSpinner"));
}

GoalRing::GoalRing(double progress, QString label, QWidget* parent) : QWidget(parent), _progress(progress), _label(std::move(label)) {
    setObjectName(QStringLiteral("goalRing"));
    setFixedSize(72, 72);
    // Reads the member because the parameter has been moved from.
    setAccessibleName(_label);
}

void GoalRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 6 wide and centred on the line, so an inset of 3 keeps the whole stroke inside
    // the widget.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(AppColors::getCardSurfaceLight(this), 6));
    p.drawEllipse(r);
    // Zero draws no arc, since the round cap could otherwise leave a dot at the top.
    if (_progress > 0) {
        p.setPen(QPen(AppColors::skyBlue(), 6, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts sixteenths of a degree, counter-clockwise from three o'clock. 90 * 16
        // starts at the top and the negative span runs clockwise: a progress of 0.5 gives -2880,
        // half a turn.
        p.drawArc(r, 90 * 16, int(-_progress * 360 * 16));
    }
    p.setPen(AppColors::getTextPrimary(this));
    p.setFont(AppTheme::font(15, 800));
    p.drawText(rect(), Qt::AlignCenter, _label);
}

// ------------------------------------------------------------------------------------------------ week

DayColumn::DayColumn(int index, QWidget* parent) : QAbstractButton(parent), _animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("weekDayColumn"));
    setProperty("dayIndex", index);
    setCursor(Qt::PointingHandCursor);
    // Leaves room for a bar of 70: with 20 below it and 18 above for the hours text, 4 remain.
    setMinimumHeight(112);
    _animation->setDuration(kAnimationMs);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation moves just _t from 0 to 1. Height and colour are both blended by it, so they
    // stay in step.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _t = v.toReal();
        update();
    });
}

// Selection wins over hours, so a selected day without study still gets the sky-blue bar.
QColor DayColumn::colorFor(bool selected, double hours) const {
    if (selected) return AppColors::skyBlue();
    if (hours > 0) return AppColors::shade(AppColors::Shade::blue700, int(0.7 * 255));
    return AppColors::getCardSurfaceLight(this);
}

// Halfway through a slide from 30 to 60, at _t 0.5, this gives 45.
double DayColumn::shownBarHeight() const { return _from.height + (_to.height - _from.height) * _t; }

bool DayColumn::isAnimating() const { return _animation->state() == QAbstractAnimation::Running; }

void DayColumn::setDay(const WeeklyActivityDay& day, double barHeight, bool selected, bool today) {
    const Look target{barHeight, colorFor(selected, day.hours)};
    const bool changed = !_shown || target.height != _to.height || target.color != _to.color;
    // Taken before _from, _to and _t change, so a new target that arrives during a slide continues
    // from what is on screen instead of jumping.
    const Look current{shownBarHeight(), ColorUtil::mix(_from.color, _to.color, _t)};
    _day = day;
    _selected = selected;
    _today = today;
    setAccessibleName(day.dayLabel + QStringLiteral(" ") + DashboardFigures::formatHours(day.hours));
    if (!_shown) {
        // The first look is drawn as it is; later changes slide.
        _shown = true;
        _from = _to = target;
        _t = 1;
        update();
        return;
    }
    // The day's texts may differ even when the bar does not, so it is repainted, but a slide
    // already running towards this target is not restarted.
    if (!changed) {
        update();
        return;
    }
    _from = current;
    _to = target;
    // Goes back to 0 together with the new _from and _to; a leftover 1 would show the target at
    // once.
    _t = 0;
    _animation->stop();
    _animation->start();
}

void DayColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int labelH = 18;
    // The bar stands on this line and the texts are placed from it. At a height of 112 it is 92,
    // so a bar of 60 spans 32 to 92 and its hours text 14 to 30.
    const qreal bottom = height() - labelH - 2;
    const qreal bar = shownBarHeight();
    const QColor fill = ColorUtil::mix(_from.color, _to.color, _t);
    p.setFont(AppTheme::font(10, _selected ? 800 : 500));
    p.setPen(_selected ? AppColors::skyBlue() : AppColors::getTextSecondary(this));
    p.drawText(QRectF(0, bottom - bar - 18, w, 16), Qt::AlignCenter, DashboardFigures::formatHours(_day.hours));
    const QRectF barRect(2, bottom - bar, w - 4, bar);
    if (_selected) {
        // The selected bar's sky-blue glow.
        for (int i = 3; i >= 1; --i) {
            // Drawn from the widest ring inwards: i 3 reaches 4.5 out at an alpha of 0.08, i 1
            // reaches 1.5 at 0.24. The rings overlap, so the glow is strongest next to the bar.
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(AppColors::skyBlue(), 0.08 * (4 - i)));
            p.drawRoundedRect(barRect.adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5), 6 + i, 6 + i);
        }
    }
    QPainterPath path;
    path.addRoundedRect(barRect, 6, 6);
    p.fillPath(path, fill);
    p.setFont(AppTheme::font(12, _selected || _today ? 800 : 600));
    // Selection decides the colour first; today's label, when not selected, stands out by the
    // primary text colour and the heavier weight.
    p.setPen(_selected ? AppColors::skyBlue() : _today ? AppColors::getTextPrimary(this) : AppColors::getTextSecondary(this));
    p.drawText(QRectF(0, bottom + 2, w, labelH), Qt::AlignCenter, _day.dayLabel);
    FocusRing::paint(p, this, 8);
}
