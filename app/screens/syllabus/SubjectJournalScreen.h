#pragma once
// The syllabus tracker (slot 4): the subjects of the chosen exam with their completion, a search and filter
// chips over their topics, ticks, and the dialogs that add, edit and delete topics and add a subject. Wide
// (content at least 820 px): a subjects list beside the chosen subject's topics; narrow: one card per subject.
// It shows the stored subjects at once and refreshes them; every change is stored and sent by the service. A
// change the device could not write is not shown: a tick is taken back (the page shows the store again), and a
// dialog's change (a topic added, edited or deleted, a subject added) lands on the page only once it is kept,
// its dialog otherwise staying open (a deletion) or coming back with what was typed.
// The exam checklist's record of the same resource is not shown here (it is the exam card's checklist).
#include "screens/syllabus/AddSubjectPlan.h"
#include "screens/syllabus/SyllabusEntries.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class AddSubjectWizard;
class LazyColumn;
class PullToRefreshArea;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SkeletonLoader;
class SyllabusTopicDialog;


class SubjectJournalScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideContentWidth = 820;

    explicit SubjectJournalScreen(QWidget* parent = nullptr);
    ~SubjectJournalScreen() override;

    // State, read by tests.
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] bool isWide() const { return _wide; }
    [[nodiscard]] const QList<SyllabusSubjectEntryPtr>& subjects() const { return _subjects; }
    [[nodiscard]] const QStringList& examOptions() const { return _examOptions; }
    [[nodiscard]] const QString& selectedExam() const { return _selectedExam; }
    [[nodiscard]] const QString& selectedSubjectId() const { return _selectedSubjectId; }
    [[nodiscard]] const QString& searchQuery() const { return _searchQuery; }
    [[nodiscard]] const QString& activeFilter() const { return _activeFilter; }
    [[nodiscard]] int loadsCompleted() const { return _loadsCompleted; }
    [[nodiscard]] PullToRefreshArea* refreshArea() const { return _scroll; }
    [[nodiscard]] SkeletonLoader* loader() const { return _loader; }
    [[nodiscard]] QComboBox* examSelector() const { return _examBox; }
    // The selected exam's subjects, and their figures (search and chips do not change them).
    [[nodiscard]] QList<SyllabusSubjectEntryPtr> _filteredSubjects() const;
    [[nodiscard]] SyllabusEntries::Counts metrics() const;
    // The subject the wide layout's hub shows (none without subjects).
    [[nodiscard]] SyllabusSubjectEntryPtr hubSubject() const;

    QCoro::Task<> _loadSyllabus();
    void _applySubjects(const QList<SyllabusSubject>& subjects);
    void selectExam(const QString& exam);
    void setSearchText(const QString& text);
    void selectFilter(const QString& filter);
    void selectSubject(const QString& id);
    void toggleExpanded(const SyllabusSubjectEntryPtr& subject);
    void toggleTopic(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic);

    SyllabusTopicDialog* _showAddTopicModal(SyllabusSubjectEntryPtr subject);
    SyllabusTopicDialog* _showEditTopicModal(SyllabusSubjectEntryPtr subject, SyllabusTopicEntryPtr topic);
    AddSubjectWizard* _showAddSubjectModal();
    void _persistSubject(const SyllabusSubjectEntryPtr& subject);
    // The stored subjects shown again, as after a change the device could not keep.
    void _showStored();

Q_SIGNALS:
    // A topic's "Timer": the focus timer.
    void openTimerRequested();
    // A load (the first, or a refresh) has been applied.
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _confirmDelete(QPointer<SyllabusTopicDialog> dialog, SyllabusSubjectEntryPtr subject,
                                 SyllabusTopicEntryPtr topic);
    // A dialog's change to subject: saved from a copy first, then, once kept on this device, made on the page
    // with its message. False (the user was told) leaves the page as it was.
    QCoro::Task<bool> _keepChange(SyllabusSubjectEntryPtr subject, std::function<void(SyllabusSubjectEntry&)> change,
                                  QString message);
    static QCoro::Task<bool> _addSubjectFromWizard(QPointer<SubjectJournalScreen> self, AddSubjectPlan::Plan plan);
    // Saves record: false when the device could not keep it (the user was told).
    static QCoro::Task<bool> _keptHere(SyllabusSubject record);
    static QCoro::Task<> _saveOrShowStored(QPointer<SubjectJournalScreen> self, SyllabusSubject record);
    void _onSubjectIdChanged(const QString& oldId, const QString& newId);
    void _keepSubjectSelected();
    void _render();
    void _placeHeader();
    void _updateExamSelector();
    void _updateMetrics();
    void _updateSearchAndChips();
    void _rebuildBody();
    QWidget* _buildWideSubjectsList(const QList<SyllabusSubjectEntryPtr>& subjects, QWidget* parent);
    QWidget* _buildWideTopicsHub(const QList<SyllabusSubjectEntryPtr>& subjects, QWidget* parent);
    QWidget* _buildMobileSubjectAccordions(const QList<SyllabusSubjectEntryPtr>& subjects, QWidget* parent);
    QWidget* _buildSubjectCard(const SyllabusSubjectEntryPtr& s, QWidget* parent);
    // A tick changes one subject: its tile or card and the tile of the topic are built again, the rest stays.
    void _refreshTicked(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic);
    QWidget* _buildTopicTile(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic, QWidget* parent);
    QWidget* _buildEmptySubjects(QWidget* parent);
    void _showMessage(const QString& text, int durationMs = 4000);

    bool _isLoading = true;
    QString _searchQuery;
    QString _activeFilter = QStringLiteral("All");
    QString _selectedExam = SyllabusEntries::kAllExams;
    QStringList _examOptions{SyllabusEntries::kAllExams};
    QList<SyllabusSubjectEntryPtr> _subjects;
    QString _selectedSubjectId;
    bool _wide = false;
    // The body is first built once the screen has its size: built before, it would be the narrow one, built
    // again at once for a wide window.
    bool _sized = false;
    int _loadsCompleted = 0;

    SkeletonLoader* _loader = nullptr;
    PullToRefreshArea* _scroll = nullptr;
    QWidget* _page = nullptr;
    QWidget* _wideHeader = nullptr;
    QWidget* _narrowHeader = nullptr;
    QHBoxLayout* _wideExamSlot = nullptr;
    QHBoxLayout* _narrowExamSlot = nullptr;
    QComboBox* _examBox = nullptr;
    QList<QLabel*> _metricValues;
    QLineEdit* _search = nullptr;
    QToolButton* _clearSearch = nullptr;
    QList<QPushButton*> _chips;
    QVBoxLayout* _bodyLayout = nullptr;
    QPointer<QWidget> _body;
    // The body's lists, built as they scroll into view, and what they show.
    QPointer<LazyColumn> _subjectTiles;
    QList<SyllabusSubjectEntryPtr> _tileSubjects;
    QPointer<LazyColumn> _hubTopics;
    SyllabusSubjectEntryPtr _hubShown;
    QList<SyllabusTopicEntryPtr> _hubPassing;
    QPointer<LazyColumn> _subjectCards;
    QList<SyllabusSubjectEntryPtr> _cardSubjects;
};
