#pragma once
// The editor's saves, one at a time and in the order they were asked for. A save asked for while another runs
// waits its turn, then takes what the note holds by then and sends it under the id the earlier save returned, so
// a new note is created once however the saves overlap and a late save never sends an older text over a newer
// one. The chain is shared with the editor's saves and outlives the page, so a last save started as the page
// goes still learns the id.
//
// The turn is handed on, never raced for: when a save ends, the next one waiting owns the chain at once, before
// its coroutine resumes (a signal wait resumes from the event loop, a turn later), so no save asked for meanwhile
// can go ahead of it, and a waiting save is never left behind.
#include "services/notes/NotesService.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// One waiting save's place in the line; granted once, when the chain is handed to it.
class NoteSaveTicket : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] bool isGranted() const { return _granted; }
    void grant() {
        _granted = true;
        Q_EMIT granted();
    }

Q_SIGNALS:
    void granted();

private:
    bool _granted = false;
};

class NoteSaveChain : public QObject {
    Q_OBJECT
public:
    explicit NoteSaveChain(std::optional<QString> noteId) : _noteId(std::move(noteId)) {}

    [[nodiscard]] const std::optional<QString>& noteId() const { return _noteId; }

    // Called when this save's turn has come: the note as it stands then, or none when there is nothing to save.
    using DraftSource = std::function<std::optional<NoteDraft>()>;

    // Waits for the saves asked for before this one, then saves the draft the source gives under the chain's id.
    // Gives none when the source had nothing to save; raises what the source or the service raises.
    static QCoro::Task<std::optional<StudyNote>> run(std::shared_ptr<NoteSaveChain> chain, DraftSource source);

private:
    // Completes once this caller owns the chain.
    static QCoro::Task<> _takeTurn(std::shared_ptr<NoteSaveChain> chain);
    // Hands the chain to the next save waiting, or leaves it free.
    void _passTurn();

    std::optional<QString> _noteId;
    bool _busy = false;
    std::deque<std::shared_ptr<NoteSaveTicket>> _waiting;
};
