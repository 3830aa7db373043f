// The revision screen's dialogs: a new tracker, a topic added or edited, a subtopic added.
#include "screens/revision/RevisionScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "screens/revision/RevisionCards.h"
#include "screens/revision/RevisionDialogs.h"
#include "services/revision/RevisionService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/PageBackground.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {
// A snack bar on a navigator taken before its dialog closed.
void revisionSnackOn(const QPointer<Navigator>& navigator, const QString& text) {
    // The QPointer turns null if the navigator was destroyed while the work was awaited; the
    // message is then dropped.
    if (navigator) navigator->showSnackBar(text, SnackKind::Success, 4000);
}

// A create the server refused: its dialog comes back with the server's message, or, once it cannot (the user left
// the page), a red snack bar says what was not made and why.
void revisionRefused(const QPointer<OverlayCard>& card, const QPointer<Navigator>& navigator, const QString& couldNot,
                     const Refusal& refusal) {
    const QString elsewhere = couldNot + QStringLiteral(": ") + refusal.message;
    // The card gets both texts, the bare server message and the longer one naming what failed.
    // Without a card only the longer text is used, since a snack bar has no form around it to give
    // the context.
    if (card)
        card->refuse(refusal.message, elsewhere);
    else if (navigator)
        navigator->showSnackBar(elsewhere, SnackKind::Error, 4000);
}

// A dialog's change, run while the dialog steps aside: false when it was not made (the device could not keep it,
// or the server refused it), and the dialog comes back with what was typed.
using RevisionChange = std::function<QCoro::Task<bool>(QPointer<OverlayCard> card)>;

// Takes its arguments by value on purpose: a coroutine keeps its own copies across the co_await,
// whereas references could dangle once the caller has returned. The result tells the keeper
// whether the tracker was made, not whether the reload finished.
QCoro::Task<bool> revisionCreateAndReload(QPointer<OverlayCard> card, QPointer<RevisionScreen> screen,
                                          QPointer<Navigator> navigator, QString exam, QString parent, QString subject,
                                          QList<RevisionTopic> topics) {
    const RevisionService::Created created = co_await RevisionService::instance().createTracker(exam, parent, subject, topics);
    if (created.refusal) {
        revisionRefused(card, navigator, QStringLiteral("Could not create the revision tracker for ") + subject,
                        *created.refusal);
        co_return false;
    }
    // The tracker exists by now, so a screen that has gone still counts as success; there is just
    // nothing left to reload.
    if (!screen) co_return true;
    // Started detached rather than awaited, so the dialog's outcome does not wait for the reload.
    async::startDetached(screen->_loadRevision(), QStringLiteral("revision load"));
    revisionSnackOn(navigator, QStringLiteral("Created Revision Tracker for ") + subject + QStringLiteral(" ✓"));
    co_return true;
}

// Follows the same path as revisionCreateAndReload, for one topic: await the service, report a
// refusal and return false, otherwise reload the screen if it is still there and return true.
// trackerId is nullopt when the dialog was not opened for a particular tracker.
QCoro::Task<bool> revisionAddAndReload(QPointer<OverlayCard> card, QPointer<RevisionScreen> screen,
                                       QPointer<Navigator> navigator, QString confidence, QString exam, QString parent,
                                       QString subject, QString name, std::optional<QString> trackerId) {
    const std::optional<Refusal> refusal =
        co_await RevisionService::instance().addTopic(confidence, exam, parent, subject, name, trackerId);
    if (refusal) {
        revisionRefused(card, navigator, QStringLiteral("Could not add \"") + name + QStringLiteral("\" to Revision Tracker"),
                        *refusal);
        co_return false;
    }
    if (!screen) co_return true;
    async::startDetached(screen->_loadRevision(), QStringLiteral("revision load"));
    revisionSnackOn(navigator, QStringLiteral("Topic \"") + name + QStringLiteral("\" added to Revision Tracker ✓"));
    co_return true;
}
// The edit dialog's delete icon: asks first; a cancel leaves the edit dialog open.
QCoro::Task<> revisionDeleteTopic(QPointer<RevisionScreen> screen, QPointer<RevisionEditTopicDialog> editDialog,
                                  QPointer<Navigator> navigator, QString trackerId, int position, QString name,
                                  QString subject) {
    if (!screen) co_return;
    const QString item = QStringLiteral("Topic \"") + name + u'"';
    const QString message = QStringLiteral("Are you sure you want to delete this topic from ") + subject + u'?';
    // The user can take any time to answer, and the screen or the edit dialog may go away
    // meanwhile, so each pointer is tested again after this await before it is used.
    const bool confirmed = co_await screen->_showDeleteConfirmDialog(item, message);
    if (!confirmed || !screen || !editDialog || editDialog->isClosed()) co_return;
    // Only a confirmed deletion closes the edit dialog, and it does so before the topic it was
    // editing is removed.
    editDialog->close();
    screen->_removeTopic(trackerId, position, name);
    revisionSnackOn(navigator, QStringLiteral("Removed \"") + name + QStringLiteral("\" ✓"));
}

// Runs the stored change and turns its outcome into the keeper's yes or no. An empty change has
// nothing to fail and yields true; a LocalSaveError becomes false, while other exceptions pass
// through to the awaiter. The change is taken by value, so this coroutine owns a copy even if the
// shared slot is refilled while it is suspended.
QCoro::Task<bool> revisionKept(RevisionChange change, QPointer<OverlayCard> card) {
    if (!change) co_return true;
    bool made = false;
    try {
        // The call sits inside the try together with the await, so an error thrown while the task
        // is being created is caught as well as one thrown while it runs.
        QCoro::Task<bool> running = change(card);
        made = co_await std::move(running);
    } catch (const LocalSaveError&) {
        co_return false;
    }
    co_return made;
}
} // namespace

// Works in two steps that share one heap slot: the submit callback only stores what is to be done,
// and the keeper set below runs it. The slot is a shared_ptr because both lambdas outlive this
// method.
void RevisionScreen::_showNewTrackerModal() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) return;
    const QStringList suggestions = RevisionFigures::examSuggestions(_trackers);
    const QString initial = RevisionFigures::initialExam(_selectedExam, suggestions);
    QPointer<RevisionScreen> self(this);
    QPointer<Navigator> host(navigator);
    auto change = std::make_shared<RevisionChange>();
    auto* dialog = new RevisionNewTrackerDialog(
        suggestions, initial,
        [self, host, change](const QString& exam, const QString& parent, const QString& subject, const QStringList& lines) {
            // Each line becomes one topic with just its name set, so the lines "Optics" and
            // "Waves" give two topics in that order.
            QList<RevisionTopic> topics;
            for (const QString& line : lines) {
                RevisionTopic t;
                t.name = line;
                topics.append(t);
            }
            *change = [=](QPointer<OverlayCard> card) {
                // The enclosing lambda captures copies of the names it uses. It must not mention
                // the shared slot itself, or the slot would hold a pointer to itself and never be
                // freed.
                return revisionCreateAndReload(card, self, host, exam, parent, subject, topics);
            };
            return true;
        });
    // Set after construction because the keeper needs the dialog's own pointer. A QPointer is
    // captured, so a dialog destroyed early is seen as null in revisionRefused.
    dialog->setKeeper([change, card = QPointer<OverlayCard>(dialog)](const QVariant&) { return revisionKept(*change, card); });
    dialog->openOn(*navigator);
}

// Opens the same dialog in two modes. With a tracker given, exam, parent and subject are preset
// from it and no choices are offered; without one, the user picks from the subjects of the loaded
// trackers. Saving goes through the slot and keeper as in _showNewTrackerModal.
void RevisionScreen::_showAddTopicModal(std::optional<RevisionTracker> targetTracker) {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) return;
    RevisionAddTopicDialog::Target initial;
    QString title = QStringLiteral("Add Revision Topic");
    QStringList choices;
    if (targetTracker) {
        initial = {targetTracker->exam, targetTracker->parentSubject, targetTracker->subject};
        title = QStringLiteral("Add Topic to ") + targetTracker->subject;
    } else {
        // The "all exams" filter is not an exam a topic can belong to, so it falls back to
        // kGeneral; any other selection is used as it is.
        initial.exam = _selectedExam == RevisionFigures::kAllExams ? RevisionFigures::kGeneral : _selectedExam;
        choices = RevisionFigures::subjectChoices(_trackers);
    }
    // The lookup below works on a copy taken now, so it stays valid if the screen reloads or is
    // destroyed while the dialog is open.
    const QList<RevisionTracker> trackers = _trackers;
    auto pick = [trackers](const QString& subject) {
        // The first match wins: if two trackers share a subject under different exams, the earlier
        // one in the list supplies exam and parent.
        for (const RevisionTracker& t : trackers)
            if (t.subject == subject) return RevisionAddTopicDialog::Target{t.exam, t.parentSubject, subject};
        // A subject that no tracker has keeps its text but gets an empty exam and parent.
        return RevisionAddTopicDialog::Target{QString(), QString(), subject};
    };
    QPointer<RevisionScreen> self(this);
    QPointer<Navigator> host(navigator);
    const std::optional<QString> trackerId = targetTracker ? std::optional<QString>(targetTracker->id) : std::nullopt;
    auto change = std::make_shared<RevisionChange>();
    auto* dialog = new RevisionAddTopicDialog(
        title, initial, targetTracker.has_value(), choices, pick,
        [self, host, trackerId, change](const QString& name, const QString& confidence,
                                        const RevisionAddTopicDialog::Target& target) {
            // An empty subject is filed under kGeneral, and the same substituted value reaches
            // both the service and the snack bar.
            const QString subject = target.subject.isEmpty() ? RevisionFigures::kGeneral : target.subject;
            *change = [=](QPointer<OverlayCard> card) {
                return revisionAddAndReload(card, self, host, confidence, target.exam, target.parentSubject, subject, name,
                                            trackerId);
            };
            return true;
        });
    dialog->setKeeper([change, card = QPointer<OverlayCard>(dialog)](const QVariant&) { return revisionKept(*change, card); });
    dialog->openOn(*navigator);
}

// Changes the tracker through the screen, with no keeper. Since the tracker may be reloaded or
// edited while the dialog is open, only the id, position and name are captured, and the topic is
// looked up afresh on submit.
void RevisionScreen::_showAddSubtopicModal(const RevisionTracker& tracker, int topicPosition) {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    // Rejects a position outside the list before it is used as an index below; with three topics,
    // 0 to 2 pass.
    if (!navigator || topicPosition < 0 || topicPosition >= tracker.topics.size()) return;
    QPointer<RevisionScreen> self(this);
    const QString id = tracker.id;
    const QString topicName = tracker.topics[topicPosition].name;
    auto* dialog = new RevisionAddSubtopicDialog(topicName, [self, id, topicPosition, topicName](const QString& name) {
        if (!self) return true;
        const std::optional<RevisionTracker> current = self->_tracker(id);
        if (!current) return true;
        // The position from opening time may be stale, so it is resolved against the current list
        // together with the topic's name. A negative result means no such topic, and nothing is
        // changed.
        const int at = RevisionScreen::_topicPosition(*current, topicPosition, topicName);
        if (at < 0) return true;
        const RevisionTopic& topic = current->topics[at];
        RevisionSubtopic sub;
        sub.name = name;
        QList<RevisionSubtopic> subtopics = topic.subtopics;
        subtopics.append(sub);
        // The edit is made on a copy and the whole list is handed over. The reference to the old
        // topic stays valid, because it points into current and not into this copy.
        QList<RevisionTopic> topics = current->topics;
        topics[at] = topic.copyWith({.subtopics = subtopics});
        // The key is tracker id, underscore, topic name, such as "t1_Optics". It is inserted
        // before the new list is applied, so the topic is already marked expanded by then.
        self->_expandedTopics.insert(current->id + u'_' + topic.name);
        self->_applyTopics(id, std::move(topics));
        return true;
    });
    dialog->openOn(*navigator);
}

void RevisionScreen::_showEditTopicModal(const RevisionTracker& tracker, int topicPosition) {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator || topicPosition < 0 || topicPosition >= tracker.topics.size()) return;
    QPointer<RevisionScreen> self(this);
    const QString id = tracker.id;
    const QString subject = tracker.subject;
    const RevisionTopic& topic = tracker.topics[topicPosition];
    // Kept apart from the name typed in the dialog: after a rename, the topic can still be found
    // only under its old name.
    const QString storedName = topic.name;
    QPointer<Navigator> host(navigator);
    // Filled in once the dialog exists: the deletion acts only while it is still open.
    auto edit = std::make_shared<QPointer<RevisionEditTopicDialog>>();
    auto* dialog = new RevisionEditTopicDialog(
        topic.name, topic.confidence,
        [self, id, topicPosition, storedName](const QString& name, const QString& confidence) {
            if (!self) return true;
            const std::optional<RevisionTracker> current = self->_tracker(id);
            if (!current) return true;
            const int at = RevisionScreen::_topicPosition(*current, topicPosition, storedName);
            if (at < 0) return true;
            QList<RevisionTopic> topics = current->topics;
            // Only the name and confidence are passed as changed; the topic keeps its place in the
            // list.
            topics[at] = topics[at].copyWith({.name = name, .confidence = confidence});
            self->_applyTopics(id, std::move(topics));
            return true;
        },
        [self, edit, host, id, topicPosition, storedName, subject] {
            // The shared pointer is read at the moment of the click, when it has been filled.
            // Capturing the dialog directly is impossible, since this lambda is an argument of its
            // constructor.
            async::startDetached(revisionDeleteTopic(self, *edit, host, id, topicPosition, storedName, subject),
                                 QStringLiteral("revision delete topic"));
        });
    *edit = dialog;
    dialog->openOn(*navigator);
}
