/*
 * Holds the decisions of the mock entry page as plain functions without state. A profile exam is
 * matched to a preset, the resulting ExamChoice gives a label, sections and marking, and these end
 * up in one of two create payloads: manualPayload for typed entries and scorecardPayload for a
 * read screenshot. The extracted helpers are shared by the results card and the scorecard payload,
 * so what the user confirms and what is sent come from the same lookups.
 */
#include "screens/mocks/MockEntryRules.h"

#include "core/Clock.h"
#include "core/Formatting.h"
#include "models/auth/UserProfile.h"

namespace mock_entry {

// isCustom is tested first, so a preset left in the choice has no effect on a custom exam. A blank
// custom name comes back as "", since the fallback is for a choice that has neither.
QString ExamChoice::label(const QString& fallback) const {
    if (isCustom) return customName.trimmed();
    if (preset) return preset->name;
    return fallback;
}

QString profileExam(const std::optional<UserProfile>& user) {
    if (!user) return {};
    // A list with entries decides alone: if its first entry is blank the result is "", and
    // targetExam is not consulted.
    if (!user->preparingExams.isEmpty()) return user->preparingExams.first().trimmed();
    return user->targetExam.trimmed();
}

std::optional<ExamPresetModel> matchPreset(const QList<ExamPresetModel>& presets, const QString& exam) {
    const QString wanted = exam.trimmed().toLower();
    // A blank exam must stop here, or it would equal the blank family of a preset that has none.
    if (wanted.isEmpty()) return std::nullopt;
    // List order decides between matches. An earlier preset whose family fits wins over a later
    // one whose name fits.
    for (const auto& p : presets)
        if (p.name.trimmed().toLower() == wanted || p.family.trimmed().toLower() == wanted) return p;
    return std::nullopt;
}

// Four sections of 25 questions at 2 marks each: 100 questions, 200 marks and 15 + 20 + 15 + 10 =
// 60 minutes.
QList<MockSection> defaultCustomSections() {
    const struct {
        const char *id, *name;
        int minutes;
    } rows[] = {{"sec_1", "General Intelligence & Reasoning", 15},
                {"sec_2", "Quantitative Aptitude", 20},
                {"sec_3", "English Comprehension", 15},
                {"sec_4", "General Awareness", 10}};
    QList<MockSection> out;
    for (const auto& r : rows) {
        MockSection s;
        s.id = QString::fromUtf8(r.id);
        s.name = QString::fromUtf8(r.name);
        s.totalQuestions = 25;
        s.marksPerCorrect = 2.0;
        s.negativeMarks = 0.5;
        s.durationMinutes = r.minutes;
        out.append(s);
    }
    return out;
}

QList<MockSection> sectionsFromPreset(const ExamPresetModel& preset) {
    // Thanks to this fallback the caller gets at least one section whichever preset is chosen.
    if (preset.sections.isEmpty()) return defaultCustomSections();
    QList<MockSection> out;
    for (const auto& ps : preset.sections) {
        MockSection s;
        s.id = ps.name;
        s.name = ps.name;
        s.totalQuestions = ps.totalQuestions;
        s.marksPerCorrect = ps.marksPerCorrect;
        s.negativeMarks = ps.negativeMarks;
        s.durationMinutes = ps.durationMinutes;
        out.append(s);
    }
    return out;
}

QString presetItemText(const ExamPresetModel& preset) {
    return preset.name + QStringLiteral(" (") + preset.family + u')';
}

// The minus sign is part of the text, so negativeMarks is held as a positive amount: 0.5 is
// written "/-0.5".
QString sectionLine(const MockSection& section) {
    return QString::number(section.totalQuestions) + QStringLiteral(" Qs • +") +
           formatting::shortestDecimal(section.marksPerCorrect) + QStringLiteral("/-") +
           formatting::shortestDecimal(section.negativeMarks);
}

namespace {
// A custom exam sends an explicit null, so the key is present in both payloads.
Json presetIdJson(const ExamChoice& exam) {
    return !exam.isCustom && exam.preset ? Json(json::toStd(exam.preset->id)) : Json(nullptr);
}
// Local time written without an offset, so the text alone does not say which zone it belongs to.
std::string localNowText() {
    const QDateTime now = Clock::current().now().toLocalTime();
    return json::toStd(now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}
} // namespace

Json manualPayload(const ExamChoice& exam, const QString& title, const QString& source,
                   const QList<MockSection>& sections) {
    const QString examType = exam.label(QStringLiteral("Competitive Exam"));
    const QString trimmed = title.trimmed();
    Json body = Json::object();
    // A title of spaces counts as blank. For the custom exam "CDS" it becomes "CDS Full Mock".
    body["title"] = json::toStd(trimmed.isEmpty() ? examType + QStringLiteral(" Full Mock") : trimmed);
    body["examType"] = json::toStd(examType);
    body["targetExamPresetId"] = presetIdJson(exam);
    body["source"] = json::toStd(source);
    body["scheduledAt"] = localNowText();
    Json list = Json::array();
    for (const auto& s : sections) list.push_back(s.toJson());
    body["sections"] = std::move(list);
    return body;
}

// One pair serves the whole scorecard, even if the preset's later sections are marked differently.
// The emptiness check must come first, because first() needs a non-empty list.
std::pair<double, double> marking(const ExamChoice& exam) {
    if (!exam.isCustom && exam.preset && !exam.preset->sections.isEmpty())
        return {exam.preset->sections.first().marksPerCorrect, exam.preset->sections.first().negativeMarks};
    return {2.0, 0.5};
}

QString valueText(const Json& value) {
    if (value.is_string()) return json::fromStd(value.get_ref<const std::string&>());
    if (value.is_number_float()) return formatting::shortestDecimal(value.get<double>());
    return json::textForm(value);
}

Json extractedValue(const Json& map, json::Keys keys, const Json& fallback) {
    const Json* v = json::find(map, keys);
    return v ? *v : fallback;
}

// A missing key or a value that is no array gives an empty list, not an error. Other items are
// dropped here, so the count on the card equals the number of sections sent.
JsonList extractedSections(const Json& data) {
    JsonList out;
    const Json* sections = json::find(data, {"sections"});
    if (!sections || !sections->is_array()) return out;
    for (const Json& item : *sections)
        if (item.is_object()) out.push_back(item);
    return out;
}

Json extractedTotal(const Json& data) { return extractedValue(data, {"totalScore", "score"}, Json(0)); }

Json scorecardPayload(const ExamChoice& exam, const Json& data) {
    const QString examType = exam.label(QStringLiteral("Target Exam"));
    Json body = Json::object();
    // Values found in the scorecard are passed on in the type they arrived in; the fallbacks apply
    // where a key is not found.
    body["title"] = extractedValue(data, {"mockTitle"}, Json(json::toStd(examType + QStringLiteral(" Mock Test"))));
    body["examType"] = json::toStd(examType);
    body["targetExamPresetId"] = presetIdJson(exam);
    body["source"] = "SCREENSHOT_OCR";
    body["scheduledAt"] = localNowText();
    // What the card showed: a confirmed total is never stored as 0.
    body["score"] = extractedTotal(data);
    // An unread percentile is sent as null, which keeps it apart from a real 0.
    body["percentile"] = extractedValue(data, {"percentile"}, Json(nullptr));
    Json list = Json::array();
    for (const Json& item : extractedSections(data)) {
        Json s = Json::object();
        s["name"] = extractedValue(item, {"sectionName", "name"}, Json("Section"));
        s["score"] = extractedValue(item, {"score"}, Json(0));
        s["accuracy"] = extractedValue(item, {"accuracy"}, Json(0));
        // The defaults 25, 2.0 and 0.5 are those of defaultCustomSections, so a section with just
        // a name and score is counted like a standard one.
        s["totalQuestions"] = extractedValue(item, {"totalQuestions"}, Json(25));
        s["marksPerCorrect"] = extractedValue(item, {"marksPerCorrect"}, Json(2.0));
        s["negativeMarks"] = extractedValue(item, {"negativeMarks"}, Json(0.5));
        list.push_back(s);
    }
    body["sections"] = std::move(list);
    return body;
}

} // namespace mock_entry
