#pragma once
// The editor's saves, one at a time. A save that starts while another runs waits for it and then sends under
// the id the earlier one returned, so a new note is created once however the saves overlap. The chain is
// shared with the editor's saves and outlives the page, so a last save started as the page goes still learns
// the id.
#include "services/notes/NotesService.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>

class NoteSaveChain : public QObject {
    Q_OBJECT
public:
    explicit NoteSaveChain(std::optional<QString> noteId) : _noteId(std::move(noteId)) {}

    [[nodiscard]] const std::optional<QString>& noteId() const { return _noteId; }
    [[nodiscard]] bool isRunning() const { return _running; }

    // Waits for the save before it, then saves the draft under the chain's id; raises what the service raises.
    static QCoro::Task<StudyNote> run(std::shared_ptr<NoteSaveChain> chain, NoteDraft draft);

Q_SIGNALS:
    void finished();

private:
    std::optional<QString> _noteId;
    bool _running = false;
};
