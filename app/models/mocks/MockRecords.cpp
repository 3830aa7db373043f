/*
 * Converts the records of the mock-test pages between JSON and their structs. The fromJson methods
 * fill gaps with defaults and accept some older or alternative key names, while the toJson methods
 * write one name per field. Nested lists go through objectsIn, which calls the element type's own
 * fromJson, so one element that is no object fails the whole record that holds it.
 */
#include "models/mocks/MockRecords.h"

#include "models/dashboard/RecordText.h"

namespace {

// Callers often pass the field's own current value as the fallback, which keeps the default
// declared in the struct.
QString recordText(const Json& map, json::Keys keys, const QString& fallback) {
    return record::text(map, keys).value_or(fallback);
}

// A missing flag or one that is no boolean means a real record, which is why toJson can leave the
// key out.
bool sampleFlag(const Json& map) {
    const auto it = map.find("isSample");
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// Gives nullptr for a missing key as well as for a wrong kind, so callers treat both as no list.
// The pointer refers into map and is valid only as long as map is.
const Json* arrayAt(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_array() ? &*it : nullptr;
}

// Throws on the first element that is no object instead of skipping it, with what naming the list
// in the message. Element types without an object check of their own rely on this one.
template <typename T>
QList<T> objectsIn(const Json& array, const char* what) {
    QList<T> out;
    for (const Json& element : array) {
        if (!element.is_object()) throw json::ReadError(std::string(what) + " holds an element that is no object");
        out.append(T::fromJson(element));
    }
    return out;
}

} // namespace

// The defaults fit those of ExamPresetModel: 25 questions at 2 marks make 50 marks in 15 minutes,
// so four such sections give its 200 marks and 60 minutes.
ExamPresetSection ExamPresetSection::fromJson(const Json& map) {
    ExamPresetSection s;
    s.name = recordText(map, {"name"}, s.name);
    s.totalQuestions = record::integer(map, {"totalQuestions"}).value_or(25);
    s.marksPerCorrect = record::number(map, {"marksPerCorrect"}).value_or(2);
    s.negativeMarks = record::number(map, {"negativeMarks"}).value_or(0.5);
    s.durationMinutes = record::integer(map, {"durationMinutes"}).value_or(15);
    return s;
}

Json ExamPresetSection::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    out["totalQuestions"] = totalQuestions;
    out["marksPerCorrect"] = marksPerCorrect;
    out["negativeMarks"] = negativeMarks;
    out["durationMinutes"] = durationMinutes;
    return out;
}

ExamPresetModel ExamPresetModel::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("an exam preset is not an object");
    ExamPresetModel p;
    p.id = recordText(map, {"id"}, QString());
    p.name = recordText(map, {"name"}, QString());
    p.family = recordText(map, {"family"}, p.family);
    // The totals are taken as stated or defaulted, not summed from the sections, so a preset's
    // total can differ from what its sections add up to.
    p.totalDurationMinutes = record::integer(map, {"totalDurationMinutes"}).value_or(60);
    p.totalMarks = record::number(map, {"totalMarks"}).value_or(200);
    // A missing or non-list "sections" leaves the preset without sections; only a bad element
    // inside a list throws.
    if (const Json* sections = arrayAt(map, "sections")) p.sections = objectsIn<ExamPresetSection>(*sections, "sections");
    return p;
}

Json ExamPresetModel::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["name"] = json::toStd(name);
    out["family"] = json::toStd(family);
    out["totalDurationMinutes"] = totalDurationMinutes;
    out["totalMarks"] = totalMarks;
    Json list = Json::array();
    for (const auto& s : sections) list.push_back(s.toJson());
    out["sections"] = std::move(list);
    return out;
}

MockMistakeStat MockMistakeStat::fromJson(const Json& map) {
    MockMistakeStat m;
    m.tag = recordText(map, {"tag"}, m.tag);
    // A record with only a tag shows that tag as its label.
    m.label = recordText(map, {"label", "tag"}, m.label);
    m.count = record::integer(map, {"count"}).value_or(0);
    m.percentage = record::number(map, {"percentage"}).value_or(0);
    return m;
}

// Reads the lists first, since the total may be counted from them, then the summary figures.
MockDashboardData MockDashboardData::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("a dashboard is not an object");
    MockDashboardData d;
    const auto summaryIt = map.find("summary");
    // The figures may sit under "summary" or at the top level. Once "summary" is an object only it
    // is searched for them, while the lists and "svoBand" are still read from map.
    const Json& s = summaryIt != map.end() && summaryIt->is_object() ? *summaryIt : map;
    // "mocks" is tried only if "recentMocks" is no list; an empty "recentMocks" list still wins.
    if (const Json* recent = arrayAt(map, "recentMocks")) d.recentMocks = objectsIn<MockTest>(*recent, "recentMocks");
    else if (const Json* mocks = arrayAt(map, "mocks")) d.recentMocks = objectsIn<MockTest>(*mocks, "mocks");
    if (const Json* stats = arrayAt(map, "mistakeDistribution"))
        d.mistakeDistribution = objectsIn<MockMistakeStat>(*stats, "mistakeDistribution");
    // Falls back to the number of recent mocks read above, so this line must stay after them.
    d.totalMocks = record::integer(s, {"totalMocks"}).value_or(int(d.recentMocks.size()));
    d.totalQuestionsAttempted = record::integer(s, {"totalQuestionsAttempted"}).value_or(0);
    d.averageScore = record::number(s, {"averageScore"}).value_or(0);
    d.overallAccuracy = record::number(s, {"overallAccuracy", "averageAccuracy"}).value_or(0);
    d.averagePercentile = record::number(s, {"averagePercentile"}).value_or(0);
    const auto bandIt = map.find("svoBand");
    if (bandIt != map.end() && bandIt->is_object()) d.svoBand = SvoBand::fromJson(*bandIt);
    return d;
}

// Each second key is an alternative name used when the first gives nothing, so rows with
// "wrongCount" or "mistakeTag" read the same way.
ErrorAnalysisItem ErrorAnalysisItem::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("an error-analysis row is not an object");
    ErrorAnalysisItem e;
    e.id = recordText(map, {"id"}, QString());
    e.examName = recordText(map, {"examName", "exam"}, e.examName);
    e.sectionName = recordText(map, {"sectionName", "section"}, e.sectionName);
    e.chapter = recordText(map, {"chapter"}, e.chapter);
    e.topic = recordText(map, {"topic"}, e.topic);
    // A row without a count stands for one mistake, not none.
    e.totalMistakes = record::integer(map, {"totalMistakes", "wrongCount"}).value_or(1);
    e.primaryMistakeType = recordText(map, {"primaryMistakeType", "mistakeTag"}, e.primaryMistakeType);
    e.errorRate = record::number(map, {"errorRate"}).value_or(0);
    e.correctiveAction = recordText(map, {"correctiveAction", "recommendation"}, e.correctiveAction);
    e.isSample = sampleFlag(map);
    return e;
}

// Only the first name of each pair is written, so a row read through an alternative name is stored
// under the main one.
Json ErrorAnalysisItem::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["examName"] = json::toStd(examName);
    out["sectionName"] = json::toStd(sectionName);
    out["chapter"] = json::toStd(chapter);
    out["topic"] = json::toStd(topic);
    out["totalMistakes"] = totalMistakes;
    out["primaryMistakeType"] = json::toStd(primaryMistakeType);
    out["errorRate"] = errorRate;
    out["correctiveAction"] = json::toStd(correctiveAction);
    // Written only when true; fromJson reads its absence as false, so the flag survives a save and
    // a reload.
    if (isSample) out["isSample"] = true;
    return out;
}

// Unlike an error-analysis row, a missing wrong count is 0 here. Accuracy is taken as given and
// not worked out from the two counts.
MockWeakTopic MockWeakTopic::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("a weak topic is not an object");
    MockWeakTopic w;
    w.chapter = recordText(map, {"chapter"}, w.chapter);
    w.topic = recordText(map, {"topic"}, w.topic);
    w.totalQuestions = record::integer(map, {"totalQuestions"}).value_or(0);
    w.wrongCount = record::integer(map, {"wrongCount"}).value_or(0);
    w.accuracy = record::number(map, {"accuracy"}).value_or(0);
    w.recommendation = recordText(map, {"recommendation"}, w.recommendation);
    w.isSample = sampleFlag(map);
    return w;
}

// Keeps the sample mark by the same rule as ErrorAnalysisItem: present when true, otherwise left
// out.
Json MockWeakTopic::toJson() const {
    Json out = Json::object();
    out["chapter"] = json::toStd(chapter);
    out["topic"] = json::toStd(topic);
    out["totalQuestions"] = totalQuestions;
    out["wrongCount"] = wrongCount;
    out["accuracy"] = accuracy;
    out["recommendation"] = json::toStd(recommendation);
    if (isSample) out["isSample"] = true;
    return out;
}
