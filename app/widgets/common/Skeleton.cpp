/*
 * Draws placeholder pages with a moving band of light and cross-fades between them and the real
 * content. The page builders at the end stack boxes, circles and cards under one root and wrap it
 * in a ShimmerEffect, whose graphics effect renders the shapes into a shared image and tints them
 * as its animation advances. SkeletonLoader holds a content widget and, while needed, a
 * placeholder, both at its own size. When setLoading flips the flag, one animation group fades one
 * layer out and the other in, and the layers are cleaned up when that group finishes.
 */
#include "widgets/common/Skeleton.h"

#include "theme/AppColors.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {
// Looked up at paint time, so a shape takes up a changed theme with its next repaint.
QColor shapeColor(const QWidget* w) { return AppColors::isDark(w) ? QColor(AppColors::Shade::darkRaised) : QColor(Qt::white); }

// The shimmer's drawing buffer, shared by the placeholders alive (they all paint on the GUI thread) and let go
// with the last of them.
struct SkeletonShimmerBuffer {
    // Grows to the largest width and height asked for since it was last let go; smaller frames use
    // its top-left part.
    QImage image;
    // Counted up and down by the effect's constructor and destructor.
    int users = 0;
    // True while a frame is being rendered into the image, so that an effect drawn during another
    // one's render uses an image of its own.
    bool busy = false;
};

SkeletonShimmerBuffer& skeletonShimmerBuffer() {
    static SkeletonShimmerBuffer buffer;
    return buffer;
}
} // namespace

// A width of 0 or less means as wide as the layout allows; the page builders pass -1 for it. The
// height is fixed in both cases.
SkeletonBox::SkeletonBox(int width, int height, qreal radius, QWidget* parent) : QWidget(parent), _radius(radius) {
    if (width > 0) setFixedWidth(width);
    else setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
}

void SkeletonBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shapeColor(this));
    p.drawRoundedRect(rect(), _radius, _radius);
}

SkeletonCircle::SkeletonCircle(int diameter, QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

void SkeletonCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shapeColor(this));
    p.drawEllipse(rect());
}

// A width or height of 0 or less leaves that side to the layout and the content.
SkeletonCard::SkeletonCard(int width, int height, int padding, QWidget* parent) : QWidget(parent) {
    if (width > 0) setFixedWidth(width);
    if (height > 0) setFixedHeight(height);
    _content = new QVBoxLayout(this);
    _content->setContentsMargins(padding, padding, padding, padding);
    _content->setSpacing(8);
}

void SkeletonCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(this);
    p.setPen(QPen(dark ? QColor(AppColors::Shade::slate800) : QColor(AppColors::Shade::slate300), 1));
    p.setBrush(dark ? QColor(AppColors::Shade::darkCard) : QColor(Qt::white));
    // The half-pixel inset puts the 1-pixel outline on whole pixels inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// ---- shimmer ----

std::array<double, 3> ShimmerGraphicsEffect::stopsFor(double t) {
    // The highlight sits at t with the base colour 0.3 to either side, and positions beyond the
    // ends are held at 0 or 1: t = 0.5 gives 0.2, 0.5, 0.8 and t = 0.1 gives 0, 0.1, 0.4.
    return {qBound(0.0, t - 0.3, 1.0), qBound(0.0, t, 1.0), qBound(0.0, t + 0.3, 1.0)};
}

ShimmerGraphicsEffect::ShimmerGraphicsEffect(QObject* parent) : QGraphicsEffect(parent) {
    ++skeletonShimmerBuffer().users;
}

ShimmerGraphicsEffect::~ShimmerGraphicsEffect() {
    SkeletonShimmerBuffer& shared = skeletonShimmerBuffer();
    if (--shared.users > 0) return;
    // Kept a moment: the next page's placeholder usually follows at once, and new memory of a page's size
    // costs more than drawing into it.
    if (!QCoreApplication::instance()) {
        // Without an application there is no event loop to run the timer, so the memory goes at
        // once.
        shared.image = QImage();
        return;
    }
    QTimer::singleShot(kBufferKeptMs, QCoreApplication::instance(), [] {
        SkeletonShimmerBuffer& buffer = skeletonShimmerBuffer();
        // Asked again when the timer fires, because a placeholder made in the meantime is using
        // the image. The lambda looks the buffer up itself, as the effect that started the timer
        // is gone by then.
        if (buffer.users == 0) buffer.image = QImage();
    });
}

void ShimmerGraphicsEffect::setProgress(double t) {
    _t = t;
    update();
}

void ShimmerGraphicsEffect::setOpacity(qreal opacity) {
    // Setting the same value again causes no repaint of the page.
    if (qFuzzyCompare(_opacity, opacity)) return;
    _opacity = opacity;
    update();
}

// Multiplies the effect's opacity into the painter's and puts the old value back, so a fade
// further out still counts: 0.5 there and 0.4 here give 0.2.
void ShimmerGraphicsEffect::drawShapes(QPainter* painter, const QPoint& at, const QImage& shapes) const {
    if (_opacity >= 1) {
        painter->drawImage(at, shapes);
        return;
    }
    const qreal was = painter->opacity();
    painter->setOpacity(was * _opacity);
    painter->drawImage(at, shapes);
    painter->setOpacity(was);
}

// Renders the shapes into an image, lays the band over them and paints the result at the effect's
// opacity. The normal path does this in the shared buffer; the other one starts from the pixmap Qt
// supplies.
void ShimmerGraphicsEffect::draw(QPainter* painter) {
    if (_opacity <= 0) return; // faded out, or not yet in
    QWidget* target = _target;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (!target || target->graphicsEffect() != this) {
        // Not on the widget it was made for: the source as Qt hands it over.
        QPoint offset;
        const QPixmap source =
            sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        if (source.isNull()) return;
        QImage shapes = source.toImage();
        paintBand(shapes);
        drawShapes(painter, offset, shapes);
        return;
    }
    // The shapes are drawn into one buffer kept between frames: a fresh page-sized pixmap each frame costs more
    // in new memory than the drawing, and evicts the pixmap cache's icons. What is drawn is what Qt's source
    // pixmap holds: the widget's children, no background.
    const QRect area = boundingRectFor(QRectF(target->rect())).toAlignedRect();
    // Nothing to draw before the widget has a size, and an image without pixels could not be
    // painted on.
    if (area.isEmpty()) return;
    SkeletonShimmerBuffer& shared = skeletonShimmerBuffer();
    QImage own;
    // A draw nested inside the render call below must not overwrite pixels the outer one is still
    // working on, so it gets a local image that goes when the call returns.
    QImage& buffer = shared.busy ? own : shared.image;
    // The buffer is measured in device pixels: an area of 400 by 300 at a ratio of 1.5 needs 600
    // by 450.
    const QSize pixels = area.size() * ratio;
    // Each side grows to the larger of what is there and what is needed, so pages of different
    // shapes settle on one image: 800 by 600, then a need of 600 by 900, gives 800 by 900.
    if (buffer.width() < pixels.width() || buffer.height() < pixels.height())
        buffer = QImage(pixels.expandedTo(buffer.size()), QImage::Format_ARGB32_Premultiplied);
    // A window onto the buffer's top-left part, not a copy: it has the frame's size but the
    // buffer's line length. It is valid only as long as the buffer keeps this memory, so the
    // buffer must not be replaced before shapes has been drawn.
    QImage shapes(buffer.bits(), pixels.width(), pixels.height(), buffer.bytesPerLine(), buffer.format());
    shapes.setDevicePixelRatio(ratio);
    // The memory still holds the previous frame, which would show through between the shapes.
    shapes.fill(Qt::transparent);
    // The old value is put back at the end instead of false; otherwise a nested draw would mark
    // the buffer free while the outer one is still using it.
    const bool wasBusy = shared.busy;
    shared.busy = true;
    // The offset brings the area's corner to the image's origin, and drawShapes below moves it
    // back by the same amount.
    target->render(&shapes, -area.topLeft(), QRegion(), QWidget::DrawChildren);
    paintBand(shapes);
    drawShapes(painter, area.topLeft(), shapes);
    shared.busy = wasBusy;
}

void ShimmerGraphicsEffect::paintBand(QImage& shapes) const {
    QPainter p(&shapes);
    // Logical size, since a painter on an image with a pixel ratio works in logical units.
    const QSizeF size = QSizeF(shapes.size()) / shapes.devicePixelRatio();
    // Alignment (-1.5, -0.3) to (1.5, 0.3) over the bounds, (-1,-1) being the top-left corner.
    auto at = [&](double ax, double ay) { return QPointF((ax + 1) / 2 * size.width(), (ay + 1) / 2 * size.height()); };
    // On a page of 400 by 300 the line runs from (-100, 105) to (500, 195), so the band enters and
    // leaves beyond the sides and leans a little.
    QLinearGradient gradient(at(-1.5, -0.3), at(1.5, 0.3));
    const bool dark = AppColors::isDark(nullptr);
    const QColor base = dark ? QColor(AppColors::Shade::darkCard) : QColor(AppColors::Shade::slate200);
    QColor highlight = dark ? QColor(AppColors::Shade::darkRaised) : QColor(Qt::white);
    highlight.setAlphaF(dark ? 0.85 : 0.95);
    const auto stops = stopsFor(_t);
    // Where two positions fall together the later call replaces the earlier one: at t = 0 the
    // highlight wins at position 0, and at t = 1 the base colour wins at position 1.
    gradient.setColorAt(stops[0], base);
    gradient.setColorAt(stops[1], highlight);
    gradient.setColorAt(stops[2], base);
    // SourceAtop paints only where the shapes already have pixels and keeps their coverage, so the
    // gaps between them stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(QRectF(QPointF(0, 0), size), gradient);
}

// Takes the child over: the layout makes it a child of this widget, and the child in turn owns the
// graphics effect set on it.
ShimmerEffect::ShimmerEffect(QWidget* child, int durationMs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shimmerEffect"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    _effect = new ShimmerGraphicsEffect(child);
    // The target has to be the same widget the effect is installed on, or draw leaves the buffered
    // path.
    _effect->setTarget(child);
    child->setGraphicsEffect(_effect);
    _controller = new QVariantAnimation(this);
    _controller->setStartValue(0.0);
    _controller->setEndValue(1.0);
    _controller->setDuration(durationMs);
    _controller->setLoopCount(-1);
    connect(_controller, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _effect->setProgress(v.toDouble()); });
    // Starts on construction and loops without end; showing or hiding the widget does not change
    // that here.
    _controller->start();
}

bool ShimmerEffect::isRunning() const { return _controller->state() == QAbstractAnimation::Running; }

// ---- loader ----

SkeletonLoader::SkeletonLoader(bool isLoading, std::function<QWidget*()> makeSkeleton, QWidget* child,
                               QWidget* parent)
    : QWidget(parent), _loading(isLoading), _makeSkeleton(std::move(makeSkeleton)), _child(child) {
    setObjectName(QStringLiteral("skeletonLoader"));
    // The loader becomes the parent of the content, which must not be null, and below of each
    // placeholder it makes.
    _child->setParent(this);
    // Both take the loader's rectangle (again in resizeEvent): shown without a size, Qt would first size them
    // to their hints, measuring a whole page that is about to be resized anyway.
    _child->setGeometry(rect());
    if (_loading) {
        // A missing maker gives an empty widget, so the code that follows can count on a
        // placeholder while loading.
        _skeleton = _makeSkeleton ? _makeSkeleton() : new QWidget();
        _skeleton->setParent(this);
        _skeleton->setGeometry(rect());
        _skeleton->show();
        _child->hide();
    } else {
        _child->show();
    }
}

// Names the side being headed for: the key changes as soon as setLoading is called, before the
// fade has ended.
QString SkeletonLoader::currentKey() const {
    return _loading ? QStringLiteral("skeleton_view") : QStringLiteral("loaded_content");
}

bool SkeletonLoader::isFading() const { return _fade && _fade->state() == QAbstractAnimation::Running; }

// No layout is used, because the two layers lie on top of each other in the same rectangle, and
// both have to follow a resize during a fade.
void SkeletonLoader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_skeleton) _skeleton->setGeometry(rect());
    _child->setGeometry(rect());
}

// Switches the flag first and then starts the fade to the matching layer. Going back to loading
// always makes a new placeholder.
void SkeletonLoader::setLoading(bool loading) {
    if (loading == _loading) return; // new content with the flag unchanged does not fade
    _loading = loading;
    if (_fade) {
        // A fade stopped short of its end does not emit finished, so its clean-up does not run;
        // the fade started below settles both layers when it ends.
        _fade->stop();
        _fade->deleteLater();
    }
    if (loading) {
        QWidget* old = _skeleton;
        // A placeholder is still here only if the fade that was to remove it was cut short.
        if (old) old->deleteLater();
        _skeleton = _makeSkeleton ? _makeSkeleton() : new QWidget();
        _skeleton->setParent(this);
        _skeleton->setGeometry(rect());
        fade(_child, _skeleton);
    } else {
        fade(_skeleton, _child);
    }
}

void SkeletonLoader::finishFade() {
    // Jumping to the end runs the same clean-up as a fade that played out.
    if (isFading()) _fade->setCurrentTime(_fade->totalDuration());
}

namespace {
// Marks the opacity effects the loader puts on a layer, so that only those are taken off again.
const QString kLoaderFade = QStringLiteral("skeletonLoaderFade");

// findChildren goes through all descendants, so an effect deep inside the page counts as well.
bool holdsEffect(const QWidget* layer) {
    if (layer->graphicsEffect()) return true;
    const QList<QWidget*> inside = layer->findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(), [](const QWidget* w) { return w->graphicsEffect() != nullptr; });
}
} // namespace

// Returns an effect whose opacity the caller can animate, already set to from, or null if the
// layer has to do without a fade. An effect created here belongs to the layer until settle takes
// it off.
QGraphicsEffect* SkeletonLoader::fadeOf(QWidget* layer, qreal from) {
    // A placeholder's shimmer already draws every shape of it: it fades them too, as one effect.
    if (auto* shimmer = qobject_cast<ShimmerEffect*>(layer)) {
        shimmer->effect()->setOpacity(from);
        return shimmer->effect();
    }
    // An effect around a widget that draws through an effect of its own is drawn by neither: no fade is better
    // than a page with holes.
    if (holdsEffect(layer)) return nullptr;
    auto* effect = new QGraphicsOpacityEffect(layer);
    effect->setObjectName(kLoaderFade);
    effect->setOpacity(from);
    layer->setGraphicsEffect(effect);
    return effect;
}

// Undoes fadeOf: a shimmer stays in place and becomes fully opaque, an effect carrying the
// loader's mark is removed, which also deletes it, and an effect of the page's own is left alone.
void SkeletonLoader::settle(QWidget* layer) {
    if (auto* shimmer = qobject_cast<ShimmerEffect*>(layer)) shimmer->effect()->setOpacity(1);
    else if (layer->graphicsEffect() && layer->graphicsEffect()->objectName() == kLoaderFade)
        layer->setGraphicsEffect(nullptr);
}

// Puts the incoming layer on top, runs both fades side by side and tidies up when the group
// finishes. out may be null; in may not.
void SkeletonLoader::fade(QWidget* out, QWidget* in) {
    in->setGeometry(rect());
    in->show();
    in->raise();
    auto* group = new QParallelAnimationGroup(this);
    auto addFade = [&](QWidget* w, qreal from, qreal to, QEasingCurve::Type curve) {
        QGraphicsEffect* effect = w ? fadeOf(w, from) : nullptr;
        // A layer without an effect takes no part: the incoming one is simply there at once, and
        // the outgoing one stays as it is until it is hidden at the end.
        if (!effect) return;
        auto* anim = new QPropertyAnimation(effect, "opacity", group);
        anim->setDuration(kFadeMs);
        anim->setStartValue(from);
        anim->setEndValue(to);
        anim->setEasingCurve(curve);
        group->addAnimation(anim);
    };
    // The curves let the new layer come in early and the old one leave late, so the background
    // hardly shows in between: halfway through, the old layer is at 1 - 0.125 = 0.875 and the new
    // one at 0.875 too.
    addFade(out, 1.0, 0.0, QEasingCurve::InCubic);
    addFade(in, 0.0, 1.0, QEasingCurve::OutCubic);
    // Either layer can be deleted while the fade runs; the guards then turn null and the handler
    // skips it.
    QPointer<QWidget> outGuard(out);
    QPointer<QWidget> inGuard(in);
    const bool toContent = in == _child;
    connect(group, &QAbstractAnimation::finished, this, [this, outGuard, inGuard, toContent] {
        if (inGuard) settle(inGuard);
        if (outGuard) {
            settle(outGuard);
            outGuard->hide();
            // The placeholder leaves with its animation once the content is in.
            if (toContent && outGuard == _skeleton) {
                // Deleted later, not here, because this handler runs from the signal of an
                // animation that has been driving the placeholder's effect.
                outGuard->deleteLater();
                // Cleared so that resizeEvent and the next load no longer deal with the widget
                // that is leaving.
                _skeleton = nullptr;
            }
        }
    });
    _fade = group;
    // The group deletes itself once it stops, whether it played out or was cut short.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- per-screen placeholders ----

namespace {
// A page being built: its root and the layout to fill, handed from column through the builder to
// finish.
struct Column {
    QWidget* root;
    QVBoxLayout* layout;
};

Column column(const char* name) {
    auto* w = new QWidget();
    // The shimmer that finish puts around this root carries the plain name, so the suffix tells
    // the two apart.
    w->setObjectName(QString::fromLatin1(name) + QStringLiteral("Shapes"));
    w->setAttribute(Qt::WA_TranslucentBackground);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(14);
    return {w, l};
}

// Closes a page: the stretch holds the shapes at the top, and the shimmer takes over the root. A
// page that has placed a vertical stretch of its own passes false. The caller takes charge of the
// widget returned, as SkeletonLoader does with setParent.
QWidget* finish(Column c, const char* name, bool stretch = true) {
    if (stretch) c.layout->addStretch(1);
    auto* shimmer = new ShimmerEffect(c.root);
    shimmer->setObjectName(QString::fromLatin1(name));
    return shimmer;
}

// The new row joins the column at once, so rows appear in the order of these calls, and the
// column's layout owns it.
QHBoxLayout* row(QVBoxLayout* into, int spacing = 10) {
    auto* r = new QHBoxLayout();
    r->setSpacing(spacing);
    into->addLayout(r);
    return r;
}

QWidget* headingWithChip(int lineWidth = 160) {
    auto* w = new QWidget();
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    r->addWidget(new SkeletonLine(lineWidth, 18, 6));
    r->addStretch(1);
    r->addWidget(new SkeletonChip(70));
    return w;
}

SkeletonCard* listCard(int lines = 2) {
    auto* card = new SkeletonCard(-1, -1, 12);
    auto* r = new QHBoxLayout();
    r->addWidget(new SkeletonBox(40, 40, 10));
    auto* texts = new QVBoxLayout();
    // The first line is longer, 180 against 120, like a title above its details.
    for (int i = 0; i < lines; ++i) texts->addWidget(new SkeletonLine(i == 0 ? 180 : 120, 10, 5));
    r->addLayout(texts, 1);
    card->content()->addLayout(r);
    return card;
}

QWidget* barsCard(int bars) {
    auto* card = new SkeletonCard(-1, -1, 14);
    card->content()->addWidget(new SkeletonLine(140, 14, 6));
    card->content()->addWidget(new SkeletonLine(90, 10, 5));
    auto* r = new QHBoxLayout();
    r->setSpacing(12);
    static const int heights[] = {60, 90, 45, 110, 75, 100, 55};
    // The seven heights repeat for longer charts: the eighth bar has index 7, and 7 % 7 = 0 gives
    // 60 again.
    for (int i = 0; i < bars; ++i) {
        auto* col = new QVBoxLayout();
        // The stretch above each bar pushes it down, so bars of different heights stand on one
        // base line.
        col->addStretch(1);
        col->addWidget(new SkeletonBox(18, heights[i % 7], 6), 0, Qt::AlignHCenter);
        col->addWidget(new SkeletonLine(20, 8, 4), 0, Qt::AlignHCenter);
        r->addLayout(col);
    }
    card->content()->addLayout(r);
    return card;
}
} // namespace

QWidget* DashboardSkeleton() {
    Column c = column("DashboardSkeleton");
    auto* header = new QWidget();
    auto* hr = new QHBoxLayout(header);
    hr->setContentsMargins(0, 0, 0, 0);
    auto* lines = new QVBoxLayout();
    lines->addWidget(new SkeletonLine(180, 18, 6));
    lines->addWidget(new SkeletonLine(120, 12, 6));
    hr->addLayout(lines);
    hr->addStretch(1);
    hr->addWidget(new SkeletonChip(80));
    c.layout->addWidget(header);
    auto* stats = row(c.layout);
    // A width of -1 makes the boxes expand, so the three share the row evenly at any page width.
    for (int i = 0; i < 3; ++i) stats->addWidget(new SkeletonBox(-1, 80, 16));
    auto* progress = new SkeletonCard(-1, -1, 14);
    auto* pr = new QHBoxLayout();
    pr->addWidget(new SkeletonCircle(56));
    auto* pl = new QVBoxLayout();
    pl->addWidget(new SkeletonLine(150, 14, 6));
    pl->addWidget(new SkeletonLine(100, 10, 5));
    pr->addLayout(pl, 1);
    progress->content()->addLayout(pr);
    progress->content()->addWidget(new SkeletonBox(-1, 10, 5));
    c.layout->addWidget(progress);
    c.layout->addWidget(barsCard(7));
    c.layout->addWidget(headingWithChip());
    for (int i = 0; i < 3; ++i) c.layout->addWidget(listCard());
    return finish(c, "DashboardSkeleton");
}

QWidget* TimerSkeleton() {
    Column c = column("TimerSkeleton");
    auto* tabs = row(c.layout);
    for (int i = 0; i < 3; ++i) tabs->addWidget(new SkeletonBox(-1, 38, 12));
    // The circle has a fixed size, so with the 16-pixel margins on both sides the page needs a
    // width of at least 252.
    c.layout->addWidget(new SkeletonCircle(220), 0, Qt::AlignHCenter);
    auto* controls = row(c.layout, 24);
    // Together with the stretch after the last circle, this keeps the three in the middle of the
    // row.
    controls->addStretch(1);
    controls->addWidget(new SkeletonCircle(48));
    controls->addWidget(new SkeletonCircle(68));
    controls->addWidget(new SkeletonCircle(48));
    controls->addStretch(1);
    auto* cards = row(c.layout);
    cards->addWidget(new SkeletonBox(-1, 90, 16));
    cards->addWidget(new SkeletonBox(-1, 90, 16));
    return finish(c, "TimerSkeleton");
}

QWidget* TimetableSkeleton() {
    Column c = column("TimetableSkeleton");
    c.layout->addWidget(new SkeletonLine(170, 18, 6));
    auto* days = row(c.layout, 8);
    for (int i = 0; i < 7; ++i) days->addWidget(new SkeletonBox(-1, 54, 12));
    // Each round is a fixed square with a card beside it that takes the rest of the width, so the
    // cards line up below one another.
    for (int i = 0; i < 4; ++i) {
        auto* r = row(c.layout);
        r->addWidget(new SkeletonBox(56, 56, 12));
        auto* card = new SkeletonCard(-1, -1, 12);
        card->content()->addWidget(new SkeletonLine(160, 12, 6));
        card->content()->addWidget(new SkeletonLine(100, 10, 5));
        r->addWidget(card, 1);
    }
    return finish(c, "TimetableSkeleton");
}

QWidget* StatisticsSkeleton() {
    Column c = column("StatisticsSkeleton");
    c.layout->addWidget(headingWithChip());
    c.layout->addWidget(new SkeletonBox(-1, 40, 12));
    c.layout->addWidget(barsCard(7));
    // Two rows of two expanding boxes form a grid: as both rows divide the same width in the same
    // way, the columns line up without a grid layout.
    for (int i = 0; i < 2; ++i) {
        auto* r = row(c.layout);
        r->addWidget(new SkeletonBox(-1, 84, 16));
        r->addWidget(new SkeletonBox(-1, 84, 16));
    }
    c.layout->addWidget(new SkeletonLine(140, 16, 6));
    for (int i = 0; i < 3; ++i) c.layout->addWidget(listCard());
    return finish(c, "StatisticsSkeleton");
}

QWidget* HabitsSkeleton() {
    Column c = column("HabitsSkeleton");
    c.layout->addWidget(headingWithChip());
    auto* days = row(c.layout, 8);
    for (int i = 0; i < 6; ++i) days->addWidget(new SkeletonBox(-1, 50, 12));
    for (int i = 0; i < 4; ++i) {
        auto* card = new SkeletonCard(-1, -1, 12);
        auto* r = new QHBoxLayout();
        r->addWidget(new SkeletonCircle(36));
        auto* lines = new QVBoxLayout();
        lines->addWidget(new SkeletonLine(150, 12, 6));
        lines->addWidget(new SkeletonLine(90, 10, 5));
        r->addLayout(lines, 1);
        // The four squares keep their size at the right edge, since the stretch given to the lines
        // takes the spare width.
        for (int k = 0; k < 4; ++k) r->addWidget(new SkeletonBox(20, 20, 6));
        card->content()->addLayout(r);
        c.layout->addWidget(card);
    }
    return finish(c, "HabitsSkeleton");
}

QWidget* TutorialsSkeleton() {
    Column c = column("TutorialsSkeleton");
    c.layout->addWidget(new SkeletonLine(200, 18, 6));
    c.layout->addWidget(new SkeletonBox(-1, 44, 14));
    auto* chips = row(c.layout, 8);
    for (int i = 0; i < 4; ++i) chips->addWidget(new SkeletonChip(84));
    // Takes the spare width, so the chips stay together at the left.
    chips->addStretch(1);
    for (int i = 0; i < 2; ++i) {
        auto* card = new SkeletonCard(-1, -1, 12);
        card->content()->addWidget(new SkeletonBox(-1, 120, 12));
        card->content()->addWidget(new SkeletonLine(200, 14, 6));
        card->content()->addWidget(new SkeletonLine(140, 10, 5));
        auto* r = new QHBoxLayout();
        r->addWidget(new SkeletonChip(70, 24));
        r->addWidget(new SkeletonChip(70, 24));
        r->addStretch(1);
        card->content()->addLayout(r);
        c.layout->addWidget(card);
    }
    return finish(c, "TutorialsSkeleton");
}

QWidget* AIChatSkeleton() {
    Column c = column("AIChatSkeleton");
    auto* first = row(c.layout);
    first->addWidget(new SkeletonCircle(32), 0, Qt::AlignTop);
    first->addWidget(new SkeletonBox(220, 56, 16));
    first->addStretch(1);
    auto* second = row(c.layout);
    // A stretch before the box pushes it to the right, while the rows above and below have theirs
    // at the end and stay left, so the sides alternate.
    second->addStretch(1);
    second->addWidget(new SkeletonBox(180, 44, 16));
    auto* third = row(c.layout);
    third->addWidget(new SkeletonCircle(32), 0, Qt::AlignTop);
    third->addWidget(new SkeletonBox(260, 90, 16));
    third->addStretch(1);
    // Pushes the last row to the bottom of the page. This is why finish is told to add no stretch:
    // a second one below would take half the spare height and lift the row.
    c.layout->addStretch(1);
    auto* input = row(c.layout);
    input->addWidget(new SkeletonBox(-1, 48, 24));
    input->addWidget(new SkeletonCircle(48));
    return finish(c, "AIChatSkeleton", false);
}

QWidget* ProfileSkeleton() {
    Column c = column("ProfileSkeleton");
    c.layout->addWidget(new SkeletonCircle(84), 0, Qt::AlignHCenter);
    c.layout->addWidget(new SkeletonLine(160, 16, 6), 0, Qt::AlignHCenter);
    c.layout->addWidget(new SkeletonLine(110, 10, 5), 0, Qt::AlignHCenter);
    for (int i = 0; i < 3; ++i) {
        auto* card = new SkeletonCard(-1, -1, 14);
        card->content()->addWidget(new SkeletonLine(130, 14, 6));
        for (int k = 0; k < 2; ++k) {
            auto* r = new QHBoxLayout();
            r->addWidget(new SkeletonCircle(24));
            r->addWidget(new SkeletonLine(150, 10, 5));
            // Separates the line from the small box, which ends up at the card's right edge.
            r->addStretch(1);
            r->addWidget(new SkeletonBox(36, 20, 8));
            card->content()->addLayout(r);
        }
        c.layout->addWidget(card);
    }
    return finish(c, "ProfileSkeleton");
}

QWidget* GenericListSkeleton(int itemCount, const QString& title) {
    Q_UNUSED(title);
    Column c = column("GenericListSkeleton");
    c.layout->addWidget(headingWithChip());
    c.layout->addWidget(new SkeletonBox(-1, 44, 14));
    // An itemCount of 0 or less adds no cards and leaves just the heading and the wide box.
    for (int i = 0; i < itemCount; ++i) {
        auto* card = new SkeletonCard(-1, -1, 12);
        // All the cards share this name, so findChildren can return them as one list.
        card->setObjectName(QStringLiteral("genericListSkeletonItem"));
        auto* r = new QHBoxLayout();
        r->addWidget(new SkeletonBox(44, 44, 12), 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout();
        lines->addWidget(new SkeletonLine(200, 12, 6));
        lines->addWidget(new SkeletonLine(150, 10, 5));
        lines->addWidget(new SkeletonLine(90, 10, 5));
        r->addLayout(lines, 1);
        r->addWidget(new SkeletonBox(28, 20, 8), 0, Qt::AlignTop);
        card->content()->addLayout(r);
        c.layout->addWidget(card);
    }
    return finish(c, "GenericListSkeleton");
}
