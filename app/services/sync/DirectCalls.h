#pragma once
// The requests that change something on the server and do not go through the outbox, each with why. Every change
// of a record the user owns goes through the outbox (SyncService::submit): kept on this device and queued for its
// account before its first try, counted where the app says what waits, replayed at that account's next sign-in,
// ordered with every other change of its record, told when refused. What is listed here is not such a record: a
// sign-in, a token, a one-time code, a vote, an upload's bytes, a question that wants its answer now. A request
// of this list that is a create keeps its own request id where a repeat must not make a second one.
//
// The tests hold the app to it (tests/support/StoreFixture): a change sent to a declared list of records
// (RecordNames) by any path but the outbox fails the test that caused it, unless this list names it.
#include <QList>
#include <QString>

struct DirectCall {
    QString method; // "POST", "PUT", "PATCH", "DELETE"
    QString path;   // below the API base; "*" stands for any one segment
    QString why;
};

class DirectCalls {
public:
    [[nodiscard]] static const QList<DirectCall>& all();
    // Whether a change request of this method and path (its query aside) is one of the list.
    [[nodiscard]] static bool allows(const QString& method, const QString& path);
};
