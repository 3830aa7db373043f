#pragma once
// Whose data this device holds. The stores and caches keep the signed-in user's records after a sign-out (so the
// same user finds them again); when a different user signs in, that data is removed before anything is shown.
// The outbox keeps its actions: each carries its owner's id and waits for that owner (one without an id is given
// the owner's at the next claim). The owner's notes that live only on this device (too large to sync: kept here and
// never queued) and those a change of the owner still waiting in the outbox names are set aside, photos and all, as
// are the records of its other lists such a change names (a to-do, a goal, a study session whose create waits);
// they come back when that account signs in again, or when an answer shows a session that began without its id is
// that account's person, each joining its list unless the list holds a record of its id by then.
#include <QString>
#include <QStringList>

class LocalStorageService;
class Preferences;

class DeviceDataOwner {
public:
    // The store key that remembers the owner's user id.
    static QString ownerKey();

    // At sign-in (or restore) of userId: when the device holds another user's data, removes it. An empty userId
    // (the server named nobody) counts as another user, since the data cannot be shown to an unknown person.
    // Returns true when data was removed.
    static bool claim(LocalStorageService& store, const QString& userId);
    // What a session under the id `madeUp` (made up here, the sign-in having named no user) left becomes the
    // account `userId`'s once it is known: its queued changes, the notes set aside for it, a picture whose upload
    // it left unsent, and the device's data when madeUp owns it (the owner is then userId). While userId owns the
    // device, its notes set aside (these and any set aside before) come back. Nothing of any other account moves; the caller makes sure madeUp is a
    // made-up id of the same person.
    static void adopt(LocalStorageService& store, const QString& madeUp, const QString& userId);
    // The device copy of a picture whose upload has not reached the server (marked with its account) is kept for
    // that account before the copy goes (a sign-out, another account's sign-in): it goes up at the account's next
    // session (AvatarService::resumeUpload), never with another account's.
    static void keepUnsentPicture(LocalStorageService& store);
    // How many changes of account wait in the outbox.
    [[nodiscard]] static int waitingChanges(LocalStorageService& store, const QString& account);
    // Whether this device keeps anything of account while another is signed in: a change waiting, notes, records or
    // a picture set aside.
    [[nodiscard]] static bool keepsFor(LocalStorageService& store, const QString& account);

    // The keys of user data present in prefs: every "svo_store_" (but the feature flags) and "svo_cached_" key,
    // exam checklists, the unprefixed note-folder and mock-dashboard caches, the active timetable, the tutorial
    // progress, the stored user and the device copy of the picture. Not the tokens, theme, branding, flags,
    // update check, timer state, sync time or the outbox.
    [[nodiscard]] static QStringList userDataKeys(const Preferences& prefs);
    // The keys holding notes set aside for accounts not signed in (their photos stay while these name them).
    [[nodiscard]] static QStringList notesSetAsideKeys(const Preferences& prefs);
};
