/*
 * Reads one stroke from JSON in several accepted shapes and writes it in a single one. Points may
 * be pairs or objects, and a colour may be a number or hexadecimal text. A coordinate that is
 * present but not a number makes the read throw, while other unusable members are skipped or
 * replaced by a default.
 */
#include "models/notes/DrawingStroke.h"

#include "constants/RecordColors.h"

#include <cmath>

namespace {

double strokeCoordinate(const Json* value) {
    if (!value || value->is_null()) return 0;
    if (!value->is_number()) throw json::ReadError("DrawingStroke: a point's coordinate is not a number");
    return value->get<double>();
}

const Json* strokeMemberOf(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

// A number keeps its low 32 bits, so a signed -1 becomes 0xFFFFFFFF. Text such as "#FF0000"
// becomes 0xFFFF0000. Anything unreadable leaves the colour unset.
std::optional<quint32> strokeColourOf(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer())
        return value->is_number_unsigned() ? quint32(value->get<quint64>()) : quint32(value->get<qint64>());
    if (value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        // The bound stays just below the largest qint64, about 9.22e18; converting a larger or
        // non-finite double would be undefined.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return quint32(qint64(d));
    }
    if (!value->is_string()) return std::nullopt;
    QString text = json::fromStd(value->get_ref<const std::string&>());
    if (const qsizetype hash = text.indexOf(u'#'); hash >= 0) text.remove(hash, 1);
    if (const qsizetype prefix = text.indexOf(QStringLiteral("0x")); prefix >= 0) text.remove(prefix, 2);
    bool ok = false;
    const quint64 parsed = text.toULongLong(&ok, 16);
    if (!ok || text.isEmpty()) return std::nullopt;
    // Eight digits carry their own alpha; six or fewer name an opaque colour.
    return text.size() > 6 ? quint32(parsed) : quint32(qRgb(qRed(QRgb(parsed)), qGreen(QRgb(parsed)), qBlue(QRgb(parsed))));
}

} // namespace

DrawingStroke DrawingStroke::fromJson(const Json& map) {
    DrawingStroke s;
    if (const auto it = map.find("points"); it != map.end() && it->is_array()) {
        for (const Json& p : *it) {
            // Shorter arrays and elements of other kinds are skipped; an object without
            // coordinates still adds a point at 0,0.
            if (p.is_array() && p.size() >= 2) {
                s.points.append(QPointF(strokeCoordinate(&p[0]), strokeCoordinate(&p[1])));
            } else if (p.is_object()) {
                const Json* x = strokeMemberOf(p, "x");
                if (!x) x = strokeMemberOf(p, "dx");
                const Json* y = strokeMemberOf(p, "y");
                if (!y) y = strokeMemberOf(p, "dy");
                s.points.append(QPointF(strokeCoordinate(x), strokeCoordinate(y)));
            }
        }
    }
    s.color = strokeColourOf(strokeMemberOf(map, "color"));
    const Json* width = strokeMemberOf(map, "strokeWidth");
    if (!width) width = strokeMemberOf(map, "width");
    // Unlike a coordinate, a width of the wrong kind does not throw and becomes 3.
    s.strokeWidth = width && width->is_number() ? width->get<double>() : 3.0;
    const auto flag = [&](const char* key) {
        const auto it = map.find(key);
        return it != map.end() && it->is_boolean() && it->get<bool>();
    };
    s.isHighlighter = flag("isHighlighter");
    s.isPencil = flag("isPencil");
    s.isEraser = flag("isEraser");
    return s;
}

Json DrawingStroke::toJson() const {
    Json pts = Json::array();
    for (const QPointF& p : points) pts.push_back(Json::array({double(p.x()), double(p.y())}));
    Json out = Json::object();
    out["points"] = std::move(pts);
    // An unset colour is written as a concrete number, so it is no longer unset when read back.
    out["color"] = color.value_or(recordcolor::kStrokeUnset);
    out["strokeWidth"] = double(strokeWidth);
    out["isHighlighter"] = isHighlighter;
    out["isPencil"] = isPencil;
    out["isEraser"] = isEraser;
    return out;
}
