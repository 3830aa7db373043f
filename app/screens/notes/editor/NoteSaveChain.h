#pragma once
// The editor's saves and the one id they share. A save reads the note, writes it on this device and queues its
// change in the outbox at once, whatever earlier save is still on its way: the local copy never waits for the
// network. Only the sending waits its turn, and the outbox gives it that turn (a note's later change goes after
// its earlier one, an edit of a new note after the note's create). So a quit, or a page closed while the server
// is slow, keeps everything typed.
//
// A note never saved is given its local id by its first save, before that save is sent, so a second save asked
// for while the first is out names the same note and never makes a second one. Once a save's answer brings the
// server's id, later saves go under it. The chain is shared with the editor's saves and outlives the page, so a
// last save started as the page goes still learns the id.
#include "services/notes/NotesService.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class NoteSaveChain : public QObject {
    Q_OBJECT
public:
    explicit NoteSaveChain(std::optional<QString> noteId) : _noteId(std::move(noteId)) {}

    [[nodiscard]] const std::optional<QString>& noteId() const { return _noteId; }

    // Called once, when the save starts: the note as it stands, or none when there is nothing to save.
    using DraftSource = std::function<std::optional<NoteDraft>()>;

    // Saves the draft the source gives under the chain's id: on the device and in the outbox before this returns
    // its task; the task completes once the save's first try has ended (or it waits behind an earlier change).
    // Gives none when the source had nothing to save; raises what the service raises.
    static QCoro::Task<std::optional<StudyNote>> run(std::shared_ptr<NoteSaveChain> chain, DraftSource source);

private:
    std::optional<QString> _noteId;
};
