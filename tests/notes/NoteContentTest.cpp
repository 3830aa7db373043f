// The note records and the note content format, without a server.
#include "LogCapture.h"
#include "models/notes/NoteContent.h"
#include "models/notes/StudyNote.h"

#include <gtest/gtest.h>

namespace {

// Compared as exact text below. The drawing data carries it as a JSON string and not as nested
// JSON, so a number such as 1.0 keeps its spelling.
const QString kContentStrokes = QStringLiteral(R"([{"points":[[1.0,2.0]],"color":4293571336,"strokeWidth":3.0,"isHighlighter":false,"isPencil":false,"isEraser":false}])");

// Dereferences the parse result unchecked, so the text must be valid JSON.
Json noteContentParse(const char* text) { return *json::parse(std::string_view(text)); }

// Builds the expected hidden tail independently of the renderer: UTF-8 bytes, then URL-safe base64
// with its padding kept, so "{}" becomes e30= between the comment marks. That alphabet has no '>',
// so the payload cannot close the comment early.
QString contentTail(const QString& data) {
    return QStringLiteral("<!--drawing_data:") + QString::fromLatin1(data.toUtf8().toBase64(QByteArray::Base64UrlEncoding)) +
           QStringLiteral("-->");
}

TEST(NoteContentTest, TextDrawingTextRendersMarkerAndDecodableTail) {
    using NoteContent::BlockKind;
    // A drawing splits in two: a marker with its id stays at its place in the text, while its
    // strokes go to one data object that is appended after all the blocks.
    const auto r = NoteContent::render({{BlockKind::text, QStringLiteral("text_1"), QStringLiteral("A")},
                                        {BlockKind::drawing, QStringLiteral("drawing_1"), kContentStrokes},
                                        {BlockKind::text, QStringLiteral("text_2"), QStringLiteral("B")}});
    // Dumping the strokes as a JSON string escapes their quotes, giving the string-inside-JSON
    // form that readDrawings must undo.
    const QString data = QStringLiteral(R"({"type":"multi_block","drawings":{"drawing_1":)") +
                         QString::fromStdString(json::dump(Json(kContentStrokes.toStdString()))) + QStringLiteral("}}");
    ASSERT_TRUE(r.drawingData);
    EXPECT_EQ(*r.drawingData, data);
    EXPECT_EQ(r.plainText, QStringLiteral("A\n\n<!--drawing:drawing_1-->\n\nB"));
    EXPECT_EQ(r.content, r.plainText + QStringLiteral("\n\n") + contentTail(data));
    EXPECT_EQ(NoteContent::extractDrawingDataFromContent(r.content), data);
    const auto drawings = NoteContent::readDrawings(data);
    ASSERT_EQ(drawings.size(), 1u);
    EXPECT_EQ(drawings[0].first, u"drawing_1");
    EXPECT_EQ(drawings[0].second, kContentStrokes);
}

// Skipped blocks must not leave their separators behind: four blocks go in, two have no data, and
// the remaining two are joined by a single blank line. With no strokes there is neither a marker
// nor a tail.
TEST(NoteContentTest, StrokelessDrawingAndEmptyBlocksLeaveNoTrace) {
    using NoteContent::BlockKind;
    const auto r = NoteContent::render({{BlockKind::text, QStringLiteral("t"), QStringLiteral("A")},
                                        {BlockKind::text, QStringLiteral("e"), QString()},
                                        {BlockKind::drawing, QStringLiteral("drawing_1"), QString()},
                                        {BlockKind::rawMarkdown, QStringLiteral("r"), QStringLiteral("| x |")}});
    EXPECT_EQ(r.content, QStringLiteral("A\n\n| x |"));
    EXPECT_FALSE(r.drawingData);
}

TEST(NoteContentTest, ExtractionTable) {
    const QString data = QStringLiteral(R"({"type":"multi_block","drawings":{"d":"[]"}})");
    QString unpadded = QString::fromLatin1(data.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Guards the "lost padding" case: the 44 bytes of data encode to 59 characters without the
    // final '='. Had the length been a multiple of four, there would be no padding to lose.
    ASSERT_NE(unpadded.size() % 4, 0);
    QString wrapped = QString::fromLatin1(data.toUtf8().toBase64());
    wrapped.insert(10, QStringLiteral("\n  "));
    // The index counts the three characters inserted just above, so this break falls after 27
    // characters of base64.
    wrapped.insert(30, QStringLiteral("\r\n"));
    struct Case {
        const char* what;
        QString content;
        std::optional<QString> expected;
    };
    // A payload that is already a JSON array is returned trimmed instead of being decoded. Of two
    // tails the first one counts, and a blank payload reads the same as no tail.
    const Case cases[] = {
        {"lost padding", QStringLiteral("x\n\n<!--drawing_data:") + unpadded + QStringLiteral("-->"), data},
        {"wrapped standard alphabet", QStringLiteral("<!--drawing_data:\n") + wrapped + QStringLiteral("\n-->"), data},
        {"raw array tail", QStringLiteral("t <!--drawing_data: [1,2] -->"), QStringLiteral("[1,2]")},
        {"second tail ignored", contentTail(data) + contentTail(QStringLiteral("{}")), data},
        {"no tail", QStringLiteral("plain"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"blank tail", QStringLiteral("<!--drawing_data:   -->"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteContent::extractDrawingDataFromContent(c.content), c.expected) << c.what;

    // Created after the table has run, so the count of 2 below covers the two failures that
    // follow, one log line each.
    testing_support::LogCapture log;
    EXPECT_FALSE(NoteContent::extractDrawingDataFromContent(QStringLiteral("<!--drawing_data:@@notbase64@@-->")));
    // These bytes are valid base64 (__79) but can never occur in UTF-8, so the failure comes from
    // the text decoding and not from the base64 step.
    const QString badUtf8 = QString::fromLatin1(QByteArray("\xff\xfe\xfd").toBase64(QByteArray::Base64UrlEncoding));
    EXPECT_FALSE(NoteContent::extractDrawingDataFromContent(QStringLiteral("<!--drawing_data:") + badUtf8 + QStringLiteral("-->")));
    EXPECT_EQ(log.count(QStringLiteral("[Extract drawing data error]: ")), 2);
}

TEST(NoteContentTest, DrawingDataForms) {
    // Strokes may be stored as a string or as an inline array, and the array comes back as compact
    // JSON text. The ids are chosen so that sorting would show: as text, drawing_10 comes before
    // drawing_9.
    const auto two = NoteContent::readDrawings(QStringLiteral(R"({"drawings":{"drawing_9":"[]","drawing_10":[{"points":[]}]}})"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].first, u"drawing_9"); // stored order, not sorted
    EXPECT_EQ(two[1].second, QStringLiteral(R"([{"points":[]}])"));
    EXPECT_EQ(NoteContent::drawingForMarker(two, QStringLiteral("drawing_10")), two[1].second);
    // An unknown id still yields strokes, here equal to those of the first drawing. The result is
    // empty when there are no drawings at all, as checked below.
    EXPECT_EQ(NoteContent::drawingForMarker(two, QStringLiteral("other")), QStringLiteral("[]"));

    // A bare array, or text that is not JSON, becomes one drawing under a fixed id, so old data is
    // still shown. Valid JSON of another shape, such as 42 or an object without drawings, gives
    // none.
    const auto legacy = NoteContent::readDrawings(QStringLiteral("[1]"));
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].first, u"legacy_drawing");
    EXPECT_EQ(NoteContent::readDrawings(QStringLiteral("not json"))[0].first, u"legacy_drawing");
    EXPECT_TRUE(NoteContent::readDrawings(QStringLiteral(R"({"type":"x"})")).empty());
    EXPECT_TRUE(NoteContent::readDrawings(QStringLiteral("42")).empty());
    EXPECT_FALSE(NoteContent::drawingForMarker({}, QStringLiteral("a")));

    // Text nested deeper than the limit is unreadable, never a crash.
    const QString deep = QString(100'000, u'[') + QString(100'000, u']');
    EXPECT_FALSE(NoteContent::parseLimited(deep));
    EXPECT_EQ(NoteContent::readDrawings(deep)[0].first, u"legacy_drawing");
}

// The cases fix the order of the steps. Tags go before entities are decoded, so an escaped <b>
// survives as text, and &amp; is decoded before &lt;, so &amp;lt; ends as "<". Drawing markers are
// kept, while data tails go together with the blank space before them.
TEST(NoteContentTest, FormatRawContentExamples) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("<p>x &amp; y<br>z</p>"), QStringLiteral("x & y\nz")},
        {QStringLiteral("&lt;b&gt;a&lt;/b&gt;"), QStringLiteral("<b>a</b>")},
        {QStringLiteral("&amp;lt;"), QStringLiteral("<")},
        {QStringLiteral("<h1>T</h1><p><strong>b</strong> <em>i</em></p><ul><li>one</li></ul><blockquote>q</blockquote>"),
         QStringLiteral("# T\n\n**b** *i*\n\n- one\n> q")},
        {QStringLiteral("<div>a<!--drawing:d1--></div>"), QStringLiteral("a<!--drawing:d1-->")},
        {QStringLiteral("a\n\n<!--drawing_data:abc-->\n<!--drawing_data:def-->"), QStringLiteral("a")},
        {QStringLiteral("&pi; &theta; &Delta;"), QStringLiteral("π θ Δ")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NoteContent::formatRawContent(in), out) << in.toStdString();
}

TEST(NoteContentTest, DerivedValues) {
    EXPECT_EQ(NoteContent::derivePlainText(QStringLiteral("  given "), QStringLiteral("c")), u"given");
    // Blank plain text falls back to the content, where each tag and entity becomes a space
    // instead of being decoded. The closing tag and &amp; therefore leave two spaces between x and
    // y, and the outer ones are trimmed.
    EXPECT_EQ(NoteContent::derivePlainText(QStringLiteral("  "), QStringLiteral("<b>x</b>&amp;y")), u"x  y");
    // Two hundred words a minute, rounded up and held between 1 and 999: 201 words take 2 minutes,
    // and 300,000 would take 1500 but give 999.
    const std::pair<int, int> times[] = {{0, 1}, {1, 1}, {200, 1}, {201, 2}, {300'000, 999}};
    for (const auto& [words, minutes] : times) EXPECT_EQ(NoteContent::readingTime(words), minutes) << words;
    EXPECT_EQ(NoteContent::countWords(QString()), 0);
    EXPECT_EQ(NoteContent::countWords(QStringLiteral("  one\ttwo\n\nthree ")), 3);
}

TEST(StudyNoteTest, WritesMembersInOrderAndReadsBack) {
    const Json stored = noteContentParse(R"({"id":"n1","title":"T","content":"c","subject":"Polity","tags":["a",7],
        "isPinned":true,"wordCount":"12","readingTime":"x","attachments":[{"id":"a1","type":"drawing"},{"id":"a2","type":"video","size":"40"},3],
        "createdAt":"2025-03-05T21:07:00.000Z","updatedAt":"2025-03-06T08:00:00.000Z"})");
    // Reading is lenient here: the tag 7 becomes "7", the counts given as strings are converted,
    // an unreadable reading time becomes 1, and the attachment that is not an object is dropped.
    const StudyNote n = StudyNote::fromJson(stored);
    EXPECT_EQ(n.wordCount, 12);
    EXPECT_EQ(n.readingTime, 1);
    EXPECT_EQ(n.tags, QStringList({"a", "7"}));
    ASSERT_EQ(n.attachments.size(), 2);
    EXPECT_TRUE(n.attachments[0].isImage());
    EXPECT_EQ(n.attachments[1].size, 40);
    const Json written = n.toJson();
    std::vector<std::string> keys;
    for (const auto& [k, v] : written.items()) keys.push_back(k);
    // Comparing vectors checks the order as well as the set of keys. The missing folder is still
    // written, as null, but absent drawing data gets no key.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "content", "subject", "folder", "tags", "isPinned",
                                              "isArchived", "color", "attachments", "wordCount", "readingTime",
                                              "createdAt", "updatedAt"}));
    EXPECT_TRUE(written["folder"].is_null());
    EXPECT_EQ(written["attachments"][0]["type"], "image");
    EXPECT_EQ(written["attachments"][1]["type"], "other");
    EXPECT_EQ(written["createdAt"], "2025-03-05T21:07:00.000Z");
    // Compared with what was written and not with the stored input, because the first read
    // normalises: "drawing" turns into "image" and "video" into "other". A second pass must change
    // nothing more.
    EXPECT_EQ(StudyNote::fromJson(written).toJson(), written);
}

// Unlike the counts, these fields are not converted: tags must be an array, flags real booleans
// and the note itself an object. Null is accepted as absent.
TEST(StudyNoteTest, UnreadableTagsOrFlagsRaise) {
    for (const char* text : {R"({"tags":"a"})", R"({"isPinned":"true"})", R"({"isArchived":1})", R"([1])"})
        EXPECT_THROW(StudyNote::fromJson(noteContentParse(text)), json::ReadError) << text;
    EXPECT_NO_THROW(StudyNote::fromJson(noteContentParse(R"({"tags":null,"isPinned":null})")));
}

TEST(StudyNoteTest, DrawingDataFieldWinsOverTheTail) {
    const QString tail = contentTail(QStringLiteral("[9]"));
    Json map = Json::object();
    map["content"] = json::toStd(QStringLiteral("x ") + tail);
    EXPECT_EQ(StudyNote::fromJson(map).drawingData, QStringLiteral("[9]"));
    map["drawingData"] = "[1]";
    EXPECT_EQ(StudyNote::fromJson(map).drawingData, QStringLiteral("[1]"));
    // A blank field counts as missing, so the tail in the content is used again.
    map["drawingData"] = "  ";
    EXPECT_EQ(StudyNote::fromJson(map).drawingData, QStringLiteral("[9]"));
}

TEST(StudyNoteTest, DisplayValuesAndSnippet) {
    StudyNote n;
    n.folder = QStringLiteral("  ");
    n.subject = QStringLiteral(" Physics ");
    EXPECT_EQ(n.displayFolder(), u"Uncategorized");
    EXPECT_EQ(n.displaySubject(), u"Physics");
    // The snippet loses the heading, list, checkbox, bold and code marks, the drawing marker and
    // the data tail, and line breaks collapse to single spaces.
    n.content = QStringLiteral("## Title\n- [ ] **bold** `code`\n\n<!--drawing:d1-->\n\n") + contentTail(QStringLiteral("[]"));
    EXPECT_EQ(n.snippet(), u"Title bold code");
    // Plain text that is not blank is taken before the content. Once its marker is removed nothing
    // is left, and the snippet stays empty instead of going back to the content.
    n.plainText = QStringLiteral("<!--drawing:d1-->");
    EXPECT_EQ(n.snippet(), QString());
}

} // namespace
