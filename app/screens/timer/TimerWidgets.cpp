/*
 * Paints the timer screen's widgets by hand and reports taps and long presses on its tiles.
 * Setters store new content, then repaint at once or start a fade whose steps write the shown
 * value and call update(). Paint methods read their colours through AppColors or AppTheme each
 * time, and the larger pieces go through a shared path that copies cached pictures when the
 * painter's scale allows it. Text widths come from one shared table, used by size hints and
 * painting alike. These static tables have no locks and rely on widgets being laid out and painted
 * on the GUI thread.
 */
#include "screens/timer/TimerWidgets.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/CachedHintLabel.h"
#include "widgets/common/Icon.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <vector>

namespace timer_ui {

namespace {

// Scales the opacity the colour already has instead of replacing it: a colour at 0.5 passed with a
// = 0.28 comes out at 0.14. The factor is clamped to 0..1, so a caller cannot make a colour more
// opaque than it was.
QColor alpha(QColor c, double a) {
    c.setAlphaF(std::clamp(a, 0.0, 1.0) * c.alphaF());
    return c;
}

// Blends the four channels separately, alpha included, with t clamped so that 0 gives exactly a
// and 1 gives b. Blending from Qt::transparent therefore fades the opacity in together with the
// colour.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The animation comes back without start or end values; animateTo supplies them on each run. The
// owner is both its parent and the context of the connection, so a callback that captures the
// owner is not run once the owner is gone.
QVariantAnimation* fader(QObject* owner, int ms, std::function<void(double)> apply) {
    auto* a = new QVariantAnimation(owner);
    a->setDuration(ms);
    a->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, [apply = std::move(apply)](const QVariant& v) { apply(v.toDouble()); });
    return a;
}

// The advance of a one-line text in a font, measured once per text and font for the whole program. The timer's
// titles carry colour emoji, and the toolkit decodes an emoji's picture again on every measure of its advance: the
// layout asks each tile for its hints many times a pass and every visit of the screen asks again.
int timerTextAdvance(const QFont& font, const QString& text) {
    // Lives for the whole program and is shared by all widgets here, so two tiles with the same
    // title and font measure it once.
    static QHash<QString, int> measured;
    QString key;
    const QString& face = CachedHintLabel::fontKey(font);
    // The generation is part of the key, so a width stored under an earlier one is no longer found
    // and the text is measured again.
    const int generation = CachedHintLabel::fontGeneration();
    key.reserve(face.size() + text.size() + 3);
    key += face;
    // A zero character ends the font part, which keeps the end of a font key from running into
    // what follows.
    key += QChar(0);
    // A QChar holds 16 bits, so the 32-bit generation is stored as its low and high halves. With
    // the separator these are the 3 extra characters reserved above.
    key += QChar(char16_t(quint32(generation) & 0xFFFFu));
    key += QChar(char16_t(quint32(generation) >> 16));
    key += text;
    if (const auto found = measured.constFind(key); found != measured.cend()) return *found;
    // The table is dropped whole instead of entry by entry. The check runs on a miss, before the
    // insert, so it holds at most 2001 entries.
    if (measured.size() > 2000) measured.clear();
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    measured.insert(key, advance);
    return advance;
}

// Large antialiased shapes go through the toolkit's span filler, which costs far more than copying a picture, and
// hands the spans of each big shape to a helper thread and waits for it. The fixed parts of the timer's big painted
// pieces are therefore drawn once per look and size into a picture kept in the program's pixmap cache, and copied.
// A fractional pixel ratio or a scaled painter would blur the copies: those paint directly.
bool timerCopiesLayers(const QPainter& p) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // A ratio of 1 or 2 passes, 1.5 does not. CardBox relies on this when it turns the ratio into
    // an int for its source rectangles.
    if (dpr != std::floor(dpr)) return false;
    // The device transform, not the painter's own: a widget drawn into another painter (a zoomed grab) carries
    // that painter's scale there.
    const QTransform t = p.deviceTransform();
    // Accepts a plain or shifted painter, or one whose scale is exactly the device's ratio on both
    // axes. At ratio 2 a scale of 2 passes, while a grab zoomed by 1.5 gives 3 and is refused, as
    // are rotation and shear.
    return t.type() <= QTransform::TxTranslate ||
           (t.type() == QTransform::TxScale && qFuzzyCompare(t.m11(), dpr) && qFuzzyCompare(t.m22(), dpr));
}

// Returns the cached picture for the key, or draws and stores it. On a hit draw is not called, so
// the key must name everything draw depends on apart from size and pixel ratio, which are added
// here; a value left out would show a stale picture.
QPixmap timerLayer(const QString& key, const QSize& size, qreal dpr, const std::function<void(QPainter&)>& draw) {
    const QString fullKey = key + QStringLiteral(":%1x%2@%3").arg(size.width()).arg(size.height()).arg(dpr);
    QPixmap picture;
    if (QPixmapCache::find(fullKey, &picture)) return picture;
    picture = QPixmap(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))));
    // With the ratio set before the painter opens, draw works in logical units: a 92 by 92 layer
    // at ratio 2 has 184 by 184 pixels but is still drawn as 92 by 92.
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is put in the cache and returned, so
        // no painter is still active on it when it is shared.
        QPainter q(&picture);
        q.setRenderHint(QPainter::Antialiasing);
        draw(q);
    }
    // The cache may refuse or later evict the picture. The caller still gets its own copy, and a
    // later request simply draws it again.
    QPixmapCache::insert(fullKey, picture);
    return picture;
}

// rgba() includes the opacity, so two colours that differ only in alpha get different pictures.
QString timerColorKey(const QColor& c) { return QString::number(c.rgba(), 16); }

// Everything a card box's picture depends on, spelled once per look.
QString timerCardKey(const CardDecoration& card) {
    // Remembers the last decoration and its key, since cards painted one after another often share
    // a look. A different look replaces the pair, which costs a rebuilt string but does not change
    // the result.
    static CardDecoration last;
    static QString lastKey;
    if (!lastKey.isEmpty() && card == last) return lastKey;
    QString key = QStringLiteral("strivora-timer-card:%1:%2:%3:%4")
                      .arg(card.radius)
                      .arg(timerColorKey(card.borderColor))
                      .arg(card.borderWidth)
                      .arg(timerColorKey(card.fill));
    // Each shadow adds its own group of five values, so the key grows with the number of shadows
    // and their order counts.
    for (const BoxShadow& shadow : card.shadows)
        key += QStringLiteral(":%1,%2,%3,%4,%5")
                   .arg(timerColorKey(shadow.color))
                   .arg(shadow.offset.x())
                   .arg(shadow.offset.y())
                   .arg(shadow.blur)
                   .arg(shadow.spread);
    last = card;
    lastKey = key;
    return key;
}

// The stop is needed because start() does nothing on an animation that is already running; after
// it the run begins at time zero with the new values. Callers pass the value now shown as from, so
// a reversed fade does not jump.
void animateTo(QVariantAnimation* a, double from, double to) {
    a->stop();
    a->setStartValue(from);
    a->setEndValue(to);
    a->start();
}

} // namespace

// ------------------------------------------------------------------------------------------------ CardBox

CardBox::CardBox(const QString& name, QWidget* parent) : QWidget(parent) { setObjectName(name); }

// Paints the card directly when copies would blur. Otherwise it builds the card from one small
// cached picture cut into corners, edges and a flat middle, so cards of different sizes with the
// same look can share that picture.
void CardBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CardDecoration card = AppTheme::cardDecoration(this);
    if (!timerCopiesLayers(p)) {
        card.paint(p, QRectF(rect()).adjusted(1, 1, -1, -1));
        return;
    }
    // The box is drawn once, small: its corners (with their shadows) and a run of straight edge, which are copied
    // to each card's corners and along its edges; the middle is one flat colour and is filled. A card too short
    // (or too narrow) for two corners is drawn at its own height (or width) and stretched along the other side only.
    const int corner = int(std::ceil(card.radius + card.shadowExtent())) + 3; // one pixel inset, two of slack
    static constexpr int run = 64;
    const int w = width(), h = height();
    // Decided for each axis on its own. An axis with room for two corners uses a picture of 2 *
    // corner + run, whatever the card's length; the other uses the card's real length and is
    // copied in one piece.
    const bool acrossX = w >= 2 * corner, acrossY = h >= 2 * corner;
    const QSize side(acrossX ? 2 * corner + run : w, acrossY ? 2 * corner + run : h);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString key = timerCardKey(card);
    const QPixmap box = timerLayer(key, side, dpr, [&](QPainter& q) {
        card.paint(q, QRectF(0, 0, side.width(), side.height()).adjusted(1, 1, -1, -1));
    });
    // One piece along an axis: at and length place it on the card, from is where it starts in the
    // picture, and middle marks a repeated run between the corners.
    struct Span {
        int at, length, from;
        bool middle;
    };
    // Splits one axis into first corner, repeated runs and last corner. With corner 29 the picture
    // is 122 long; a length of 300 gives 0 to 29, runs at 29, 93 and 157 of 64 each, a last run at
    // 221 cut to 50, and the far corner at 271, taken from 93 in the picture.
    const auto spans = [corner](bool across, int length, int pictureLength) {
        std::vector<Span> out;
        if (!across) {
            out.push_back({0, length, 0, false});
            return out;
        }
        out.push_back({0, corner, 0, false});
        // Each run reads from the same stretch of straight edge, starting right after the corner.
        // At a length of exactly two corners the loop adds nothing and the corners meet.
        for (int at = corner; at < length - corner; at += run) out.push_back({at, std::min(run, length - corner - at), corner, true});
        out.push_back({length - corner, corner, pictureLength - corner, false});
        return out;
    };
    // The target rectangle is in logical units but the source rectangle is in the picture's own
    // pixels, hence the factor. The ratio is known to be whole here, so the cast loses nothing.
    const int d = int(dpr);
    for (const Span& y : spans(acrossY, h, side.height()))
        for (const Span& x : spans(acrossX, w, side.width()))
            if (!(x.middle && y.middle))
                p.drawPixmap(QRectF(x.at, y.at, x.length, y.length), box, QRectF(x.from * d, y.from * d, x.length * d, y.length * d));
    // Pieces that are middle on both axes were skipped above, and this fill covers exactly their
    // area. A card with no such area, or one copied whole along an axis, has nothing left to fill.
    if (acrossX && acrossY && w > 2 * corner && h > 2 * corner) {
        // Reading a pixel means converting the pixmap to an image, which is too much work for
        // every paint, so the colour is kept per look and pixel ratio.
        static QHash<QString, QColor> middles;
        const QString middleKey = key + u'@' + QString::number(dpr);
        auto middle = middles.constFind(middleKey);
        if (middle == middles.cend()) {
            // The sample lies halfway along the run on both axes, away from corners, border and
            // shadow: with corner 29 it is logical pixel 61 of 122.
            const int at = int((corner + run / 2) * dpr);
            // A picture with transparency is held premultiplied and pixel() hands the value back
            // as stored, so it is turned into straight channels before it becomes a QColor.
            // Without this a translucent fill would come out too dark.
            middle = middles.insert(middleKey, QColor::fromRgba(qUnpremultiply(box.toImage().pixel(at, at))));
        }
        if (middle->alpha() > 0) p.fillRect(QRect(corner, corner, w - 2 * corner, h - 2 * corner), *middle);
    }
}

// ------------------------------------------------------------------------------------------------ SelectTile

SelectTile::SelectTile(const QString& title, const QString& subtitle, QColor accent, Look look, QWidget* parent)
    : QAbstractButton(parent), _subtitle(subtitle), _accent(accent), _look(look) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // With the emoji look the button's text is the picture and the subtitle holds the words, so
    // the subtitle is what a screen reader should get.
    setAccessibleName(_look.emojiAbove ? subtitle : title);
    // _t is the drawn degree of selection, 0 plain and 1 selected. It trails _selected while the
    // fade runs, and paintEvent blends its colours by it.
    _fade = fader(this, _look.animationMs, [this](double t) {
        _t = t;
        update();
    });
    _hold = new QTimer(this);
    _hold->setSingleShot(true);
    _hold->setInterval(longPressMs);
    // Runs if the button is still held when the interval ends. _longFired is set before the signal
    // goes out, so the release that follows is known to belong to this hold; setDown(false) drops
    // the pressed state straight away.
    connect(_hold, &QTimer::timeout, this, [this] {
        _longFired = true;
        setDown(false);
        Q_EMIT longPressed();
    });
}

// Starts the fade from the current _t, so a tile deselected at 0.6 fades from 0.6 to 0. A hidden
// tile takes its final value at once and does not play a fade when it is next shown.
void SelectTile::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    if (isVisible()) animateTo(_fade, _t, selected ? 1.0 : 0.0);
    else {
        _t = selected ? 1.0 : 0.0;
        update();
    }
}

void SelectTile::setAccent(QColor accent) {
    _accent = accent;
    update();
}

// The result is kept until the text changes or changeEvent clears it. A title advance of 80 with a
// dot of 10 gives a width of 80 + 30 + 18 = 128, and the height is at least 32.
QSize SelectTile::sizeHint() const {
    if (_hint.isValid() && _hintText == text()) return _hint;
    // The title is measured at 800, the weight it has when selected, so selecting a tile does not
    // ask the layout for more room.
    const QFont titleFont = AppTheme::font(_look.titlePx, 800);
    const QFont subFont = AppTheme::font(_look.subtitlePx, 500);
    int w = timerTextAdvance(titleFont, text()) + 30 + (_look.dot > 0 ? _look.dot + 8 : 0);
    int h = QFontMetrics(titleFont).height() + 14;
    if (!_subtitle.isEmpty()) {
        w = std::max(w, timerTextAdvance(subFont, _subtitle) + 24);
        h += QFontMetrics(subFont).height() + 2;
    }
    if (_look.emojiAbove) h += 12;
    _hintText = text();
    _hint = QSize(w, std::max(h, 32));
    return _hint;
}

// Lets a layout squeeze the tile to 60 pixels, or less if its hint is narrower, because paintEvent
// shortens texts that do not fit. The height is not given up, as the lines cannot be shortened
// that way.
QSize SelectTile::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return {std::min(hint.width(), 60), hint.height()};
}

// The text is compared in sizeHint itself, but a font or style change leaves the text equal, so
// the kept hint has to be made invalid here.
void SelectTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) _hint = QSize();
    QAbstractButton::changeEvent(event);
}

void SelectTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor plainFill = Qt::transparent, plainBorder = Qt::transparent;
    // The raised look wins if both flags are set. With neither, fill and border start fully
    // transparent, so an unselected tile shows only its text and dot.
    if (_look.plainRaised) {
        plainFill = AppColors::getCardSurfaceLight(this);
        plainBorder = AppColors::getCardBorder(this);
    } else if (_look.plainCardFill) {
        plainFill = AppColors::getCardSurface(this);
        plainBorder = AppColors::getCardBorder(this);
    }
    const QColor fill = mix(plainFill, alpha(_accent, _look.fillAlpha), _t);
    const QColor border = mix(plainBorder, alpha(_accent, _look.borderAlpha), _t);
    QPainterPath path;
    path.addRoundedRect(box, _look.radius, _look.radius);
    p.fillPath(path, fill);
    if (border.alpha() > 0) {
        // A tile with a visible plain border grows from 1 pixel to the selected width along with
        // the fade: for a width of 2 it is 1.5 at _t = 0.5. Without a plain border the width stays
        // fixed and only the opacity changes.
        p.setPen(QPen(border, _look.plainRaised || _look.plainCardFill ? 1.0 + (_look.borderWidth - 1.0) * _t : _look.borderWidth));
        p.drawPath(path);
    }
    if (FocusRing::shown(this)) {
        p.setPen(QPen(alpha(AppColors::skyBlue(), 0.8), 1.5, Qt::DotLine));
        p.drawRoundedRect(box.adjusted(2, 2, -2, -2), _look.radius - 2, _look.radius - 2);
    }

    const QColor selectedTitle = _look.titleInAccent ? _accent : AppColors::getTextPrimary(this);
    const QColor titleColor = mix(AppColors::getTextSecondary(this), selectedTitle, _t);
    const QColor subColor = mix(AppColors::getTextMuted(this), alpha(_accent, 0.8), _t);
    // The weight follows _selected and switches at once, while the colours follow _t and fade.
    QFont titleFont = AppTheme::font(_look.titlePx, _selected ? 800 : 600);
    QFont subFont = AppTheme::font(_look.subtitlePx, _selected ? 700 : 500);

    if (_look.emojiAbove) {
        QFont emoji = AppTheme::font(_look.titlePx, 400);
        p.setFont(emoji);
        p.setPen(AppColors::getTextPrimary(this));
        const int eh = QFontMetrics(emoji).height();
        const int sh = QFontMetrics(subFont).height();
        // Centres the emoji line, a gap of 2 and the subtitle as one block: at height 64 with
        // lines of 28 and 16 the block starts at 9.
        const int top = int((height() - eh - sh - 2) / 2);
        p.drawText(QRect(0, top, width(), eh), Qt::AlignCenter, text());
        p.setFont(subFont);
        p.setPen(mix(AppColors::getTextSecondary(this), _accent, _t));
        p.drawText(QRect(0, top + eh + 2, width(), sh), Qt::AlignCenter, _subtitle);
        return;
    }

    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subFont);
    const int textH = tm.height() + (_subtitle.isEmpty() ? 0 : sm.height() + 2);
    int top = (height() - textH) / 2;
    const int dotSpace = _look.dot > 0 ? _look.dot + 8 : 0;
    // A little slack: the advance of an emoji drawn from a fallback font is not always what the metrics say.
    const int titleW = timerTextAdvance(titleFont, text());
    // Text and dot are centred together. At width 120 with a dot of 10, dotSpace is 18; a title of
    // 60 gets 66 pixels, the dot sits at 18 and the text starts at 36. A title of 100 is held to
    // 90 and elided. A very narrow tile gives 0, not a negative width.
    const int textW = std::max(0, std::min(width() - 12 - dotSpace, titleW + 6));
    int left = (width() - textW - dotSpace) / 2;
    if (_look.dot > 0) {
        p.setPen(Qt::NoPen);
        // An unset dot colour falls back to the accent.
        p.setBrush(_dot.isValid() ? _dot : _accent);
        p.drawEllipse(QRectF(left, top + (tm.height() - _look.dot) / 2.0, _look.dot, _look.dot));
        left += dotSpace;
    }
    p.setFont(titleFont);
    p.setPen(titleColor);
    // A shortened title is aligned left so that it begins right after the dot; one that fits is
    // centred in its slack.
    const bool fits = titleW <= textW;
    p.drawText(QRect(left, top, textW, tm.height()), (fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
               fits ? text() : tm.elidedText(text(), Qt::ElideRight, textW));
    if (!_subtitle.isEmpty()) {
        p.setFont(subFont);
        p.setPen(subColor);
        // A text that fits (the rounded advance is under the room) is drawn as it is, without asking to elide it.
    const bool subFits = timerTextAdvance(subFont, _subtitle) < width() - 16;
        p.drawText(QRect(8, top + tm.height() + 2, width() - 16, sm.height()), Qt::AlignCenter,
                   subFits ? _subtitle : sm.elidedText(_subtitle, Qt::ElideRight, width() - 16));
    }
}

// Clears the flag of an earlier hold, so that it cannot swallow the release of this press. The
// hold timer starts for the left button alone, and only where long presses are enabled.
void SelectTile::mousePressEvent(QMouseEvent* event) {
    _longFired = false;
    if (_longPressEnabled && event->button() == Qt::LeftButton) _hold->start();
    QAbstractButton::mousePressEvent(event);
}

// The timer is stopped first, so a short tap cannot turn into a long press after the button is up.
void SelectTile::mouseReleaseEvent(QMouseEvent* event) {
    _hold->stop();
    if (_longFired) {
        // The hold already acted: this release is not also a tap.
        _longFired = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

// A right click or the keyboard's menu key counts as a long press, which gives users without a
// touch hold the same action. With long presses disabled the event takes the base class's path.
void SelectTile::contextMenuEvent(QContextMenuEvent* event) {
    if (!_longPressEnabled) return QAbstractButton::contextMenuEvent(event);
    event->accept();
    Q_EMIT longPressed();
}

// ------------------------------------------------------------------------------------------------ IconSquareButton

IconSquareButton::IconSquareButton(const QString& icon, const QString& accessibleName, int size, QWidget* parent)
    : QAbstractButton(parent), _icon(icon) {
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
}

// The pressed state shows as a border of 2 instead of 1. The icon takes half of the shorter side,
// and its colour is resolved on each paint, with the primary text colour used when none is set.
void IconSquareButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, _radius, _radius);
    p.fillPath(path, _raised ? AppColors::getCardSurfaceLight(this) : AppColors::getCardSurface(this));
    p.setPen(QPen(_border.isValid() ? _border : AppColors::getCardBorder(this), isDown() ? 2 : 1));
    p.drawPath(path);
    if (FocusRing::shown(this)) {
        p.setPen(QPen(alpha(AppColors::skyBlue(), 0.8), 1.5, Qt::DotLine));
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), _radius - 3, _radius - 3);
    }
    const qreal s = std::min(width(), height()) * 0.5;
    Icon::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), _icon,
                _iconColor ? _iconColor->resolve() : AppColors::getTextPrimary(this));
}

// ------------------------------------------------------------------------------------------------ StartCircle

StartCircle::StartCircle(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("timerStartButton"));
    setFixedSize(68 + 24, 68 + 24); // room for the shadow
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    _fade = new QVariantAnimation(this);
    _fade->setDuration(250);
    // The animation runs on QColor values, which Qt interpolates itself, so this fade does not use
    // the numeric fader helper.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shown = v.value<QColor>();
        update();
    });
}

// Compares with the target, not with the colour now shown, so repeated calls with the same state
// do not restart a running fade; they still repaint because the icon depends on _running. The
// first colour, or one set while hidden, is taken without a fade.
void StartCircle::setRunning(bool running, QColor themeColor) {
    _running = running;
    setAccessibleName(running ? QStringLiteral("Pause Timer") : QStringLiteral("Start Timer"));
    const QColor target = running ? AppColors::error() : themeColor;
    if (target == _target) {
        update();
        return;
    }
    _target = target;
    if (!_shown.isValid() || !isVisible()) {
        _shown = target;
        update();
        return;
    }
    _fade->stop();
    _fade->setStartValue(_shown);
    _fade->setEndValue(target);
    _fade->start();
}

void StartCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const QColor color = _shown.isValid() ? _shown : _target;
    const bool down = isDown();
    // Captures plain values so that the same code can draw into a cached picture or straight onto
    // the widget. All it uses must be in the key below: colour and pressed state are, and the
    // centre follows from the size.
    const auto circle = [c, color, down](QPainter& q) {
        // The soft shadow: rings of fading colour.
        for (int i = 12; i > 0; i -= 2) {
            q.setPen(Qt::NoPen);
            q.setBrush(alpha(color, 0.35 * (1.0 - i / 13.0) / 3));
            q.drawEllipse(c + QPointF(0, 4), 34.0 + i, 34.0 + i);
        }
        q.setBrush(down ? color.darker(115) : color);
        q.drawEllipse(c, 34, 34);
    };
    // A colour in the middle of a fade is shown once: it is painted, not kept.
    if (timerCopiesLayers(p) && _fade->state() != QAbstractAnimation::Running) {
        const QString key = QStringLiteral("strivora-timer-start:") + timerColorKey(color) + (down ? u'd' : u'u');
        p.drawPixmap(0, 0, timerLayer(key, size(), p.device()->devicePixelRatioF(), circle));
    } else {
        circle(p);
    }
    p.setPen(Qt::NoPen);
    if (FocusRing::shown(this)) {
        p.setPen(QPen(Qt::white, 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 30, 30);
    }
    // The icon and the focus ring are painted on top each time, so neither needs a place in the
    // picture's key.
    Icon::paint(p, QRectF(c.x() - 18, c.y() - 18, 36, 36), _running ? QStringLiteral("pause") : QStringLiteral("play_arrow"),
                Qt::white);
}

// ------------------------------------------------------------------------------------------------ RadialDial

RadialDial::RadialDial(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timerDial"));
    _glowFade = fader(this, 350, [this](double t) {
        _glow = t;
        update();
    });
    // Gives the dial its fixed size before any content arrives.
    setWide(false);
}

void RadialDial::setWide(bool wide) {
    _wide = wide;
    const int ring = wide ? 250 : 230;
    // Leaves 20 pixels around the ring on each side for the glow.
    setFixedSize(ring + 40, ring + 40);
    update();
}

// Takes the whole state in one call. The glow fade starts only when running changes, so updates of
// time and progress leave a fade in progress alone; a hidden dial takes the final glow at once.
void RadialDial::setContent(double progress, const QString& label, const QString& time, const QString& subject,
                            QColor color, bool running) {
    _progress = progress;
    _label = label;
    _time = time;
    _subject = subject;
    _color = color;
    setAccessibleName(label + u' ' + time + u' ' + subject);
    if (running != _running) {
        _running = running;
        if (isVisible()) animateTo(_glowFade, _glow, running ? 1.0 : 0.0);
        else _glow = running ? 1.0 : 0.0;
    }
    update();
}

// Paints from back to front: glow, track, progress arc, disc, then the texts. The disc comes after
// the arc because its shadow reaches over the ring's inner edge.
void RadialDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const double glowD = _wide ? 220 : 200, ringD = _wide ? 250 : 230, innerD = _wide ? 222 : 204;
    if (_glow > 0.001) {
        // Glow: the theme colour at 28 %, blurred 36 with a spread of 6, drawn as fading rings.
        const double r = glowD / 2 + 6;
        QRadialGradient g(c, r + 36);
        g.setColorAt(0, alpha(_color, 0.28 * _glow));
        // Keeps the colour even out to r and lets it fade over the last 36 pixels. On the wide
        // dial r is 116, so this stop lies at 116 / 152, about 0.76.
        g.setColorAt(r / (r + 36), alpha(_color, 0.28 * _glow));
        g.setColorAt(1, alpha(_color, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, r + 36, r + 36);
    }
    // The inset of 4 is half the 8 pixel pen, so the stroke's outer edge lies exactly on the ring
    // diameter.
    const QRectF ring(c.x() - ringD / 2 + 4, c.y() - ringD / 2 + 4, ringD - 8, ringD - 8);
    const QColor track = AppColors::getProgressTrack(this);
    const QColor surface = AppColors::getCardSurface(this);
    const QColor border = AppColors::getCardBorder(this);
    const auto drawTrack = [&](QPainter& q) {
        q.setBrush(Qt::NoBrush);
        q.setPen(QPen(track, 8, Qt::SolidLine, Qt::RoundCap));
        q.drawEllipse(ring);
    };
    // Inner disc with a soft shadow.
    const auto drawDisc = [&](QPainter& q) {
        for (int i = 6; i > 0; i -= 2) {
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(0, 0, 0, 10));
            q.drawEllipse(c + QPointF(0, 3), innerD / 2 + i, innerD / 2 + i);
        }
        q.setBrush(surface);
        q.setPen(QPen(border, 1));
        q.drawEllipse(c, innerD / 2, innerD / 2);
    };
    // The track and the disc are the same for every time shown: they are copied from kept pictures, with the
    // progress drawn between them.
    const bool copies = timerCopiesLayers(p);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The key names just the colour, although the drawing also depends on _wide: setWide fixes a
    // different widget size for each mode, and timerLayer adds the size to the key.
    if (copies) p.drawPixmap(0, 0, timerLayer(QStringLiteral("strivora-timer-dial-track:") + timerColorKey(track), size(), dpr, drawTrack));
    else drawTrack(p);
    if (_progress > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(_color, 8, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock. The arc
        // starts at the top and the negative span runs clockwise: a progress of 0.25 gives -1440,
        // a quarter turn.
        p.drawArc(ring, 90 * 16, -int(std::round(_progress * 360 * 16)));
    }
    if (copies)
        p.drawPixmap(0, 0, timerLayer(QStringLiteral("strivora-timer-dial-disc:") + timerColorKey(surface) + u':' + timerColorKey(border),
                                      size(), dpr, drawDisc));
    else drawDisc(p);

    // Label pill.
    const QFont labelFont = AppTheme::font(11, 800, 0.8);
    const QFontMetrics lm(labelFont);
    const int labelW = timerTextAdvance(labelFont, _label);
    // The pill grows with its label up to 30 less than the disc. On the small dial that cap is
    // 174, leaving 164 for the text, so a label of 160 is drawn whole and one of 170 is elided.
    const double pillW = std::min<double>(labelW + 22, innerD - 30);
    const QRectF pill(c.x() - pillW / 2, c.y() - innerD * 0.30, pillW, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(_color, 0.15));
    p.drawRoundedRect(pill, 12, 12);
    p.setFont(labelFont);
    p.setPen(_color);
    p.drawText(pill, Qt::AlignCenter, labelW < int(pillW - 10) ? _label : lm.elidedText(_label, Qt::ElideRight, int(pillW - 10)));

    // Time, scaled down to fit the disc.
    QFont timeFont = AppTheme::font(_wide ? 44 : 38, 900, 2);
    const double room = innerD - 40;
    const int adv = timerTextAdvance(timeFont, _time);
    // Scales by the ratio of room to width, rounded down and not below 12. On the small dial room
    // is 164, so a 38 pixel font measuring 200 drops to 31.
    if (adv > room) timeFont.setPixelSize(std::max(12, int(timeFont.pixelSize() * room / adv)));
    p.setFont(timeFont);
    p.setPen(AppColors::getTextPrimary(this));
    // Measured after the scaling, so the subject below moves up with a smaller time.
    const double th = QFontMetrics(timeFont).height();
    p.drawText(QRectF(c.x() - room / 2, c.y() - th / 2, room, th), Qt::AlignCenter, _time);

    // Subject.
    const QFont subjectFont = AppTheme::font(13, 600);
    p.setFont(subjectFont);
    p.setPen(AppColors::getTextSecondary(this));
    const double sw = innerD - 60;
    p.drawText(QRectF(c.x() - sw / 2, c.y() + th / 2 + 6, sw, 20), Qt::AlignCenter,
               timerTextAdvance(subjectFont, _subject) < int(sw) ? _subject
                                                                   : QFontMetrics(subjectFont).elidedText(_subject, Qt::ElideRight, int(sw)));
}

// ------------------------------------------------------------------------------------------------ PomodoroCells

PomodoroCells::PomodoroCells(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pomodoroCells"));
    setFixedHeight(28);
    // Four cells of 30 and three gaps of 16, each gap being a connector of 8 with 4 on both sides.
    // paintEvent uses the same figures, so at this width of 168 a cell comes out at exactly 30.
    setMinimumWidth(4 * 30 + 3 * 16);
}

void PomodoroCells::setCurrentSet(int set) {
    _set = set;
    setAccessibleName(QStringLiteral("Set ") + QString::number(set) + QStringLiteral(" of 4"));
    update();
}

// Sets before the current one show a tick, the current and later ones their number.
QString PomodoroCells::cellText(int n) const { return n < _set ? QStringLiteral("\u2713") : QString::number(n); }

void PomodoroCells::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky = AppColors::skyBlue();
    const double gap = 4, connector = 8;
    const double cellW = (width() - 3 * (connector + 2 * gap)) / 4.0;
    double x = 0;
    for (int n = 1; n <= 4; ++n) {
        // The inset of 0.7 is half the widest border, 1.4, so the current cell's outline is not
        // cut off at the widget's edge.
        const QRectF cell(x + 0.7, 0.7, cellW - 1.4, height() - 1.4);
        QColor fill, border, textColor;
        double bw = 1;
        // With _set = 3, cells 1 and 2 are filled, 3 is tinted and outlined, and 4 is plain. A
        // value above 4 shows all cells as done, and one below 1 shows none as done or current.
        if (n < _set) {
            fill = sky;
            border = AppColors::getCardBorder(this);
            textColor = Qt::white;
        } else if (n == _set) {
            fill = alpha(sky, 0.2);
            border = sky;
            bw = 1.4;
            textColor = sky;
        } else {
            fill = AppColors::getCardSurfaceLight(this);
            border = AppColors::getCardBorder(this);
            textColor = AppColors::getTextMuted(this);
        }
        p.setPen(QPen(border, bw));
        p.setBrush(fill);
        p.drawRoundedRect(cell, 8, 8);
        p.setFont(AppTheme::font(12, 800));
        p.setPen(textColor);
        p.drawText(cell, Qt::AlignCenter, cellText(n));
        x += cellW;
        if (n < 4) {
            p.setPen(Qt::NoPen);
            // A connector takes the colour of the cell to its left, so it lights up once that set
            // is done.
            p.setBrush(n < _set ? sky : AppColors::getCardBorder(this));
            p.drawRoundedRect(QRectF(x + gap, height() / 2.0 - 1, connector, 2), 1, 1);
            x += connector + 2 * gap;
        }
    }
}

// ------------------------------------------------------------------------------------------------ TintedIcon, Dot

TintedIcon::TintedIcon(const QString& icon, QColor color, int size, int iconSize, qreal radius, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(color), _iconSize(iconSize), _radius(radius) {
    setFixedSize(size, size);
}

void TintedIcon::setIcon(const QString& icon, QColor color) {
    _icon = icon;
    _color = color;
    update();
}

void TintedIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The background is the icon's own colour at 15 %, so one colour sets both.
    p.setBrush(alpha(_color, 0.15));
    p.drawRoundedRect(QRectF(rect()), _radius, _radius);
    Icon::paint(p, QRectF((width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0, _iconSize, _iconSize), _icon, _color);
}

Dot::Dot(QColor color, int size, QWidget* parent) : QWidget(parent), _color(color) { setFixedSize(size, size); }

void Dot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(QRectF(rect()));
}

// ------------------------------------------------------------------------------------------------ ElideLabel, TintPill

ElideLabel::ElideLabel(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent)
    : QWidget(parent), _text(text), _role(role) {
    setFont(AppTheme::font(pixelSize, weight));
    setAccessibleName(text);
    // Takes spare width but keeps one line's height; the text is shortened in paintEvent when the
    // width is not enough.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An equal text returns early and spares the layout a pass. A new one needs updateGeometry() as
// well as update(), because the size hint depends on the text.
void ElideLabel::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize ElideLabel::sizeHint() const {
    // The 2 extra pixels matter: paintEvent draws the text whole only if its advance is strictly
    // less than the width. An advance of 50 asks for 52 and passes, while a width of exactly 50
    // would go through eliding.
    return {timerTextAdvance(font(), _text) + 2, QFontMetrics(font()).height()};
}

QSize ElideLabel::minimumSizeHint() const { return {10, QFontMetrics(font()).height()}; }

void ElideLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The primary colour is the default, so an empty or unknown role still gives readable text.
    QColor color = AppColors::getTextPrimary(this);
    if (_role == u"secondary") color = AppColors::getTextSecondary(this);
    else if (_role == u"muted") color = AppColors::getTextMuted(this);
    else if (_role == u"accent") color = AppColors::skyBlue();
    p.setPen(color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
               timerTextAdvance(font(), _text) < width() ? _text : QFontMetrics(font()).elidedText(_text, Qt::ElideRight, width()));
}

TintPill::TintPill(const QString& text, QColor color, int pixelSize, QWidget* parent)
    : QWidget(parent), _text(text), _color(color), _px(pixelSize) {
    setFont(AppTheme::font(pixelSize, 800));
    setAccessibleName(text);
    // The pill does not elide its text, so it asks the layout to keep it at its hint, which has
    // room for the whole text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TintPill::setContent(const QString& text, QColor color) {
    _text = text;
    _color = color;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize TintPill::sizeHint() const {
    // Leaves 10 pixels on each side and 4 above and below the line.
    return {timerTextAdvance(font(), _text) + 20, QFontMetrics(font()).height() + 8};
}

void TintPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(_color, 0.15));
    // A radius of half the height makes the ends full half circles at whatever height the font
    // gives.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, _text);
}

} // namespace timer_ui
