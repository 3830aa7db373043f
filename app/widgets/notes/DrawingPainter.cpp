#include "widgets/notes/DrawingPainter.h"
#include "theme/EraserAccent.h"

#include "theme/AppColors.h"

#include <QEasingCurve>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <cmath>
#include <numbers>

namespace DrawingPainter {

namespace {

QColor argb(quint32 value) { return QColor::fromRgba(value); }

QColor withOpacity(QColor c, double alpha) {
    c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return c;
}

// The ease-out cubic of the ripples: the timing curve through (0.215, 0.61) and (0.355, 1.0).
const QEasingCurve& rippleCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

} // namespace

void paintPaper(QPainter& painter, const QSizeF& size, PaperStyle style, bool isDark) {
    const double w = size.width(), h = size.height();
    painter.save();
    if (style == PaperStyle::ruled) {
        painter.setPen(QPen(withOpacity(AppColors::shade(isDark ? AppColors::Shade::darkRule : AppColors::Shade::slate200), 0.7), 1.0));
        for (double y = 28; y < h; y += 28) painter.drawLine(QPointF(0, y), QPointF(w, y));
    } else if (style == PaperStyle::grid) {
        painter.setPen(QPen(withOpacity(AppColors::shade(isDark ? AppColors::Shade::darkRule : AppColors::Shade::slate200), 0.5), 0.8));
        for (double x = 24; x < w; x += 24) painter.drawLine(QPointF(x, 0), QPointF(x, h));
        for (double y = 24; y < h; y += 24) painter.drawLine(QPointF(0, y), QPointF(w, y));
    } else if (style == PaperStyle::dots) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(AppColors::shade(isDark ? AppColors::Shade::slate700 : AppColors::Shade::slate300), 0.6));
        for (double x = 24; x < w; x += 24)
            for (double y = 24; y < h; y += 24) painter.drawEllipse(QPointF(x, y), 0.8, 0.8);
    }
    painter.restore();
}

namespace {
// The stroke's curve is made of one element per point: element k (k < n - 1) is the quadratic from the previous
// element's end through point k to the midpoint of points k and k + 1, the last the line to the last point.
// Painting only the elements for which `keep` holds paints the same pixels where those elements reach, as long as
// the elements left out reach none of them; the ends then fall where nothing is looked at.
void paintStrokeElements(QPainter& painter, const DrawingStroke& stroke,
                         const std::function<bool(qsizetype element)>& keep) {
    if (stroke.points.isEmpty()) return;
    painter.save();
    const QColor colour = argb(stroke.color.value_or(AppColors::Unset::stroke));
    if (stroke.points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(stroke.points[0], stroke.strokeWidth / 2, stroke.strokeWidth / 2);
        painter.restore();
        return;
    }
    const QList<QPointF>& points = stroke.points;
    const qsizetype n = points.size();
    QPainterPath path;
    if (!keep) {
        path.moveTo(points[0]);
        for (qsizetype i = 1; i < n; ++i) {
            const QPointF prev = points[i - 1];
            path.quadTo(prev, (prev + points[i]) / 2);
        }
        path.lineTo(points.last());
    } else {
        bool open = false;
        for (qsizetype k = 0; k < n; ++k) {
            if (!keep(k)) {
                open = false;
                continue;
            }
            if (!open) path.moveTo(k == 0 ? points[0] : (points[k - 1] + points[k]) / 2);
            open = true;
            if (k < n - 1) path.quadTo(points[k], (points[k] + points[k + 1]) / 2);
            else path.lineTo(points.last());
        }
    }
    painter.setPen(QPen(colour, stroke.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}
} // namespace

void paintStroke(QPainter& painter, const DrawingStroke& stroke) { paintStrokeElements(painter, stroke, {}); }

void paintRipple(QPainter& painter, const DrawingPadState::Ripple& ripple, qint64 nowMs) {
    const double t = std::clamp(double(nowMs - ripple.startMs) / double(DrawingPadState::kRippleMs), 0.0, 1.0);
    if (t >= 1.0) return;
    const double e = rippleCurve().valueForProgress(t);
    const double f = 1.0 - t;
    const double ring = ripple.radius * (0.3 + 0.7 * e);
    const QColor colour = argb(eraserAccent(ripple.eraser));
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(colour, 0.6 * f), 2.0 * (1.0 - 0.5 * t)));
    painter.drawEllipse(ripple.center, ring, ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colour, 0.8 * f));
    for (int k = 0; k < 4; ++k) {
        const double angle = 0.39 + k * std::numbers::pi / 2;
        const QPointF at = ripple.center + QPointF(std::cos(angle), std::sin(angle)) * (ring * 1.15);
        painter.drawEllipse(at, 1.8 * f, 1.8 * f);
    }
    painter.restore();
}

void paintEraserCursor(QPainter& painter, QPointF at, double r, EraserType type) {
    const QColor c = argb(eraserAccent(type));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(c, 0.12));
    painter.drawEllipse(at, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(c, 0.85), 1.5));
    const QRectF box(at.x() - r, at.y() - r, 2 * r, 2 * r);
    if (type == EraserType::stroke) {
        // Seven dashes: QPainter's angles are sixteenths of a degree, counter-clockwise with y up.
        const double step = 360.0 / 7.0;
        for (int i = 0; i < 7; ++i) painter.drawArc(box, int(std::lround(-i * step * 16)), int(std::lround(-0.4 * step * 16)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawEllipse(at, 2.5, 2.5);
    } else {
        painter.drawEllipse(at, r, r);
        if (type == EraserType::precision) {
            painter.setPen(QPen(c, 1.2));
            painter.drawLine(QPointF(at.x() - r / 2, at.y()), QPointF(at.x() + r / 2, at.y()));
            painter.drawLine(QPointF(at.x(), at.y() - r / 2), QPointF(at.x(), at.y() + r / 2));
        }
    }
    painter.restore();
}

void paintLive(QPainter& painter, const Frame& frame) {
    const DrawingPadState& s = *frame.state;
    if (frame.drawing && s.currentStroke) paintStroke(painter, *s.currentStroke);
    for (const auto& ripple : s.ripples) paintRipple(painter, ripple, frame.nowMs);
    if (frame.drawing && s.eraserPosition)
        paintEraserCursor(painter, *s.eraserPosition, s.effectiveEraserRadius(), s.eraserType);
}

void paint(QPainter& painter, const QSizeF& size, const Frame& frame) {
    painter.setRenderHint(QPainter::Antialiasing);
    const DrawingPadState& s = *frame.state;
    paintPaper(painter, size, s.paperStyle, frame.isDark);
    for (const DrawingStroke& stroke : s.strokes) paintStroke(painter, stroke);
    paintLive(painter, frame);
}

QRectF strokeInkBounds(const DrawingStroke& stroke) {
    if (stroke.points.isEmpty()) return {};
    // The smoothed curve stays inside its points' hull; round caps and joins reach half the width beyond it.
    double left = stroke.points[0].x(), right = left, top = stroke.points[0].y(), bottom = top;
    for (const QPointF& p : stroke.points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const double reach = std::max(stroke.strokeWidth, 0.0) / 2 + 2;
    return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-reach, -reach, reach, reach);
}

namespace {
// The paper's lines and dots near an edge depend on where the pad ends: a strip this wide inside the old edge is
// painted again when the pad changes size.
constexpr double kLayerEdgeStrip = 4;
// Above this share of the pad, painting everything again costs no more than working out what to keep.
constexpr double kLayerRepaintAllShare = 0.6;
// Shorter strokes are stroked whole when they reach into a part painted again.
constexpr qsizetype kLayerWholeStrokePoints = 12;

// Exact, unlike QPointF's own comparison: a point moved by a hair paints other pixels.
bool layerSamePoints(const QList<QPointF>& points, qsizetype at, const QList<QPointF>& run) {
    if (at < 0 || at + run.size() > points.size()) return false;
    if (points.constData() + at == run.constData()) return true;
    for (qsizetype i = 0; i < run.size(); ++i)
        if (points[at + i].x() != run[i].x() || points[at + i].y() != run[i].y()) return false;
    return true;
}

bool layerSameLook(const DrawingStroke& a, const DrawingStroke& b) {
    return a.color == b.color && a.strokeWidth == b.strokeWidth && a.isHighlighter == b.isHighlighter &&
           a.isPencil == b.isPencil && a.isEraser == b.isEraser;
}

bool layerSameStroke(const DrawingStroke& a, const DrawingStroke& b) {
    return layerSameLook(a, b) && a.points.size() == b.points.size() && layerSamePoints(a.points, 0, b.points);
}

// The whole pixels of `within` that a logical box scaled by dpr touches. Cut in floating point first, so points
// far outside the pad never overflow a pixel coordinate; a box that is not a number touches everything.
QRect layerPixels(const QRectF& logical, qreal dpr, const QRect& within) {
    const QRectF device(logical.topLeft() * dpr, logical.size() * dpr);
    if (!std::isfinite(device.left()) || !std::isfinite(device.top()) || !std::isfinite(device.right()) ||
        !std::isfinite(device.bottom()))
        return within;
    const QRectF cut = device.intersected(QRectF(within));
    return cut.isEmpty() ? QRect() : cut.toAlignedRect().intersected(within);
}

qint64 layerArea(const QRegion& region) {
    qint64 area = 0;
    for (const QRect& r : region) area += qint64(r.width()) * r.height();
    return area;
}
} // namespace

QRegion StrokeLayer::deviceAligned(const QRectF& logical) const {
    if (logical.isEmpty()) return {};
    return QRegion(layerPixels(logical, _dpr, _image.rect()));
}

void StrokeLayer::repaintAll(const std::vector<DrawingStroke>& strokes) {
    const QSize device = (QSizeF(_size) * _dpr).toSize();
    _image = QImage(device, QImage::Format_ARGB32_Premultiplied);
    _painted.clear();
    _painted.reserve(strokes.size());
    for (const DrawingStroke& stroke : strokes) _painted.push_back(Painted{stroke, strokeInkBounds(stroke)});
    repaintArea(QRegion(_image.rect()));
}

void StrokeLayer::repaintArea(const QRegion& area) {
    if (area.isEmpty() || _image.isNull()) return;
    // Painted in device pixels with the clip on whole pixels, so a part painted again matches a full repaint.
    _image.setDevicePixelRatio(1);
    {
        QPainter painter(&_image);
        painter.setClipRegion(area);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(_image.rect(), _look.surface);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.scale(_dpr, _dpr);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPaper(painter, QSizeF(_size), _look.paper, _look.isDark);
        const QRect reach = area.boundingRect();
        const bool oneRect = area.rectCount() == 1;
        for (const Painted& p : _painted) {
            if (p.bounds.isEmpty()) {
                if (p.stroke.points.isEmpty()) continue;
            } else {
                const QRect device = layerPixels(p.bounds, _dpr, reach);
                if (device.isEmpty() || (!oneRect && !area.intersects(device))) continue;
            }
            if (p.stroke.points.size() < kLayerWholeStrokePoints) {
                paintStroke(painter, p.stroke);
                continue;
            }
            // A long stroke is mostly outside the area: only its elements that reach into it are stroked.
            const QList<QPointF>& points = p.stroke.points;
            const double margin = std::max(p.stroke.strokeWidth, 0.0) / 2 + 2;
            const qsizetype n = points.size();
            const auto reaches = [&](qsizetype k) {
                if (k < 0 || k >= n) return false;
                const QPointF a = points[std::max<qsizetype>(k - 1, 0)], b = points[k];
                const QPointF c = points[std::min<qsizetype>(k + 1, n - 1)];
                const QRectF box = QRectF(QPointF(std::min({a.x(), b.x(), c.x()}), std::min({a.y(), b.y(), c.y()})),
                                          QPointF(std::max({a.x(), b.x(), c.x()}), std::max({a.y(), b.y(), c.y()})))
                                       .adjusted(-margin, -margin, margin, margin);
                const QRect device = layerPixels(box, _dpr, reach);
                return !device.isEmpty() && (oneRect || area.intersects(device));
            };
            std::vector<bool> near(std::size_t(n), false);
            for (qsizetype k = 0; k < n; ++k) near[std::size_t(k)] = reaches(k);
            // One element more on each side keeps the joins next to the area as they were.
            paintStrokeElements(painter, p.stroke, [&](qsizetype k) {
                return near[std::size_t(k)] || (k > 0 && near[std::size_t(k - 1)]) ||
                       (k + 1 < n && near[std::size_t(k + 1)]);
            });
        }
    }
    _image.setDevicePixelRatio(_dpr);
}

std::optional<QRegion> StrokeLayer::cutsBetween(const std::vector<const Painted*>& wholes,
                                                const std::vector<const Painted*>& pieces) const {
    QRegion dirty;
    std::size_t next = 0;
    for (const Painted* whole : wholes) {
        const DrawingStroke& old = whole->stroke;
        const QList<QPointF>& points = old.points;
        const qsizetype n = points.size();
        // intact[i]: the part of the curve shaped by point i is the same in a piece (see paintStrokeElements).
        std::vector<bool> intact(std::size_t(std::max<qsizetype>(n, 0)), false);
        qsizetype from = 0;
        while (n >= 2 && next < pieces.size()) {
            const DrawingStroke& piece = pieces[next]->stroke;
            const qsizetype length = piece.points.size();
            if (length == 0 || !layerSameLook(piece, old)) break;
            qsizetype at = from;
            while (at + length <= n && !layerSamePoints(points, at, piece.points)) ++at;
            if (at + length > n) break;
            if (length >= 2) {
                for (qsizetype i = at + 1; i < at + length - 1; ++i) intact[std::size_t(i)] = true;
                if (at == 0) intact[0] = true;
                if (at + length == n) intact[std::size_t(n - 1)] = true;
            }
            from = at + length;
            ++next;
        }
        if (n < 2) {
            dirty += deviceAligned(whole->bounds);
            continue;
        }
        for (qsizetype i = 0; i < n;) {
            if (intact[std::size_t(i)]) {
                ++i;
                continue;
            }
            qsizetype last = i;
            while (last + 1 < n && !intact[std::size_t(last + 1)]) ++last;
            DrawingStroke cut = old;
            const qsizetype first = std::max<qsizetype>(0, i - 1);
            cut.points = points.mid(first, std::min(n - 1, last + 1) - first + 1);
            dirty += deviceAligned(strokeInkBounds(cut));
            i = last + 1;
        }
    }
    if (next < pieces.size()) return std::nullopt;
    return dirty;
}

QRegion StrokeLayer::changedBetween(std::size_t removedFrom, std::size_t removedTo, const std::vector<Painted>& next,
                                    std::size_t addedFrom) const {
    std::vector<const Painted*> removed, added;
    for (std::size_t j = removedFrom; j < removedTo; ++j) removed.push_back(&_painted[j]);
    for (std::size_t i = addedFrom; i < next.size(); ++i) added.push_back(&next[i]);
    if (removed.empty() && added.empty()) return {};
    // An erase cuts old strokes into new pieces; its undo puts the old strokes back over their pieces.
    if (auto cut = cutsBetween(removed, added)) return *cut;
    if (auto uncut = cutsBetween(added, removed)) return *uncut;
    QRegion all;
    for (const Painted* p : removed) all += deviceAligned(p->bounds);
    for (const Painted* p : added) all += deviceAligned(p->bounds);
    return all;
}

QRegion StrokeLayer::sync(const std::vector<DrawingStroke>& strokes, QSize size, qreal dpr, const Look& look) {
    const QRect whole(QPoint(0, 0), size);
    if (size.isEmpty()) {
        _image = QImage();
        _painted.clear();
        return {};
    }
    if (_image.isNull() || dpr != _dpr || !(look == _look)) {
        _size = size;
        _dpr = dpr;
        _look = look;
        repaintAll(strokes);
        return whole;
    }

    QRegion dirty; // device pixels
    QRegion changed; // logical pixels
    if (size != _size) {
        // What both sizes share keeps its pixels; the new strips and the old edge are painted again.
        QImage old = _image;
        old.setDevicePixelRatio(1);
        _size = size;
        _image = QImage((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        const QRect kept = QRect(QPoint(0, 0), (QSizeF(old.size()) - QSizeF(kLayerEdgeStrip, kLayerEdgeStrip) * dpr).toSize())
                               .intersected(_image.rect());
        {
            QPainter painter(&_image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (!kept.isEmpty()) painter.drawImage(QPoint(0, 0), old, kept);
        }
        _image.setDevicePixelRatio(dpr);
        dirty = QRegion(_image.rect()) - QRegion(kept);
        changed = whole;
    }

    // Fast path: nothing changed, or strokes were only added at the end (a finished stroke).
    bool prefixSame = strokes.size() >= _painted.size();
    for (std::size_t i = 0; prefixSame && i < _painted.size(); ++i) prefixSame = layerSameStroke(strokes[i], _painted[i].stroke);
    if (prefixSame && dirty.isEmpty()) {
        if (strokes.size() == _painted.size()) return {};
        _image.setDevicePixelRatio(1);
        QRectF added;
        {
            QPainter painter(&_image);
            painter.scale(_dpr, _dpr);
            painter.setRenderHint(QPainter::Antialiasing);
            for (std::size_t i = _painted.size(); i < strokes.size(); ++i) {
                Painted p{strokes[i], strokeInkBounds(strokes[i])};
                paintStroke(painter, p.stroke);
                added |= p.bounds;
                _painted.push_back(std::move(p));
            }
        }
        _image.setDevicePixelRatio(_dpr);
        return QRegion(layerPixels(added, 1, whole));
    }

    // Strokes kept their place, came or went: only where some came or went is painted again.
    QHash<const QPointF*, std::size_t> paintedAt;
    paintedAt.reserve(qsizetype(_painted.size()));
    bool readable = true;
    for (std::size_t j = 0; j < _painted.size() && readable; ++j) {
        const DrawingStroke& s = _painted[j].stroke;
        if (s.points.isEmpty()) continue;
        if (paintedAt.contains(s.points.constData())) readable = false; // one list in two strokes
        paintedAt.insert(s.points.constData(), j);
    }
    std::vector<Painted> next;
    next.reserve(strokes.size());
    std::vector<bool> kept(_painted.size(), false);
    // The strokes that went and came between two kept ones: where the new ones are pieces cut out of the old
    // ones, only the cuts changed.
    std::size_t groupStart = 0;
    std::size_t addedStart = 0;
    const auto closeGroup = [&](std::size_t groupEnd) {
        dirty += changedBetween(groupStart, groupEnd, next, addedStart);
        addedStart = next.size();
    };
    for (const DrawingStroke& s : strokes) {
        if (!readable) break;
        const auto it = s.points.isEmpty() ? paintedAt.constEnd() : paintedAt.constFind(s.points.constData());
        if (it != paintedAt.constEnd() && !kept[*it] && layerSameStroke(_painted[*it].stroke, s)) {
            if (*it < groupStart) {
                readable = false; // reordered: not worth following
                break;
            }
            closeGroup(*it);
            groupStart = *it + 1;
            kept[*it] = true;
            next.push_back(_painted[*it]);
            addedStart = next.size();
        } else {
            next.push_back(Painted{s, strokeInkBounds(s)});
        }
    }
    if (readable) closeGroup(_painted.size());
    if (!readable || double(layerArea(dirty)) > kLayerRepaintAllShare * _image.width() * _image.height()) {
        repaintAll(strokes);
        return whole;
    }
    _painted = std::move(next);
    repaintArea(dirty);
    for (const QRect& r : dirty) changed += QRectF(QPointF(r.topLeft()) / _dpr, QSizeF(r.size()) / _dpr).toAlignedRect();
    return changed & QRegion(whole);
}

} // namespace DrawingPainter
