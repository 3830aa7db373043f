#pragma once
// What a page shows of a record while a change of it waits: queued in the outbox, on its way, or kept on the device
// until it can be queued (a picture still to be uploaded). The page shows that change, never the server's older
// copy and never an empty stand-in, and the user's next edit is built on it; the change is sent when it can.
//
// Every service that shows a record with a change of its own waiting asks here: the exam checklist (the waiting
// save's list, sent before the server is read), the profile's picture (the picture still going up, or its waiting
// removal, over what a refresh or the pull brings) and the day's to-dos (a to-do whose create waits). Lists merged
// record by record keep a waiting change through the change clock (ChangeClock.h); this unit answers for records
// a page shows whole and for creates the clock cannot match to the server's records.
#include "core/Json.h"

#include <QString>
#include <functional>
#include <optional>

class LocalStorageService;
class SyncService;

class WaitingChanges {
public:
    explicit WaitingChanges(const SyncService& sync) : _sync(sync) {}

    // The body of the signed-in account's change queued under customId (waiting, or on its way); none when nothing
    // of that record waits. A record saved whole (a checklist) is shown as this body says.
    [[nodiscard]] std::optional<Json> bodyOf(const QString& customId) const;

    // How a fetched list of endpoint shows the record localId whose create waits for the signed-in account.
    struct CreateShown {
        bool listed = false;            // the device's copy is on the page
        std::optional<qsizetype> inPlaceOf; // ... in the place of the answer's record at this index, under its id
    };
    // A create never tried is shown on its own: the server cannot hold its record. One tried (its answer lost, a
    // time-out, or found queued at a start) is shown too, until its replay, so the user never makes it a second
    // time. When the answer holds a record it may have made (madeAt, asked with the create's body: the index of one
    // the device does not know, with the same texts, each index given once), the device's copy is shown in that
    // record's place, under its id, and that record is not stored: so it stands for the create at every fetch,
    // the page shows the user's changes of it, and those changes are the device copy's, queued behind the create
    // whose replay joins the two. Not listed when no create of localId waits.
    [[nodiscard]] CreateShown createShown(const QString& endpoint, const QString& localId,
                                          const std::function<std::optional<qsizetype>(const Json& createBody)>& madeAt) const;

    // Whether the signed-in account's change of its picture waits: a picture kept on the device until its upload
    // ends (the store's upload mark names the account), or a change of the profile's picture (a picture or its
    // removal) queued or on its way.
    [[nodiscard]] bool pictureWaits(LocalStorageService& store) const;
    // The picture a profile shows beside a fetched one: the device's while its change waits, and when the server
    // names none; else the server's.
    [[nodiscard]] static QString pictureShown(const QString& server, const QString& device, bool waiting);

private:
    const SyncService& _sync;
};
