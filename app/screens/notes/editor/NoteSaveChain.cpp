#include "screens/notes/editor/NoteSaveChain.h"

#include "core/NextSignal.h"

QCoro::Task<StudyNote> NoteSaveChain::run(std::shared_ptr<NoteSaveChain> chain, NoteDraft draft) {
    while (chain->_running) co_await async::nextSignal(chain.get(), &NoteSaveChain::finished);
    chain->_running = true;
    draft.id = chain->_noteId;
    std::exception_ptr failure;
    StudyNote saved;
    try {
        QCoro::Task<StudyNote> saving = NotesService::instance().save(std::move(draft));
        saved = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !saved.id.isEmpty()) chain->_noteId = saved.id;
    chain->_running = false;
    Q_EMIT chain->finished();
    if (failure) std::rethrow_exception(failure);
    co_return saved;
}
