#pragma once
// Video tutorials & playlists: the cached playlists at once (else the skeleton), the server's list after;
// category pills with counts, a search over titles, categories and lesson texts, playlist cards with the
// player sheet (lesson ticks stored on the device; the play button opens the lesson's video page in the
// browser), and the admin's create and delete, which change this page's list only.
#include "models/learning/TutorialPlaylistModel.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class EmptyStateView;
class LazyColumn;
class QLineEdit;
class QVBoxLayout;
class PullToRefreshArea;
class SkeletonLoader;

class TutorialsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideLayoutWidth = 820;

    explicit TutorialsScreen(QWidget* parent = nullptr);

    [[nodiscard]] static QStringList builtInCategories();
    // "All Playlists", then the distinct other categories sorted by code unit.
    [[nodiscard]] static QStringList categoriesOf(const QList<TutorialPlaylistModel>& playlists);
    [[nodiscard]] static QList<TutorialPlaylistModel> filter(const QList<TutorialPlaylistModel>& playlists,
                                                             const QString& category, const QString& query);
    [[nodiscard]] static QHash<QString, int> countsOf(const QList<TutorialPlaylistModel>& playlists,
                                                      const QStringList& categories);
    // The playlist the creator makes; id from the clock, the sample link when none was typed.
    struct BannerColors {
        QColor accent;
        QColor from;
        QColor to;
    };
    // The colours of a playlist's banner, from its accent.
    [[nodiscard]] static BannerColors bannerColors(int accent);
    [[nodiscard]] static TutorialPlaylistModel createdPlaylist(const QString& title, const QString& category,
                                                               const QString& link);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] bool isWideLayout() const { return _wide; }
    [[nodiscard]] const QList<TutorialPlaylistModel>& playlists() const { return _playlists; }
    [[nodiscard]] const QStringList& categories() const { return _categories; }
    [[nodiscard]] QString selectedCategory() const { return _selectedCategory; }
    [[nodiscard]] QList<TutorialPlaylistModel> filteredPlaylists() const;

    void selectCategory(const QString& category);
    void setSearchText(const QString& text);
    QCoro::Task<> _loadPlaylists();
    // Pull-to-refresh: the real load, with the skeleton while it runs.
    QCoro::Task<> refresh();
    QCoro::Task<> deletePlaylist(TutorialPlaylistModel playlist);
    void addPlaylist(const TutorialPlaylistModel& playlist);
    void _showVideoPlayerModal(int playlistIndex);
    void _showAdminManagerModal();
    // The player's tick: the playlist's lesson flips (kept while the page lives) and the store follows.
    void setLessonCompleted(const QString& playlistId, int lessonIndex, bool completed);

Q_SIGNALS:
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void renderList();
    void readRestOfCache();
    [[nodiscard]] QHash<QString, int> cachedCounts() const;
    QWidget* buildPlaylistCard(int index, QWidget* parent);
    QWidget* buildPlaylistRow(int row, QWidget* parent);

    bool _isLoading = true;
    bool _wide = false;
    QString _selectedCategory = QStringLiteral("All Playlists");
    QString _search;
    QStringList _categories;
    QList<TutorialPlaylistModel> _playlists;
    // Made on this page: kept after the fetched ones until the page goes.
    QList<TutorialPlaylistModel> _created;
    // A large cache is read a screenful first, the rest on the next pass of the event loop; until then the
    // pills count from the categories of every cached playlist.
    bool _restPending = false;
    QStringList _cachedCategories;

    SkeletonLoader* _loader = nullptr;
    PullToRefreshArea* _pull = nullptr;
    QWidget* _pillsHost = nullptr;
    QLineEdit* _searchField = nullptr;
    // Positions in the page's own list of the playlists the filter leaves, so a card's tick, delete and player
    // reach that entry; the cards are built from these as they show, a row of one or two.
    QList<int> _shown;
    bool _sized = false;
    LazyColumn* _cards = nullptr;
    EmptyStateView* _empty = nullptr;
};
