#include "screens/notes/editor/NoteSaveChain.h"

QCoro::Task<std::optional<StudyNote>> NoteSaveChain::run(std::shared_ptr<NoteSaveChain> chain, DraftSource source) {
    std::optional<NoteDraft> draft = source();
    if (!draft) co_return std::nullopt;
    NotesService& notes = NotesService::instance();
    if (!chain->_noteId) chain->_noteId = notes.newLocalId();
    draft->id = chain->_noteId;
    // The service writes the note and queues it before its first wait, so it is kept before this task is.
    QCoro::Task<StudyNote> saving = notes.save(std::move(*draft));
    StudyNote saved = co_await std::move(saving);
    // An answer that came back with the server's id: later saves go there. A save that stayed on the device gives
    // back the local id, which the service still resolves to the server's once that is known.
    if (!saved.id.isEmpty() && !NotesService::isLocalId(saved.id)) chain->_noteId = saved.id;
    co_return saved;
}
