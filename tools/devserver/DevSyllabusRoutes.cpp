// The syllabus tracker ("/syllabus-tracker"), the user's own exam and subject names ("/syllabus-tracker/custom")
// and a small fixed master catalogue ("/exam-master"). Records are kept per user in the "syllabus-tracker"
// document, one per exam, subject and parent subject: a POST creates it or replaces its topics, which are kept
// as sent (the exam checklist's items carry "subtopics").
#include "DevRoutes.h"

#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <vector>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// Answers two kinds of request: the tracker and custom-name routes read and change the signed-in
// user's documents, while the catalogue routes read a table built into the code and change
// nothing. The handlers look the user up first and stop with devUnauthorized when there is none.
// The POST handlers validate the whole body before they touch a list, then edit it in place
// through the reference userDoc returns, so no separate store step follows. Lists answer with an
// empty array when nothing matches, not with an error.
ScriptedResponse syllabusBadRequest(const char* text) { return ScriptedResponse::json(400, {{"message", text}}); }

// A missing key and a value that is not a string both come back as an empty QString, so callers
// test isEmpty() once for "absent", "wrong type" and "blank". It reads stored records as well as
// request bodies.
QString syllabusText(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? json::fromStd(it->get<std::string>()) : QString();
}

// Done items over all items, where an item with sub-items counts its sub-items only.
int syllabusProgress(const Json& topics) {
    // Worked case: one plain finished item plus one item with three sub-items, one of them
    // finished, gives done 2 of total 4, so 50. The second item's own isCompleted plays no part.
    int done = 0, total = 0;
    for (const Json& t : topics) {
        if (!t.is_object()) continue;
        const auto subs = t.find("subtopics");
        // An empty "subtopics" list falls through to the else branch, so such an item still counts
        // once by its own flag instead of vanishing from the total.
        if (subs != t.end() && subs->is_array() && !subs->empty()) {
            for (const Json& s : *subs) {
                ++total;
                // A sub-item that is not an object stays in the total as unfinished, unlike a
                // top-level entry of that kind, which is skipped altogether.
                if (s.is_object() && s.value("isCompleted", false) == true) ++done;
            }
        } else {
            ++total;
            if (t.value("isCompleted", false) == true) ++done;
        }
    }
    // The zero check avoids a division by zero for an empty list. 100.0 forces floating-point
    // division before rounding: 2 of 3 gives 66.67 and so 67, where integer division would give
    // 66.
    return total == 0 ? 0 : int(std::lround(100.0 * done / total));
}

// The catalogue: exams, their subjects (some with sub-subjects) and the topics of each subject.
struct SyllabusCatalogueSubject {
    // Compared with the decoded path segment and with the parent of other subjects in the same
    // exam, so it has to be unique within that exam.
    const char* id;
    const char* name;
    const char* parent; // a sub-subject's parent id, else nullptr
    // The subject's own list. A parent's topics are not gathered from its sub-subjects: "physics"
    // and "mechanics" both list "Kinematics" separately.
    std::vector<const char*> topics;
};
// The subjects form one flat list; the two-level tree exists just through the parent ids, and
// answers follow the order of this list.
struct SyllabusCatalogueExam {
    const char* id;
    const char* name;
    std::vector<SyllabusCatalogueSubject> subjects;
};
// Built on the first call and kept until the program ends, so references and pointers into it,
// such as the one syllabusExam returns, stay valid.
const std::vector<SyllabusCatalogueExam>& syllabusCatalogue() {
    static const std::vector<SyllabusCatalogueExam> exams = {
        {"jee-neet",
         "JEE/NEET",
         {{"physics", "Physics", nullptr, {"Units & Measurement", "Vectors", "Kinematics", "Laws of Motion"}},
          {"mechanics", "Mechanics", "physics", {"Kinematics", "Laws of Motion", "Work, Energy & Power", "Rotation"}},
          {"electromagnetism", "Electromagnetism", "physics", {"Electrostatics", "Current Electricity", "Magnetism"}},
          {"optics", "Optics & Modern Physics", "physics", {"Ray Optics", "Wave Optics", "Dual Nature", "Atoms & Nuclei"}},
          {"chemistry", "Chemistry", nullptr, {"Mole Concept", "Atomic Structure", "Chemical Bonding", "Thermodynamics"}},
          {"mathematics", "Mathematics", nullptr, {"Sets & Relations", "Quadratic Equations", "Limits", "Integrals"}},
          {"biology", "Biology", nullptr, {"Cell Biology", "Genetics", "Human Physiology", "Ecology"}}}},
        {"upsc",
         "UPSC CSE",
         {{"polity", "Polity", nullptr, {"Preamble", "Fundamental Rights", "Parliament", "Judiciary"}},
          {"history", "History", nullptr, {"Sources", "Timeline"}},
          {"ancient", "Ancient India", "history", {"Indus Valley", "Vedic Age", "Mauryas", "Guptas"}},
          {"medieval", "Medieval India", "history", {"Delhi Sultanate", "Mughals", "Bhakti Movement"}},
          {"modern", "Modern India", "history", {"1857 Revolt", "National Movement", "Independence"}},
          {"geography", "Geography", nullptr, {"Physiography", "Climate", "Rivers", "Soils"}},
          {"economy", "Economy", nullptr, {"National Income", "Inflation", "Budget", "Banking"}}}},
        {"ssc-cgl",
         "SSC CGL",
         {{"quant", "Quantitative Aptitude", nullptr, {"Number System", "Percentage", "Profit & Loss", "Geometry"}},
          {"reasoning", "Reasoning", nullptr, {"Analogy", "Series", "Coding-Decoding", "Syllogism"}},
          {"english", "English", nullptr, {"Grammar", "Vocabulary", "Comprehension"}}}},
    };
    return exams;
}

// The comparison is exact, case included. An unknown id gives nullptr, which the caller turns into
// an empty list.
const SyllabusCatalogueExam* syllabusExam(const QString& id) {
    for (const auto& e : syllabusCatalogue())
        if (id == QLatin1String(e.id)) return &e;
    return nullptr;
}

// GET "/exam-master[/<exam>/subjects[/<subject>/(children|topics)]]": the segments read from the path as sent,
// each decoded on its own, so an id holding "/" stays one id.
ScriptedResponse syllabusCatalogueAnswer(const RecordedRequest& r) {
    // For "/api/app/v1/exam-master/upsc/subjects" the parts become "exam-master", "upsc" and
    // "subjects", so the exam id is at index 1 and a subject id at index 3.
    QString raw = r.rawPath;
    const QString base = QStringLiteral("/api/app/v1");
    if (raw.startsWith(base)) raw = raw.mid(base.size());
    QStringList parts;
    // Skipping empty parts drops the piece before the leading slash, which would otherwise shift
    // the indexes used below, and makes a trailing slash harmless.
    for (const QString& part : raw.split(u'/', Qt::SkipEmptyParts))
        parts << QUrl::fromPercentEncoding(part.toUtf8());
    Json out = Json::array();
    if (parts.size() == 1) {
        for (const auto& e : syllabusCatalogue()) out.push_back(Json{{"id", e.id}, {"name", e.name}});
        return ScriptedResponse::json(200, out);
    }
    // The size test has to come first, since it guards both index reads. A path of two parts,
    // another word than "subjects" or an unknown exam all end in the empty list.
    const SyllabusCatalogueExam* exam = parts.size() >= 3 && parts[2] == u"subjects" ? syllabusExam(parts[1]) : nullptr;
    if (!exam) return ScriptedResponse::json(200, out);
    if (parts.size() == 3) {
        for (const auto& s : exam->subjects) {
            if (s.parent) continue;
            bool children = false;
            // A subject has children when another one names it as parent: true for "physics",
            // which "mechanics" points to, and false for "chemistry".
            for (const auto& c : exam->subjects) children = children || (c.parent && QLatin1String(c.parent) == QLatin1String(s.id));
            out.push_back(Json{{"id", s.id}, {"name", s.name}, {"hasChildren", children}});
        }
        return ScriptedResponse::json(200, out);
    }
    // Four parts (a subject without "children" or "topics") and more than five are answered with
    // the empty list; past this line parts[3] and parts[4] exist.
    if (parts.size() != 5) return ScriptedResponse::json(200, out);
    const QString subjectId = parts[3];
    if (parts[4] == u"children") {
        for (const auto& s : exam->subjects)
            if (s.parent && subjectId == QLatin1String(s.parent)) out.push_back(Json{{"id", s.id}, {"name", s.name}});
    } else if (parts[4] == u"topics") {
        for (const auto& s : exam->subjects)
            if (subjectId == QLatin1String(s.id))
                for (const char* t : s.topics) out.push_back(Json{{"name", t}});
    }
    return ScriptedResponse::json(200, out);
}

// The handlers keep a reference to state, so it must outlive the server; main declares state
// before the server for that order of destruction.
void installSyllabus(TestServer& server, DevState& state) {
    server.route("GET", "/syllabus-tracker", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json& records = state.userDoc(user, QStringLiteral("syllabus-tracker"));
        const QString exam = r.queryItem(QStringLiteral("exam"));
        if (exam.isEmpty()) return ScriptedResponse::json(200, records);
        Json out = Json::array();
        for (const Json& rec : records)
            if (syllabusText(rec, "exam") == exam) out.push_back(rec);
        return ScriptedResponse::json(200, out);
    });
    server.route("POST", "/syllabus-tracker", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        if (!body.is_object()) return syllabusBadRequest("A JSON object is required");
        // Trimmed before both the lookup and the storing, so " UPSC " and "UPSC" reach the same
        // record.
        const QString exam = syllabusText(body, "exam").trimmed();
        const QString subject = syllabusText(body, "subject").trimmed();
        // Optional, but part of the record's key: the same subject under another parent, or under
        // none, is a separate record.
        const QString parent = syllabusText(body, "parentSubject").trimmed();
        if (exam.isEmpty() || subject.isEmpty()) return syllabusBadRequest("exam and subject are required");
        const auto topicsIt = body.find("topics");
        // Absent and null topics are accepted and mean an empty list. Posted for an existing
        // record, they clear its topics and set its progress to 0.
        if (topicsIt != body.end() && !topicsIt->is_null() && !topicsIt->is_array())
            return syllabusBadRequest("topics must be an array");
        Json topics = Json::array();
        if (topicsIt != body.end() && topicsIt->is_array())
            for (const Json& t : *topicsIt)
                if (t.is_object()) topics.push_back(t);
        Json& records = state.userDoc(user, QStringLiteral("syllabus-tracker"));
        for (Json& rec : records)
            if (syllabusText(rec, "exam") == exam && syllabusText(rec, "subject") == subject &&
                syllabusText(rec, "parentSubject") == parent) {
                // Progress is worked out here from the filtered topics; a "progress" in the body
                // is ignored. The record keeps its id, and 200 instead of 201 tells a replacement
                // from a creation.
                rec["progress"] = syllabusProgress(topics);
                rec["topics"] = topics;
                return ScriptedResponse::json(200, rec);
            }
        Json rec = Json::object();
        rec["id"] = json::toStd(state.newId(QStringLiteral("syl_")));
        rec["exam"] = json::toStd(exam);
        rec["subject"] = json::toStd(subject);
        rec["parentSubject"] = json::toStd(parent);
        rec["progress"] = syllabusProgress(topics);
        rec["topics"] = topics;
        records.push_back(rec);
        return ScriptedResponse::json(201, rec);
    });

    server.route("POST", "/syllabus-tracker/custom", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        if (!body.is_object()) return syllabusBadRequest("A JSON object is required");
        const QString type = syllabusText(body, "type");
        const QString name = syllabusText(body, "name").trimmed();
        if (name.isEmpty() || (type != u"exam" && type != u"subject" && type != u"subsubject"))
            return syllabusBadRequest("type and name are required");
        // All four keys are present, with empty text for what was not sent, so the whole-object
        // comparison below can find a repeated entry.
        Json entry{{"type", json::toStd(type)},
                   {"name", json::toStd(name)},
                   {"examName", json::toStd(syllabusText(body, "examName").trimmed())},
                   {"parentName", json::toStd(syllabusText(body, "parentName").trimmed())}};
        Json& entries = state.userDoc(user, QStringLiteral("syllabus-custom"));
        // A repeat adds nothing and answers 200. Names that differ in case are stored separately
        // here and folded together when listed.
        for (const Json& e : entries)
            if (e == entry) return ScriptedResponse::json(200, entry);
        entries.push_back(entry);
        return ScriptedResponse::json(201, entry);
    });
    server.route("GET", "/syllabus-tracker/custom", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QString type = r.queryItem(QStringLiteral("type"));
        const QString examName = r.queryItem(QStringLiteral("examName")).trimmed();
        QStringList names;
        for (const Json& e : state.userDoc(user, QStringLiteral("syllabus-custom"))) {
            if (syllabusText(e, "type") != type) continue;
            // The exam name narrows subjects alone; the other types are listed whatever examName
            // says. Without examName, the subjects stored with an empty one match.
            if (type == u"subject" && syllabusText(e, "examName").compare(examName, Qt::CaseInsensitive) != 0) continue;
            const QString name = syllabusText(e, "name");
            // The spelling stored first wins: "Algebra" followed by "algebra" lists "Algebra"
            // once.
            if (!names.contains(name, Qt::CaseInsensitive)) names << name;
        }
        Json out = Json::array();
        for (const QString& n : names) out.push_back(json::toStd(n));
        return ScriptedResponse::json(200, out);
    });

    const auto catalogue = [&state](const RecordedRequest& r) {
        if (state.userFor(r).isEmpty()) return devUnauthorized();
        return syllabusCatalogueAnswer(r);
    };
    // Both patterns share one handler, which tells the paths apart by their number of parts.
    server.route("GET", "/exam-master", catalogue);
    server.route("GET", "/exam-master/*", catalogue);
}

} // namespace

STRIVORA_DEV_ROUTES(syllabus, installSyllabus);
