#pragma once
// Which queued action each replay run is sending, kept in the store beside the outbox, so that two runs over one
// stored outbox (two handles on one store file in this app) never send the same action. A run claims an action
// just before sending it; another run skips an action that another live run has claimed, and one that is no
// longer in the stored outbox (already sent). A run holds one claim at a time, the action it is sending, until it
// claims the next one or ends.
//
// A claim holds while its run does: while the run's ReplayClaims exists in this app. A claim is named by this
// app's start (a random id made once per start, never a process id, which a later app may be given again) and
// the run's number in it. Only the app that holds the data folder (DataFolderLock) replays its outbox, so a claim
// made under any other start was left by an app that has ended, killed mid-send, and holds nothing back.
#include <QString>

class LocalStorageService;

class ReplayClaims {
public:
    // A new run over store.
    explicit ReplayClaims(LocalStorageService& store);
    // The run is over: its claim no longer holds.
    ~ReplayClaims();
    ReplayClaims(const ReplayClaims&) = delete;
    ReplayClaims& operator=(const ReplayClaims&) = delete;

    // Reads again what other handles wrote to the store, then claims the action (its id within its account,
    // empty: none) for this run unless it has left the outbox or another live run holds it. Whether this run may
    // send it. Throws StoreError.
    bool claim(const QString& actionId, const QString& account);
    // Drops this run's claim from the store (the run's normal end). Throws StoreError.
    void release();

    // For tests that stop and start the app within one process: from now on this is another start, so the runs
    // of the earlier one (left suspended, as a killed process leaves them) hold nothing back.
    static void beginNewStart();

private:
    LocalStorageService& _store;
    QString _token;
    bool _stored = false;
};
