// Mock tests per account ("/mocks" and its dashboard, analysis, patterns and scorecard reading), answered from
// what the app sent: the account's "mocks" document holds its mocks, newest first.
#include "DevRoutes.h"

#include "services/mocks/MockService.h"

#include <QDateTime>
#include <QMap>
#include <algorithm>
#include <cmath>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// Serves the mock routes from one JSON array per account, kept in the shared DevState. A create
// request builds a stored mock from the sent body and derives its totals; the reading routes
// compute their analysis, weak topics and dashboard from that array on each request, so nothing
// derived across mocks is cached. The list, create and dashboard handlers sort the stored array in
// place, and the paging and the dashboard's recent list rely on that order. Each handler resolves
// the account first and answers unauthorized when there is none. The scorecard route stands apart:
// it computes an answer without storing anything.
ScriptedResponse devMockNotFound() { return ScriptedResponse::json(404, {{"message", "Mock test not found"}}); }

// Missing members, nulls and numbers sent as strings all give the fallback, so the sums below
// never throw on a wrongly typed figure.
double devNumber(const Json& object, const char* key, double fallback = 0) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// Rounds to one decimal by scaling to thousandths first: 18 of 22 gives 818.18, rounded to 818,
// then 81.8. A zero whole gives 0 instead of a division by zero.
double devPercent(double part, double whole) { return whole > 0 ? std::round(part / whole * 1000.0) / 10.0 : 0; }

// A mock as the server keeps it: the sent fields, a server id, and the figures derived from the sections.
Json devMockFromBody(DevState& state, const Json& body) {
    Json mock = Json::object();
    mock["id"] = json::toStd(state.newId(QStringLiteral("mk_")));
    // Unknown fields are stored too. This is how clientRequestId reaches the stored mock, where
    // the create route looks for it to recognise a repeated request. The sent id is dropped so
    // that it cannot replace the server's.
    for (const auto& [key, value] : body.items())
        if (key != "id") mock[key] = value;
    double score = 0, marks = 0, correct = 0, wrong = 0, unattempted = 0, questions = 0;
    Json sections = Json::array();
    int index = 0;
    for (const Json& s : body.value("sections", Json::array())) {
        if (!s.is_object()) continue;
        // The copy takes the added id and accuracy, while the sums keep reading the section as
        // sent.
        Json section = s;
        // An id sent by the app is kept. Otherwise it joins the mock id and the position, as in
        // "sec_<mock id>_0"; entries that are not objects were skipped above and do not use up a
        // position.
        if (!section.contains("id") || section["id"].is_null())
            section["id"] = json::toStd(QStringLiteral("sec_%1_%2").arg(json::textForm(mock["id"])).arg(index));
        ++index;
        // A section with only 18 correct and 4 wrong counts as 25 questions, worth 50 marks at the
        // default 2 each, with 3 unattempted and an accuracy of 81.8. Its score is not worked out
        // from the counts: a missing one adds 0.
        const double q = devNumber(s, "totalQuestions", 25);
        const double c = devNumber(s, "correctCount"), w = devNumber(s, "wrongCount");
        score += devNumber(s, "score");
        marks += q * devNumber(s, "marksPerCorrect", 2);
        correct += c;
        wrong += w;
        // The clamp matters when the counts exceed the questions: 20 correct and 8 wrong of 25
        // give 0 unattempted, not -3.
        unattempted += devNumber(s, "unattemptedCount", std::max(0.0, q - c - w));
        questions += q;
        // Accuracy is measured against answered questions only, so unattempted ones do not lower
        // it.
        if (!section.contains("accuracy") || section["accuracy"].is_null()) section["accuracy"] = devPercent(c, c + w);
        sections.push_back(section);
    }
    mock["sections"] = sections;
    // A numeric score or total in the body wins over the section sums. Without any marks from
    // sections the total falls back to 200.
    if (!body.contains("score") || !body["score"].is_number()) mock["score"] = score;
    if (!body.contains("totalMarks") || !body["totalMarks"].is_number()) mock["totalMarks"] = marks > 0 ? marks : 200.0;
    // From here to the unattempted count the derived figures replace whatever the body sent.
    // Accuracy pools the counts instead of averaging the sections: 18 of 22 and 10 of 20 give 28
    // of 42, which is 66.7, where the mean of both would be 65.9.
    mock["accuracy"] = devPercent(correct, correct + wrong);
    mock["totalQuestions"] = int(questions > 0 ? questions : 100);
    mock["correctCount"] = int(correct);
    mock["wrongCount"] = int(wrong);
    mock["unattemptedCount"] = int(unattempted);
    // The sort reads this field as text, so a mock without a usable time gets the current UTC
    // time.
    if (!mock.contains("scheduledAt") || !mock["scheduledAt"].is_string())
        mock["scheduledAt"] = json::toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!mock.contains("status")) mock["status"] = "IN_PROGRESS";
    if (!mock.contains("attempts")) mock["attempts"] = Json::array();
    return mock;
}

// Compares the times as text, which matches their order in time as long as the strings share one
// ISO format and offset. Mocks with equal times keep their present order, so a newly appended one
// lands behind those already there. Sorting moves elements, so pointers from devFindMock must not
// be held across it.
void devSortNewestFirst(Json& mocks) {
    std::stable_sort(mocks.begin(), mocks.end(), [](const Json& a, const Json& b) {
        return json::str(a, {"scheduledAt"}) > json::str(b, {"scheduledAt"});
    });
}

// The result points into the stored array, so a change through it is kept, and it holds only until
// the array is sorted or resized. Null means that no id matched.
Json* devFindMock(Json& mocks, const QString& id) {
    for (Json& m : mocks)
        if (json::idEquals(m.value("id", Json()), id)) return &m;
    return nullptr;
}

// The mocks of one exam (every mock for none or "ALL").
std::vector<const Json*> devMocksOfExam(const Json& mocks, const QString& exam) {
    // These point into the given array, which must stay alive and unchanged while the result is
    // used.
    std::vector<const Json*> out;
    const QString wanted = exam.trimmed().toLower();
    for (const Json& m : mocks)
        if (wanted.isEmpty() || wanted == u"all" || json::str(m, {"examType"}).trimmed().toLower() == wanted)
            out.push_back(&m);
    return out;
}

// Pools wrong answers and question counts by section name over the chosen mocks, then writes one
// row for each section with mistakes. Section names are compared exactly, including case.
Json devErrorRows(const Json& mocks, const QString& exam) {
    struct Totals {
        QString exam;
        double wrong = 0, questions = 0;
    };
    // The map is ordered by key, so rows come out by section name and not by number of mistakes.
    QMap<QString, Totals> bySection;
    for (const Json* m : devMocksOfExam(mocks, exam))
        for (const Json& s : m->value("sections", Json::array())) {
            if (!s.is_object()) continue;
            const QString name = json::str(s, {"name", "sectionName"}, QStringLiteral("General"));
            Totals& t = bySection[name];
            // Later mocks overwrite this, so when no exam is chosen a row carries the exam of the
            // last mock that has the section.
            t.exam = json::str(*m, {"examType"}, QStringLiteral("Exam"));
            t.wrong += devNumber(s, "wrongCount");
            t.questions += devNumber(s, "totalQuestions", 25);
        }
    Json rows = Json::array();
    for (auto it = bySection.cbegin(); it != bySection.cend(); ++it) {
        if (it->wrong <= 0) continue;
        Json row = Json::object();
        // Built from the name, so a section keeps its row id between requests: "Quantitative
        // Aptitude" becomes "err_quantitative_aptitude".
        row["id"] = json::toStd(QStringLiteral("err_") + it.key().toLower().replace(u' ', u'_'));
        row["examName"] = json::toStd(it->exam);
        row["sectionName"] = json::toStd(it.key());
        // The totals are kept per section only, so chapter and topic repeat the section name.
        row["chapter"] = json::toStd(it.key());
        row["topic"] = json::toStd(it.key());
        row["totalMistakes"] = int(it->wrong);
        row["primaryMistakeType"] = "Silly Mistake";
        // Divides by all questions, not just the answered ones: 4 wrong of 25 gives 16.
        row["errorRate"] = devPercent(it->wrong, it->questions);
        row["correctiveAction"] = "Review step-by-step solution method.";
        rows.push_back(row);
    }
    return rows;
}

// Groups sections as devErrorRows does, but judges them by accuracy over answered questions and
// returns only the weak ones.
Json devWeakTopics(const Json& mocks, const QString& exam) {
    struct Totals {
        double wrong = 0, correct = 0, questions = 0;
    };
    QMap<QString, Totals> bySection;
    for (const Json* m : devMocksOfExam(mocks, exam))
        for (const Json& s : m->value("sections", Json::array())) {
            if (!s.is_object()) continue;
            Totals& t = bySection[json::str(s, {"name", "sectionName"}, QStringLiteral("General"))];
            t.wrong += devNumber(s, "wrongCount");
            t.correct += devNumber(s, "correctCount");
            t.questions += devNumber(s, "totalQuestions", 25);
        }
    Json rows = Json::array();
    for (auto it = bySection.cbegin(); it != bySection.cend(); ++it) {
        const double accuracy = devPercent(it->correct, it->correct + it->wrong);
        // A section nobody answered has accuracy 0 and would look weak, so at least one wrong
        // answer is required. 10 right and 10 wrong give 50 and are listed; 15 right and 6 wrong
        // give 71.4 and are not, nor is exactly 60.
        if (it->wrong <= 0 || accuracy >= 60) continue;
        Json row = Json::object();
        row["chapter"] = json::toStd(it.key());
        row["topic"] = json::toStd(it.key());
        row["totalQuestions"] = int(it->questions);
        row["wrongCount"] = int(it->wrong);
        row["accuracy"] = accuracy;
        row["recommendation"] = "Revise high-frequency formulas and questions.";
        rows.push_back(row);
    }
    return rows;
}

// Expects the mocks already sorted, because the recent list is simply the first ten.
Json devDashboard(const Json& mocks) {
    const double n = double(mocks.size());
    double score = 0, accuracy = 0, percentile = 0, questions = 0;
    int percentiles = 0;
    QMap<QString, int> tags;
    int tagged = 0;
    for (const Json& m : mocks) {
        score += devNumber(m, "score");
        accuracy += devNumber(m, "accuracy");
        questions += devNumber(m, "correctCount") + devNumber(m, "wrongCount");
        // Mocks without a positive percentile are left out of both the sum and its divisor, so
        // they do not pull the average down.
        if (devNumber(m, "percentile") > 0) {
            percentile += devNumber(m, "percentile");
            ++percentiles;
        }
        for (const Json& a : m.value("attempts", Json::array()))
            if (const Json* tag = json::find(a, {"mistakeTag"}); tag && tag->is_string()) {
                ++tags[json::textForm(*tag)];
                ++tagged;
            }
    }
    Json summary = Json::object();
    summary["totalMocks"] = int(n);
    summary["totalQuestionsAttempted"] = int(questions);
    summary["averageScore"] = n > 0 ? std::round(score / n * 10) / 10 : 0.0;
    // This is the mean of the mocks' own accuracies, so each mock weighs the same whatever its
    // length: 80 over 10 answers and 60 over 100 give 70.
    summary["overallAccuracy"] = n > 0 ? std::round(accuracy / n * 10) / 10 : 0.0;
    summary["averagePercentile"] = percentiles > 0 ? std::round(percentile / percentiles * 10) / 10 : 0.0;
    Json answer = Json::object();
    answer["summary"] = summary;
    Json recent = Json::array();
    for (size_t i = 0; i < mocks.size() && i < 10; ++i) recent.push_back(mocks[i]);
    answer["recentMocks"] = recent;
    // Without any percentile the band is omitted from the answer altogether.
    if (percentiles > 0) {
        const double p = summary["averagePercentile"].get<double>();
        Json band = Json::object();
        // The thresholds see the rounded average, so 89.96 becomes 90.0 and reaches the top band.
        band["band"] = p >= 90 ? "SVO BAND 9.0" : p >= 75 ? "SVO BAND 7.5" : "SVO BAND 6.0";
        band["title"] = p >= 90 ? "Top 5% Aspirant" : p >= 75 ? "Strong Competitor" : "Developing Aspirant";
        band["score"] = summary["averageScore"];
        band["percentile"] = p;
        answer["svoBand"] = band;
    }
    Json distribution = Json::array();
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        Json stat = Json::object();
        stat["tag"] = json::toStd(it.key());
        stat["label"] = json::toStd(it.key());
        stat["count"] = it.value();
        // The share is taken of tagged attempts only: 3 of 8 tagged gives 37.5, however many
        // attempts have no tag.
        stat["percentage"] = devPercent(it.value(), tagged);
        distribution.push_back(stat);
    }
    answer["mistakeDistribution"] = distribution;
    return answer;
}

// A scorecard "read" from the sent marking: a fixed extraction, scored with the marks the app chose.
ScriptedResponse devAnalyzeImage(DevState& state, const RecordedRequest& r) {
    if (state.userFor(r).isEmpty()) return devUnauthorized();
    // The 64 KB above the 10 MB image limit leave room for the form data around the image, since
    // the whole body is measured.
    if (r.body.size() > 10 * 1024 * 1024 + 64 * 1024) return ScriptedResponse::json(413, {{"error", "Image too large"}});
    if (!r.body.contains("name=\"image\"")) return ScriptedResponse::json(400, {{"error", "No image"}});
    // Searches the raw form text for a field. The value must follow the name's header line and one
    // blank line directly; an absent field or text that is not a number gives 0.
    const auto field = [&r](const QByteArray& name) {
        const QByteArray marker = "name=\"" + name + "\"\r\n\r\n";
        const qsizetype at = r.body.indexOf(marker);
        if (at < 0) return 0.0;
        const qsizetype start = at + marker.size();
        return r.body.mid(start, r.body.indexOf("\r\n", start) - start).toDouble();
    };
    // Zero or less falls back to 2 marks, whereas a missing penalty stays 0 and means no negative
    // marking.
    const double plus = field("marksPerCorrect") > 0 ? field("marksPerCorrect") : 2.0;
    const double minus = field("marksPerWrong");
    Json sections = Json::array();
    double total = 0;
    const std::pair<const char*, std::pair<int, int>> rows[] = {{"Reasoning", {18, 4}}, {"Quantitative Aptitude", {15, 6}},
                                                                {"English", {20, 3}}};
    for (const auto& [name, counts] : rows) {
        // The penalty is a positive amount. With 2 and 0.5 the rows score 34, 27 and 38.5, for a
        // total of 99.5.
        const double s = counts.first * plus - counts.second * minus;
        total += s;
        Json section = Json::object();
        section["name"] = name;
        section["score"] = s;
        section["accuracy"] = devPercent(counts.first, counts.first + counts.second);
        section["correctCount"] = counts.first;
        section["wrongCount"] = counts.second;
        sections.push_back(section);
    }
    Json data = Json::object();
    data["mockTitle"] = "Development scorecard";
    data["totalScore"] = total;
    data["percentile"] = 84.5;
    data["sections"] = sections;
    Json answer = Json::object();
    answer["data"] = data;
    return ScriptedResponse::json(200, answer);
}

void installMockRoutes(TestServer& server, DevState& state) {
    // The handlers copy this pointer, so the state must outlive the server's use of them.
    DevState* s = &state;
    server.route("GET", "/mocks", [s](const RecordedRequest& r) {
        const QString user = s->userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        Json& mocks = s->userDoc(user, QStringLiteral("mocks"));
        devSortNewestFirst(mocks);
        // A missing or unreadable page becomes 1, and a missing limit becomes 0, which returns the
        // whole list. Page 3 with limit 10 covers indexes 20 to 29; a page past the end gives an
        // empty array.
        const int page = std::max(1, r.queryItem(QStringLiteral("page")).toInt());
        const int limit = r.queryItem(QStringLiteral("limit")).toInt();
        Json out = Json::array();
        const size_t from = limit > 0 ? size_t(page - 1) * size_t(limit) : 0;
        for (size_t i = from; i < mocks.size() && (limit <= 0 || i < from + size_t(limit)); ++i) out.push_back(mocks[i]);
        return ScriptedResponse::json(200, {{"mocks", out}});
    });
    server.route("POST", "/mocks", [s](const RecordedRequest& r) {
        const QString user = s->userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        if (!body.is_object()) return ScriptedResponse::json(400, {{"message", "A mock needs a JSON object body"}});
        Json& mocks = s->userDoc(user, QStringLiteral("mocks"));
        // A create sent again (a retry, or the outbox after a lost answer) answers the mock already made.
        if (const Json* request = json::find(body, {"clientRequestId"}))
            for (const Json& m : mocks)
                if (m.value("clientRequestId", Json()) == *request) return ScriptedResponse::json(200, {{"mock", m}});
        // Kept as a separate copy because the sort may move the appended element, and the answer
        // below still needs this mock.
        const Json mock = devMockFromBody(*s, body);
        mocks.push_back(mock);
        devSortNewestFirst(mocks);
        return ScriptedResponse::json(201, {{"mock", mock}});
    });
    server.route("GET", "/mocks/dashboard", [s](const RecordedRequest& r) {
        const QString user = s->userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        Json& mocks = s->userDoc(user, QStringLiteral("mocks"));
        devSortNewestFirst(mocks);
        return ScriptedResponse::json(200, devDashboard(mocks));
    });
    server.route("GET", "/mocks/error-analysis", [s](const RecordedRequest& r) {
        const QString user = s->userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json rows = devErrorRows(s->userDoc(user, QStringLiteral("mocks")), r.queryItem(QStringLiteral("exam")));
        return ScriptedResponse::json(200, {{"items", rows}});
    });
    server.route("GET", "/mocks/weak-topics", [s](const RecordedRequest& r) {
        const QString user = s->userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json rows = devWeakTopics(s->userDoc(user, QStringLiteral("mocks")), r.queryItem(QStringLiteral("exam")));
        return ScriptedResponse::json(200, {{"weakTopics", rows}});
    });
    server.route("GET", "/mocks/exam-presets", [s](const RecordedRequest& r) {
        const QString user = s->userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        Json presets = Json::array();
        for (const auto& p : MockService::builtInPresets()) presets.push_back(p.toJson());
        // Each request replaces the account's stored presets with the built-in ones.
        s->userDoc(user, QStringLiteral("mockPresets")) = presets;
        return ScriptedResponse::json(200, {{"presets", presets}});
    });
    server.route("POST", "/mocks/analyze-image", [s](const RecordedRequest& r) { return devAnalyzeImage(*s, r); });
    for (const char* method : {"GET", "POST"})
        server.route(method, "/mocks/*", [s](const RecordedRequest& r) {
            const QString user = s->userFor(r);
            if (user.isEmpty()) return devUnauthorized();
            QString rest = r.apiPath.mid(QStringLiteral("/mocks/").size());
            // Reduces "/mocks/<id>/finalize" to the bare id. Whatever still contains a slash, or
            // is a POST without that ending, is answered as not found.
            const bool finalize = r.method == "POST" && rest.endsWith(QStringLiteral("/finalize"));
            if (finalize) rest.chop(QStringLiteral("/finalize").size());
            if (rest.isEmpty() || rest.contains(u'/') || (r.method == "POST" && !finalize)) return devMockNotFound();
            Json* mock = devFindMock(s->userDoc(user, QStringLiteral("mocks")), rest);
            if (!mock) return devMockNotFound();
            // Writes through the pointer into the stored mock, so later reads see the status.
            // Finalizing twice gives the same result.
            if (finalize) (*mock)["status"] = "FINALIZED";
            return ScriptedResponse::json(200, {{"mock", *mock}});
        });
}

} // namespace

STRIVORA_DEV_ROUTES(mocks, installMockRoutes);
