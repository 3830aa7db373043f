/*
 * Writes a drawing's strokes as one JSON array and reads them back from several stored shapes.
 * read first peels off string layers with unwrap, then reduces the object forms to a plain array,
 * and last parses the elements one by one. A failure in one element costs that stroke only, while
 * a failure before that point is logged and gives no result.
 */
#include "models/notes/StrokesJson.h"

#include "core/Log.h"
#include "models/notes/NoteContent.h"
#include "models/notes/NotesLog.h"

namespace StrokesJson {

namespace {

// Derives from std::runtime_error so that the outer catch in read turns it into a logged "no
// result".
class StrokesDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes text, then keeps decoding while the result is itself text. Only the first decode may fail loudly.
Json unwrap(const QString& text) {
    std::optional<Json> value = NoteContent::parseLimited(text);
    if (!value) throw StrokesDecodeError("FormatException: Unexpected character");
    // A stored "\"[]\"" decodes to the text "[]" and then to an empty array. Text that does not
    // decode further stays a string, which read then rejects as not being an array.
    while (value->is_string()) {
        std::optional<Json> inner = NoteContent::parseLimited(json::fromStd(value->get_ref<const std::string&>()));
        if (!inner) break;
        value = std::move(inner);
    }
    return *value;
}

} // namespace

QString write(const std::vector<DrawingStroke>& strokes) {
    if (strokes.empty()) return QString();
    Json list = Json::array();
    for (const DrawingStroke& s : strokes) list.push_back(s.toJson());
    return json::fromStd(json::dump(list));
}

std::optional<std::vector<DrawingStroke>> read(const QString& stored) {
    if (stored.trimmed().isEmpty()) return std::nullopt;
    try {
        Json result = unwrap(stored);
        if (result.is_object()) {
            const auto drawings = result.find("drawings");
            const auto strokes = result.find("strokes");
            const auto points = result.find("points");
            // The order decides when several members are present: "drawings" wins over "strokes",
            // and "strokes" over "points". An empty "drawings" object leaves result an object, so
            // the array check below gives none.
            if (drawings != result.end() && drawings->is_object()) {
                if (!drawings->empty()) {
                    // Only the first entry is used. It is copied because the iterator points into
                    // result, which the next line replaces.
                    const Json first = drawings->begin().value();
                    result = first.is_string() ? unwrap(json::fromStd(first.get_ref<const std::string&>())) : first;
                }
            } else if (strokes != result.end() && strokes->is_array()) {
                result = Json(*strokes);
            } else if (points != result.end() && points->is_array()) {
                // A lone stroke object is wrapped, so the loop below sees a list of one.
                result = Json::array({result});
            }
        }
        if (!result.is_array()) return std::nullopt;
        std::vector<DrawingStroke> out;
        for (const Json& element : result) {
            if (!element.is_object()) continue;
            try {
                out.push_back(DrawingStroke::fromJson(element));
            } catch (const std::exception& e) {
                logx::line(lcNotes(), QStringLiteral("[Single stroke parse error]: ") + QString::fromUtf8(e.what()));
            }
        }
        // An empty array is a valid drawing without strokes, but [1, 2] holds nothing readable and
        // gives none.
        if (out.empty() && !result.empty()) return std::nullopt;
        return out;
    } catch (const std::exception& e) {
        logx::line(lcNotes(), QStringLiteral("[Load initial strokes error]: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

} // namespace StrokesJson
