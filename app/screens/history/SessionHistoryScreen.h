#pragma once
// Every study session the device knows, newest first: four figures over all of them, a search over titles and
// notes, subject filter chips, one card per session (each can be deleted), "Clear History", and on wide
// windows the time per subject beside the list. It shows the stored sessions at once, then the server's, and
// reloads when pulled down. The list grows in batches as it is scrolled, so a long history opens as fast as a
// short one.
#include "screens/history/SessionHistoryFigures.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QVBoxLayout;
class CategoryPillBar;
class HistoryDistributionCard;
class HistoryFigureTile;
class PullToRefreshArea;
class SessionHistoryCard;
class SkeletonLoader;

class SessionHistoryScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideBreakpoint = 820;
    static constexpr int timerScreenIndex = 1;
    // Cards built at a time; more follow as the list is scrolled towards its end.
    static constexpr int cardBatch = 20;

    explicit SessionHistoryScreen(QWidget* parent = nullptr);
    ~SessionHistoryScreen() override;

    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] const QList<SessionHistoryRow>& rows() const { return _rows; }
    [[nodiscard]] QList<SessionHistoryRow> shownRows() const;
    [[nodiscard]] QStringList categories() const { return _categories; }
    [[nodiscard]] QString selectedCategory() const { return _selectedCategory; }
    [[nodiscard]] QString searchQuery() const { return _searchQuery; }
    [[nodiscard]] bool isWide() const { return _wide; }
    [[nodiscard]] QStringList figureValues() const;
    [[nodiscard]] HistoryDistributionCard* distributionCard() const { return _distribution; }
    [[nodiscard]] CategoryPillBar* categoryBar() const { return _pills; }
    // The cards built so far, in list order.
    [[nodiscard]] QList<SessionHistoryCard*> cards() const;

    void selectCategory(const QString& category);
    // Pull-to-refresh: the whole loading sequence again.
    void refresh();

Q_SIGNALS:
    // The frame switches to that screen index (every way back leads to the focus timer).
    void navigateRequested(int index);
    // A loading sequence ended.
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // cacheShown: the stored sessions are already on the page (on opening), so the first step is skipped.
    QCoro::Task<> _loadHistoryData(bool cacheShown = false);
    QCoro::Task<> _deleteSession(SessionHistoryRow row);
    QCoro::Task<> _clearHistory();
    void _populateSessionList(const QList<StudySessionModel>& sessions);
    void setLoading(bool loading);
    void setCategories(const QStringList& categories);
    void onSearchChanged(const QString& text);
    void updateFigures();
    void rebuildList();
    // windowOnly: builds no further than the window can show (the rest of the batch follows after the frame).
    void growList(bool windowOnly = false);
    static int estimatedCardHeight(const SessionHistoryRow& row);
    void scheduleGrow();
    void updateWide();
    void showSnack(const QString& text);

    bool _loading = true;
    QString _searchQuery;
    QString _selectedCategory;
    QStringList _categories;
    QList<SessionHistoryRow> _rows;
    QList<SessionHistoryRow> _shown;
    qsizetype _built = 0;
    qsizetype _batchEnd = 0; // the end of the batch being built
    bool _growQueued = false;
    bool _wide = false;

    SkeletonLoader* _loader = nullptr;
    PullToRefreshArea* _scroll = nullptr;
    QList<HistoryFigureTile*> _figures;
    QLineEdit* _search = nullptr;
    QToolButton* _clearSearch = nullptr;
    QWidget* _filterRow = nullptr;
    CategoryPillBar* _pills = nullptr;
    HistoryDistributionCard* _distribution = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QWidget* _empty = nullptr;
};
