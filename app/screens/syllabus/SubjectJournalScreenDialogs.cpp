// The syllabus tracker's dialogs: a topic added, edited or deleted, and a subject added.
#include "screens/syllabus/SubjectJournalScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "screens/syllabus/AddSubjectWizard.h"
#include "screens/syllabus/SyllabusTopicDialog.h"
#include "screens/syllabus/SyllabusWidgets.h"
#include "services/syllabus/SyllabusService.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The screen went while its dialog was open: nothing of the dialog is kept.
QCoro::Task<bool> syllabusNotKept() { co_return false; }
} // namespace

// Opens the dialog for a new topic and returns it, or returns null when there is no navigator to
// open it on. Saving takes two steps: onSubmit checks the input and stores a change function, then
// close(true) leads to the keeper, which passes that function to _keepChange.
SyllabusTopicDialog* SubjectJournalScreen::_showAddTopicModal(SyllabusSubjectEntryPtr subject) {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    auto* dialog = new SyllabusTopicDialog(SyllabusTopicDialog::Mode::Add, subject->title,
                                           {QString(), QString(), SyllabusTopic::kHighYield});
    // The dialog can outlive the screen, so its callbacks hold a guarded pointer that turns null
    // when the screen is destroyed.
    QPointer<SubjectJournalScreen> self(this);
    // The dialog's change, set by its save and kept (or not) before it closes.
    auto change = std::make_shared<std::function<void(SyllabusSubjectEntry&)>>();
    // Shared like the change, because the text needs the title, which is known only when the user
    // submits.
    auto message = std::make_shared<QString>();
    dialog->onSubmit = [self, change, message](SyllabusTopicDialog* d) {
        const SyllabusTopicDialog::Input in = d->input();
        const QString title = in.title.trimmed();
        // A blank title leaves the dialog open with nothing stored.
        if (title.isEmpty() || !self) return;
        const QString notes = in.notes.trimmed().isEmpty() ? QStringLiteral("Key concepts to practice") : in.notes.trimmed();
        *change = [title, notes, yield = in.yield](SyllabusSubjectEntry& entry) {
            // Made inside the function because _keepChange runs it twice, on the draft and then on
            // the real entry, and each run needs a topic object of its own.
            auto topic = std::make_shared<SyllabusTopicEntry>();
            topic->id = title;
            topic->title = title;
            topic->yield = yield;
            topic->completed = false;
            topic->notes = notes;
            entry.topics.append(topic);
        };
        *message = QStringLiteral("Topic \"") + title + QStringLiteral("\" added ✓");
        // Must come after the change and message are stored, since the keeper reads both.
        d->close(true);
    };
    // The shared slots are dereferenced when the keeper runs, not here, where they are still
    // empty.
    dialog->setKeeper([self, subject, change, message](const QVariant&) {
        return self ? self->_keepChange(subject, *change, *message) : syllabusNotKept();
    });
    dialog->openOn(*nav);
    return dialog;
}

// Works like the add dialog, but the change rewrites an existing topic, and a delete callback is
// set as well.
SyllabusTopicDialog* SubjectJournalScreen::_showEditTopicModal(SyllabusSubjectEntryPtr subject, SyllabusTopicEntryPtr topic) {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    auto* dialog = new SyllabusTopicDialog(SyllabusTopicDialog::Mode::Edit, subject->title,
                                           {topic->title, topic->notes, topic->yield});
    QPointer<SubjectJournalScreen> self(this);
    auto change = std::make_shared<std::function<void(SyllabusSubjectEntry&)>>();
    dialog->onSubmit = [self, subject, topic, change](SyllabusTopicDialog* d) {
        const SyllabusTopicDialog::Input in = d->input();
        const QString title = in.title.trimmed();
        // Compares shared pointers, so it finds this very topic object even if another has the
        // same title. A result of -1 means the topic has left the subject, and the submit is
        // ignored.
        const qsizetype at = subject->topics.indexOf(topic);
        if (title.isEmpty() || !self || at < 0) return;
        *change = [at, title, notes = in.notes.trimmed(), yield = in.yield](SyllabusSubjectEntry& entry) {
            // Reached by position because the draft holds copies of the topics, in the same order
            // but at other addresses, so the captured pointer would miss them.
            SyllabusTopicEntry& t = *entry.topics[at];
            t.title = title;
            // The id follows the title, as the removal in _confirmDelete looks topics up by id.
            t.id = title;
            t.notes = notes;
            t.yield = yield;
        };
        d->close(true);
    };
    dialog->setKeeper([self, subject, change](const QVariant&) {
        return self ? self->_keepChange(subject, *change, QStringLiteral("Topic details updated ✓")) : syllabusNotKept();
    });
    // The callback cannot wait for an answer, so the confirmation runs as a detached task with a
    // guarded pointer to the dialog.
    dialog->onDelete = [self, subject, topic](SyllabusTopicDialog* d) {
        if (self)
            async::startDetached(self->_confirmDelete(QPointer<SyllabusTopicDialog>(d), subject, topic),
                                 QStringLiteral("syllabus topic delete"));
    };
    dialog->openOn(*nav);
    return dialog;
}

// Asks first, then removes the topic through _keepChange. The entries are passed as shared
// pointers, which keeps them alive across both waits.
QCoro::Task<> SubjectJournalScreen::_confirmDelete(QPointer<SyllabusTopicDialog> dialog, SyllabusSubjectEntryPtr subject,
                                                   SyllabusTopicEntryPtr topic) {
    QPointer<SubjectJournalScreen> self(this);
    // Copied before the first wait, so the question and the closing message name the same title.
    const QString title = topic->title;
    const QString label = QStringLiteral("Topic \"") + title + u'"';
    const QString message = QStringLiteral("Are you sure you want to delete this syllabus topic?");
    QWidget* context = dialog.data();
    const bool confirmed = co_await showConfirmDeleteDialog(context, label, message);
    // While the question was open the dialog may have been closed or destroyed, or the screen may
    // have gone, so all of it is checked again before anything is removed.
    if (!confirmed || !dialog || dialog->isClosed() || !self) co_return;
    const QString id = topic->id;
    // Matching by id rather than by pointer lets the same function work on the draft's copies and
    // on the real entry.
    const auto removal = [id](SyllabusSubjectEntry& entry) {
        entry.topics.removeIf([&id](const SyllabusTopicEntryPtr& t) { return t->id == id; });
    };
    // Not kept on this device: the topic stays, and so does its dialog.
    if (!co_await _keepChange(subject, removal, QStringLiteral("Removed \"") + title + QStringLiteral("\" ✓"))) co_return;
    // Saving is a second wait, so the dialog is checked once more.
    if (dialog) dialog->close();
}

AddSubjectWizard* SubjectJournalScreen::_showAddSubjectModal() {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    QPointer<SubjectJournalScreen> self(this);
    AddSubjectWizard::Hooks hooks;
    // Reads the screen's list at the time of the call, so subjects added since the wizard opened
    // count too. Without the screen nothing is reported as tracked.
    hooks.isTracked = [self](const QString& exam, const QString& name, const QString& parent) {
        return self && SyllabusEntries::isTracked(self->_subjects, exam, name, parent);
    };
    hooks.onCreate = [self](const AddSubjectPlan::Plan& plan) { return _addSubjectFromWizard(self, plan); };
    auto* wizard = new AddSubjectWizard(_selectedExam, std::move(hooks));
    wizard->openOn(*nav);
    return wizard;
}

// Tries the change on a draft, saves the draft's record, and repeats the change on the shared
// entry only if the save succeeded. On failure it returns false and the entry is untouched. The
// change must therefore give the same result on both runs. Arguments are taken by value because
// the coroutine uses them after it resumes.
QCoro::Task<bool> SubjectJournalScreen::_keepChange(SyllabusSubjectEntryPtr subject,
                                                    std::function<void(SyllabusSubjectEntry&)> change, QString message) {
    QPointer<SubjectJournalScreen> self(this);
    // The copy's topics are its own: the change is made on the page only once it is kept.
    SyllabusSubjectEntry draft = *subject;
    // Copying the entry copies only the pointers to its topics; without this step an edit to the
    // draft would already alter the topics on the page.
    for (SyllabusTopicEntryPtr& t : draft.topics) t = std::make_shared<SyllabusTopicEntry>(*t);
    if (change) change(draft);
    if (!co_await _keptHere(SyllabusEntries::toRecord(draft))) co_return false;
    if (change) change(*subject);
    // The screen may have been destroyed during the save; the result is still true, because the
    // record was kept.
    if (self) {
        self->_render();
        self->_showMessage(message);
    }
    co_return true;
}

// Builds an entry from the wizard's plan and adds it to the screen only once it is saved. It takes
// the screen as a guarded pointer instead of relying on this, since the screen can go during the
// save.
QCoro::Task<bool> SubjectJournalScreen::_addSubjectFromWizard(QPointer<SubjectJournalScreen> self, AddSubjectPlan::Plan plan) {
    if (!self) co_return false;
    auto entry = std::make_shared<SyllabusSubjectEntry>();
    entry->id = QStringLiteral("sy_") + QString::number(Clock::current().nowMs());
    entry->title = plan.name;
    entry->exam = plan.exam;
    entry->parentSubject = plan.parent;
    // The list's size is the position the new entry will take: with 7 subjects present, 7 modulo 6
    // is 1, which gives violet.
    entry->color = SyllabusEntries::colorAt(int(self->_subjects.size()));
    entry->isExpanded = true;
    // Yield and completion keep their defaults, so each topic starts as standard and not
    // completed.
    for (const QString& line : plan.topics) {
        auto topic = std::make_shared<SyllabusTopicEntry>();
        topic->id = line;
        topic->title = line;
        entry->topics.append(topic);
    }
    if (!co_await _keptHere(SyllabusEntries::toRecord(*entry))) co_return false;
    // The subject is already saved, so this counts as success even with no screen left to show it.
    if (!self) co_return true;
    self->_subjects.append(entry);
    // The exam selected next has to be among the options, as keptExam replaces a selection it
    // cannot find there.
    if (!self->_examOptions.contains(plan.exam)) self->_examOptions.append(plan.exam);
    self->_selectedExam = plan.exam;
    self->_selectedSubjectId = entry->id;
    self->_render();
    co_return true;
}
