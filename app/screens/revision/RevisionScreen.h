#pragma once
// The revision tracker page: the user's trackers with five metrics, an exam selector, a search box, status chips
// and a subject selector; one card per tracker whose topics move through R1, R2, R3, Test and Notes. It shows
// the stored trackers at once, then the server's, and reloads when pulled down. Stage, confidence and subtopic
// changes show at once and are saved in the background.
#include "models/revision/RevisionTracker.h"
#include "screens/revision/RevisionFigures.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class LazyColumn;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class PullToRefreshArea;
class RevisionTrackerCard;
struct RevisionCardView;
class SkeletonLoader;

class RevisionScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideBreakpoint = 820;

    explicit RevisionScreen(QWidget* parent = nullptr);
    ~RevisionScreen() override;

    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] bool isWide() const { return _wide; }
    [[nodiscard]] const QList<RevisionTracker>& trackers() const { return _trackers; }
    [[nodiscard]] QString selectedExam() const { return _selectedExam; }
    [[nodiscard]] QString statusFilter() const { return _statusFilter; }
    [[nodiscard]] QString subjectFilter() const { return _subjectFilter; }
    [[nodiscard]] const QSet<QString>& expandedTopics() const { return _expandedTopics; }
    // The five tile values, left to right.
    [[nodiscard]] QStringList metricValues() const;
    [[nodiscard]] QList<RevisionTrackerCard*> cards() const;
    [[nodiscard]] RevisionTrackerCard* card(const QString& trackerId) const;
    [[nodiscard]] bool isEmptyStateShown() const;

    void selectExam(const QString& exam);
    void selectStatus(const QString& status);
    void selectSubject(const QString& subject);

    // The page's operations, as the dialogs and tests use them.
    QCoro::Task<> _loadRevision();
    // A long stored list, read off the interface's thread, then the server's.
    QCoro::Task<> _loadStoredThenRevision();
    void _onToggleStage(const QString& stageKey, int topicPosition, const QString& trackerId,
                        std::optional<int> subtopicIndex = std::nullopt);
    void _onChangeConfidence(const QString& trackerId, int topicPosition, const QString& confidence);
    void _removeSubtopic(const QString& trackerId, int topicPosition, int subtopicIndex);
    // name: the topic's name when the asking dialog opened; the topic is found by it when the list changed since.
    void _removeTopic(const QString& trackerId, int topicPosition, const QString& name = {});
    void _showNewTrackerModal();
    void _showAddTopicModal(std::optional<RevisionTracker> targetTracker = std::nullopt);
    void _showAddSubtopicModal(const RevisionTracker& tracker, int topicPosition);
    void _showEditTopicModal(const RevisionTracker& tracker, int topicPosition);
    QCoro::Task<bool> _showDeleteConfirmDialog(QString itemLabel, QString message);

Q_SIGNALS:
    // A reload ended.
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _deleteTracker(RevisionTracker tracker);
    QCoro::Task<> _pullRefresh();
    // Replaces the tracker with the same id by one with these topics, redraws and saves in the background.
    // changedPosition: the one topic that changed (its row alone is built again), or -1.
    // Shows the stored trackers when they differ from the page's (an id swapped, an answer replaced them).
    void _followStored();
    void _applyTopics(const QString& trackerId, QList<RevisionTopic> topics, int changedPosition = -1);
    [[nodiscard]] std::optional<RevisionTracker> _tracker(const QString& id) const;
    // The position of the topic a dialog was opened on (at position, named name), in the tracker as it is now; -1
    // when it has gone.
    [[nodiscard]] static int _topicPosition(const RevisionTracker& tracker, int position, const QString& name);
    void _redraw();
    void _dropGoneFilters();
    void _rebuildCards();
    // Builds the one card of this tracker again (its topics changed); the rest of the list stays.
    void _rebuildCard(const QString& trackerId, int changedPosition = -1);
    [[nodiscard]] RevisionCardView _cardView(const RevisionTracker& tracker, const QDateTime& now) const;
    [[nodiscard]] RevisionTrackerCard* _buildCard(const RevisionTracker& tracker, const QDateTime& now, QWidget* parent);
    void _updateMetrics();
    void _updateSelectors();
    void _updateWide();
    void _showConfidenceMenu(const QString& trackerId, int topicPosition, QWidget* anchor);
    void _snack(const QString& text, bool error = false);
    void _setLoading(bool loading);

    QList<RevisionTracker> _trackers;
    bool _loading = true;
    bool _wide = false;
    QString _selectedExam = RevisionFigures::kAllExams;
    QString _statusFilter = RevisionFigures::kAll;
    QString _subjectFilter = RevisionFigures::kAll;
    QString _searchText;
    QSet<QString> _expandedTopics;
    QSet<QString> _collapsedTrackers;

    SkeletonLoader* _loader = nullptr;
    PullToRefreshArea* _scroll = nullptr;
    QVBoxLayout* _pageLayout = nullptr;
    QWidget* _wideHeader = nullptr;
    QWidget* _narrowHeader = nullptr;
    QComboBox* _wideExam = nullptr;
    QComboBox* _narrowExam = nullptr;
    QList<QLabel*> _metricValues;
    QLineEdit* _search = nullptr;
    QToolButton* _clearSearch = nullptr;
    QList<QPushButton*> _statusChips;
    QWidget* _subjectDivider = nullptr;
    QComboBox* _subjectSelector = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QWidget* _empty = nullptr;
    LazyColumn* _column = nullptr;
    QList<RevisionTracker> _shown; // the trackers of the column, in its order
    bool _updatingSelectors = false;
    // The cards are first built once the page has its size: then only what its window shows is built.
    bool _sized = false;
    // When the cards were last built from the whole list.
    QDateTime _drawnAt;
};
