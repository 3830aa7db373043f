#include "screens/notes/editor/NoteSaveChain.h"

#include "core/NextSignal.h"

QCoro::Task<> NoteSaveChain::_takeTurn(std::shared_ptr<NoteSaveChain> chain) {
    if (!chain->_busy) {
        chain->_busy = true;
        co_return;
    }
    auto ticket = std::make_shared<NoteSaveTicket>();
    chain->_waiting.push_back(ticket);
    // The ticket is granted only by a save that ends later, so the wait has begun before it can be; the ticket
    // lives in this frame until the wait is over, so the wait never sees its sender go.
    if (!ticket->isGranted()) co_await async::nextSignal(ticket.get(), &NoteSaveTicket::granted);
}

void NoteSaveChain::_passTurn() {
    if (_waiting.empty()) {
        _busy = false;
        return;
    }
    const std::shared_ptr<NoteSaveTicket> next = std::move(_waiting.front());
    _waiting.pop_front();
    next->grant(); // the chain stays busy: it is the next save's now
}

QCoro::Task<std::optional<StudyNote>> NoteSaveChain::run(std::shared_ptr<NoteSaveChain> chain, DraftSource source) {
    QCoro::Task<> turn = _takeTurn(chain);
    co_await std::move(turn);
    std::exception_ptr failure;
    std::optional<StudyNote> saved;
    try {
        std::optional<NoteDraft> draft = source();
        if (draft) {
            draft->id = chain->_noteId;
            QCoro::Task<StudyNote> saving = NotesService::instance().save(std::move(*draft));
            saved = co_await std::move(saving);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (saved && !saved->id.isEmpty()) chain->_noteId = saved->id;
    chain->_passTurn();
    if (failure) std::rethrow_exception(failure);
    co_return saved;
}
