/*
 * Reads a study note from JSON, writes it back and derives the short texts that lists show.
 * fromJson is lenient with texts, counts and dates but raises an error on a badly typed flag or
 * tag list, so a caller gets either a whole note or an exception. Work on the content format
 * itself is passed on to NoteContent. The display methods compute their result from the fields on
 * each call and change nothing.
 */
#include "models/notes/StudyNote.h"

#include "models/notes/NoteContent.h"
#include "models/notes/NoteFields.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <tuple>

namespace {

bool flag(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return false;
    // Text such as "true" or a number such as 1 is refused here; only an absent or null flag reads
    // as false.
    if (!it->is_boolean()) throw json::ReadError(std::string("StudyNote: \"") + key + "\" is not a boolean");
    return it->get<bool>();
}

// The fallback serves when count gives no value. A number outside the int range is pulled to the
// nearest end, so 3000000000 becomes 2147483647.
int clampedCount(const Json& map, const char* key, int fallback) {
    const auto n = note_fields::count(map, key);
    if (!n) return fallback;
    return int(std::clamp<qint64>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Json textOrNull(const std::optional<QString>& value) { return value ? Json(json::toStd(*value)) : Json(nullptr); }

} // namespace

StudyNote StudyNote::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("StudyNote: not an object");
    StudyNote n;
    // Anything but a list is skipped without an error, unlike "tags" below, and so are elements
    // that are not objects.
    if (const auto it = map.find("attachments"); it != map.end() && it->is_array())
        for (const Json& item : *it)
            if (item.is_object()) n.attachments.append(NoteAttachment::fromJson(item));
    n.wordCount = clampedCount(map, "wordCount", 0);
    n.content = note_fields::text(map, "content").value_or(QString());
    n.drawingData = note_fields::text(map, "drawingData");
    // Needs content, so it must come after that field is read. Drawing data given in the record
    // wins; absent or blank data is looked for inside the content instead.
    if (!n.drawingData || n.drawingData->trimmed().isEmpty())
        n.drawingData = NoteContent::extractDrawingDataFromContent(n.content);
    n.id = note_fields::text(map, "id").value_or(QString());
    n.title = note_fields::text(map, "title").value_or(QString());
    n.plainText = note_fields::text(map, "plainText");
    n.subject = note_fields::text(map, "subject");
    n.examTag = note_fields::text(map, "examTag");
    n.folder = note_fields::text(map, "folder");
    n.color = note_fields::text(map, "color");
    n.coverImage = note_fields::text(map, "coverImage");
    if (const auto it = map.find("tags"); it != map.end() && !it->is_null()) {
        if (!it->is_array()) throw json::ReadError("StudyNote: \"tags\" is not a list");
        // Elements need not be strings: each is taken in its text form, so the order and number of
        // tags stay as they came.
        for (const Json& tag : *it) n.tags << json::textForm(tag);
    }
    n.isPinned = flag(map, "isPinned");
    n.isArchived = flag(map, "isArchived");
    n.readingTime = clampedCount(map, "readingTime", 1);
    // Read as a pair because an "updatedAt" written just like "createdAt" can reuse the first
    // result.
    std::tie(n.createdAt, n.updatedAt) = note_fields::datesOrNow(map, "createdAt", "updatedAt");
    return n;
}

// An absent subject, folder or color is written as null, while an absent plainText, examTag,
// coverImage or drawingData leaves its key out. Whoever reads the result can tell the two apart,
// so keep a field in its group.
Json StudyNote::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["content"] = json::toStd(content);
    if (plainText) out["plainText"] = json::toStd(*plainText);
    out["subject"] = textOrNull(subject);
    if (examTag) out["examTag"] = json::toStd(*examTag);
    out["folder"] = textOrNull(folder);
    Json tagList = Json::array();
    for (const QString& tag : tags) tagList.push_back(json::toStd(tag));
    out["tags"] = std::move(tagList);
    out["isPinned"] = isPinned;
    out["isArchived"] = isArchived;
    out["color"] = textOrNull(color);
    if (coverImage) out["coverImage"] = json::toStd(*coverImage);
    if (drawingData) out["drawingData"] = json::toStd(*drawingData);
    Json files = Json::array();
    for (const NoteAttachment& a : attachments) files.push_back(a.toJson());
    out["attachments"] = std::move(files);
    out["wordCount"] = wordCount;
    out["readingTime"] = readingTime;
    out["createdAt"] = note_fields::isoText(createdAt);
    out["updatedAt"] = note_fields::isoText(updatedAt);
    return out;
}

StudyNote StudyNote::copyWith(const Changes& changes) const {
    StudyNote n = *this;
    // Two layers of optional: an empty outer one keeps the present drawings, while an outer one
    // holding an empty inner one clears them.
    if (changes.drawingData) n.drawingData = *changes.drawingData;
    if (changes.isArchived) n.isArchived = *changes.isArchived;
    if (changes.isPinned) n.isPinned = *changes.isPinned;
    if (changes.updatedAt) n.updatedAt = *changes.updatedAt;
    return n;
}

std::optional<QString> StudyNote::extractDrawingDataFromContent(const QString& content) {
    return NoteContent::extractDrawingDataFromContent(content);
}

QString StudyNote::formatRawContent(const QString& content) { return NoteContent::formatRawContent(content); }

// A folder of spaces only counts as none, since the test is made after trimming.
QString StudyNote::displayFolder() const {
    const QString f = folder.value_or(QString()).trimmed();
    return f.isEmpty() ? QStringLiteral("Uncategorized") : f;
}

QString StudyNote::displaySubject() const { return subject.value_or(QString()).trimmed(); }

QString StudyNote::snippet() const {
    // Static, so the patterns are built once and not for each note in a list.
    static const QRegularExpression markers(QStringLiteral("<!--drawing:[^>]+-->"));
    static const QRegularExpression signs(QStringLiteral(R"([#*`_~>\-\[\]])"));
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
    // Plain text is preferred, and blank plain text counts as none.
    QString text = plainText && !plainText->trimmed().isEmpty() ? *plainText : content;
    text = formatRawContent(text);
    // The order matters. Drawing markers go first, because removing the signs would take the
    // dashes and ">" they are recognised by. White space is collapsed last, since the removals
    // leave gaps: "# Goals <!--drawing:a--> **Tax**" ends as "Goals Tax".
    text.remove(markers);
    text.remove(signs);
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}

// The pointer leads into attachments, so it holds only while this note lives and its list is not
// changed.
const NoteAttachment* StudyNote::firstImage() const {
    for (const NoteAttachment& a : attachments)
        if (a.isImage()) return &a;
    return nullptr;
}
