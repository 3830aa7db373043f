/*
 * Turns a note's blocks into stored text and reads such text back. Drawings leave a small marker
 * in the text where they stand, while their strokes travel together in one encoded comment at the
 * end, the tail. On the way back, extractDrawingDataFromContent decodes the tail, readDrawings
 * splits it into id and strokes pairs, and drawingForMarker picks the strokes for an id such as
 * markerIds returns. The remaining functions derive readable text, counts and depth-checked JSON
 * from content.
 */
#include "models/notes/NoteContent.h"

#include "core/Log.h"
#include "models/notes/NotesLog.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <cmath>
#include <vector>

Q_LOGGING_CATEGORY(lcNotes, "strivora.notes", QtInfoMsg)

namespace NoteContent {

namespace {

const QString kSeparator = QStringLiteral("\n\n");
// The id given to drawing data that carries no ids of its own; drawingForMarker looks for it when
// an id is unknown.
const QString kLegacyDrawing = QStringLiteral("legacy_drawing");

const QRegularExpression& tailCapture() {
    // The lazy group may span lines and ends at the first "-->"; white space around the payload
    // stays outside the capture.
    static const QRegularExpression re(QStringLiteral(R"(<!--drawing_data:\s*([\s\S]*?)\s*-->)"));
    return re;
}
const QRegularExpression& anyTail() {
    // Stops at the first ">", which fits an encoded payload because the base64 alphabets do not
    // contain that character.
    static const QRegularExpression re(QStringLiteral("<!--drawing_data:[^>]*-->"));
    return re;
}
const QRegularExpression& marker() {
    // The colon directly after "drawing" keeps the tail, which goes on with "_data", from being
    // taken for a marker.
    static const QRegularExpression re(QStringLiteral("<!--drawing:([^>]+)-->"));
    return re;
}

Json drawingDataObject(const std::vector<const Block*>& drawings) {
    Json map = Json::object();
    // The strokes are stored as a JSON string, not as a nested array, so the text of each block
    // comes back unchanged. If two blocks share an id, the later one wins.
    for (const Block* block : drawings) map[json::toStd(block->id)] = json::toStd(block->text);
    Json data = Json::object();
    data["type"] = "multi_block";
    data["drawings"] = std::move(map);
    return data;
}

// Strict: a byte sequence that is not UTF-8 is an error, never replaced.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error as well, instead of being held back
    // for a next call. The decoding runs while the result is converted to QString, so hasError
    // must be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The drawing data as this app writes it, read without building a JSON tree: an object whose members are
// strings, with a "drawings" object whose members are strings too, in ASCII with only the short escapes.
// Anything else (other values, \u escapes, other characters, a repeated key, broken text) answers none and
// goes to the JSON parser, so both roads give the same drawings.
class DrawingDataScanner {
public:
    // Only a view is kept, so the text must outlive the scanner.
    explicit DrawingDataScanner(QStringView text) : _s(text) {}

    std::optional<DrawingMap> read() {
        skipSpace();
        if (!take(u'{')) return std::nullopt;
        DrawingMap drawings;
        bool sawDrawings = false;
        skipSpace();
        if (!take(u'}')) {
            while (true) {
                QString key;
                if (!string(&key)) return std::nullopt;
                skipSpace();
                if (!take(u':')) return std::nullopt;
                skipSpace();
                // Other members are checked as strings and skipped. A "drawings" member that is
                // itself a string is accepted too and yields no drawings, the same result the JSON
                // parser road gives for it.
                if (key == u"drawings") {
                    if (sawDrawings) return std::nullopt;
                    sawDrawings = true;
                    if (peek() == u'{') {
                        if (!drawingsObject(drawings)) return std::nullopt;
                    } else if (!string(nullptr)) {
                        return std::nullopt;
                    }
                } else if (!string(nullptr)) {
                    return std::nullopt;
                }
                skipSpace();
                if (take(u',')) {
                    // The next round has to begin with a string, so a comma before the closing
                    // brace is refused.
                    skipSpace();
                    continue;
                }
                if (take(u'}')) break;
                return std::nullopt;
            }
        }
        skipSpace();
        // Text after the closing brace means the input is not one plain object, so the scanner
        // declines it.
        if (_i != _s.size()) return std::nullopt;
        return drawings;
    }

private:
    // The NUL returned at the end matches none of the characters asked for, so take() cannot move
    // past the text.
    [[nodiscard]] char16_t peek() const { return _i < _s.size() ? _s[_i].unicode() : u'\0'; }
    bool take(char16_t c) {
        if (peek() != c) return false;
        ++_i;
        return true;
    }
    void skipSpace() {
        while (_i < _s.size()) {
            const char16_t c = _s[_i].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return;
            ++_i;
        }
    }
    bool drawingsObject(DrawingMap& out) {
        // The caller has already seen the brace with peek().
        ++_i; // '{'
        skipSpace();
        if (take(u'}')) return true;
        QSet<QString> seen;
        while (true) {
            QString id;
            QString strokes;
            if (!string(&id)) return false;
            skipSpace();
            if (!take(u':')) return false;
            skipSpace();
            if (!string(&strokes)) return false;
            // A repeated id is left to the JSON parser, so that its way of resolving duplicates
            // applies.
            if (seen.contains(id)) return false;
            seen.insert(id);
            out.emplace_back(std::move(id), std::move(strokes));
            skipSpace();
            if (take(u',')) {
                skipSpace();
                continue;
            }
            return take(u'}');
        }
    }
    // A string at the cursor, unescaped into out when given, in one pass through a buffer kept for the next.
    bool string(QString* out) {
        if (!take(u'"')) return false;
        const char16_t* from = _s.utf16();
        const qsizetype size = _s.size();
        // The scan uses a local index and moves the cursor only on success. A failure needs no
        // rewinding, because read() then gives up altogether.
        qsizetype k = _i;
        if (out) _buffer.clear();
        while (true) {
            if (k >= size) return false;
            char16_t c = from[k];
            if (c == u'"') break;
            // Raw control characters are not allowed inside JSON strings, and anything beyond
            // ASCII is declined here.
            if (c < 0x20 || c >= 0x80) return false;
            if (c == u'\\') {
                if (k + 1 >= size) return false;
                switch (from[k + 1]) {
                case u'"': c = u'"'; break;
                case u'\\': c = u'\\'; break;
                case u'/': c = u'/'; break;
                case u'b': c = u'\b'; break;
                case u'f': c = u'\f'; break;
                case u'n': c = u'\n'; break;
                case u'r': c = u'\r'; break;
                case u't': c = u'\t'; break;
                default: return false;
                }
                // Steps over the backslash; the common step below then passes the escaped
                // character. The six units a\"b" after the opening quote thus yield a"b and leave
                // the cursor behind the closing quote.
                ++k;
            }
            if (out) _buffer.push_back(c);
            ++k;
        }
        _i = k + 1;
        if (out) *out = QString::fromUtf16(_buffer.data(), qsizetype(_buffer.size()));
        return true;
    }

    QStringView _s;
    qsizetype _i = 0;
    std::vector<char16_t> _buffer;
};

} // namespace

// Blocks without text are left out, so they add no blank lines. A text "Hi" followed by a drawing
// d1 gives the plain text "Hi\n\n<!--drawing:d1-->", and the content is the same with the tail
// appended.
Rendered render(const std::vector<Block>& blocks) {
    QStringList pieces;
    std::vector<const Block*> drawings;
    for (const Block& block : blocks) {
        if (block.kind == BlockKind::drawing) {
            if (block.text.isEmpty()) continue; // a drawing without strokes leaves no trace
            pieces << QStringLiteral("<!--drawing:") + block.id + QStringLiteral("-->");
            // The pointers refer to elements of the caller's vector, which stays unchanged during
            // the call.
            drawings.push_back(&block);
        } else if (!block.text.isEmpty()) {
            pieces << block.text;
        }
    }
    Rendered out;
    out.plainText = pieces.join(kSeparator);
    out.content = out.plainText;
    if (!drawings.empty()) {
        const QString data = json::fromStd(json::dump(drawingDataObject(drawings)));
        // Encoding keeps ">" out of the payload, so strokes or ids cannot end the comment early.
        // The drawingData member gets the same JSON unencoded.
        const QByteArray encoded = data.toUtf8().toBase64(QByteArray::Base64UrlEncoding);
        out.content += kSeparator + QStringLiteral("<!--drawing_data:") + QString::fromLatin1(encoded) +
                       QStringLiteral("-->");
        out.drawingData = data;
    }
    return out;
}

// Gives none when there is no tail, when the tail is empty or when it cannot be decoded; only the
// last case is logged.
std::optional<QString> extractDrawingDataFromContent(const QString& content) {
    // Most notes have no drawing: the tail's opening, looked for as plain text, spares them the pattern.
    if (!content.contains(QLatin1String("<!--drawing_data:"))) return std::nullopt;
    const QRegularExpressionMatch match = tailCapture().match(content);
    if (!match.hasMatch()) return std::nullopt;
    const QString captured = match.captured(1).trimmed();
    if (captured.isEmpty()) return std::nullopt;
    // A payload that already looks like JSON is returned without decoding. Neither bracket is a
    // base64 character, so the two forms cannot be confused.
    if (captured.startsWith(u'{') || captured.startsWith(u'[')) return captured;

    QByteArray compact;
    compact.reserve(captured.size() + 3);
    // White space inside the payload is ignored. A character beyond ASCII becomes a byte outside
    // both alphabets, so decoding fails instead of reading a shortened code as a valid letter.
    // Missing padding is then added up to a multiple of four: six characters get two "=".
    for (const QChar c : captured)
        if (!c.isSpace()) compact.append(c.unicode() < 128 ? char(c.unicode()) : '\x01');
    while (compact.size() % 4 != 0) compact.append('=');
    // The URL alphabet used by render is tried first, then the standard one, which has "+" and "/"
    // in place of "-" and "_". Aborting on errors is what makes the second attempt possible; a
    // lenient decode would skip the foreign characters.
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::Base64UrlEncoding |
                                                              QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        decoded = QByteArray::fromBase64Encoding(compact, QByteArray::Base64Encoding |
                                                             QByteArray::AbortOnBase64DecodingErrors);
    QString error;
    if (!decoded) {
        error = QStringLiteral("FormatException: Invalid base64 data");
    } else if (auto text = strictUtf8(*decoded)) {
        return text;
    } else {
        error = QStringLiteral("FormatException: Invalid UTF-8 data");
    }
    logx::line(lcNotes(), QStringLiteral("[Extract drawing data error]: ") + error);
    return std::nullopt;
}

DrawingMap readDrawings(const QString& drawingData) {
    // The scanner answers for the usual form; none from it says only that the full parser must
    // decide, not that the data is broken.
    if (std::optional<DrawingMap> usual = DrawingDataScanner(drawingData).read()) return std::move(*usual);
    const std::optional<Json> parsed = parseLimited(drawingData);
    // A bare array, text that does not parse and text nested too deeply are all kept whole as a
    // single drawing, so their content is not lost. Other JSON without a "drawings" object gives
    // an empty map.
    if (!parsed || parsed->is_array()) return {{kLegacyDrawing, drawingData}};
    DrawingMap out;
    if (!parsed->is_object()) return out;
    const auto it = parsed->find("drawings");
    if (it == parsed->end() || !it->is_object()) return out;
    for (const auto& [key, value] : it->items()) {
        const QString id = json::fromStd(key);
        // Strokes stored as nested JSON are written back to text, so callers receive a string
        // either way.
        out.emplace_back(id, value.is_string() ? json::fromStd(value.get_ref<const std::string&>())
                                               : json::fromStd(json::dump(value)));
    }
    return out;
}

// Tries the exact id, then the legacy entry, then the first drawing in the map, so an unknown id
// still shows something as long as the map is not empty.
std::optional<QString> drawingForMarker(const DrawingMap& drawings, const QString& id) {
    for (const auto& [key, strokes] : drawings)
        if (key == id) return strokes;
    for (const auto& [key, strokes] : drawings)
        if (key == kLegacyDrawing) return strokes;
    if (!drawings.empty()) return drawings.front().second;
    return std::nullopt;
}

QString formatRawContent(const QString& content) {
    if (content.isEmpty()) return QString();
    QString text = content;
    text.remove(anyTail());
    static const std::pair<const char16_t*, const char16_t*> kEntities[] = {
        {u"&nbsp;", u" "}, {u"&amp;", u"&"},  {u"&lt;", u"<"},    {u"&gt;", u">"},  {u"&quot;", u"\""}, {u"&#39;", u"'"},
        {u"&Delta;", u"Δ"}, {u"&eta;", u"η"}, {u"&mu;", u"μ"}, {u"&pi;", u"π"}, {u"&theta;", u"θ"}};
    // Every entity starts with "&" and every tag looked for with "<": a long note without them is read once.
    if (text.contains(u'&'))
        for (const auto& [from, to] : kEntities) text.replace(QString::fromUtf16(from), QString::fromUtf16(to));

    bool html = false;
    // The text counts as HTML only if one of these five tags appears exactly so, in lower case and
    // without attributes. Otherwise its angle brackets are left as written, which keeps a line
    // such as "a < b" intact.
    for (qsizetype at = text.indexOf(u'<'); at >= 0 && !html; at = text.indexOf(u'<', at + 1)) {
        const QStringView rest = QStringView(text).sliced(at);
        for (const char* tag : {"<p>", "<div>", "<strong>", "<h1>", "<h2>"}) html = html || rest.startsWith(QLatin1String(tag));
    }
    if (!html) return text.trimmed();

    // Built once and applied in this order. The rule removing the remaining tags must come last,
    // or it would delete those the earlier rules translate. "<p>Hi <b>x</b></p>" becomes "Hi
    // **x**" after the final trim.
    static const std::vector<std::pair<QRegularExpression, QString>> kRules = [] {
        std::vector<std::pair<QRegularExpression, QString>> rules;
        const auto add = [&](const char* pattern, const char* to) {
            rules.emplace_back(QRegularExpression(QString::fromLatin1(pattern)), QString::fromLatin1(to));
        };
        add("<h1[^>]*>", "# ");
        add("</h1>", "\n\n");
        add("<h2[^>]*>", "## ");
        add("</h2>", "\n\n");
        add("<h3[^>]*>", "### ");
        add("</h3>", "\n\n");
        // The name must be followed by white space or ">", so "<br>" and "<blockquote>" are not
        // turned into bold.
        add(R"(<(?:strong|b)(?:\s[^>]*)?>)", "**");
        add("</strong>|</b>", "**");
        add("<em[^>]*>|<i[^>]*>", "*");
        add("</em>|</i>", "*");
        add("<li[^>]*>", "- ");
        add("</li>", "\n");
        add("<blockquote[^>]*>", "> ");
        add("</blockquote>", "\n\n");
        add(R"(<br\s*/?>)", "\n");
        add("<p[^>]*>", "");
        add("</p>", "\n\n");
        // The lookahead spares comments, so drawing markers stay in the text for markerIds.
        add("<(?!/?!--)[^>]*>", "");
        return rules;
    }();
    for (const auto& [pattern, to] : kRules) text.replace(pattern, to);
    return text.trimmed();
}

// Ids come in the order of the text, and a marker that occurs twice is listed twice.
std::vector<QString> markerIds(const QString& content) {
    std::vector<QString> ids;
    for (auto it = marker().globalMatch(content); it.hasNext();) ids.push_back(it.next().captured(1));
    return ids;
}

// Drawing markers and surrounding white space stay; only the encoded data goes.
QString withoutTails(const QString& content) {
    QString text = content;
    text.remove(anyTail());
    return text;
}

QString derivePlainText(const std::optional<QString>& given, const QString& content) {
    if (given && !given->trimmed().isEmpty()) return given->trimmed();
    static const QRegularExpression tagsAndEntities(QStringLiteral("<[^>]*>|&[^;]+;"));
    QString text = content;
    // A space is put in place of each match so that neighbouring words do not merge:
    // "<p>a</p><p>b</p>" gives "a  b", which still counts as two words.
    text.replace(tagsAndEntities, QStringLiteral(" "));
    return text.trimmed();
}

int countWords(const QString& plainText) {
    int words = 0;
    bool inWord = false;
    // Splitting at runs of white space and counting the non-empty pieces is counting the runs of the rest.
    for (const QChar c : plainText) {
        const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
        // A word is counted at its first character, so "  a b" gives 2 and blank text 0. Only the
        // six listed characters separate words; a non-breaking space does not.
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

int readingTime(int words) {
    // Rounds up at 200 words a minute: 200 words give 1, 201 give 2. An empty note gives 0 here
    // and is raised to 1 by the clamp.
    const int minutes = int(std::ceil(double(words) / 200.0));
    return std::clamp(minutes, 1, 999);
}

std::optional<Json> parseLimited(const QString& text, int maxDepth) {
    const QByteArray bytes = text.toUtf8();
    // Nesting is measured before any tree is built. Brackets inside strings do not count, and the
    // escape flag keeps \" from ending a string. With a limit of 2, "[[[" is refused at its third
    // bracket. Scanning bytes is sound because UTF-8 never uses ASCII values within a longer
    // character.
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return std::nullopt;
        } else if (c == ']' || c == '}') --depth;
    }
    return json::parse(bytes);
}

} // namespace NoteContent
