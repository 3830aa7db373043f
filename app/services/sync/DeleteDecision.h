#pragma once
// What deleting a record may do while its create is in the outbox. Every service that deletes a record asks this
// one place, so a record is never withdrawn here in one list and followed to the server in another.
//
//   - Its create never left (no try of it failed, none is on its way, it was not found queued when the app
//     started, and the server never answered it without the record's id): the server cannot hold the record. The
//     create and the record's own changes queued behind it leave the outbox; nothing goes.
//   - Its create may have reached the server (tried and failed, on its way, found queued at start, or answered
//     without naming the record): the create stays and goes, and the deletion is queued behind it under the
//     temporary id, which the outbox swaps for the server's once the create is answered.
//   - Nothing of its create waits: the deletion goes to the id, the server's one when its swap is known.
//   - A temporary id whose create no longer waits and that the server never named: only this device held it.
//
// Withdrawing writes to the outbox: call it inside the LocalSave::runThenQueue that deletes the record on the
// device, so both are kept together or not at all.
#include <QString>

class LocalStorageService;
class SyncService;

class DeleteDecision {
public:
    enum class Step {
        Withdrawn, // the create never left: it and the record's queued changes left the outbox
        Follows,   // the deletion goes behind the create, under the temporary id
        Goes,      // the deletion goes to `id` (the server's)
        DeviceOnly // nothing will ever bring the record to the server
    };
    struct Deletion {
        Step step = Step::Goes;
        QString id; // the id the deletion goes under
        [[nodiscard]] bool sends() const { return step == Step::Follows || step == Step::Goes; }
    };

    DeleteDecision(SyncService& sync, LocalStorageService& store) : _sync(sync), _store(store) {}

    // The deletion of the record of id in list (its list's path: a temporary id is read as its kind's), for the
    // signed-in account. Withdraws what Step::Withdrawn says.
    [[nodiscard]] Deletion of(const QString& list, const QString& id);

private:
    SyncService& _sync;
    LocalStorageService& _store;
};
