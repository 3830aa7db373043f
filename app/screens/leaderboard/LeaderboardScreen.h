#pragma once
// "Hall of Fame": the study-time ranking of a period with a podium for the top three, the rest as tiles, a
// name or exam search and a bar with the signed-in user's standing. The stored ranking shows first; an answer
// is applied only while its period is still the one selected.
#include "models/leaderboard/LeaderboardUser.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class PullToRefreshArea;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;
class QLabel;

class LeaderboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit LeaderboardScreen(QWidget* parent = nullptr);
    ~LeaderboardScreen() override;

    [[nodiscard]] QString selectedPeriod() const { return _selectedPeriod; }
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] const std::optional<LeaderboardResult>& result() const { return _result; }
    [[nodiscard]] QString searchQuery() const { return _searchQuery; }
    [[nodiscard]] bool isCompact() const { return _compact; }

    void selectPeriod(const QString& period);
    void setSearching(bool searching);
    void resetTimePeriod();
    void _loadLeaderboard(bool isSilent = false);

Q_SIGNALS:
    void backRequested();
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _runLoad(QString period);
    // Builds the page for the current ranking (or its loading state); the search then only shows and hides.
    void _render();
    // Shows the podium, tiles and headings the search selects, or the empty state when none is left.
    void _applySearch();
    void _renderPeriods();
    void _renderStanding();
    QWidget* _buildPodium(const QList<LeaderboardUser>& rows);
    QWidget* _buildTile(const LeaderboardUser& row);
    QWidget* _buildEmptyState();

    QString _selectedPeriod = QStringLiteral("THIS_WEEK");
    bool _isLoading = true;
    std::optional<LeaderboardResult> _result;
    QString _searchQuery;
    bool _isSearching = false;
    bool _compact = false;
    QWidget* _titleBox = nullptr;
    QLineEdit* _search = nullptr;
    QToolButton* _searchButton = nullptr;
    QWidget* _periodBar = nullptr;
    PullToRefreshArea* _scroll = nullptr;
    QVBoxLayout* _list = nullptr;
    QWidget* _standing = nullptr;
    // What _render built for the ranking: kept across keystrokes, replaced with the ranking.
    QWidget* _podium = nullptr;
    QWidget* _rankingHeader = nullptr;
    QLabel* _heading = nullptr;
    QList<QWidget*> _tiles; // one per row, in the ranking's order
    QWidget* _empty = nullptr;
};
