/*
 * Keeps the user's mock tests on the device and in step with the server, and supplies the
 * dashboard, analysis lists, exam presets and scorecard reading around them. Reads fall back to
 * stored or built-in data when the server fails; creating and finalizing first write the device's
 * copy and queue the request, then try to send it. After a wait the coroutines check that the
 * service still exists. Those handling account data also compare a change-clock mark taken before
 * the request, so a late answer does not overwrite another account's data or a newer local change.
 */
#include "services/mocks/MockService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "core/Worker.h"
#include "models/dashboard/RecordText.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/mocks/MockListMerge.h"
#include "services/reports/ReportsService.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/ListLanding.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <array>
#include <utility>

Q_LOGGING_CATEGORY(lcMocks, "strivora.mocks", QtInfoMsg)

namespace {

void mockLog(const QString& tag, const std::exception_ptr& error) {
    logx::line(lcMocks(), tag + async::errorText(error));
}

// A mock object in an answer: its "mock" when that holds a value, else the answer itself.
MockTest mockFromAnswer(const Json& answer) {
    const auto it = answer.find("mock");
    const Json& object = it != answer.end() && !it->is_null() ? *it : answer;
    if (!object.is_object()) throw json::ReadError("the answer holds no mock object");
    return MockTest::fromJson(object);
}

double roundedToTenth(double value) { return QString::number(value, 'f', 1).toDouble(); }

struct BuiltInErrorRow {
    const char *id, *section, *chapter, *topic;
    int mistakes;
    const char* type;
    double rate;
    const char* action;
};
// Shown by getErrorAnalysis when neither the store nor the server has rows, and marked there as
// samples. The values follow the field order of the struct, so a field added in the middle shifts
// them.
const BuiltInErrorRow kBuiltInErrors[] = {
    {"err_quant", "Quantitative Aptitude", "Arithmetic", "Time & Work", 25, "Calculation Mistake", 35,
     "Practice 20 timed calculation drills daily."},
    {"err_reasoning", "Reasoning Ability", "Logic", "Syllogism", 15, "Conceptual", 28,
     "Review Venn diagram rules for Only-a-few cases."},
    {"err_english", "English Comprehension", "Grammar", "Subject-Verb Agreement", 14, "Silly Mistake", 24,
     "Read editorial rules on inverted sentences."},
};

struct BuiltInWeakTopic {
    const char *chapter, *topic;
    int total, wrong;
    double accuracy;
    const char* recommendation;
};
const BuiltInWeakTopic kBuiltInWeakTopics[] = {
    {"Arithmetic", "Time & Work (Efficiency Pipes)", 25, 9, 35, "Revise high-frequency pipe flow formulas."},
    {"Logic & Reasoning", "Syllogism (Only a Few Cases)", 20, 7, 42, "Focus on possibility vs definite conclusions."},
    {"Grammar", "Error Spotting (Subject-Verb)", 20, 8, 40,
     "Review plural subjects separated by prepositional phrases."},
};

// A missing exam, a blank one and the exact text "ALL" mean the same: no filter. analysisKey and
// examQuery both ask here, so the key a list is stored under and the query sent for it agree on
// what counts as unfiltered.
bool isEveryExam(const std::optional<QString>& exam) {
    return !exam || exam->trimmed().isEmpty() || *exam == u"ALL";
}

Json examQuery(const std::optional<QString>& exam) {
    Json query = Json::object();
    if (!isEveryExam(exam)) query["exam"] = json::toStd(*exam);
    return query;
}

// Strict, unlike readStored: the first row that cannot be read throws, so a server answer is taken
// whole or not at all.
template <typename T>
QList<T> readAll(const JsonList& rows) {
    QList<T> out;
    for (const Json& row : rows) out.append(T::fromJson(row));
    return out;
}

// The stored rows under key that can be read; the others are logged and left out.
template <typename T>
QList<T> readStored(LocalStorageService& store, const QString& key) {
    QList<T> out;
    // Read in place: the insight pages read a few hundred rows on every exam change, a copy of each first is waste.
    store.forEachEntity(key, [&](const Json& row) {
        // Caught inside the visit, so one bad row does not end the walk over those after it.
        try {
            out.append(T::fromJson(row));
        } catch (const std::exception& e) {
            logx::line(lcMocks(), QStringLiteral("[MockService] Skipped an unreadable record of ") + key +
                                      QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    });
    return out;
}

template <typename T>
JsonList writerForm(const QList<T>& records) {
    JsonList out;
    out.reserve(records.size());
    for (const T& r : records) out.push_back(r.toJson());
    return out;
}

bool hasPngSignature(const QByteArray& bytes) {
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    return bytes.startsWith(png);
}

} // namespace

MockService::MockService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

MockService& MockService::instance() { return ServiceRegistry::instance().get<MockService>(); }

QString MockService::_mockKey(const QString& id) const {
    return _sync.changes().key(QStringLiteral("/mocks/") + ApiConstants::segment(id));
}

// A finalization is sent to a path of its own, so a mock's changes can stand under two keys.
// Asking about both keeps an answer from overwriting either kind of change.
QStringList MockService::_mockKeys(const QString& id) const {
    const QString finalizePath =
        QStringLiteral("/mocks/") + ApiConstants::segment(id) + QStringLiteral("/finalize");
    return {_mockKey(id), _sync.changes().key(finalizePath)};
}

void MockService::_readMock(const Json& item, QList<MockTest>& out) const {
    try {
        out.append(MockTest::fromJson(item));
    } catch (const std::exception& e) {
        logx::line(lcMocks(), QStringLiteral("[MockService] Skipped an unreadable stored mock: ") +
                                  QString::fromUtf8(e.what()));
    }
}

QList<MockTest> MockService::storedMocks() const {
    // Read in place: a year of mocks is never copied as JSON first.
    QList<MockTest> out;
    _store.forEachEntity(StoreKeys::mocks, [this, &out](const Json& item) { _readMock(item, out); });
    return out;
}

// Makes two tries at most: a failure at attempt 0 goes round the loop, one at attempt 1 is thrown
// on to the caller. Whatever is raised counts as a failure here, whether the network or the server
// caused it. The arguments are taken by value because they must outlive the waits; query serves a
// Get, body a Post.
QCoro::Task<Json> MockService::_withRetry(Verb verb, QString path, Json query, Json body) {
    QPointer<MockService> self(this);
    for (int attempt = 0;; ++attempt) {
        try {
            if (verb == Verb::Get) {
                const Json answer = co_await _api.get(path, query);
                co_return answer;
            }
            const Json answer = co_await _api.post(path, body);
            co_return answer;
        } catch (...) {
            // A service that went while its request was out (sign-out, shut-down) has no client to retry with.
            if (attempt >= 1 || !self) throw;
        }
    }
}

QCoro::Task<QList<MockTest>> MockService::getMocks() {
    QPointer<MockService> self(this);
    // A mock whose create's first try reached the server is replayed first: the list never holds it twice.
    const QString path = QStringLiteral("/mocks");
    co_await _sync.settleCreates(path);
    if (!self) co_return {};
    const QString fallbackTag = QStringLiteral("[MockService] Remote fetch mocks offline fallback: ");
    try {
        // Taken before the request leaves, so a change made on the device while the answer is on
        // its way can be told apart from what the server already knew.
        const ChangeClock::Ask asked = _sync.changes().ask();
        Json answer;
        // A coroutine may not wait inside a catch block, so the failure is noted here and the
        // second request is made after the block.
        bool firstFailed = false;
        try {
            answer = co_await _api.get(path);
        } catch (...) {
            firstFailed = true;
        }
        if (firstFailed) {
            if (!self) co_return {};
            Json query = Json::object();
            // The second try asks for the first page of 20 instead of the bare path. If it fails
            // as well, the outer catch takes over and the stored list is returned.
            query["page"] = "1";
            query["limit"] = "20";
            answer = co_await _api.get(path, query);
        }
        if (!self) co_return {};
        JsonList serverList;
        // Takes either an object with a "mocks" list or a bare list. Another shape leaves
        // serverList empty, which below means the stored mocks are returned unchanged.
        if (answer.is_object()) {
            const auto it = answer.find("mocks");
            if (it != answer.end() && it->is_array()) serverList.assign(it->begin(), it->end());
        } else if (answer.is_array()) {
            serverList.assign(answer.begin(), answer.end());
        }
        // The usual way for an answer with entries. An empty result means that the service went or
        // that no try could land, and in the second case the merge is done below in one go,
        // without a wait between reading the stored list and saving it.
        if (!serverList.empty()) {
            std::optional<QList<MockTest>> landed = co_await _mergeOffThread(asked, serverList);
            if (landed) co_return *landed;
            if (!self) co_return {};
        }
        // Merged here: the list is not kept as rows, or it changed under every try.
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // The stored list as it is now, read after the answer: what was made or finalized meanwhile counts,
        // and an account that signed in meanwhile gets its own mocks, nothing of the one that asked.
        const QList<MockTest> local = storedMocks();
        // An empty answer does not clear the device's list. When the account has changed, local
        // already holds the mocks of the one signed in now, because it was read after the answer.
        if (!merge.current() || serverList.empty()) co_return local;
        QList<MockTest> merged = local;
        for (const Json& element : serverList) {
            if (!element.is_object()) continue;
            // A served mock that cannot be read throws out of the merge before anything is saved,
            // and the stored list is returned.
            const MockTest server = MockTest::fromJson(element);
            const auto same = std::find_if(merged.begin(), merged.end(),
                                           [&](const MockTest& m) { return m.id == server.id; });
            // A mock this device changed keeps the device's copy until that change is answered.
            const ChangeClock::Copy copy = merge.copyOf(_mockKey(server.id));
            // Deleted here means the server's copy stays away. Changed here means the device's
            // copy wins, but with no such copy in the store the server's is added after all.
            if (copy == ChangeClock::Copy::Deleted ||
                (copy == ChangeClock::Copy::Device && same != merged.end()))
                continue;
            if (same != merged.end()) *same = server;
            else merged.append(server);
        }
        // Newest first; the stable sort keeps mocks of the same date in their present order, so
        // equal dates do not swap places from one fetch to the next.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const MockTest& a, const MockTest& b) { return a.scheduledAt > b.scheduledAt; });
        _store.saveMocks(writerForm(merged));
        co_return merged;
    } catch (...) {
        mockLog(fallbackTag, std::current_exception());
    }
    if (!self) co_return {};
    co_return storedMocks();
}

// Each round reads the stored texts and the answer on a worker, asks the change clock here, merges
// on a worker and then tries to write. A change of the list in between sends it into another round
// with fresh texts. When begin allows no further round the result is empty, and getMocks merges by
// itself.
QCoro::Task<std::optional<QList<MockTest>>> MockService::_mergeOffThread(ChangeClock::Ask asked, JsonList answer) {
    QPointer<MockService> self(this);
    ListLanding landing(_sync.changes(), _store, StoreKeys::mocks, std::move(asked));
    while (landing.begin()) {
        const ChangeClock::Merge& merge = landing.merge();
        // The worker gets copies and a time read beforehand, so it touches neither the service nor
        // the store. The answer is copied rather than moved because a later round needs it again.
        QCoro::Task<mock_merge::Read> reading = worker::run(
            [texts = landing.texts(), answer, now = Clock::current().now()] { return mock_merge::read(texts, answer, now); });
        mock_merge::Read read = co_await std::move(reading);
        // Checked before landing is asked anything, since landing was built on the clock and store
        // this service uses.
        if (!self) co_return std::nullopt;
        // The texts just read are out of date, so merging them would be wasted; start over.
        if (landing.moved()) continue;
        for (const QString& why : read.skipped)
            logx::line(lcMocks(), QStringLiteral("[MockService] Skipped an unreadable stored mock: ") + why);
        // A mock this device changed keeps the device's copy until that change is answered.
        QHash<QString, ChangeClock::Copy> copies;
        // The clock is asked on this side of the worker calls, once for each id even if the answer
        // repeats it.
        for (const MockTest& m : read.served)
            if (!copies.contains(m.id)) copies.insert(m.id, merge.copyOf(_mockKey(m.id)));
        QCoro::Task<mock_merge::Merged> merging =
            worker::run([stored = std::move(read.stored), served = std::move(read.served), copies,
                         texts = landing.texts()]() mutable {
                return mock_merge::merge(std::move(stored), served, copies, texts);
            });
        mock_merge::Merged merged = co_await std::move(merging);
        if (!self) co_return std::nullopt;
        // Changes made while the merge ran are caught here, and the list is built again from the
        // newer state.
        if (!landing.stillLands()) continue;
        // An unchanged list is returned without a write. A write that does not land leads to
        // another round rather than to a result the store does not hold.
        if (!merged.unchanged && !landing.land(std::move(merged.rows.texts), std::move(merged.rows.records))) continue;
        co_return merged.mocks;
    }
    co_return std::nullopt;
}

// Refreshes the stored copy behind getMock, which has already answered from the store, so the
// newer data shows at the next read. Errors are swallowed because the caller is not waiting for
// this result.
QCoro::Task<> MockService::_fetchRemoteMockSilent(QString id) {
    QPointer<MockService> self(this);
    try {
        const ChangeClock::Ask asked = _sync.changes().ask();
        const QString path = QStringLiteral("/mocks/") + ApiConstants::segment(id);
        const Json answer = co_await _api.get(path);
        if (!self || !answer.is_object()) co_return;
        const MockTest mock = mockFromAnswer(answer);
        // Judged after the answer has arrived, so a change, a deletion or a sign-out during the
        // request counts.
        if (_keepsDevice(asked, id)) co_return;
        _store.saveMock(mock.toJson());
    } catch (...) {
    }
}

// True when a fetched mock must not be written: the account has changed, the mock was deleted
// here, or it was changed here and the store still has it. A changed mock with no stored copy
// gives false, so the server's copy fills the gap.
bool MockService::_keepsDevice(const ChangeClock::Ask& asked, const QString& id) const {
    const ChangeClock::Merge merge = _sync.changes().merge(asked);
    if (!merge.current()) return true;
    const ChangeClock::Copy copy = merge.copyOf(_mockKey(id));
    return copy == ChangeClock::Copy::Deleted || (copy == ChangeClock::Copy::Device && _store.getMock(id));
}

QCoro::Task<MockTest> MockService::getMock(QString id) {
    // A screen may still hold the temporary id of a record whose create has since reached the server.
    id = _sync.resolveId(id);
    QPointer<MockService> self(this);
    // A readable stored copy is returned at once and refreshed in the background. One that cannot
    // be read is logged, and the mock is then fetched as if it were not stored.
    if (const auto stored = _store.getMock(id)) {
        try {
            MockTest mock = MockTest::fromJson(*stored);
            async::startDetached(_fetchRemoteMockSilent(id), QStringLiteral("mock refresh"));
            co_return mock;
        } catch (const std::exception& e) {
            logx::line(lcMocks(), QStringLiteral("[MockService] Skipped an unreadable stored mock: ") +
                                      QString::fromUtf8(e.what()));
        }
    }
    try {
        const ChangeClock::Ask asked = _sync.changes().ask();
        const QString path = QStringLiteral("/mocks/") + ApiConstants::segment(id);
        const Json answer = co_await _withRetry(Verb::Get, path, Json(), Json());
        if (self && answer.is_object()) {
            MockTest mock = mockFromAnswer(answer);
            // Another account now, or a change of this mock here: the device's copy, when it has one, is the
            // answer.
            if (!_keepsDevice(asked, id)) {
                _store.saveMock(mock.toJson());
                co_return mock;
            }
            // The device's copy is returned for the account that asked and no other. After a
            // change of account, or for a mock deleted here, control goes on to the error at the
            // end.
            if (const auto now = _store.getMock(id); now && _sync.changes().stillAsking(asked))
                co_return MockTest::fromJson(*now);
        }
    } catch (...) {
        mockLog(QStringLiteral("[MockService] getMock offline error: "), std::current_exception());
    }
    throw MockError("Mock test not found in local storage.");
}

// Builds a finalized mock from the payload, saves it under a temporary id, then sends it. The
// caller gets the server's record when the send succeeds and its answer stands, and the local one
// while the create still waits. A final refusal removes the local copy and is thrown on.
QCoro::Task<MockTest> MockService::createMock(Json payload) {
    QPointer<MockService> self(this);
    if (!payload.is_object()) throw json::ReadError("a mock payload is not an object");
    const QString tempId = QStringLiteral("mock_") + QString::number(Clock::current().nowMs());

    // Everything is read before anything is stored, so a malformed payload leaves no trace.
    QList<MockSection> sections;
    const auto sectionsIt = payload.find("sections");
    // An absent or null "sections" means a mock without sections; another type that is not a list
    // is an error.
    if (sectionsIt != payload.end() && !sectionsIt->is_null() && !sectionsIt->is_array())
        throw json::ReadError("\"sections\" is not a list");
    double scoreSum = 0, marksSum = 0;
    qint64 correct = 0, wrong = 0;
    if (sectionsIt != payload.end() && sectionsIt->is_array()) {
        int index = 0;
        for (const Json& element : *sectionsIt) {
            // Skipped elements use up a number too: when the first is not an object, the next one
            // without a name is "Section 2" and its made-up id ends in _1.
            const int i = index++;
            if (!element.is_object()) continue;
            MockSection s;
            s.id = record::text(element, {"id"}).value_or(QStringLiteral("sec_") + tempId + u'_' + QString::number(i));
            s.name = record::text(element, {"name", "sectionName"}).value_or(QStringLiteral("Section ") + QString::number(i + 1));
            s.totalQuestions = record::integer(element, {"totalQuestions"}).value_or(25);
            s.marksPerCorrect = record::number(element, {"marksPerCorrect"}).value_or(2);
            s.negativeMarks = record::number(element, {"negativeMarks"}).value_or(0.5);
            s.durationMinutes = record::integer(element, {"durationMinutes"}).value_or(15);
            // The defaults from here down also make sure the optional fields hold a value, which
            // the sums below read without checking.
            s.score = record::number(element, {"score"}).value_or(0);
            s.correctCount = record::integer(element, {"correctCount"}).value_or(0);
            s.wrongCount = record::integer(element, {"wrongCount"}).value_or(0);
            s.unattemptedCount = record::integer(element, {"unattemptedCount"}).value_or(0);
            s.accuracy = record::number(element, {"accuracy"}).value_or(0);
            scoreSum += *s.score;
            marksSum += double(s.totalQuestions) * s.marksPerCorrect;
            correct += *s.correctCount;
            wrong += *s.wrongCount;
            sections.append(s);
        }
    }
    const std::optional<double> givenScore = record::number(payload, {"score"});
    const std::optional<double> givenTotal = record::number(payload, {"totalMarks"});
    const std::optional<double> givenPercentile = record::number(payload, {"percentile"});

    MockTest local;
    local.id = tempId;
    local.title = record::text(payload, {"title", "name"}).value_or(QStringLiteral("Full Mock"));
    local.examType = record::text(payload, {"examType", "sourceLabel"}).value_or(QStringLiteral("Competitive Exam"));
    local.source = QStringLiteral("MANUAL");
    local.scheduledAt = Clock::current().now();
    local.status = MockStatus::FINALIZED;
    // A score given in the payload wins over the sections' sum, and a given 0 counts as given.
    local.score = givenScore.value_or(scoreSum);
    // The exam's own marking: questions times marks per correct answer, section by section.
    local.totalMarks = givenTotal.value_or(marksSum);
    // Share of right answers among those attempted: 40 right and 10 wrong give 80, and unattempted
    // questions do not lower it. With nothing attempted it is 0, which also avoids a division by
    // zero.
    local.accuracy = correct + wrong > 0 ? double(correct) / double(correct + wrong) * 100.0 : 0;
    // Only a percentile the user gave: the device cannot know where the user stands among others.
    local.percentile = givenPercentile;
    local.totalQuestions = 100;
    local.sections = sections;

    // The payload goes to the server as given, except that the temporary id takes the place of a
    // request id it may carry. The queued create thus holds the same id as the local copy.
    Json body = payload;
    body.erase("clientRequestId");
    body["clientRequestId"] = json::toStd(tempId);

    // The local copy and its queued create are kept together before the first try: a quit or a lost answer
    // loses nothing, and the replay repeats the create's request id.
    LocalSave::runThenQueue(_store, [&] { _store.saveMock(local.toJson()); });
    const QString path = QStringLiteral("/mocks");
    const std::optional<QString> localId = tempId;
    const FirstTry tried = co_await _sendKept(path, body, localId);
    // With the account changed, the store belongs to someone else, so nothing below may write to
    // it.
    if (!self || !_sync.isCurrentAccount(tried.account)) co_return local;
    if (tried.refused()) {
        // Refused for good: the local copy would never reach the server.
        LocalSave::run(_store, [&] { _store.deleteMock(tempId); });
        _sync.changes().touch(_mockKeys(tempId), true);
        std::rethrow_exception(tried.error);
    }
    // No usable answer yet: the mock keeps its temporary id and stays stored.
    if (!tried.sent() || !tried.answer.is_object()) co_return local;
    try {
        // A change of the mock made here after the create (its finalization) is newer than the create's
        // answer: the device's copy, under the server's id the first try gave it, stays.
        if (!_sync.answerStands(tried, _mockKeys(tempId))) {
            // Looked up through resolveId because the stored copy may already carry the server's
            // id instead of the temporary one.
            if (const auto kept = _store.getMock(_sync.resolveId(tempId)))
                co_return MockTest::fromJson(*kept);
            co_return local;
        }
        // The first try gave the local copy the server's id; the server's record replaces it.
        MockTest server = mockFromAnswer(tried.answer);
        // By now the answer has been read, so an unreadable one cannot cost the local copy. The
        // temporary entry is removed before the server's record is saved, or the list could show
        // the mock twice.
        _store.deleteMock(tempId);
        _store.saveMock(server.toJson());
        co_return server;
    } catch (...) {
        mockLog(QStringLiteral("[MockService] Remote create failed, mock is safely saved in local storage: "),
                std::current_exception());
    }
    co_return local;
}

// Submits a queued request and reports the outcome, including a failure, as a FirstTry instead of
// throwing it. createMock passes a local id and finalizeMock none; apart from being handed to
// submit, that decides which message is logged.
QCoro::Task<FirstTry> MockService::_sendKept(QString path, Json body, std::optional<QString> localId) {
    QPointer<MockService> self(this);
    const std::optional<QString> noRequestId;
    FirstTry tried = co_await _sync.submit(path, QStringLiteral("POST"), body, localId, std::nullopt, noRequestId);
    // Sent once more when it fails, under the same action and request id; only the second failure counts.
    if (self && tried.waiting() && tried.error) {
        const std::optional<QString> sameAction = tried.actionId;
        FirstTry again = co_await _sync.submit(path, QStringLiteral("POST"), body, localId, sameAction, noRequestId);
        tried = std::move(again);
    }
    if (tried.error) {
        const QString tag =
            localId ? QStringLiteral("[MockService] Remote create failed, mock is safely saved in local storage: ")
                    : QStringLiteral("[MockService] Finalize remote offline: ");
        mockLog(tag, tried.error);
    }
    co_return tried;
}

// Marks the stored mock finalized at once, then tells the server. The server's record replaces the
// local one if it still stands, a refusal puts back the earlier state, and a waiting request
// leaves the local mark in place.
QCoro::Task<MockTest> MockService::finalizeMock(QString id) {
    id = _sync.resolveId(id);
    QPointer<MockService> self(this);
    std::optional<Json> stored = _store.getMock(id);
    // Kept apart from stored, which is edited next: this is the state to return to if the server
    // refuses.
    const std::optional<Json> before = stored;
    const QString path = QStringLiteral("/mocks/") + ApiConstants::segment(id) + QStringLiteral("/finalize");
    // Without a stored object there is nothing to mark, but the request is still sent, and the
    // server's answer can then supply the mock.
    if (stored && stored->is_object()) {
        (*stored)["status"] = "FINALIZED";
        LocalSave::runThenQueue(_store, [&] { _store.saveMock(*stored); });
    }
    const FirstTry tried = co_await _sendKept(path, Json(), std::nullopt);
    // The service went during the wait, so only values held by this coroutine may be used.
    if (!self) {
        if (stored && stored->is_object()) co_return MockTest::fromJson(*stored);
        throw MockError("Failed to finalize mock test.");
    }
    // Written only for the account and session that finalized it, and only while no later change of the mock
    // here is newer than this answer.
    const bool stands = _sync.answerStands(tried, _mockKeys(id));
    if (tried.sent() && tried.answer.is_object()) {
        MockTest mock = mockFromAnswer(tried.answer);
        // An answer that no longer stands is not saved. What is returned then is the device's
        // present copy for the same account, or failing that the copy finalized above.
        if (stands) {
            _store.saveMock(mock.toJson());
            co_return mock;
        }
        if (const auto now = _store.getMock(id); now && _sync.isCurrentAccount(tried.account))
            co_return MockTest::fromJson(*now);
        if (stored && stored->is_object()) co_return MockTest::fromJson(*stored);
        throw MockError("Failed to finalize mock test.");
    }
    // Undone only while the store still holds exactly what was written above; otherwise restoring
    // the earlier state would wipe out a later change.
    if (tried.refused() && stands && before && _store.getMock(id) == stored) {
        LocalSave::run(_store, [&] { _store.saveMock(*before); }); // the server refused it: as it was
        _sync.changes().touch(_mockKey(id));
    }
    // After a refusal the caller sees the mock as it was before, in line with the restored copy;
    // while the request waits, it sees the finalized one.
    if (stored && stored->is_object()) co_return MockTest::fromJson(tried.refused() && before ? *before : *stored);
    throw MockError("Failed to finalize mock test.");
}

// Builds the dashboard from the mocks alone, for use when the server's is missing or not usable.
// An empty list returns early, which also keeps the division by the count away from zero.
MockDashboardData MockService::computeDashboardFromMocks(const QList<MockTest>& mocks) {
    MockDashboardData d;
    d.overallAccuracy = std::nullopt;
    d.averagePercentile = std::nullopt;
    if (mocks.isEmpty()) return d;
    const int n = int(mocks.size());
    double scoreSum = 0, accuracySum = 0, percentileSum = 0;
    int accuracyCount = 0, percentileCount = 0;
    for (const auto& m : mocks) {
        scoreSum += m.score;
        // Zero stands for unknown and is left out of the average: accuracies of 80, 0 and 60 give
        // 70, not 46.7. The percentile below is treated the same way, while the score is averaged
        // over the whole list, zeros included.
        if (m.accuracy > 0) {
            accuracySum += m.accuracy;
            ++accuracyCount;
        }
        if (m.percentile && *m.percentile > 0) {
            percentileSum += *m.percentile;
            ++percentileCount;
        }
    }
    d.totalMocks = n;
    // The questions answered are not known from the mocks' summaries.
    d.totalQuestionsAttempted = std::nullopt;
    d.averageScore = roundedToTenth(scoreSum / n);
    if (accuracyCount > 0) d.overallAccuracy = roundedToTenth(accuracySum / accuracyCount);
    if (percentileCount > 0) {
        const double p = roundedToTenth(percentileSum / percentileCount);
        d.averagePercentile = p;
        SvoBand band;
        // The bands are chosen on the rounded value: an average percentile of 89.96 becomes 90.0
        // and falls into the top band. The limits themselves belong to the higher band.
        if (p >= 90) {
            band.band = QStringLiteral("SVO BAND 9.0");
            band.title = QStringLiteral("Top 5% Aspirant");
        } else if (p >= 75) {
            band.band = QStringLiteral("SVO BAND 7.5");
            band.title = QStringLiteral("Strong Competitor");
        } else {
            band.band = QStringLiteral("SVO BAND 6.0");
            band.title = QStringLiteral("Developing Aspirant");
        }
        band.kind = SvoBand::kindOf(band.band);
        band.score = d.averageScore;
        band.percentile = p;
        d.svoBand = band;
    }
    // Takes the first ten in the order given; nothing is sorted here, so what counts as recent
    // depends on the caller passing the newest first.
    d.recentMocks = mocks.mid(0, 10);
    return d;
}

// Works out the local dashboard first, so there is something to return whatever the request does.
QCoro::Task<MockDashboardData> MockService::getDashboard() {
    QPointer<MockService> self(this);
    const QList<MockTest> mocks = co_await getMocks();
    const MockDashboardData local = computeDashboardFromMocks(mocks);
    if (!self) co_return local;
    // Taken after getMocks has finished, because it has to mark who makes the dashboard request
    // itself.
    const ChangeClock::Ask asked = _sync.changes().asker();
    try {
        const QString path = QStringLiteral("/mocks/dashboard");
        const Json answer = co_await _withRetry(Verb::Get, path, Json(), Json());
        if (!self) co_return local;
        // Asked for by an account that has signed out since: the signed-in account's own snapshot, nothing
        // stored.
        if (!_sync.changes().stillAsking(asked)) co_return computeDashboardFromMocks(storedMocks());
        if (!answer.is_object()) co_return local;
        // Read before it is saved, so an answer that cannot be read throws and leaves the cached
        // one as it was.
        MockDashboardData server = MockDashboardData::fromJson(answer);
        _store.saveGenericJson(StoreKeys::cachedMocksDashboardData, answer);
        // When the server lists fewer recent mocks than the device holds, the device's own figures
        // are shown. With 4 mocks here and 3 in the answer, the local dashboard is returned,
        // though the answer has been cached.
        if (server.recentMocks.size() < mocks.size()) co_return local;
        co_return server;
    } catch (...) {
        mockLog(QStringLiteral("[MockService] Dashboard server sync fallback to local storage: "),
                std::current_exception());
    }
    // The account may also have changed during a request that failed, and local would then be
    // built from the previous account's mocks.
    if (self && !_sync.changes().stillAsking(asked)) co_return computeDashboardFromMocks(storedMocks());
    co_return local;
}

// Gives each exam a stored list of its own: " SBI PO " becomes the base followed by "_sbi po".
// Trimming and lower case make different spellings of one exam share a list, and no exam uses the
// base alone.
QString MockService::analysisKey(const QString& base, const std::optional<QString>& exam) {
    if (isEveryExam(exam)) return base;
    return base + u'_' + exam->trimmed().toLower();
}

// Renews a stored analysis list after the caller has been given the old one; failures are
// swallowed and the old rows stay. weakTopics picks the row type used for checking.
QCoro::Task<> MockService::_fetchAnalysisRemoteSilent(QString path, QString answerKey, QString storeKey,
                                                      std::optional<QString> exam, bool weakTopics) {
    QPointer<MockService> self(this);
    const ChangeClock::Ask asked = _sync.changes().asker();
    try {
        const Json query = examQuery(exam);
        const Json answer = co_await _api.get(path, query);
        // Another account's, or another session's, now: its analysis is not this one's.
        if (!self || !answer.is_object() || !_sync.changes().stillAsking(asked)) co_return;
        const auto it = answer.find(json::toStd(answerKey));
        if (it == answer.end() || !it->is_array()) co_return;
        const JsonList rows(it->begin(), it->end());
        // Every row must be readable before the store changes: a bad row leaves the stored ones as they were.
        if (weakTopics) (void)readAll<MockWeakTopic>(rows);
        else (void)readAll<ErrorAnalysisItem>(rows);
        // The server's rows are stored as they came, since the reading above was a check only. An
        // empty list is stored as well, after which the next call finds no rows and waits for the
        // server.
        _store.saveEntityList(storeKey, rows);
    } catch (...) {
    }
}

namespace {
// Accepts an object with the list under key, or a bare list. Another shape gives no rows, which
// the callers treat like an empty answer and meet with the built-in ones.
JsonList analysisRows(const Json& answer, const char* key) {
    if (answer.is_object()) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_array()) return JsonList(it->begin(), it->end());
        return {};
    }
    if (answer.is_array()) return JsonList(answer.begin(), answer.end());
    return {};
}
} // namespace

// Tries three sources in turn: stored rows, returned at once with a refresh behind them; the
// server, which the caller waits for; and the built-in rows.
QCoro::Task<QList<ErrorAnalysisItem>> MockService::getErrorAnalysis(std::optional<QString> exam) {
    QPointer<MockService> self(this);
    const QString key = analysisKey(StoreKeys::errorAnalysis, exam);
    const QString path = QStringLiteral("/mocks/error-analysis");
    const QList<ErrorAnalysisItem> stored = readStored<ErrorAnalysisItem>(_store, key);
    if (!stored.isEmpty()) {
        async::startDetached(_fetchAnalysisRemoteSilent(path, QStringLiteral("items"), key, exam, false),
                             QStringLiteral("error analysis refresh"));
        co_return stored;
    }
    const ChangeClock::Ask asked = _sync.changes().asker();
    try {
        const Json query = examQuery(exam);
        const Json answer = co_await _api.get(path, query);
        if (!self) co_return {};
        // Asked for by an account (or session) that has gone: the one signed in now gets what is stored for it.
        if (!_sync.changes().stillAsking(asked)) co_return readStored<ErrorAnalysisItem>(_store, key);
        // One unreadable row throws here, so the built-in rows are used rather than a partial
        // list.
        const QList<ErrorAnalysisItem> rows = readAll<ErrorAnalysisItem>(analysisRows(answer, "items"));
        if (!rows.isEmpty()) {
            _store.saveEntityList(key, writerForm(rows));
            co_return rows;
        }
    } catch (...) {
        mockLog(QStringLiteral("[MockService] Error analysis remote error: "), std::current_exception());
    }
    QList<ErrorAnalysisItem> builtIn;
    // The samples carry the chosen exam's name, so they fit the filter they are shown under.
    const QString examName = isEveryExam(exam) ? QStringLiteral("SBI PO & SSC CGL") : *exam;
    for (const auto& r : kBuiltInErrors) {
        ErrorAnalysisItem e;
        e.id = QString::fromUtf8(r.id);
        e.examName = examName;
        e.sectionName = QString::fromUtf8(r.section);
        e.chapter = QString::fromUtf8(r.chapter);
        e.topic = QString::fromUtf8(r.topic);
        e.totalMistakes = r.mistakes;
        e.primaryMistakeType = QString::fromUtf8(r.type);
        e.errorRate = r.rate;
        e.correctiveAction = QString::fromUtf8(r.action);
        e.isSample = true;
        builtIn.append(e);
    }
    // Once stored, the samples are what the next call finds, and that call starts a refresh which
    // replaces them when the server answers with a list. They are not written for an account that
    // has signed in since.
    if (self && _sync.changes().stillAsking(asked)) _store.saveEntityList(key, writerForm(builtIn));
    co_return builtIn;
}

// Follows the same three steps as getErrorAnalysis, with its own key, path and row type; a change
// to the order of sources or to the account checks belongs in both.
QCoro::Task<QList<MockWeakTopic>> MockService::getWeakTopics(std::optional<QString> exam) {
    QPointer<MockService> self(this);
    const QString key = analysisKey(StoreKeys::weakTopics, exam);
    const QString path = QStringLiteral("/mocks/weak-topics");
    const QList<MockWeakTopic> stored = readStored<MockWeakTopic>(_store, key);
    if (!stored.isEmpty()) {
        async::startDetached(_fetchAnalysisRemoteSilent(path, QStringLiteral("weakTopics"), key, exam, true),
                             QStringLiteral("weak topics refresh"));
        co_return stored;
    }
    const ChangeClock::Ask asked = _sync.changes().asker();
    try {
        const Json query = examQuery(exam);
        const Json answer = co_await _api.get(path, query);
        if (!self) co_return {};
        // Asked for by an account (or session) that has gone: the one signed in now gets what is stored for it.
        if (!_sync.changes().stillAsking(asked)) co_return readStored<MockWeakTopic>(_store, key);
        const QList<MockWeakTopic> rows = readAll<MockWeakTopic>(analysisRows(answer, "weakTopics"));
        if (!rows.isEmpty()) {
            _store.saveEntityList(key, writerForm(rows));
            co_return rows;
        }
    } catch (...) {
        mockLog(QStringLiteral("[MockService] Weak topics remote error: "), std::current_exception());
    }
    QList<MockWeakTopic> builtIn;
    for (const auto& r : kBuiltInWeakTopics) {
        MockWeakTopic w;
        w.chapter = QString::fromUtf8(r.chapter);
        w.topic = QString::fromUtf8(r.topic);
        w.totalQuestions = r.total;
        w.wrongCount = r.wrong;
        w.accuracy = r.accuracy;
        w.recommendation = QString::fromUtf8(r.recommendation);
        // The mark is what tells these rows from the user's own once both have passed through the
        // same store key.
        w.isSample = true;
        builtIn.append(w);
    }
    if (self && _sync.changes().stillAsking(asked)) _store.saveEntityList(key, writerForm(builtIn));
    co_return builtIn;
}

QList<ExamPresetModel> MockService::builtInPresets() {
    struct Sec {
        const char* name;
        int questions;
        double plus, minus;
        int minutes;
    };
    struct Preset {
        const char *id, *name, *family;
        int minutes;
        double marks;
        std::vector<Sec> sections;
    };
    // The totals agree with the sections and should be kept so: four sections of 25 questions at 2
    // marks make 200, and four times 15 minutes make 60. The CSAT paper has 80 questions at 2.5
    // marks, again 200.
    const Preset presets[] = {
        {"preset_sbi_po", "SBI PO Prelims", "Banking", 60, 100,
         {{"Quantitative Aptitude", 35, 1, 0.25, 20}, {"Reasoning Ability", 35, 1, 0.25, 20},
          {"English Language", 30, 1, 0.25, 20}}},
        {"preset_ssc_cgl", "SSC CGL Tier 1", "Staff Selection", 60, 200,
         {{"General Intelligence & Reasoning", 25, 2, 0.5, 15}, {"General Awareness", 25, 2, 0.5, 15},
          {"Quantitative Aptitude", 25, 2, 0.5, 15}, {"English Comprehension", 25, 2, 0.5, 15}}},
        {"preset_upsc_csat", "UPSC CSAT Prelims", "Civil Services", 120, 200,
         {{"Basic Numeracy & Data Interpretation", 35, 2.5, 0.83, 50}, {"Reading Comprehension", 27, 2.5, 0.83, 40},
          {"Logical Reasoning & Analytical Ability", 18, 2.5, 0.83, 30}}},
        {"preset_ibps_clerk", "IBPS Clerk Prelims", "Banking", 60, 100,
         {{"Numerical Ability", 35, 1, 0.25, 20}, {"Reasoning Ability", 35, 1, 0.25, 20},
          {"English Language", 30, 1, 0.25, 20}}},
    };
    QList<ExamPresetModel> out;
    for (const auto& p : presets) {
        ExamPresetModel m;
        m.id = QString::fromUtf8(p.id);
        m.name = QString::fromUtf8(p.name);
        m.family = QString::fromUtf8(p.family);
        m.totalDurationMinutes = p.minutes;
        m.totalMarks = p.marks;
        for (const auto& s : p.sections)
            m.sections.append({QString::fromUtf8(s.name), s.questions, s.plus, s.minus, s.minutes});
        out.append(m);
    }
    return out;
}

QCoro::Task<QList<ExamPresetModel>> MockService::getExamPresets() {
    QPointer<MockService> self(this);
    // Stored presets are returned without a request, unlike the analysis lists, which refresh
    // behind their answer.
    const QList<ExamPresetModel> stored = readStored<ExamPresetModel>(_store, StoreKeys::mockPresets);
    if (!stored.isEmpty()) co_return stored;
    try {
        const QString path = QStringLiteral("/mocks/exam-presets");
        const Json answer = co_await _api.get(path);
        if (!self) co_return builtInPresets();
        if (answer.is_object()) {
            const auto it = answer.find("presets");
            if (it != answer.end() && it->is_array()) {
                QList<ExamPresetModel> presets;
                // A preset that cannot be read throws, and the built-in ones are used in place of
                // the whole answer; an empty list ends the same way.
                for (const Json& element : *it) presets.append(ExamPresetModel::fromJson(element));
                if (!presets.isEmpty()) {
                    _store.saveMockPresets(writerForm(presets));
                    co_return presets;
                }
            }
        }
    } catch (...) {
        mockLog(QStringLiteral("[MockService] Presets remote fetch error, using local fallback: "),
                std::current_exception());
    }
    const QList<ExamPresetModel> builtIn = builtInPresets();
    if (self) _store.saveMockPresets(writerForm(builtIn));
    co_return builtIn;
}

// Judges by the leading bytes, not by a file name. The size is tested before the bytes are
// indexed, and the casts to uchar are needed because a plain char may be signed and 0xFF would
// then compare as -1.
bool MockService::isAcceptedPicture(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxPictureBytes) return false;
    const bool jpeg = bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
    return jpeg || hasPngSignature(bytes);
}

// The name ends up inside a quoted header value, where a quote would close the value early and a
// line break would start a new header. Such characters are dropped, not escaped: a"b.png becomes
// ab.png.
QString MockService::safePartFileName(const QString& name) {
    QString out;
    for (const QChar c : name)
        if (c != u'"' && c != u'\r' && c != u'\n' && c != u'\\') out += c;
    return out;
}

namespace {
// The scorecard's form as bytes, with its content type: the marking fields, then the picture as a file part. The
// boundary is drawn at random and drawn again in the unlikely case the picture holds it.
std::pair<QByteArray, QByteArray> scorecardForm(const QByteArray& fileName, const QByteArray& bytes,
                                                const QByteArray& marksPerCorrect, const QByteArray& marksPerWrong) {
    QByteArray boundary;
    do {
        // Six 32-bit numbers are 24 bytes, written as 48 hex digits after the prefix.
        std::array<quint32, 6> random{};
        QRandomGenerator::global()->fillRange(random.data(), random.size());
        boundary = "scorecard-" + QByteArray(reinterpret_cast<const char*>(random.data()), sizeof random).toHex();
    } while (bytes.contains(boundary));
    QByteArray body;
    // Room for the picture plus the part headers, so that appending a large picture does not make
    // the buffer grow step by step.
    body.reserve(bytes.size() + 512);
    // Writes one part: boundary line, headers, an empty line, then the value. The empty line ends
    // the headers and must stay even when no type is given, as for the two marking fields.
    const auto field = [&](const QByteArray& disposition, const QByteArray& type, const QByteArray& value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n";
        if (!type.isEmpty()) body += "Content-Type: " + type + "\r\n";
        body += "\r\n" + value + "\r\n";
    };
    field("name=\"marksPerCorrect\"", {}, marksPerCorrect);
    field("name=\"marksPerWrong\"", {}, marksPerWrong);
    field("name=\"image\"; filename=\"" + fileName + '"', "application/octet-stream", bytes);
    // The two dashes after the boundary mark the end of the form; without them the receiver would
    // expect another part.
    body += "--" + boundary + "--\r\n";
    return {body, "multipart/form-data; boundary=" + boundary};
}
} // namespace

// Uploads one scorecard picture and returns the extraction as JSON. Nothing is stored and there is
// no fallback, so problems reach the caller as exceptions: TimeoutError, NetworkError when no HTTP
// status came, and MockError for a rejected picture or a failed analysis.
QCoro::Task<Json> MockService::analyzeScreenshot(QString fileName, QByteArray bytes, double marksPerCorrect,
                                                 double marksPerWrong) {
    if (!isAcceptedPicture(bytes)) throw MockError("PNG / JPG up to 10MB");
    // Strict parsing makes a malformed base address an invalid URL instead of a silently repaired
    // one, so the check below judges exactly what was configured.
    const QUrl target(_api.baseUrl() + QStringLiteral("/mocks/analyze-image"), QUrl::StrictMode);
    // The picture and the token go only to the API's own host, over https unless it is this machine.
    if (!ReportsService::isAllowedUploadTarget(target)) throw MockError("Failed to analyze screenshot (0)");

    QNetworkRequest request(target);
    // A redirect is followed only within the same scheme, host and port, because the request
    // carries the bearer token.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // With both cookie settings on manual, the request neither sends cookies from the shared jar
    // nor stores those of the answer; the token alone identifies the user.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (const auto token = _api.accessToken(); token && !token->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setRawHeader("Accept", "application/json");

    const auto [form, formType] =
        scorecardForm(safePartFileName(fileName).toUtf8(), bytes, formatting::shortestDecimal(marksPerCorrect).toUtf8(),
                      formatting::shortestDecimal(marksPerWrong).toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, formType);
    // Sent once: a connection that closes before the answer must not make the server analyse it twice.
    network::ReplyPtr reply(network::sendOnce(request, "POST", form));
    QNetworkReply* raw = reply.get();
    // The extraction of one scorecard is a few kilobytes of JSON.
    constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    // Set before waiting, so an oversized answer is stopped while it arrives and not after it has
    // filled memory.
    network::limitReply(raw, kMaxAnswerBytes);
    const bool timedOut = co_await network::finishWithin(raw, kUploadTimeoutMs);
    if (timedOut) throw TimeoutError("The picture upload timed out after " + std::to_string(kUploadTimeoutMs / 1000) + " s");
    const QVariant statusValue = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came at all, which is reported as a network error, apart
    // from a server that answered with a failure.
    if (!statusValue.isValid() || statusValue.toInt() <= 0) throw NetworkError(network::unansweredText(raw));
    const int status = statusValue.toInt();
    const QString failed = QStringLiteral("Failed to analyze screenshot (") + QString::number(status) + u')';
    // A body that passed its bound or broke off is not the server's answer: the analysis failed.
    if (!network::endedWell(raw)) throw MockError(failed.toStdString());
    const QByteArray body = raw->readAll();
    // The server's own "error" text is shown, clipped, when the body has one; otherwise the
    // general message with the status, such as "Failed to analyze screenshot (503)".
    if (status < 200 || status > 299) {
        QString message = failed;
        if (const auto decoded = json::parse(body); decoded && decoded->is_object())
            if (const Json* error = json::find(*decoded, {"error"})) message = network::clippedMessage(json::textForm(*error));
        throw MockError(message.toStdString());
    }
    const auto decoded = json::parse(body);
    if (!decoded) throw MockError("The scorecard answer is not JSON");
    // Valid JSON that is not an object counts as an extraction without fields, whereas a body that
    // is not JSON was an error above.
    if (!decoded->is_object()) co_return Json::object();
    // The extraction may be wrapped in "data" or be the answer itself; a "data" of another type is
    // an error, so the caller gets an object in either case.
    if (const Json* data = json::find(*decoded, {"data"})) {
        if (!data->is_object()) throw MockError("The scorecard answer holds no extraction");
        co_return *data;
    }
    co_return *decoded;
}
