// The drawing data of a note is read without a JSON tree when it has the usual form: every input must give
// the drawings the JSON parser gives, whichever road it takes.
#include "models/notes/NoteContent.h"

#include <gtest/gtest.h>

namespace {

// The drawings as the JSON parser reads them.
NoteContent::DrawingMap drawingDataReference(const QString& data) {
    const std::optional<Json> parsed = NoteContent::parseLimited(data);
    // Text that does not parse and a top-level array both come back as one entry holding the input
    // untouched: "not json" gives legacy_drawing with the value "not json".
    if (!parsed || parsed->is_array()) return {{QStringLiteral("legacy_drawing"), data}};
    NoteContent::DrawingMap out;
    // A bare value such as 42 does parse, so it gives no drawings at all instead of a legacy
    // entry.
    if (!parsed->is_object()) return out;
    const auto it = parsed->find("drawings");
    // A "drawings" that is absent, null or plain text gives an empty map too, not the legacy
    // entry.
    if (it == parsed->end() || !it->is_object()) return out;
    // A value that is not a string is written back as JSON text, so "a":[{"points":[]}] yields the
    // text [{"points":[]}] under a.
    for (const auto& [key, value] : it->items())
        out.emplace_back(json::fromStd(key), value.is_string() ? json::fromStd(value.get_ref<const std::string&>())
                                                               : json::fromStd(json::dump(value)));
    return out;
}

// A strokes text as the editor stores it, quoted inside the drawing data.
QString drawingDataQuoted(const QString& text) {
    // Dumping a string adds the outer quotes and escapes the inner ones, so callers splice the
    // result in as a complete value and add no quotes themselves.
    return QString::fromStdString(json::dump(Json(text.toStdString())));
}

TEST(NoteDrawingDataTest, EveryFormReadsAsTheJsonParserReadsIt) {
    // These numbers travel inside a quoted string, so 3.0 and 4293571336 must come back character
    // for character, not parsed and rewritten.
    const QString strokes = QStringLiteral(R"([{"points":[{"x":1,"y":2}],"color":4293571336,"strokeWidth":3.0}])");
    QString many = QStringLiteral(R"({"type":"multi_block","drawings":{)");
    // The comma goes before every entry but the first, giving d0 to d39 with no trailing comma; a
    // trailing comma is a separate, malformed case below.
    for (int i = 0; i < 40; ++i)
        many += (i ? QStringLiteral(",") : QString()) + QStringLiteral("\"d%1\":").arg(i) + drawingDataQuoted(strokes);
    many += QStringLiteral("}}");
    const QStringList cases = {
        QStringLiteral(R"({"type":"multi_block","drawings":{"a":)") + drawingDataQuoted(strokes) + QStringLiteral("}}"),
        many,
        QStringLiteral(" \n{ \"drawings\" :\t{ \"a\" : \"[]\" , \"b\":\"x\\ny\\t\\\"z\\\\ \\/ \\b\\f\\r\" } , \"type\":\"t\" }\r\n"),
        QStringLiteral(R"({"drawings":{}})"),
        QStringLiteral(R"({})"),
        QStringLiteral(R"({"type":"x"})"),
        QStringLiteral(R"({"drawings":"text"})"),
        QStringLiteral(R"({"drawings":null})"),
        QStringLiteral(R"({"drawings":{"a":[{"points":[]}],"b":"[]"}})"),
        QStringLiteral(R"({"drawings":{"a":"[]"},"count":3})"),
        QStringLiteral(R"({"drawings":{"a":"\u00e9t\u00e9"}})"),
        QStringLiteral(R"({"drawings":{"a":"\ud83d\ude00"}})"),
        QStringLiteral(R"({"drawings":{"a":"\ud83d"}})"),
        QStringLiteral(u"{\"drawings\":{\"\u00e9t\u00e9\":\"[]\"}}"),
        QStringLiteral(R"({"drawings":{"a":"1","a":"2","b":"3"}})"),
        QStringLiteral(R"({"drawings":{"a":"1"},"drawings":{"b":"2"}})"),
        QStringLiteral(R"({"drawings":{"a":"1",}})"),
        QStringLiteral(R"({"drawings":{"a":"1"},})"),
        QStringLiteral(R"({"drawings":{"a":"1"}} x)"),
        QStringLiteral(R"({"drawings":{"a":"1"})"),
        QStringLiteral(R"({"drawings":{"a":"unterminated}})"),
        QStringLiteral(R"({"drawings":{"a":"bad \x escape"}})"),
        QStringLiteral("{\"drawings\":{\"a\":\"raw\ttab\"}}"),
        QStringLiteral(u"\ufeff{\"drawings\":{\"a\":\"[]\"}}"),
        QStringLiteral(R"([{"points":[]}])"),
        QStringLiteral("42"),
        QStringLiteral("not json"),
    };
    // The expected side is computed for each input, so a new case needs only its text; the message
    // is cut because the forty-drawing input runs to thousands of characters.
    for (const QString& data : cases)
        EXPECT_EQ(NoteContent::readDrawings(data), drawingDataReference(data)) << data.left(120).toStdString();
}

} // namespace
