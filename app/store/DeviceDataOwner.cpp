#include "store/DeviceDataOwner.h"

#include "constants/StoreKeys.h"
#include "core/JoinedId.h"
#include "core/Log.h"
#include "models/sync/SyncAction.h"
#include "services/sync/RecordNames.h"
#include "services/sync/RecordStores.h"
#include "store/Preferences.h"
#include "store/LocalStorageService.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <variant>

namespace {

bool isUserDataKey(const QString& key) {
    static const QStringList prefixes = {QStringLiteral("svo_store_"), QStringLiteral("svo_cached_"),
                                         StoreKeys::examChecklistPrefix};
    // Flags describe the app, not the user; they begin like a store but stay.
    static const QStringList kept = {StoreKeys::featureFlags, StoreKeys::flagsUpdatedAt};
    static const QStringList exact = {StoreKeys::cachedNoteFolders,        StoreKeys::cachedMocksDashboardData,
                                      StoreKeys::activeTimetableId,        StoreKeys::tutorialCompletedLessons,
                                      StoreKeys::userData,                 StoreKeys::customAvatarBase64,
                                      StoreKeys::avatarCachedAt,           StoreKeys::avatarSourceUrl,
                                      // Saves an earlier version left unsent: they name the lists that go here.
                                      StoreKeys::examChecklistsUnsent};
    if (kept.contains(key)) return false;
    if (exact.contains(key)) return true;
    for (const auto& p : prefixes)
        if (key.startsWith(p)) return true;
    return false;
}

// A note's id before the server has given it one (NotesService::isLocalId).
bool isLocalNoteId(const QString& id) { return id.startsWith(QLatin1String("nt_")); }

// The notes a change of account waiting in the outbox names: the local id a create makes, the note of an edit, a pin or
// archive change, a deletion ("/notes/<id>").
struct NotesNamed {
    QSet<QString> created;
    QSet<QString> changed;
    [[nodiscard]] bool contains(const QString& id) const { return created.contains(id) || changed.contains(id); }
};

NotesNamed notesNamedFor(LocalStorageService& store, const QString& account) {
    NotesNamed named;
    const QString notesPath = QStringLiteral("/notes");
    for (const SyncAction& action : store.readOutbox()) {
        if (action.userId.value_or(QString()) != account) continue;
        const QString path = action.endpoint.section(u'?', 0, 0);
        if (action.method == u"POST" && path == notesPath && action.localId && !action.localId->isEmpty())
            named.created.insert(*action.localId);
        else if (path.startsWith(notesPath + u'/') && path.count(u'/') == 2)
            named.changed.insert(path.mid(notesPath.size() + 1));
    }
    return named;
}

QStringList notesMarkedTooLarge(const Preferences& prefs) {
    const std::optional<Preferences::Value> stored = prefs.read(StoreKeys::notesTooLarge);
    const auto* ids = stored ? std::get_if<QStringList>(&*stored) : nullptr;
    return ids ? *ids : QStringList();
}

QString noteIdOf(const Json& note) {
    const auto it = note.is_object() ? note.find("id") : note.end();
    return note.is_object() && it != note.end() ? json::idText(*it) : QString();
}

// The writes in one commit (or in the change already open).
template <typename F>
void inOneCommit(Preferences& prefs, F&& writes) {
    if (prefs.inChange()) {
        writes();
        return;
    }
    prefs.beginChange();
    try {
        writes();
    } catch (...) {
        prefs.rollbackChange();
        throw;
    }
    prefs.commitChange();
}

// Marks a note set aside as too large to sync when it was set aside (removed again when it comes back).
const char* const kSetAsideTooLarge = "setAsideTooLarge";

// Before another account's sign-in removes the owner's data: the notes only this device holds (an edit too large
// to sync, a note never queued) and every note a change of the owner waiting in the outbox names (an edit, a pin, a
// create), so that the owner sees the change again while it waits. A note set aside before gives way to this copy.
void setNotesAside(LocalStorageService& store, const QString& owner) {
    Preferences& prefs = store.prefs();
    const QStringList marked = notesMarkedTooLarge(prefs);
    const NotesNamed named = notesNamedFor(store, owner);
    const QString key = StoreKeys::notesSetAsidePrefix + owner;
    JsonList aside;
    QSet<QString> asideIds;
    store.forEachEntity(StoreKeys::notes, [&](const Json& note) {
        const QString id = noteIdOf(note);
        const bool tooLarge = marked.contains(id);
        const bool onlyHere = tooLarge || (isLocalNoteId(id) && !named.created.contains(id));
        if (id.isEmpty() || !(onlyHere || named.contains(id)) || asideIds.contains(id)) return;
        Json kept = note;
        kept[kSetAsideTooLarge] = tooLarge;
        aside.push_back(std::move(kept));
        asideIds.insert(id);
    });
    if (aside.empty()) return;
    for (const Json& earlier : store.getEntityList(key))
        if (!asideIds.contains(noteIdOf(earlier))) aside.push_back(earlier);
    store.saveEntityList(key, std::move(aside));
}

// Followed by an account's id: the records of the outbox's other lists (its notes are set aside on their own) that
// a change of that account still waiting names, set aside while another account is signed in here. Each entry is
// {"list": the declared list, "key": the store key it was read from, "record": the record}.
const QString kRecordsSetAsidePrefix = QStringLiteral("svo_records_set_aside_");

// The records of each declared list but the notes that a change of account waiting in the outbox names, by the
// list's declared path: the temporary id a create makes, and the record an edit, a tick or a completion names.
QHash<QString, QSet<QString>> recordsNamedFor(LocalStorageService& store, const QString& account) {
    QHash<QString, QSet<QString>> named;
    const auto name = [&](const QString& list, const QString& id) {
        const RecordKind* kind = id.isEmpty() ? nullptr : RecordNames::kindOf(list);
        if (kind && kind->list != u"/notes") named[kind->list].insert(id);
    };
    for (const SyncAction& action : store.readOutbox()) {
        if (action.userId.value_or(QString()) != account) continue;
        if (const std::optional<RecordNames::Made> made = RecordNames::createdIn(action)) name(made->list, made->id);
        for (const RecordNames::Named& record : RecordNames::recordsOf(action))
            if (!record.whole && !record.part && !record.deleted) name(record.list, record.id);
    }
    return named;
}

QString setAsideEntryOf(const Json& entry) {
    return json::str(entry, {"key"}) + QChar(0x1F) + noteIdOf(entry.is_object() ? entry.value("record", Json()) : Json());
}

// Before another account's sign-in removes the owner's lists: every record a change of the owner still waiting
// names (a to-do, a goal or a study session whose create waits, a record whose edit waits), so that the owner
// finds it again while the change waits instead of making it a second time or clearing a list without it. An
// entry set aside before gives way to this copy.
void setRecordsAside(LocalStorageService& store, const QString& owner) {
    const QHash<QString, QSet<QString>> named = recordsNamedFor(store, owner);
    if (named.isEmpty()) return;
    const QString key = kRecordsSetAsidePrefix + owner;
    JsonList aside;
    QSet<QString> entries;
    for (auto list = named.cbegin(); list != named.cend(); ++list)
        for (const QString& storeKey : RecordStores::keysOf(store.prefs(), list.key()))
            store.forEachEntity(storeKey, [&](const Json& record) {
                const QString id = noteIdOf(record);
                const QString entry = storeKey + QChar(0x1F) + id;
                if (id.isEmpty() || !list.value().contains(id) || entries.contains(entry)) return;
                aside.push_back(Json{{"list", json::toStd(list.key())}, {"key", json::toStd(storeKey)}, {"record", record}});
                entries.insert(entry);
            });
    if (aside.empty()) return;
    for (const Json& earlier : store.getEntityList(key))
        if (!entries.contains(setAsideEntryOf(earlier))) aside.push_back(earlier);
    store.saveEntityList(key, std::move(aside));
}

// When their account is signed in again (or named by the pull of a session that began without it): each record set
// aside that a change of the account still names goes back before the records of its list, unless the list holds a
// record of its id already (the device's copy then stays).
void bringRecordsBack(LocalStorageService& store, const QString& account) {
    Preferences& prefs = store.prefs();
    const QString key = kRecordsSetAsidePrefix + account;
    if (account.isEmpty() || !prefs.containsKey(key)) return;
    const QHash<QString, QSet<QString>> named = recordsNamedFor(store, account);
    QHash<QString, JsonList> back;
    QHash<QString, QSet<QString>> held;
    int count = 0;
    for (const Json& entry : store.getEntityList(key)) {
        const QString storeKey = json::str(entry, {"key"});
        const Json record = entry.value("record", Json());
        const QString id = noteIdOf(record);
        if (storeKey.isEmpty() || id.isEmpty() || !named.value(json::str(entry, {"list"})).contains(id)) continue;
        if (!held.contains(storeKey)) {
            QSet<QString> ids;
            store.forEachEntity(storeKey, [&](const Json& stored) { ids.insert(noteIdOf(stored)); });
            held.insert(storeKey, ids);
        }
        if (held[storeKey].contains(id)) continue;
        held[storeKey].insert(id);
        back[storeKey].push_back(record);
        ++count;
    }
    inOneCommit(prefs, [&] {
        for (auto list = back.begin(); list != back.end(); ++list) {
            JsonList records = std::move(list.value());
            store.forEachEntity(list.key(), [&](const Json& stored) { records.push_back(stored); });
            store.saveEntityList(list.key(), std::move(records));
        }
        prefs.remove(key);
    });
    logx::line(lcAuth(), QStringLiteral("[AuthService] Brought back %1 records whose changes wait.").arg(count));
}

// The records set aside for `from` are `to`'s (the same person, under the id made up for a session): they join
// those set aside for `to`, an entry of the same record keeping the copy set aside for `from`, the later one.
void moveRecordsAside(LocalStorageService& store, const QString& from, const QString& to) {
    Preferences& prefs = store.prefs();
    const QString fromKey = kRecordsSetAsidePrefix + from;
    if (!prefs.containsKey(fromKey)) return;
    const QString toKey = kRecordsSetAsidePrefix + to;
    JsonList moved = store.getEntityList(fromKey);
    QSet<QString> entries;
    for (const Json& entry : moved) entries.insert(setAsideEntryOf(entry));
    if (prefs.containsKey(toKey))
        for (const Json& earlier : store.getEntityList(toKey))
            if (!entries.contains(setAsideEntryOf(earlier))) moved.push_back(earlier);
    store.saveEntityList(toKey, std::move(moved));
    prefs.remove(fromKey);
}

// Checklist saves an earlier version left unsent were marks beside the lists ("<account>\x1F<exam>", or the bare
// title before marks named an account). Before another account's sign-in removes the owner's lists, each of the
// owner's marks becomes the owner's queued save of that list, so it goes with the owner's next session and never
// with another's; a save of the record the outbox already holds for the owner is newer and stays.
void queueMarkedChecklists(LocalStorageService& store, const QString& owner) {
    Preferences& prefs = store.prefs();
    const QStringList marks = prefs.getStringList(StoreKeys::examChecklistsUnsent).value_or(QStringList());
    if (marks.isEmpty()) return;
    const std::vector<SyncAction> outbox = store.getOutbox();
    for (const QString& mark : marks) {
        QString exam = mark;
        if (const qsizetype separator = mark.indexOf(QChar(0x1F)); separator >= 0) {
            if (mark.left(separator) != owner) continue;
            exam = mark.mid(separator + 1);
        }
        SyncAction save;
        save.id = QStringLiteral("syllabus_") + joinedId({exam, QString(), QStringLiteral("Checklist")});
        const bool queued = std::any_of(outbox.begin(), outbox.end(), [&](const SyncAction& action) {
            return action.id == save.id && action.userId.value_or(QString()) == owner;
        });
        if (queued) continue;
        save.endpoint = QStringLiteral("/syllabus-tracker");
        save.method = QStringLiteral("POST");
        Json topics = Json::array();
        for (const Json& topic : store.getEntityList(StoreKeys::examChecklist(exam))) topics.push_back(topic);
        save.payload = Json{{"exam", json::toStd(exam)}, {"subject", "Checklist"}, {"parentSubject", ""},
                            {"topics", std::move(topics)}};
        save.createdAt = QDateTime::currentDateTime();
        save.userId = owner;
        store.enqueueAction(save);
    }
}

// When their account is signed in again (or named by the pull of a session that began without it): the notes set
// aside go back before its stored notes, in place of a copy stored meanwhile when they are marked too large to
// sync or a change of theirs still waits; those that were too large to sync are marked so again.
void bringNotesBack(LocalStorageService& store, const QString& account) {
    Preferences& prefs = store.prefs();
    const QString key = StoreKeys::notesSetAsidePrefix + account;
    if (account.isEmpty() || !prefs.containsKey(key)) return;
    const JsonList aside = store.getEntityList(key);
    const NotesNamed named = notesNamedFor(store, account);
    QStringList marked = notesMarkedTooLarge(prefs);
    QSet<QString> stored;
    store.forEachEntity(StoreKeys::notes, [&](const Json& note) { stored.insert(noteIdOf(note)); });
    JsonList notes;
    QSet<QString> ids;
    for (const Json& entry : aside) {
        const QString id = noteIdOf(entry);
        if (id.isEmpty() || ids.contains(id)) continue;
        Json note = entry;
        bool tooLarge = false;
        if (const auto it = note.find(kSetAsideTooLarge); it != note.end()) {
            tooLarge = it->is_boolean() && it->get<bool>();
            note.erase(it);
        } else {
            // Set aside before the mark went with them: only notes kept here, each too large where the server has
            // (or will have, its create waiting) an older copy.
            tooLarge = !isLocalNoteId(id) || named.created.contains(id);
        }
        if (stored.contains(id) && !tooLarge && !named.contains(id)) continue;
        ids.insert(id);
        notes.push_back(std::move(note));
        if (tooLarge && !marked.contains(id)) marked.append(id);
    }
    store.forEachEntity(StoreKeys::notes, [&](const Json& note) {
        if (!ids.contains(noteIdOf(note))) notes.push_back(note);
    });
    inOneCommit(prefs, [&] {
        store.saveEntityList(StoreKeys::notes, std::move(notes));
        if (!marked.isEmpty()) prefs.setStringList(StoreKeys::notesTooLarge, marked);
        prefs.remove(key);
    });
    logx::line(lcAuth(), QStringLiteral("[AuthService] Brought back %1 notes kept on this device.").arg(ids.size()));
}

// The notes set aside for `from` are `to`'s (the same person, under the id made up for a session): they join those
// set aside for `to`, a note of the same id keeping the copy set aside for `from`, the later one.
void moveNotesAside(LocalStorageService& store, const QString& from, const QString& to) {
    Preferences& prefs = store.prefs();
    const QString fromKey = StoreKeys::notesSetAsidePrefix + from;
    if (!prefs.containsKey(fromKey)) return;
    const QString toKey = StoreKeys::notesSetAsidePrefix + to;
    JsonList moved = store.getEntityList(fromKey);
    QSet<QString> ids;
    for (const Json& note : moved) ids.insert(noteIdOf(note));
    if (prefs.containsKey(toKey))
        for (const Json& earlier : store.getEntityList(toKey))
            if (!ids.contains(noteIdOf(earlier))) moved.push_back(earlier);
    store.saveEntityList(toKey, std::move(moved));
    prefs.remove(fromKey);
}

// The picture `from` could not upload (marked on the device, or kept for it when its session ended) is `to`'s; a
// picture kept for `to` already is older than the made-up session's and gives way.
void movePictureKept(LocalStorageService& store, const QString& from, const QString& to) {
    Preferences& prefs = store.prefs();
    if (prefs.getString(StoreKeys::cachedAvatarUploadPending) == from)
        prefs.setString(StoreKeys::cachedAvatarUploadPending, to);
    const QString fromKey = StoreKeys::avatarUnsentPrefix + from;
    if (const std::optional<QString> kept = prefs.getString(fromKey)) {
        prefs.setString(StoreKeys::avatarUnsentPrefix + to, *kept);
        prefs.remove(fromKey);
    }
}

// The checklist saves an earlier version marked unsent under the made-up session `from` name lists that are `to`'s
// now: the marks follow, so the account's next opening of a checklist sends its change instead of dropping it as
// another account's.
void moveChecklistMarks(LocalStorageService& store, const QString& from, const QString& to) {
    Preferences& prefs = store.prefs();
    const QStringList marks = prefs.getStringList(StoreKeys::examChecklistsUnsent).value_or(QStringList());
    const QString fromPrefix = from + QChar(0x1F);
    QStringList moved;
    for (const QString& mark : marks) {
        const QString named = mark.startsWith(fromPrefix) ? to + QChar(0x1F) + mark.mid(fromPrefix.size()) : mark;
        if (!moved.contains(named)) moved.append(named);
    }
    if (moved != marks) prefs.setStringList(StoreKeys::examChecklistsUnsent, moved);
}

// The request id of the first timetable's create `from` sent without an answer ("<account>\x1F<request id>"
// entries joined by 0x1E, as the timetable service keeps them) is `to`'s: its next create goes under it, so a server
// that made the timetable makes no second one. One `to` keeps already is its own and stays.
void moveTimetableRequest(LocalStorageService& store, const QString& from, const QString& to) {
    Preferences& prefs = store.prefs();
    const QString stored = prefs.getString(StoreKeys::timetableCreateRequest).value_or(QString());
    if (stored.isEmpty()) return;
    const QString fromPrefix = from + QChar(0x1F);
    const QString toPrefix = to + QChar(0x1F);
    QStringList entries = stored.split(QChar(0x1E), Qt::SkipEmptyParts);
    if (std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e.startsWith(toPrefix); })) return;
    bool moved = false;
    for (QString& entry : entries)
        if (entry.startsWith(fromPrefix)) {
            entry = toPrefix + entry.mid(fromPrefix.size());
            moved = true;
            break;
        }
    if (moved) prefs.setString(StoreKeys::timetableCreateRequest, entries.join(QChar(0x1E)));
}

} // namespace

QStringList DeviceDataOwner::notesSetAsideKeys(const Preferences& prefs) {
    QStringList out;
    for (const QString& key : prefs.keys())
        if (key.startsWith(StoreKeys::notesSetAsidePrefix)) out << key;
    return out;
}

QString DeviceDataOwner::ownerKey() { return QStringLiteral("svo_data_owner_id"); }

QStringList DeviceDataOwner::userDataKeys(const Preferences& prefs) {
    QStringList out;
    for (const auto& key : prefs.keys())
        if (isUserDataKey(key)) out << key;
    return out;
}

namespace {

// Gives the queued actions of account `from` (empty: those without an account) to account `to`. Where `to` has an
// action of the same id queued too, the later of the two is the newer change and stays.
void giveActions(LocalStorageService& store, const QString& from, const QString& to) {
    const std::vector<SyncAction> outbox = store.getOutbox();
    for (size_t i = 0; i < outbox.size(); ++i) {
        SyncAction action = outbox[i];
        if (action.userId.value_or(QString()) != from) continue;
        bool ownerEarlier = false, ownerLater = false;
        for (size_t j = 0; j < outbox.size(); ++j)
            if (j != i && outbox[j].id == action.id && outbox[j].userId.value_or(QString()) == to)
                (j < i ? ownerEarlier : ownerLater) = true;
        if (ownerLater) {
            store.removeAction(action.id, from);
            continue;
        }
        if (ownerEarlier) store.removeAction(action.id, to);
        action.userId = to;
        store.updateAction(action, from);
    }
}

} // namespace

bool DeviceDataOwner::claim(LocalStorageService& store, const QString& userId) {
    Preferences& prefs = store.prefs();
    const QString owner = prefs.getString(ownerKey()).value_or(QString());
    // An outbox entry without an account (queued by an earlier version, or while nobody was signed in) is a change
    // to the data this device held: the owner's. It is given that account before any session begins, so it never
    // goes out with another account's. With no owner on record it keeps no account and is sent with nobody's.
    // Where the owner has a change of the same id queued too, the later of the two is the newer change and stays.
    if (!owner.isEmpty()) giveActions(store, QString(), owner);
    bool removed = false;
    if (!owner.isEmpty() && owner != userId) {
        const QStringList keys = userDataKeys(prefs);
        inOneCommit(prefs, [&] {
            setNotesAside(store, owner);
            // The records the signing-in account's own waiting changes name are its own whoever the device had on
            // record: they are kept for it too, and come back below.
            setRecordsAside(store, owner);
            if (!userId.isEmpty()) setRecordsAside(store, userId);
            queueMarkedChecklists(store, owner);
            keepUnsentPicture(store);
            for (const auto& key : keys) prefs.remove(key);
        });
        removed = true;
        logx::line(lcAuth(), QStringLiteral("[AuthService] Another account signed in: removed %1 stored entries of the previous one.")
                                 .arg(keys.size()));
    }
    if (userId.isEmpty())
        prefs.remove(ownerKey());
    else if (owner != userId)
        prefs.setString(ownerKey(), userId);
    bringNotesBack(store, userId);
    bringRecordsBack(store, userId);
    return removed;
}

void DeviceDataOwner::adopt(LocalStorageService& store, const QString& madeUp, const QString& userId) {
    if (madeUp.isEmpty() || userId.isEmpty() || madeUp == userId) return;
    Preferences& prefs = store.prefs();
    const QString owner = prefs.getString(ownerKey()).value_or(QString());
    inOneCommit(prefs, [&] {
        giveActions(store, madeUp, userId);
        moveNotesAside(store, madeUp, userId);
        moveRecordsAside(store, madeUp, userId);
        movePictureKept(store, madeUp, userId);
        moveChecklistMarks(store, madeUp, userId);
        moveTimetableRequest(store, madeUp, userId);
        if (owner == madeUp) prefs.setString(ownerKey(), userId);
        // Whichever of the person's made-up sessions is handed over first, the notes set aside come back while the
        // device's data is the account's (another of them may have made it so already).
        if (owner == madeUp || owner == userId) {
            bringNotesBack(store, userId);
            bringRecordsBack(store, userId);
        }
    });
}

void DeviceDataOwner::keepUnsentPicture(LocalStorageService& store) {
    Preferences& prefs = store.prefs();
    const QString account = prefs.getString(StoreKeys::cachedAvatarUploadPending).value_or(QString());
    const QString picture = prefs.getString(StoreKeys::customAvatarBase64).value_or(QString());
    if (account.isEmpty() || !picture.startsWith(QLatin1String("data:image"))) return;
    prefs.setString(StoreKeys::avatarUnsentPrefix + account, picture);
}

int DeviceDataOwner::waitingChanges(LocalStorageService& store, const QString& account) {
    int count = 0;
    for (const SyncAction& action : store.readOutbox())
        if (action.userId.value_or(QString()) == account) ++count;
    return count;
}

bool DeviceDataOwner::keepsFor(LocalStorageService& store, const QString& account) {
    if (account.isEmpty()) return false;
    const Preferences& prefs = store.prefs();
    return prefs.containsKey(StoreKeys::notesSetAsidePrefix + account) ||
           prefs.containsKey(kRecordsSetAsidePrefix + account) ||
           prefs.containsKey(StoreKeys::avatarUnsentPrefix + account) || waitingChanges(store, account) > 0;
}
