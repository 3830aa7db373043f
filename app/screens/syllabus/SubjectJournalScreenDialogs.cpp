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

SyllabusTopicDialog* SubjectJournalScreen::_showAddTopicModal(SyllabusSubjectEntryPtr subject) {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    auto* dialog = new SyllabusTopicDialog(SyllabusTopicDialog::Mode::Add, subject->title,
                                           {QString(), QString(), SyllabusTopic::kHighYield});
    QPointer<SubjectJournalScreen> self(this);
    dialog->onSubmit = [self, subject](SyllabusTopicDialog* d) {
        const SyllabusTopicDialog::Input in = d->input();
        const QString title = in.title.trimmed();
        if (title.isEmpty() || !self) return;
        auto topic = std::make_shared<SyllabusTopicEntry>();
        topic->id = title;
        topic->title = title;
        topic->yield = in.yield;
        topic->completed = false;
        topic->notes = in.notes.trimmed().isEmpty() ? QStringLiteral("Key concepts to practice") : in.notes.trimmed();
        subject->topics.append(topic);
        self->_render();
        self->_persistSubject(subject);
        d->close(true);
        self->_showMessage(QStringLiteral("Topic \"") + title + QStringLiteral("\" added ✓"));
    };
    dialog->openOn(*nav);
    return dialog;
}

SyllabusTopicDialog* SubjectJournalScreen::_showEditTopicModal(SyllabusSubjectEntryPtr subject, SyllabusTopicEntryPtr topic) {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    auto* dialog = new SyllabusTopicDialog(SyllabusTopicDialog::Mode::Edit, subject->title,
                                           {topic->title, topic->notes, topic->yield});
    QPointer<SubjectJournalScreen> self(this);
    dialog->onSubmit = [self, subject, topic](SyllabusTopicDialog* d) {
        const SyllabusTopicDialog::Input in = d->input();
        const QString title = in.title.trimmed();
        if (title.isEmpty() || !self) return;
        topic->title = title;
        topic->id = title;
        topic->notes = in.notes.trimmed();
        topic->yield = in.yield;
        self->_render();
        self->_persistSubject(subject);
        d->close(true);
        self->_showMessage(QStringLiteral("Topic details updated ✓"), 4000);
    };
    dialog->onDelete = [self, subject, topic](SyllabusTopicDialog* d) {
        if (self)
            async::startDetached(self->_confirmDelete(QPointer<SyllabusTopicDialog>(d), subject, topic),
                                 QStringLiteral("syllabus topic delete"));
    };
    dialog->openOn(*nav);
    return dialog;
}

QCoro::Task<> SubjectJournalScreen::_confirmDelete(QPointer<SyllabusTopicDialog> dialog, SyllabusSubjectEntryPtr subject,
                                                   SyllabusTopicEntryPtr topic) {
    QPointer<SubjectJournalScreen> self(this);
    const QString title = topic->title;
    const QString label = QStringLiteral("Topic \"") + title + u'"';
    const QString message = QStringLiteral("Are you sure you want to delete this syllabus topic?");
    QWidget* context = dialog.data();
    const bool confirmed = co_await showConfirmDeleteDialog(context, label, message);
    if (!confirmed || !dialog || dialog->isClosed() || !self) co_return;
    dialog->close();
    const QString id = topic->id;
    subject->topics.removeIf([&](const SyllabusTopicEntryPtr& t) { return t->id == id; });
    _render();
    _persistSubject(subject);
    _showMessage(QStringLiteral("Removed \"") + title + QStringLiteral("\" ✓"));
}

AddSubjectWizard* SubjectJournalScreen::_showAddSubjectModal() {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    QPointer<SubjectJournalScreen> self(this);
    AddSubjectWizard::Hooks hooks;
    hooks.isTracked = [self](const QString& exam, const QString& name, const QString& parent) {
        return self && SyllabusEntries::isTracked(self->_subjects, exam, name, parent);
    };
    hooks.onCreate = [self](const AddSubjectPlan::Plan& plan) {
        if (self) self->_addSubjectFromWizard(plan);
    };
    auto* wizard = new AddSubjectWizard(_selectedExam, std::move(hooks));
    wizard->openOn(*nav);
    return wizard;
}

void SubjectJournalScreen::_addSubjectFromWizard(const AddSubjectPlan::Plan& plan) {
    auto entry = std::make_shared<SyllabusSubjectEntry>();
    entry->id = QStringLiteral("sy_") + QString::number(Clock::current().nowMs());
    entry->title = plan.name;
    entry->exam = plan.exam;
    entry->parentSubject = plan.parent;
    entry->color = SyllabusEntries::colorAt(int(_subjects.size()));
    entry->isExpanded = true;
    for (const QString& line : plan.topics) {
        auto topic = std::make_shared<SyllabusTopicEntry>();
        topic->id = line;
        topic->title = line;
        entry->topics.append(topic);
    }
    _subjects.append(entry);
    if (!_examOptions.contains(plan.exam)) _examOptions.append(plan.exam);
    _selectedExam = plan.exam;
    _selectedSubjectId = entry->id;
    _render();
    _persistSubject(entry);
}
