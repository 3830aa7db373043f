/*
 * Draws icons as text: the name is shaped by the icon font, whose ligature turns it into one
 * glyph. Icon::paint draws straight to a painter after exists has accepted the name, and
 * Icon::pixmap keeps the result in QPixmapCache, which paintCached and the QIcons build on. A
 * fixed colour gives a QIcon of ready pixmaps, while a theme colour gives one whose engine redraws
 * when the resolved colour changes.
 */
#include "widgets/common/Icon.h"

#include "core/Fonts.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QTextLayout>

namespace {

QFont iconFont(const QString& family, qreal pixelSize) {
    // Callers pass the side of a square; rounding and the floor of 1 keep the size valid for
    // setPixelSize, which rejects zero.
    QFont font(family);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // Without merging, a name the font cannot form never borrows letters from another family.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
    return font;
}

QString loadedIconFamily() {
    Fonts& fonts = Fonts::instance();
    // Asked for on each lookup, so icons work whichever caller comes first.
    fonts.ensureLoaded();
    return fonts.iconFamily();
}

QIcon fixedIcon(const QString& name, int size, const QColor& color) {
    QIcon result;
    // Two renderings, at pixel ratios 1 and 2, let QIcon choose the sharper one on a high-density
    // screen.
    result.addPixmap(Icon::pixmap(name, size, color, 1.0));
    result.addPixmap(Icon::pixmap(name, size, color, 2.0));
    return result;
}

// Draws the icon in its named colour as the theme in force gives it, through the plain icon of that colour (so the
// disabled look and the sizes are the same as a fixed colour's).
class ThemedIconEngine final : public QIconEngine {
public:
    ThemedIconEngine(const QString& name, int size, const ThemeColor& color) : _name(name), _size(size), _color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        current().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return current().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return current().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return current().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return current().availableSizes(mode, state);
    }
    [[nodiscard]] QString key() const override { return QStringLiteral("themed-material-icon"); }
    // The copy starts with no drawn icon and renders its own on first use.
    [[nodiscard]] QIconEngine* clone() const override { return new ThemedIconEngine(_name, _size, _color); }
    bool isNull() override { return false; }

private:
    // Every drawing and size query passes through here, so a theme change needs no signal: the
    // next query compares the resolved colour with the one last drawn and rebuilds only if they
    // differ.
    const QIcon& current() {
        const QColor color = _color.resolve();
        if (_icon.isNull() || color != _drawnIn) {
            _icon = fixedIcon(_name, _size, color);
            _drawnIn = color;
        }
        return _icon;
    }

    QString _name;
    int _size;
    ThemeColor _color;
    QColor _drawnIn;
    QIcon _icon;
};

} // namespace

bool Icon::exists(const QString& name) {
    const QString family = loadedIconFamily();
    // Leaves before the table is touched, so a name asked for while no font family is available is
    // not remembered as missing.
    if (family.isEmpty() || name.isEmpty()) return false;
    static QHash<QString, bool> known;
    if (auto it = known.constFind(name); it != known.constEnd()) return *it;
    // A ligature the font knows shapes the whole name into a single glyph.
    QTextLayout layout(name, iconFont(family, 24));
    // Glyph runs exist only after a line has been laid out, even though nothing is drawn.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype glyphs = 0;
    bool real = true;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        glyphs += run.glyphIndexes().size();
        for (quint32 index : run.glyphIndexes())
            if (index == 0) real = false;
    }
    // A name without a ligature falls apart into several glyphs, one per letter as a rule. The
    // count alone is not enough, since a lone character the font lacks also gives one glyph, with
    // index 0, the missing-glyph box.
    const bool found = glyphs == 1 && real;
    known.insert(name, found);
    return found;
}

void Icon::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    // An unknown name draws nothing, where drawText would otherwise print its letters.
    if (!exists(name) || rect.isEmpty()) return;
    const qreal side = qMin(rect.width(), rect.height());
    // Font, pen and hint are restored afterwards, so callers can go on drawing with their own
    // settings.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(iconFont(loadedIconFamily(), side));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, name);
    painter.restore();
}

void Icon::paintCached(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    // The icon is a square with the shorter side, centred: in a 20 by 24 rect it is 20 wide and
    // starts 2 below the top.
    const int size = qMax(1, qRound(qMin(rect.width(), rect.height())));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, size, color, dpr);
    painter.drawPixmap(QPointF(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0), pm);
}

QPixmap Icon::pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Pages ask for the same few icons on every visit and for every card: each is drawn once.
    const QString key = QStringLiteral("icon:") + loadedIconFamily() + u':' + name + u':' + QString::number(size) +
                        u':' + QString::number(color.rgba()) + u':' + QString::number(ratio);
    if (QPixmap cached; QPixmapCache::find(key, &cached)) return cached;
    // The backing store is in device pixels: size 22 at ratio 1.5 gives 33 by 33, which the ratio
    // set below maps back to 22 logical units.
    QPixmap out(QSize(qMax(1, size), qMax(1, size)) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixmap is cached and returned, as it must not be
        // copied while being painted on.
        QPainter painter(&out);
        paint(painter, QRectF(0, 0, size, size), name, color);
    }
    QPixmapCache::insert(key, out);
    return out;
}

QIcon Icon::icon(const QString& name, int size, const ThemeColor& color) {
    if (!color.followsTheme()) return fixedIcon(name, size, color.resolve());
    // QIcon takes ownership of the engine.
    return QIcon(new ThemedIconEngine(name, size, color));
}
