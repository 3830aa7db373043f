#pragma once
// Tutorial playlists: fetched from the server, the last accepted answer kept as the offline cache
// ("svo_cached_playlists"), and the user's lesson ticks kept on the device only (a string list under
// StoreKeys::tutorialCompletedLessons). Records that cannot be read are left out of the cache and the lists;
// network and server failures fall back to the cache. An answer that lands after another account signed in (or the
// user signed out) is not kept: the cache of the account signed in now is handed back.
#include "core/Json.h"
#include "models/learning/TutorialPlaylistModel.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

class ApiClient;
class LocalStorageService;
class SyncService;

class TutorialsService : public QObject {
    Q_OBJECT
public:
    TutorialsService(ApiClient& api, LocalStorageService& storage, SyncService& sync);
    static TutorialsService& instance();

    QCoro::Task<QList<TutorialPlaylistModel>> fetch();
    // Never throws.
    [[nodiscard]] QList<TutorialPlaylistModel> getCached();
    // The cached playlists at store positions [from, to) (positions as getCached() counts them), so a page can
    // read what it shows first and the rest after; more, when given, tells whether records lie beyond to.
    // Never throws.
    [[nodiscard]] QList<TutorialPlaylistModel> getCached(qsizetype from, qsizetype to, bool* more = nullptr);
    // The category of every cached playlist that reads, without reading its lessons. Never throws.
    [[nodiscard]] QStringList cachedCategories();
    QCoro::Task<> toggleLessonComplete(QString playlistId, QString lessonTitle);

    [[nodiscard]] QList<TutorialPlaylistModel> _toModels(const JsonList& records);
    [[nodiscard]] QSet<QString> _completedLessons();
    [[nodiscard]] static QString _formatDuration(qint64 seconds);
    // The accent a record takes by its position: the six accents in turn.
    [[nodiscard]] static int accentForPosition(qsizetype position);
    // A playlist record read, or ReadError when its "videos" is present and not a list.
    [[nodiscard]] static TutorialPlaylistModel readPlaylist(const Json& record, qsizetype position,
                                                            const QSet<QString>& completed);

private:
    // Reads one record onto out; an unreadable one is logged and left out.
    static void appendRead(QList<TutorialPlaylistModel>& out, const Json& record, qsizetype position,
                           const QSet<QString>& completed);


    ApiClient& _api;
    LocalStorageService& _storage;
    SyncService& _sync;
};
