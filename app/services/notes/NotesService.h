#pragma once
// The one client of the server's notes. The store "svo_store_notes" is its cache and the notes list's source
// at start; every change is written there and queued in the outbox (with its account and, for a create, its
// client request id) before it is first sent, so a quit, a kill or a sign-out while a request is out loses
// nothing. No operation fails outward but for a change this device could not keep: failures go to the debug log.
//
// A note first saved while its create cannot reach the server keeps one local id ("nt_" + epoch ms) and one
// queued create (custom id "note_create_" + that id, one request id for all its tries). A later save of it
// takes that create's place in the queue, never withdrawing it, and goes again under the same request id. An
// earlier try may have made the note on the server already, in which case the server answers with the note as
// that try had it: so the save also queues itself as an edit of the note, held behind the create until the
// create's answer has given the note the server's id. Pin and archive changes and a deletion of such a note
// wait behind the create the same way; a call that still names the local id afterwards (an editor left open)
// goes to the server's id. A save of a note whose create is on its first try right now is queued as an edit
// only, held behind that create: the create goes once, and the edit brings the note to what was typed last. A
// deletion takes the note's queued edit, pin and archive changes out of the outbox in its own commit: nothing that
// holds them (a photo no longer on this device) holds the deletion.
//
// The server answers a save with the whole note, photos inline, so a note whose save would pass the bound of its
// answer (ApiClient::maxAnswerBytesFor) is never sent: it is kept on this device, nothing is queued for it, the
// user is told (problemTold) and a fetch keeps its device copy, after a restart too (and, for a note whose create
// still waits, once that create has given it the server's id); a later save that brings it under the bound goes as
// usual. Another account signing in on this device sets such notes aside, with every note a change of the leaving
// account still waits for, until theirs signs in again (DeviceDataOwner).
//
// One fetch runs at a time, and a caller is never given a list asked for before it called: a caller that comes
// while a fetch still waits to ask (a create settling first) shares it; one that comes after the list was asked
// for, or for another account, waits, and one more fetch then runs for all such callers of one account. A fetch
// asks the sync layer's change clock before its request goes and merges by it (a note's key is "/notes/<id>"):
// a listed note keeps its device copy while a change of it waits or was made after the ask, is left out when it was
// deleted here, and is otherwise the server's copy; the device copy stays until that change is answered, and the
// next list brings the server's. An answer is kept only while it is the newest word on its note. A list, or a
// folder list, asked for by an account that is no longer signed in is written nowhere. A note marked too large to
// sync keeps its device copy only while the server lists it: once the server no longer has it, its text stays here
// as a note of this device only (a new local id), and the user is told once.
#include "models/notes/NoteFolderSummary.h"
#include "models/notes/NotePhotos.h"
#include "models/notes/StudyNote.h"
#include "models/sync/SyncAction.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/SyncService.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <exception>
#include <memory>
#include <optional>

class ApiClient;
class LocalStorageService;
class NotePhotoStore;

// What `save` is given; a note never saved has no id.
struct NoteDraft {
    QString title;
    QString content;
    std::optional<QString> plainText;
    std::optional<QString> drawingData;
    QList<NoteAttachment> attachments;
    QStringList tags;
    bool isPinned = false;
    bool isArchived = false;
    std::optional<QString> subject;
    std::optional<QString> folder;
    std::optional<QString> color;
    std::optional<QString> examTag;
    std::optional<QString> id;
};

class NotesService : public QObject {
    Q_OBJECT
public:
    NotesService(ApiClient& api, LocalStorageService& store, SyncService& sync, NotePhotoStore& photos);
    static NotesService& instance();

    [[nodiscard]] QList<StudyNote> getCached() const;
    [[nodiscard]] QList<NoteFolderSummary> getCachedFolders() const;
    QCoro::Task<QList<StudyNote>> fetch();
    QCoro::Task<QList<NoteFolderSummary>> fetchFolders();
    QCoro::Task<StudyNote> save(NoteDraft draft);
    // ("delete" is a reserved word in C++.)
    QCoro::Task<> deleteNote(QString id);
    QCoro::Task<StudyNote> duplicate(StudyNote note);
    QCoro::Task<StudyNote> togglePin(StudyNote note);
    QCoro::Task<StudyNote> toggleArchive(StudyNote note);

    // Puts the note into the store in place of the entry with replacingId (default: its own id), else first.
    void _cacheUpsert(const StudyNote& note, const std::optional<QString>& replacingId = std::nullopt);

    // The id a note goes by now: the server's id once its queued create has reached the server; the local id its
    // text is kept under once the server no longer has it.
    [[nodiscard]] QString currentId(const QString& id) const;
    // Learns that a local id became a server id (the outbox's create, or an online save).
    void noteIdReconciled(const QString& localId, const QString& serverId);

    [[nodiscard]] static bool isLocalId(const QString& id) { return id.startsWith(QStringLiteral("nt_")); }
    // A local id for a note about to be saved for the first time, which no stored note and no queued create holds:
    // a caller that names the note before its first save has ended (the editor) gives it as the draft's id.
    [[nodiscard]] QString newLocalId() const;
    [[nodiscard]] static QString createActionId(const QString& localId) {
        return QStringLiteral("note_create_") + localId;
    }
    // A queued save of a note: a later one takes its place.
    [[nodiscard]] static QString patchActionId(const QString& id) { return QStringLiteral("note_patch_") + id; }

Q_SIGNALS:
    // A first try of a note's create sent by save() has ended (sent, failed, or kept for later).
    void createTryEnded();
    // Something the user is told: a note too large to sync, a list too large to refresh.
    void problemTold(const QString& message);
    // A fetch has ended with this list (what its callers are given).
    void fetchEnded(const QList<StudyNote>& notes);

private:
    // One fetch and the callers it answers: those of its account that came before its list was asked for.
    struct FetchRun {
        QString account;
        bool asked = false;
        bool ended = false;
        QList<StudyNote> notes;
        std::exception_ptr error;
    };
    // Runs the waiting fetches one after the other.
    QCoro::Task<> _runFetches();
    QCoro::Task<QList<StudyNote>> _fetchOnce(std::shared_ptr<FetchRun> run);
    QCoro::Task<StudyNote> _toggle(StudyNote note, bool pin);
    // Waits (until deadline at most) until no create of this app's saves is on its first try: a list fetched
    // meanwhile may hold a note that try made already, beside its local copy.
    QCoro::Task<> _createsLanded(QDeadlineTimer deadline);
    // Keeps the request in the outbox and sends it as its first try; a failed try is logged after `failureTag`.
    QCoro::Task<FirstTry> _send(QString endpoint, QString method, Json payload, std::optional<QString> localId,
                                std::optional<QString> customId, std::optional<QString> requestId,
                                QString failureTag);
    // The change clock's key of a note.
    [[nodiscard]] QString _keyOf(const QString& id) const;
    // A local id no stored note, no queued create and none of `taken` holds yet.
    [[nodiscard]] QString _newLocalId(const QDateTime& now, const QSet<QString>& taken = {}) const;
    // Puts the server's version of a note into the store in place of the copy written under writtenId, when the
    // answer of `tried` is still the newest word on the note, under writtenId and under the server's id the answer
    // carries (ChangeClock::stands).
    void _keepAnswer(const StudyNote& note, const QString& writtenId, const FirstTry& tried,
                     const note_photos::Photos& photos = {});
    // Whether the account and session that asked are still the signed-in ones.
    [[nodiscard]] bool _stillAsked(const ChangeClock::Ask& asked) const;
    // The note a save's answer carries, its photos taken out (on a worker when it holds any).
    struct AnsweredNote {
        std::optional<StudyNote> note;
        note_photos::Photos photos;
    };
    QCoro::Task<AnsweredNote> _answeredNote(Json answer, std::optional<QString> sentDrawing);
    // The notes whose last edit was too large to send (StoreKeys::notesTooLarge), kept in the store so that a
    // fetch after a restart keeps their device copy too: server's notes, and local ones whose create waits (the
    // mark follows the note to the server's id). Throws StoreError when the list cannot be read.
    [[nodiscard]] QStringList _heldTooLarge() const;
    void _holdTooLarge(const QString& id, bool held);
    void _moveTooLargeMark(const QString& localId, const QString& serverId);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
    NotePhotoStore& _photos;
    QHash<QString, QString> _serverIds; // local id -> server id, for this run of the app
    // A server id the server no longer lists -> the local id its text is kept under here, for this run of the app.
    QHash<QString, QString> _deviceOnlyIds;
    QHash<QString, int> _createsOut; // local id -> this app's first tries of its create on their way
    QSet<QString> _toldTooLarge; // notes told too large to sync in this run: told again only once sent
    std::shared_ptr<FetchRun> _fetchOnWay;
    QList<std::shared_ptr<FetchRun>> _fetchesNext;
    bool _toldListTooLarge = false; // told that the list is past its bound: told again only once one is read
    // The stored notes as last read, with the store's revision of them: a page that opens again, or a fetch
    // that merges, reads a year of notes again only when the store has changed.
    mutable QList<StudyNote> _cachedNotes;
    mutable quint64 _cachedRevision = 0;
};
