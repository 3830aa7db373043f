// Study notes ("/notes", "/notes/folders"), per account in its "notes" document. Every member the app sends
// is kept as sent (drawing data, inline photos), so a reopened note shows what was saved. The demo account
// starts with a few notes: pinned, archived, in a folder, one with a drawing.
#include "DevRoutes.h"

#include "models/notes/NoteContent.h"

#include <QDateTime>
#include <QUrl>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// Lists, creates, edits and deletes an account's notes, held as one JSON array in the shared
// DevState. Handlers find the account first and then fetch the array through notesOf, which seeds
// the demo notes before anyone reads or changes it. Routes for a single note take the id from the
// raw path; edits change the stored note in place, while a delete rebuilds the array. The folder
// list is counted afresh from the notes on each request.
const QString kNotesDoc = QStringLiteral("notes");
// Kept apart from the notes themselves, so a demo account that deletes all its notes does not get
// them back on the next request.
const QString kSeededDoc = QStringLiteral("notes_seeded");

std::string nowIso() { return json::toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)); }

ScriptedResponse noteNotFound() { return ScriptedResponse::json(404, Json{{"message", "Note not found"}}); }

// The note id of "/notes/<id>", decoded; empty when the path names something else.
QString noteIdOf(const RecordedRequest& r) {
    // Works on the undecoded path so that the slash check sees only real separators: "a%2Fb"
    // passes as one segment and is decoded to "a/b" afterwards.
    QString raw = r.rawPath;
    const qsizetype at = raw.indexOf(QStringLiteral("/notes/"));
    if (at < 0) return {};
    // 7 is the length of "/notes/".
    raw = raw.mid(at + 7);
    if (raw.isEmpty() || raw.contains(u'/')) return {};
    return QUrl::fromPercentEncoding(raw.toUtf8());
}

// Entries that are not objects are skipped before value() is called, as it throws on them. The
// pointer is valid only until a note is added or removed.
Json* findNote(Json& notes, const QString& id) {
    for (Json& n : notes)
        if (n.is_object() && json::idEquals(n.value("id", Json()), id)) return &n;
    return nullptr;
}

// Null for folder, subject or color is written as a JSON null, while a note without a drawing has
// no drawingData member at all.
Json demoNote(DevState& state, const char* title, const QString& content, std::optional<QString> drawingData,
              const char* folder, const char* subject, bool pinned, bool archived, const char* color) {
    Json n = Json::object();
    n["id"] = json::toStd(state.newId(QStringLiteral("note_")));
    n["title"] = title;
    n["content"] = json::toStd(content);
    n["plainText"] = json::toStd(NoteContent::withoutTails(content).trimmed());
    n["subject"] = subject ? Json(subject) : Json(nullptr);
    n["folder"] = folder ? Json(folder) : Json(nullptr);
    n["tags"] = Json::array();
    n["isPinned"] = pinned;
    n["isArchived"] = archived;
    n["color"] = color ? Json(color) : Json(nullptr);
    if (drawingData) n["drawingData"] = json::toStd(*drawingData);
    n["attachments"] = Json::array();
    // Counted on the same stripped content that plainText uses, so the words and the reading time
    // leave out the tails.
    const int words = NoteContent::countWords(NoteContent::withoutTails(content));
    n["wordCount"] = words;
    n["readingTime"] = NoteContent::readingTime(words);
    n["createdAt"] = nowIso();
    n["updatedAt"] = nowIso();
    return n;
}

// Runs its body once per account. The boolean marker is set before the account check, so other
// accounts are marked as well and simply start without samples.
void seedDemoNotes(DevState& state, const QString& user) {
    Json& seeded = state.userDoc(user, kSeededDoc);
    if (seeded.is_boolean()) return;
    seeded = true;
    if (user != u"u_demo") return;
    Json& notes = state.userDoc(user, kNotesDoc);
    // Samples are appended and therefore listed in this order, whereas a note created later goes
    // to the front.
    notes.push_back(demoNote(state, "Polity: Fundamental Rights",
                             QStringLiteral("## Articles 12-35\n- **Art. 14** equality before law\n- Art. 19 six freedoms\n"
                                            "- [ ] revise writs (Art. 32)"),
                             std::nullopt, "Polity", "Polity", true, false, "amber"));
    // Content and drawing data both come from a single render of these blocks, so the two parts of
    // the note belong together.
    const std::vector<NoteContent::Block> sketch = {
        {NoteContent::BlockKind::text, QStringLiteral("text_1"), QStringLiteral("Projectile motion: the path is a parabola.")},
        {NoteContent::BlockKind::drawing, QStringLiteral("drawing_1"),
         QStringLiteral(R"([{"points":[[20.0,200.0],[80.0,90.0],[140.0,60.0],[200.0,90.0],[260.0,200.0]],"color":4293571336,"strokeWidth":3.0,"isHighlighter":false,"isPencil":false,"isEraser":false}])")},
        {NoteContent::BlockKind::text, QStringLiteral("text_2"), QStringLiteral("Range R = u² sin 2θ / g")}};
    const NoteContent::Rendered rendered = NoteContent::render(sketch);
    notes.push_back(demoNote(state, "Physics sketch", rendered.content, rendered.drawingData, "Physics", "Physics",
                             false, false, "blue"));
    // Has no folder, so the folder list counts it under "Uncategorized".
    notes.push_back(demoNote(state, "Current affairs, March",
                             QStringLiteral("Budget highlights and the new fiscal deficit target."), std::nullopt,
                             nullptr, nullptr, false, false, nullptr));
    notes.push_back(demoNote(state, "Old formula list", QStringLiteral("Speed = distance / time"), std::nullopt,
                             "Quant", "Quant", true, true, nullptr));
}

// Handlers should reach the array through here. If a create went straight to the document, the
// samples would be appended behind the new note by a later request.
Json& notesOf(DevState& state, const QString& user) {
    seedDemoNotes(state, user);
    return state.userDoc(user, kNotesDoc);
}

void installNoteRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/notes", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        // Sends the bare array in stored order, archived notes included; the app gets no wrapper
        // object here.
        return ScriptedResponse::json(200, notesOf(state, user));
    });

    server.route("GET", "/notes/folders", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        // A vector instead of a map keeps folders in the order in which they first appear among
        // the notes.
        std::vector<std::pair<std::string, int>> counts;
        for (const Json& n : notesOf(state, user)) {
            if (!n.is_object()) continue;
            // Stands for a missing, null, non-text or blank folder. Other names are trimmed, so "
            // Quant " and "Quant" share one count, but case still separates them.
            std::string name = "Uncategorized";
            if (const auto it = n.find("folder"); it != n.end() && it->is_string() && !json::fromStd(*it).trimmed().isEmpty())
                name = json::toStd(json::fromStd(*it).trimmed());
            auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
            if (found == counts.end()) counts.emplace_back(name, 1);
            else ++found->second;
        }
        Json out = Json::array();
        for (const auto& [name, count] : counts) out.push_back(Json{{"name", name}, {"count", count}});
        return ScriptedResponse::json(200, out);
    });

    server.route("POST", "/notes", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        if (!body.is_object()) return ScriptedResponse::json(400, Json{{"message", "A JSON object is required"}});
        Json note = body;
        // Set after the copy, so an id or creation time sent by the app is replaced by the
        // server's.
        note["id"] = json::toStd(state.newId(QStringLiteral("note_")));
        note["createdAt"] = nowIso();
        note["updatedAt"] = nowIso();
        Json& notes = notesOf(state, user);
        // Inserting at the front keeps the newest note first without sorting.
        notes.insert(notes.begin(), note);
        return ScriptedResponse::json(201, Json{{"note", note}});
    });

    server.route("PATCH", "/notes/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QString id = noteIdOf(r);
        Json* note = id.isEmpty() ? nullptr : findNote(notesOf(state, user), id);
        // Checked before the body, so an unknown note gives 404 even when the body is unusable.
        if (!note) return noteNotFound();
        const Json body = r.json();
        if (!body.is_object()) return ScriptedResponse::json(400, Json{{"message", "A JSON object is required"}});
        // Merges the sent members into the stored note: those left out keep their value, and a
        // null is stored as null. The id and creation time cannot be changed, and updatedAt is set
        // after the loop so that a sent one does not win.
        for (const auto& [key, value] : body.items())
            if (key != "id" && key != "createdAt") (*note)[key] = value;
        (*note)["updatedAt"] = nowIso();
        return ScriptedResponse::json(200, Json{{"note", *note}});
    });

    server.route("DELETE", "/notes/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QString id = noteIdOf(r);
        Json& notes = notesOf(state, user);
        // Collects everything except the matching note; entries that are not objects are carried
        // over. An unchanged size then shows that nothing matched, and the stored array is left as
        // it was.
        Json kept = Json::array();
        for (const Json& n : notes)
            if (!n.is_object() || !json::idEquals(n.value("id", Json()), id)) kept.push_back(n);
        if (id.isEmpty() || kept.size() == notes.size()) return noteNotFound();
        notes = kept;
        return ScriptedResponse::json(200, Json{{"ok", true}});
    });
}

} // namespace

STRIVORA_DEV_ROUTES(notes, installNoteRoutes);
