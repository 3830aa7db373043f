#pragma once
// The one client of the server's notes. The store "svo_store_notes" is its cache and the notes list's source
// at start; every change is made there first, and a request that fails is queued in the outbox. No operation
// fails outward: failures go to the debug log only.
//
// A note first saved offline keeps one local id ("nt_" + epoch ms) and one queued create (custom id
// "note_create_" + that id), which an online save withdraws and posts again with the same client request id.
// That create's first try may have made the note on the server already (an answer lost at the time-out), so
// a later offline save, a pin or archive change and a deletion of such a note wait in the outbox as requests
// of their own behind the create, until it has given the note the server's id; after that, a call that still
// names the local id (an editor left open) goes to the server's id.
#include "models/notes/NoteFolderSummary.h"
#include "models/notes/StudyNote.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;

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
    NotesService(ApiClient& api, LocalStorageService& store, SyncService& sync);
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

    // The id a note goes by now: the server's id once its queued create has reached the server.
    [[nodiscard]] QString currentId(const QString& id) const;
    // Learns that a local id became a server id (the outbox's create, or an online save).
    void noteIdReconciled(const QString& localId, const QString& serverId);

    [[nodiscard]] static bool isLocalId(const QString& id) { return id.startsWith(QStringLiteral("nt_")); }
    [[nodiscard]] static QString createActionId(const QString& localId) {
        return QStringLiteral("note_create_") + localId;
    }
    // A queued save of a note: a later one takes its place.
    [[nodiscard]] static QString patchActionId(const QString& id) { return QStringLiteral("note_patch_") + id; }

private:
    QCoro::Task<StudyNote> _toggle(StudyNote note, bool pin);
    // Removes the queued create of a local note and its queued save (before the note is posted directly).
    void _withdrawSaves(const QString& localId);
    QCoro::Task<> _queue(QString endpoint, QString method, Json payload, std::optional<QString> localId,
                         std::optional<QString> customId, std::optional<QString> requestId = std::nullopt);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
    QHash<QString, QString> _serverIds; // local id -> server id, for this run of the app
    // The stored notes as last read, with the store's revision of them: a page that opens again, or a fetch
    // that merges, reads a year of notes again only when the store has changed.
    mutable QList<StudyNote> _cachedNotes;
    mutable quint64 _cachedRevision = 0;
};
