// A record made without its id is looked for in its list. A list whose answer can never be read (past the answer's
// bound, endless, cut off) finds nothing, as an empty one would: the look must not fetch it whole at every run, for
// ever, with the account never told.
#include "SyncFixture.h"

#include <QSignalSpy>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

class UnreadableListLookTest : public SyncFixture {
protected:
    void TearDown() override {
        ApiClient::instance().setMaxAnswerBytes(ApiClient::kMaxAnswerBytes);
        SyncFixture::TearDown();
    }
    qsizetype listFetches() const {
        qsizetype n = 0;
        for (const RecordedRequest& r : server->requestsTo(QStringLiteral("/todos"))) n += r.method == "GET";
        return n;
    }
};

TEST_F(UnreadableListLookTest, AListThatCannotBeReadIsNotFetchedAtEveryRunUntold) {
    constexpr qint64 kBound = 64 * 1024;
    struct Case {
        const char* name;
        ScriptedResponse list;
    };
    ScriptedResponse cut = ScriptedResponse::json(200, Json::array({Json{{"id", "t1"}, {"title", "Walk"}}}));
    cut.cutAfter = 5;
    const Case cases[] = {
        {"an answer declared past the bound", ScriptedResponse::generated(200, 4 * kBound, false)},
        {"an endless answer", ScriptedResponse::generated(200, 1LL << 40, true)},
        {"an answer cut off", cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const SyncAction& a : store().getOutbox()) store().removeAction(a.id);
        store().saveGenericJson(QStringLiteral("svo_sync_made_without_id"), Json::object());
        ApiClient::instance().setMaxAnswerBytes(kBound);
        server->clearRequests();

        const QString local = QStringLiteral("td_1765000000901");
        SyncAction create = action("c", "POST", "/todos", {{"title", "Read"}}, local);
        create.requestId = QStringLiteral("req-read");
        queue({create, action("e", "PATCH", "/todos/" + local, {{"done", true}})});
        server->route("POST", "/todos", ScriptedResponse::empty(204));
        server->route("GET", "/todos", c.list);
        QSignalSpy told(&sync(), &SyncService::replayRefused);

        QList<qsizetype> perRun;
        for (int run = 0; run < 5; ++run) {
            const qsizetype before = listFetches();
            runSync();
            waitIdle();
            perRun << listFetches() - before;
        }
        // As for a list that answers without it: the account is told once, and the runs that follow (none of them
        // periodic) do not fetch the list again.
        EXPECT_EQ(told.size(), 1);
        EXPECT_EQ(perRun.mid(2), QList<qsizetype>({0, 0, 0})) << "fetches per run: " << perRun[0] << ' ' << perRun[1]
                                                              << ' ' << perRun[2] << ' ' << perRun[3] << ' '
                                                              << perRun[4];
        EXPECT_EQ(sync().pendingCount(), 1);
        EXPECT_TRUE(waitUntil([this] { return server->generatingCount() == 0; }));
    }
}


// The list answers the record by its request id but under an id the device cannot swap in for its temporary one (the
// temporary id itself, as a server keeping the client's ids would name it, or another record's temporary id). The
// edit queued behind it is neither dropped untold nor sent to another record: it goes to the record, or stays.
TEST_F(UnreadableListLookTest, ARecordFoundUnderAnIdItCannotTakeKeepsTheEditBehindIt) {
    const QString local = QStringLiteral("td_1765000000911");
    const QString other = QStringLiteral("td_1765000000912");
    struct Case {
        const char* name;
        QString answeredId;
    };
    const Case cases[] = {
        {"its own temporary id", local},
        {"another record's temporary id", other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const SyncAction& a : store().getOutbox()) store().removeAction(a.id);
        store().saveGenericJson(QStringLiteral("svo_sync_made_without_id"), Json::object());
        server->clearRequests();
        SyncAction create = action("c", "POST", "/todos", {{"title", "Read"}}, local);
        create.requestId = QStringLiteral("req-read");
        queue({create, action("e", "PATCH", "/todos/" + local, {{"done", true}})});
        server->route("POST", "/todos", ScriptedResponse::empty(204));
        server->route("GET", "/todos",
                      ScriptedResponse::json(200, Json::array({Json{{"id", json::toStd(c.answeredId)},
                                                                    {"title", "Read"},
                                                                    {"clientRequestId", "req-read"}}})));
        server->route("PATCH", "/todos/*", ScriptedResponse::json(200, Json::object()));
        for (int run = 0; run < 3; ++run) {
            runSync();
            waitIdle();
        }
        qsizetype patched = 0;
        for (const RecordedRequest& r : server->requests()) patched += r.method == "PATCH";
        const bool editSentToIt = !server->requestsTo("/todos/" + local).isEmpty();
        const bool editQueued = !store().getOutbox().empty();
        EXPECT_TRUE(editSentToIt || editQueued) << "PATCH requests: " << patched;
        EXPECT_TRUE(server->requestsTo("/todos/" + other).isEmpty() || c.answeredId != other);
    }
}

} // namespace
