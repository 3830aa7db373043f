/*
 * Converts mock tests, with their sections, attempts and tier, between JSON and the structs the
 * app works with. MockTest::fromJson reads a whole record: it takes its own fields first, then
 * hands the list elements and the tier object to the nested readers. An error thrown at any depth
 * abandons the whole record. Status words are matched without regard to ASCII case and unknown
 * ones fall to a default, so reading and writing a record normalises it. The tier is read but has
 * no writer here.
 */
#include "models/mocks/MockTest.h"

#include "core/Clock.h"
#include "models/dashboard/RecordText.h"
#include "models/dashboard/RecordValue.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace {

// The fallback applies only when record::text yields nothing. Callers mostly pass the member's
// current value, so a text default is stated once, in the header.
QString mockText(const Json& map, json::Keys keys, const QString& fallback) {
    return record::text(map, keys).value_or(fallback);
}

// An absent text becomes null, which the readers treat like a missing key, so nullopt survives a
// round trip.
Json optionalTextJson(const std::optional<QString>& value) {
    return value ? Json(json::toStd(*value)) : Json(nullptr);
}
template <typename T>
Json optionalNumberJson(const std::optional<T>& value) {
    // Both arms are spelled as Json because the conditional operator needs one common type; a
    // number beside a bare nullptr would not compile.
    return value ? Json(*value) : Json(nullptr);
}

// The elements of an array member, each read by read(); any other value gives none. An element that is not an
// object makes the record unreadable.
template <typename T, typename Read>
QList<T> mockObjects(const Json& map, const char* key, Read read) {
    QList<T> out;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_array()) return out;
    out.reserve(qsizetype(it->size()));
    for (const Json& element : *it) {
        // Elements already read are discarded with the list. The message names the list, for
        // example "attempts", but not the position of the bad element.
        if (!element.is_object()) throw json::ReadError(std::string("\"") + key + "\" holds an element that is no object");
        out.append(read(element));
    }
    return out;
}

// The upper-cased text form of the field, compared against ASCII words. A plain ASCII text (the usual case, a
// question's status among a year of attempts) is compared in place; anything else goes through its text form.
class MockUpperText {
public:
    // The object may keep a pointer into the record's own string, so it must not outlive the Json
    // it was built from. Both readers use it as a local.
    MockUpperText(const Json& map, const char* key) : MockUpperText(json::find(map, {key})) {}
    explicit MockUpperText(const Json* v) {
        // With a missing or null field both members stay empty, so is() is false for every
        // non-empty word and the caller's default applies.
        if (!v || v->is_null()) return;
        if (v->is_string()) {
            const std::string& text = v->get_ref<const std::string&>();
            // The cast matters where char is signed: a byte of 0x80 or more would be negative
            // there and pass as ASCII.
            if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                _ascii = &text;
                return;
            }
        }
        // Such text needs Unicode upper-casing, which can turn a non-ASCII letter into an ASCII
        // one: a dotless i becomes a plain I.
        _text = json::textForm(*v).toUpper();
    }
    // The word must be given in upper case, since only the record's side is folded: is("draft")
    // would match nothing.
    [[nodiscard]] bool is(std::string_view word) const {
        if (!_ascii) return _text == QLatin1String(word.data(), qsizetype(word.size()));
        // The sizes are compared first because std::equal reads as many bytes from the record's
        // text as the word has; a shorter status would be read past its end.
        return _ascii->size() == word.size() &&
               std::equal(word.begin(), word.end(), _ascii->begin(), [](char w, char c) {
                   return w == (c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
               });
    }

private:
    // Set only for a plain ASCII string, and not owned; _text then stays empty and is() does not
    // look at it.
    const std::string* _ascii = nullptr;
    QString _text;
};

// A member of another kind counts as missing and does not throw, unlike a wrong element in a list.
// The pointer refers into map and lives no longer than it.
const Json* objectAt(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_object() ? &*it : nullptr;
}

} // namespace

namespace mock_status {
QString text(MockStatus status) {
    // There is no default label, so a compiler can warn when a new enumerator lacks a case; the
    // return after the switch still covers every path.
    switch (status) {
    case MockStatus::DRAFT: return QStringLiteral("DRAFT");
    case MockStatus::IN_PROGRESS: return QStringLiteral("IN_PROGRESS");
    case MockStatus::FINALIZED: break;
    }
    return QStringLiteral("FINALIZED");
}
QString text(AttemptStatus status) {
    switch (status) {
    case AttemptStatus::CORRECT: return QStringLiteral("CORRECT");
    case AttemptStatus::INCORRECT: return QStringLiteral("INCORRECT");
    case AttemptStatus::UNATTEMPTED: break;
    }
    return QStringLiteral("UNATTEMPTED");
}
} // namespace mock_status

// A label with several digits takes the first test that fits: "BAND 8-9" is green because 9 is
// looked for before 8. "BAND 1" is red, since the first test wants 1 and 0 side by side.
BandKind SvoBand::kindOf(const QString& band) {
    if (band.contains(u'9') || band.contains(QLatin1String("10"))) return BandKind::green;
    if (band.contains(u'7') || band.contains(u'8')) return BandKind::indigo;
    if (band.contains(u'5') || band.contains(u'6')) return BandKind::amber;
    return BandKind::red;
}

SvoBand SvoBand::fromJson(const Json& map) {
    SvoBand b;
    b.band = mockText(map, {"band"}, b.band);
    b.title = mockText(map, {"title"}, b.title);
    b.score = record::number(map, {"score"}).value_or(0);
    b.percentile = record::number(map, {"percentile"}).value_or(50);
    // Derived after the fallback was applied, so a tier without a label is "BAND 6" and therefore
    // amber. A kind stored in the record is not read.
    b.kind = kindOf(b.band);
    return b;
}

MockSection MockSection::fromJson(const Json& map) {
    MockSection s;
    s.id = mockText(map, {"id"}, QString());
    // toJson writes only "name", so a section read through "sectionName" comes back out under the
    // other key.
    s.name = mockText(map, {"name", "sectionName"}, s.name);
    // These number fallbacks repeat the member defaults in MockTest.h; changing a default means
    // changing both places.
    s.totalQuestions = record::integer(map, {"totalQuestions"}).value_or(25);
    s.marksPerCorrect = record::number(map, {"marksPerCorrect"}).value_or(2);
    s.negativeMarks = record::number(map, {"negativeMarks"}).value_or(0.5);
    s.durationMinutes = record::integer(map, {"durationMinutes"}).value_or(15);
    // The results from here on have no fallback, so a section without a score stays distinct from
    // one that scored 0.
    s.score = record::number(map, {"score"});
    s.correctCount = record::integer(map, {"correctCount"});
    s.wrongCount = record::integer(map, {"wrongCount"});
    s.unattemptedCount = record::integer(map, {"unattemptedCount"});
    s.accuracy = record::number(map, {"accuracy"});
    return s;
}

Json MockSection::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["name"] = json::toStd(name);
    out["totalQuestions"] = totalQuestions;
    out["marksPerCorrect"] = marksPerCorrect;
    out["negativeMarks"] = negativeMarks;
    out["durationMinutes"] = durationMinutes;
    out["score"] = optionalNumberJson(score);
    out["correctCount"] = optionalNumberJson(correctCount);
    out["wrongCount"] = optionalNumberJson(wrongCount);
    out["unattemptedCount"] = optionalNumberJson(unattemptedCount);
    out["accuracy"] = optionalNumberJson(accuracy);
    return out;
}

MockAttempt MockAttempt::fromJson(const Json& map) {
    // Each name is a slot in the pointer array below. FieldCount follows the last real field and
    // so equals 13, the array's size. Other shares that value, one past the last slot, and must be
    // filtered out before indexing.
    enum Field { Id, QuestionNumber, SectionId, SectionName, Section, Status, MistakeTag, TimeTakenSec, Topic, Chapter,
                 QuestionImageUrl, SolutionImageUrl, Notes, FieldCount, Other = FieldCount };
    // The members are found in one walk over the object: it keeps them as a list, so a lookup per field would
    // walk it a dozen times per attempt, for every attempt of a year of mocks. The first member of a name counts.
    const auto fieldOf = [](std::string_view key) {
        const auto is = [key](std::string_view name) { return key == name; };
        // Choosing by length first means a key is compared with two names at most: "chapter" has 7
        // letters and is tested against "section" and itself only. A new field must go under the
        // case of its exact length, or it will not be found.
        switch (key.size()) {
        case 2: return is("id") ? Id : Other;
        case 5: return is("topic") ? Topic : is("notes") ? Notes : Other;
        case 6: return is("status") ? Status : Other;
        case 7: return is("section") ? Section : is("chapter") ? Chapter : Other;
        case 9: return is("sectionId") ? SectionId : Other;
        case 10: return is("mistakeTag") ? MistakeTag : Other;
        case 11: return is("sectionName") ? SectionName : Other;
        case 12: return is("timeTakenSec") ? TimeTakenSec : Other;
        case 14: return is("questionNumber") ? QuestionNumber : Other;
        case 16: return is("questionImageUrl") ? QuestionImageUrl : is("solutionImageUrl") ? SolutionImageUrl : Other;
        default: return Other;
        }
    };
    // The braces set every slot to null, and a slot still null after the walk means the member is
    // missing.
    std::array<const Json*, FieldCount> f{};
    // get_ref throws when the kind does not match, so this check lets a value that is no object
    // pass as an attempt with defaults.
    if (map.is_object())
        for (const auto& [key, value] : map.get_ref<const Json::object_t&>())
            if (const Field field = fieldOf(key); field != Other && !f[field]) f[field] = &value;
    MockAttempt a;
    a.id = record::textValue(f[Id]).value_or(QString());
    a.questionNumber = record::integerValue(f[QuestionNumber]).value_or(1);
    a.sectionId = record::textValue(f[SectionId]);
    a.sectionName = record::textValue(f[SectionName]);
    // Some records nest the section, as in {"section": {"name": "Quant"}}. That name is used only
    // when "sectionName" gave nothing.
    if (!a.sectionName && f[Section] && f[Section]->is_object()) a.sectionName = record::text(*f[Section], {"name"});
    const MockUpperText status(f[Status]);
    // "WRONG" is accepted as a second word for INCORRECT and is written back as "INCORRECT". A
    // missing or unknown word, such as "SKIPPED", counts as unattempted.
    a.status = status.is("INCORRECT") || status.is("WRONG") ? AttemptStatus::INCORRECT
               : status.is("CORRECT")                       ? AttemptStatus::CORRECT
                                                            : AttemptStatus::UNATTEMPTED;
    a.mistakeTag = record::textValue(f[MistakeTag]);
    a.timeTakenSec = record::integerValue(f[TimeTakenSec]).value_or(0);
    a.topic = record::textValue(f[Topic]);
    a.chapter = record::textValue(f[Chapter]);
    a.questionImageUrl = record::textValue(f[QuestionImageUrl]);
    a.solutionImageUrl = record::textValue(f[SolutionImageUrl]);
    a.notes = record::textValue(f[Notes]);
    return a;
}

Json MockAttempt::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["questionNumber"] = questionNumber;
    out["sectionId"] = optionalTextJson(sectionId);
    out["sectionName"] = optionalTextJson(sectionName);
    out["status"] = json::toStd(mock_status::text(status));
    out["mistakeTag"] = optionalTextJson(mistakeTag);
    out["timeTakenSec"] = timeTakenSec;
    out["topic"] = optionalTextJson(topic);
    out["chapter"] = optionalTextJson(chapter);
    out["questionImageUrl"] = optionalTextJson(questionImageUrl);
    out["solutionImageUrl"] = optionalTextJson(solutionImageUrl);
    out["notes"] = optionalTextJson(notes);
    return out;
}

MockTest MockTest::fromJson(const Json& map) {
    // A record of the wrong kind is refused here instead of becoming a mock made of defaults.
    if (!map.is_object()) throw json::ReadError("a mock test is not an object");
    MockTest m;
    m.id = mockText(map, {"id"}, QString());
    m.title = mockText(map, {"title"}, m.title);
    m.examType = mockText(map, {"examType"}, m.examType);
    m.targetExamPresetId = record::text(map, {"targetExamPresetId"});
    m.source = mockText(map, {"source"}, m.source);
    m.sourceUrl = record::text(map, {"sourceUrl"});
    // Stays empty both when the text is missing and when it cannot be parsed. Only "scheduledAt"
    // is consulted; "takenAt", which toJson also writes, is not read back.
    std::optional<QDateTime> date;
    if (const auto text = record::text(map, {"scheduledAt"})) date = record::parseIso(*text);
    m.scheduledAt = date ? *date : Clock::current().now();
    const MockUpperText status(map, "status");
    // "in_progress" matches, but "IN PROGRESS" with a space does not and ends as FINALIZED, like a
    // missing status.
    m.status = status.is("DRAFT")         ? MockStatus::DRAFT
               : status.is("IN_PROGRESS") ? MockStatus::IN_PROGRESS
                                          : MockStatus::FINALIZED;
    m.score = record::number(map, {"score", "totalScore"}).value_or(0);
    m.totalMarks = record::number(map, {"totalMarks"}).value_or(200);
    m.accuracy = record::number(map, {"accuracy"}).value_or(0);
    // Kept optional, so an unknown percentile is not mistaken for 0.
    m.percentile = record::number(map, {"percentile"});
    m.totalQuestions = record::integer(map, {"totalQuestions"}).value_or(100);
    m.correctCount = record::integer(map, {"correctCount"}).value_or(0);
    m.wrongCount = record::integer(map, {"wrongCount"}).value_or(0);
    m.unattemptedCount = record::integer(map, {"unattemptedCount"}).value_or(0);
    m.timeSpentSec = record::integer(map, {"timeSpentSec"}).value_or(0);
    // The totals above are taken from the record as they stand; they are not recomputed from these
    // lists.
    m.sections = mockObjects<MockSection>(map, "sections", &MockSection::fromJson);
    m.attempts = mockObjects<MockAttempt>(map, "attempts", &MockAttempt::fromJson);
    // "band" wins when it is an object; if it is missing or of another kind, "svoBand" is tried.
    // With neither, the mock has no tier.
    if (const Json* band = objectAt(map, "band")) m.svoBand = SvoBand::fromJson(*band);
    else if (const Json* svo = objectAt(map, "svoBand")) m.svoBand = SvoBand::fromJson(*svo);
    return m;
}

Json MockTest::toJson() const {
    // Formatted once because "scheduledAt" and "takenAt" carry the same moment.
    const std::string date = json::toStd(record::isoText(scheduledAt));
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["examType"] = json::toStd(examType);
    out["targetExamPresetId"] = optionalTextJson(targetExamPresetId);
    out["source"] = json::toStd(source);
    out["sourceUrl"] = optionalTextJson(sourceUrl);
    out["scheduledAt"] = date;
    out["takenAt"] = date;
    out["status"] = json::toStd(mock_status::text(status));
    out["score"] = score;
    out["totalMarks"] = totalMarks;
    out["accuracy"] = accuracy;
    out["percentile"] = optionalNumberJson(percentile);
    out["totalQuestions"] = totalQuestions;
    out["correctCount"] = correctCount;
    out["wrongCount"] = wrongCount;
    out["unattemptedCount"] = unattemptedCount;
    out["timeSpentSec"] = timeSpentSec;
    // Starting from an explicit array makes an empty list come out as [], where a default Json
    // would be null.
    Json sectionList = Json::array();
    for (const auto& s : sections) sectionList.push_back(s.toJson());
    out["sections"] = std::move(sectionList);
    Json attemptList = Json::array();
    for (const auto& a : attempts) attemptList.push_back(a.toJson());
    out["attempts"] = std::move(attemptList);
    return out;
}
