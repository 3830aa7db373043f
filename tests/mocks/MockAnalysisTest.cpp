// MockService's analysis rows, exam patterns and the scorecard upload against the loopback server.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Formatting.h"
#include "services/mocks/MockService.h"
#include "core/Network.h"
#include "ResidentPeak.h"

#include <QChildEvent>
#include <QNetworkReply>
#include <QPointer>
#include <algorithm>

using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// For literals in this file: the result is dereferenced unchecked, so the text has to be valid
// JSON.
Json analysisJson(const char* text) { return *json::parse(std::string_view(text)); }

// The eight bytes of the PNG signature and 64 bytes of filler, 72 in all. There is no real picture
// behind it: the service judges by the leading bytes, and the fake server does not look inside.
QByteArray analysisPng() { return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x'); }

class MockAnalysisTest : public SyncFixture {
protected:
    MockService& service() { return MockService::instance(); }
};

// "ALL", a null string and no value at all mean the same: no exam in the query and the plain store
// key. A named exam goes to the server as written, but its key takes it in lower case: "SSC CGL"
// is stored under the plain key followed by "_ssc cgl".
TEST_F(MockAnalysisTest, ExamQueryAndStoreKeyTable) {
    struct Case {
        std::optional<QString> exam;
        QString query;
        QString key;
        QString examName;
    };
    const Case cases[] = {
        {QStringLiteral("ALL"), QString(), QStringLiteral("svo_store_error_analysis"), QStringLiteral("SBI PO & SSC CGL")},
        {QString(), QString(), QStringLiteral("svo_store_error_analysis"), QStringLiteral("SBI PO & SSC CGL")},
        {std::nullopt, QString(), QStringLiteral("svo_store_error_analysis"), QStringLiteral("SBI PO & SSC CGL")},
        {QStringLiteral("SSC CGL"), QStringLiteral("SSC CGL"), QStringLiteral("svo_store_error_analysis_ssc cgl"),
         QStringLiteral("SSC CGL")},
    };
    // The server fails throughout, which makes the service fall back on its sample rows.
    server->route("GET", "/mocks/error-analysis", ScriptedResponse::json(500, {{"message", "x"}}));
    for (const auto& c : cases) {
        // Emptied for each case, since the first three share a key: the samples saved by one would
        // otherwise be handed to the next as stored rows.
        store().saveEntityList(c.key, JsonList{});
        server->clearRequests();
        LogCapture log;
        const auto rows = runTask(service().getErrorAnalysis(c.exam));
        const auto requests = server->requestsTo(QStringLiteral("/mocks/error-analysis"));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].queryItem(QStringLiteral("exam")), c.query);
        if (c.query.isEmpty()) {
            // Stronger than a missing exam value: the address must have no query whatsoever, not
            // even an empty "exam=".
            EXPECT_EQ(requests[0].query, u"");
        }
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0].examName, c.examName);
        EXPECT_TRUE(rows[0].isSample);
        EXPECT_EQ(rows[0].errorRate, 35);
        // The samples are saved under the exam's key as well, and carry their mark into the store,
        // so that rows read back later can still be told from real ones.
        EXPECT_EQ(store().getEntityList(c.key).size(), 3u);
        EXPECT_EQ(store().getEntityList(c.key)[0]["isSample"], true);
        EXPECT_TRUE(log.containsPart(QStringLiteral("[MockService] Error analysis remote error: ")));
    }
}

TEST_F(MockAnalysisTest, ExamAThenExamBShowsBsRows) {
    // The server sends the asked exam back as the topic, so each row tells which request it came
    // from. The third ask, " ssc cgl ", has to show "SSC CGL" in capitals: those are the rows
    // stored by the first ask, found again because the key ignores case and outer spaces.
    server->route("GET", "/mocks/weak-topics", [](const testing_support::RecordedRequest& r) {
        Json row = Json::object();
        row["topic"] = json::toStd(r.queryItem(QStringLiteral("exam")));
        Json answer = Json::object();
        answer["weakTopics"] = Json::array({row});
        return ScriptedResponse::json(200, answer);
    });
    EXPECT_EQ(runTask(service().getWeakTopics(QStringLiteral("SSC CGL")))[0].topic, u"SSC CGL");
    EXPECT_EQ(runTask(service().getWeakTopics(QStringLiteral("SBI PO")))[0].topic, u"SBI PO");
    EXPECT_EQ(runTask(service().getWeakTopics(QStringLiteral(" ssc cgl ")))[0].topic, u"SSC CGL");
    server->waitIdle();
}

TEST_F(MockAnalysisTest, SilentAnswerShapes) {
    const QString key = StoreKeys::errorAnalysis;
    struct Case {
        Json answer;
        size_t storedAfter;
    };
    const Case cases[] = {
        {analysisJson(R"([{"topic":"bare"}])"), 1},         // a bare array is ignored by the silent refresh
        {analysisJson(R"({"items":[{"errorRate":"x"}]})"), 1}, // a bad row leaves the store as it was
        {analysisJson(R"({"items":[{"topic":"a"},{"topic":"b"}]})"), 2},
        {analysisJson(R"({"items":[]})"), 0},
    };
    for (const auto& c : cases) {
        // With a row in the store the caller gets "old" at once, and the server's answer is judged
        // behind its back. Its effect can therefore be seen in the store alone, by the number of
        // rows left there.
        store().saveEntityList(key, JsonList{analysisJson(R"({"topic":"old"})")});
        server->route("GET", "/mocks/error-analysis", ScriptedResponse::json(200, c.answer));
        EXPECT_EQ(runTask(service().getErrorAnalysis())[0].topic, u"old");
        server->waitIdle();
        // The refresh's answer is stored a moment after the server has sent it.
        (void)testing_support::waitUntil([&] { return store().getEntityList(key).size() == c.storedAfter; });
        // An empty list under "items" is a proper answer and clears the store, from 1 row to 0. A
        // shape that cannot be used must not do that: the old row stays.
        EXPECT_EQ(store().getEntityList(key).size(), c.storedAfter) << json::dump(c.answer);
    }
    // A foreground answer that is a bare array is accepted.
    store().saveEntityList(key, JsonList{});
    server->route("GET", "/mocks/error-analysis", ScriptedResponse::json(200, analysisJson(R"([{"topic":"bare"}])")));
    // The store was emptied just before, so this call has no row to hand out and waits for the
    // server.
    EXPECT_EQ(runTask(service().getErrorAnalysis())[0].topic, u"bare");
    server->waitIdle();
}

TEST_F(MockAnalysisTest, UnreadableStoredRowIsSkipped) {
    // The first row has its accuracy as text and cannot be read. It costs the caller that row and
    // not the whole list; the failing server makes sure that no new rows take the place of these.
    store().saveEntityList(StoreKeys::weakTopics, JsonList{analysisJson(R"({"accuracy":"35"})"), analysisJson(R"({"topic":"ok"})")});
    server->route("GET", "/mocks/weak-topics", ScriptedResponse::json(500, {{"message", "x"}}));
    const auto rows = runTask(service().getWeakTopics());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].topic, u"ok");
    server->waitIdle();
}

TEST_F(MockAnalysisTest, PresetShapes) {
    // An empty list, a bare array and a preset with a bad number all count as no answer. Each time
    // the four built-in presets are handed out and stored, so the store is emptied before every
    // turn.
    for (const char* answer : {R"({"presets":[]})", R"([{"id":"x"}])", R"({"presets":[{"totalMarks":"x"}]})"}) {
        store().saveMockPresets({});
        server->route("GET", "/mocks/exam-presets", ScriptedResponse::json(200, analysisJson(answer)));
        const auto presets = runTask(service().getExamPresets());
        ASSERT_EQ(presets.size(), 4) << answer;
        const ExamPresetModel& upsc = presets[2];
        EXPECT_EQ(upsc.name, u"UPSC CSAT Prelims");
        ASSERT_EQ(upsc.sections.size(), 3);
        // Marking and time belong to the section, not to the exam: each check takes another
        // section, so values copied from one to the next would show.
        EXPECT_EQ(upsc.sections[0].marksPerCorrect, 2.5);
        EXPECT_EQ(upsc.sections[1].negativeMarks, 0.83);
        EXPECT_EQ(upsc.sections[2].durationMinutes, 30);
        EXPECT_EQ(store().getMockPresets().size(), 4u);
    }
    // Stored presets are final, unlike the analysis rows above, which are refreshed behind the
    // caller: one stored preset is returned alone, with no request sent and no built-in added.
    store().saveMockPresets({analysisJson(R"({"id":"one","name":"One"})")});
    server->clearRequests();
    EXPECT_EQ(runTask(service().getExamPresets()).size(), 1);
    EXPECT_EQ(server->requestsTo(QStringLiteral("/mocks/exam-presets")).size(), 0);
}

TEST(MockFormattingTest, ShortestDecimal) {
    // Whole numbers keep one decimal, and large ones are written out without an exponent. The
    // upload test below expects the same form in its fields: 1 goes out as "1.0".
    const std::pair<double, const char*> cases[] = {{2, "2.0"}, {0.25, "0.25"}, {1, "1.0"}, {0.83, "0.83"}, {-3, "-3.0"}, {1e6, "1000000.0"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(formatting::shortestDecimal(value), QString::fromUtf8(text));
}

TEST_F(MockAnalysisTest, UploadSendsTheMarkingAndThePicture) {
    server->route("POST", "/mocks/analyze-image",
                  ScriptedResponse::json(200, analysisJson(R"({"data":{"totalScore":150}})")));
    // The file name holds a quote, a line break and a backslash. Left in, they could end the
    // quoted name in the part's header or begin a header line of their own, so they are dropped
    // and "score.png" remains. The returned object is what stood under "data", already unwrapped.
    const Json data = runTask(service().analyzeScreenshot(QStringLiteral("sc\"ore\r\n\\.png"), analysisPng(), 1, 0.25));
    EXPECT_EQ(data["totalScore"], 150);
    const auto requests = server->requestsTo(QStringLiteral("/mocks/analyze-image"));
    ASSERT_EQ(requests.size(), 1);
    const auto& r = requests[0];
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));
    EXPECT_FALSE(r.hasHeader("Cookie"));
    EXPECT_TRUE(r.header("Content-Type")->startsWith("multipart/form-data"));
    EXPECT_TRUE(r.body.contains("name=\"marksPerCorrect\"\r\n\r\n1.0\r\n"));
    EXPECT_TRUE(r.body.contains("name=\"marksPerWrong\"\r\n\r\n0.25\r\n"));
    EXPECT_TRUE(r.body.contains("name=\"image\"; filename=\"score.png\""));
    EXPECT_TRUE(r.body.contains("application/octet-stream"));
    EXPECT_TRUE(r.body.contains(analysisPng()));
    // One form: its parts between the boundary its type names, the picture's bytes whole in the last, then the end.
    const QByteArray type = r.header("Content-Type").value_or(QByteArray());
    const qsizetype named = type.indexOf("; boundary=");
    ASSERT_GE(named, 0);
    // "; boundary=" is 11 characters long, so the boundary begins at named + 11 and runs to the
    // end of the header. In the body each use of it has two dashes in front.
    const QByteArray boundary = "--" + type.mid(named + 11);
    EXPECT_EQ(r.header("Content-Length").value_or(QByteArray()), QByteArray::number(r.body.size()));
    EXPECT_TRUE(r.body.startsWith(boundary + "\r\n"));
    EXPECT_TRUE(r.body.endsWith("\r\n" + boundary + "--\r\n"));
    // One delimiter opens each of the three parts (two marks and the picture) and one closes the
    // form. A fourth field would make this 5.
    EXPECT_EQ(r.body.count(boundary), 4);
    EXPECT_TRUE(r.body.contains("application/octet-stream\r\n\r\n" + analysisPng() + "\r\n" + boundary + "--"));
}

TEST_F(MockAnalysisTest, UploadAnswerTable) {
    struct Case {
        ScriptedResponse answer;
        QString error; // empty: succeeds
        Json result;
    };
    // A success that broke off where what arrived still reads as JSON: not the server's answer.
    const QByteArray whole = json::dumpBytes(analysisJson(R"({"percentile":90})"));
    // The declared length covers 4096 trailing spaces that are never sent. Spaces after a value
    // are legal JSON, so the part that arrives parses without complaint, and nothing but the
    // missing length shows that the answer is incomplete.
    ScriptedResponse cut = ScriptedResponse::text(200, whole + QByteArray(4096, ' '));
    cut.contentType = "application/json";
    cut.cutAfter = whole.size();
    // The server's own "error" text is preferred. Where there is none to read, as in an HTML page,
    // the general message with the status is used. A success without "data" is returned as it is,
    // and one that is not an object becomes an empty object.
    const Case cases[] = {
        {cut, QStringLiteral("Failed to analyze screenshot (200)"), Json()},
        {ScriptedResponse::json(413, {{"error", "Image too large"}}), QStringLiteral("Image too large"), Json()},
        {ScriptedResponse::text(500, "<html>oops</html>"), QStringLiteral("Failed to analyze screenshot (500)"), Json()},
        {ScriptedResponse::json(200, analysisJson("[1,2]")), QString(), Json::object()},
        {ScriptedResponse::json(200, analysisJson(R"({"percentile":90})")), QString(), analysisJson(R"({"percentile":90})")},
    };
    for (const auto& c : cases) {
        server->route("POST", "/mocks/analyze-image", c.answer);
        // Both ways out are checked. A case that should fail but returns breaks the isEmpty check;
        // one that should succeed but throws has its message compared with an empty text and fails
        // there.
        try {
            const Json result = runTask(service().analyzeScreenshot(QStringLiteral("a.png"), analysisPng(), 2, 0.5));
            EXPECT_TRUE(c.error.isEmpty());
            EXPECT_EQ(result, c.result);
        } catch (const MockError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
        }
        EXPECT_TRUE(server->waitIdle());
    }
}

// The most each reply of the app's manager reports it took in, from when this is made: what the client read,
// whatever the server managed to write into the system's buffers before the client's close reached it.
class ReceivedBytes : public QObject {
public:
    // Replies are the manager's children, so watching the manager catches each one made while this
    // object lives, without any help from the service.
    ReceivedBytes() { network::manager().installEventFilter(this); }
    ~ReceivedBytes() override { network::manager().removeEventFilter(this); }
    [[nodiscard]] qint64 most() const { return _most; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &network::manager() && event->type() == QEvent::ChildAdded) {
            // Told while the reply is still being made: it is watched once it is whole, a turn of the event loop
            // later and before anything of its answer can reach it.
            QPointer<QObject> child(static_cast<QChildEvent*>(event)->child());
            // ChildAdded is sent from the base constructor, when the child is not yet a
            // QNetworkReply and the cast would fail; hence the queued call. The QPointer turns
            // null if the child is gone by then. With this as context, the call is dropped if the
            // watcher itself has been destroyed.
            QMetaObject::invokeMethod(
                this,
                [this, child] {
                    // Children of the manager that are not replies fail the cast and are passed
                    // over.
                    if (auto* reply = qobject_cast<QNetworkReply*>(child.data()))
                        connect(reply, &QNetworkReply::downloadProgress, this,
                                [this](qint64 received, qint64) { _most = std::max(_most, received); });
                },
                Qt::QueuedConnection);
        }
        // The event is only looked at. Returning true would keep it from the manager.
        return false;
    }

private:
    // Each progress signal gives the reply's running total, so the largest value is kept and
    // nothing is added up.
    qint64 _most = 0;
};

TEST_F(MockAnalysisTest, TheScorecardAnswerIsBoundedAndItsMessageCut) {
    constexpr qint64 kMiB = 1024 * 1024;
    Json nearly = Json::object();
    // The text is 64 bytes short of 1 MiB, which leaves room for the object around it: the whole
    // body ends just below the mark.
    nearly["data"] = Json{{"note", std::string(kMiB - 64, 'p')}};
    ScriptedResponse nearlyChunked = ScriptedResponse::json(200, nearly);
    // A chunked answer declares no length, so a limit checked against the header alone would not
    // see it; the bytes have to be counted as they arrive.
    nearlyChunked.chunked = true;
    struct Case {
        const char* name;
        ScriptedResponse answer;
        QString error; // empty: succeeds
    };
    // The large bodies are 64 MiB, far past what may be read, and end in the general message with
    // their status, success or not. The last case is small but wordy: of 400 characters the first
    // 300 are kept and an ellipsis is added, 301 in all.
    const std::vector<Case> cases{
        {"just under, declared", ScriptedResponse::json(200, nearly), QString()},
        {"just under, chunked", nearlyChunked, QString()},
        {"far over, declared", ScriptedResponse::generated(200, 64 * kMiB, false), "Failed to analyze screenshot (200)"},
        {"far over, chunked", ScriptedResponse::generated(200, 64 * kMiB, true), "Failed to analyze screenshot (200)"},
        {"far over, an error page", ScriptedResponse::generated(502, 64 * kMiB, true), "Failed to analyze screenshot (502)"},
        {"a long message", ScriptedResponse::json(422, {{"error", std::string(400, 'e')}}), QString(300, u'e') + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->route("POST", "/mocks/analyze-image", c.answer);
        // Both meters are made anew for each case, just before the upload, so that one case's
        // figures do not run into the next.
        const ReceivedBytes received;
        const testing_support::ResidentPeak peak;
        try {
            const Json result = runTask(service().analyzeScreenshot(QStringLiteral("a.png"), analysisPng(), 2, 0.5));
            EXPECT_TRUE(c.error.isEmpty());
            EXPECT_EQ(result["note"].get<std::string>().size(), size_t(kMiB - 64));
        } catch (const MockError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
        }
        // The next case must not begin while the server is still producing this one's body.
        EXPECT_TRUE(waitUntil([&] { return server->generatingCount() == 0; }));
        // What the client promises, whatever the server got written before the close reached it: it read no
        // further than its bound and what its transport reads ahead (as much again), and held no more.
        EXPECT_LE(received.most(), 4 * kMiB);
        // The limit is 24 MiB. A client that gathered the whole 64 MiB before judging it would go
        // well past this.
        EXPECT_LT(peak.riseKiB(), 24 * 1024);
    }
}

TEST_F(MockAnalysisTest, RefusedPicturesSendNothing) {
    // A proper JPEG start, so that size alone is the reason: 12 MiB is over the 10MB allowed. The
    // GIF is small but of the wrong kind, and the last one is empty. All three get the same
    // message, before anything is sent.
    QByteArray big = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(12 * 1024 * 1024, 'x');
    QByteArray gif("GIF89a....");
    for (const QByteArray& bytes : {big, gif, QByteArray()}) {
        try {
            runTask(service().analyzeScreenshot(QStringLiteral("a"), bytes, 2, 0.5));
            FAIL() << "accepted";
        } catch (const MockError& e) {
            EXPECT_STREQ(e.what(), "PNG / JPG up to 10MB");
        }
    }
    EXPECT_EQ(server->requestsTo(QStringLiteral("/mocks/analyze-image")).size(), 0);
}

TEST_F(MockAnalysisTest, UploadGivesUpAfter120Seconds) {
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    slow.delayMs = 60'000;
    server->route("POST", "/mocks/analyze-image", slow);
    bool done = false;
    std::exception_ptr error;
    // The coroutine outlives the temporary lambda it starts from, so captures would dangle at the
    // first wait. Everything is passed as a parameter instead: the bytes are copied into the
    // coroutine, and the references point to variables of the test, which waits for the end.
    [](MockService& s, bool& d, std::exception_ptr& e, QByteArray bytes) -> QCoro::Task<> {
        try {
            co_await s.analyzeScreenshot(QStringLiteral("a.png"), bytes, 2, 0.5);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(service(), done, error, analysisPng());
    // The clock is moved once the request has reached the server, when the upload is surely under
    // way.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->requestsTo(QStringLiteral("/mocks/analyze-image")).size() == 1; }));
    // 119 000 ms is one second short of the limit, and the call must still be waiting. The further
    // 1 000 ms make 120 000, and it ends with an error.
    clock->advance(119'000);
    EXPECT_FALSE(done);
    clock->advance(1'000);
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
    EXPECT_TRUE(error);
}

} // namespace
