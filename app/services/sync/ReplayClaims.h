#pragma once
// Which queued action each replay run is sending, kept in the store beside the outbox, so that two runs over one
// stored outbox (two handles on one store file, or two apps on one data folder) never send the same action. A run
// claims an action just before sending it; another run skips an action that another live run has claimed, and
// one that is no longer in the stored outbox (already sent). A run holds one claim at a time, the action it is
// sending, until it claims the next one or ends.
//
// A claim holds while its run does: in this process while the run's ReplayClaims exists; from another process
// while that process lives, for at most kLifetimeMs (longer than any one action's replay), so a claim left by
// an app that was killed mid-send never holds an action back for good.
#include <QString>

class LocalStorageService;

class ReplayClaims {
public:
    static constexpr qint64 kLifetimeMs = 10 * 60 * 1000;

    // A new run over store.
    explicit ReplayClaims(LocalStorageService& store);
    // The run is over: its claim no longer holds in this process.
    ~ReplayClaims();
    ReplayClaims(const ReplayClaims&) = delete;
    ReplayClaims& operator=(const ReplayClaims&) = delete;

    // Reads again what other handles wrote to the store, then claims the action for this run unless it has
    // left the outbox or another live run holds it. Whether this run may send it. Throws StoreError.
    bool claim(const QString& actionId);
    // Drops this run's claim from the store (the run's normal end). Throws StoreError.
    void release();

private:
    LocalStorageService& _store;
    QString _token;
    bool _stored = false;
};
