/*
 * Turns playlist records, from the server or from the device's cache, into the models a page
 * shows, and keeps the user's lesson ticks. fetch asks the server, stores the raw records that can
 * be read and returns their models; when the request fails or the answer does not fit, it returns
 * what getCached reads from the store. Both ways go through readPlaylist, so a record gets the
 * same defaults, accent and ticks either way. The ticks live in a preferences string list keyed by
 * playlist id and lesson title, and are loaded into a set before a pass over the records.
 */
#include "services/learning/TutorialsService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/learning/LearningText.h"
#include "services/infra/ApiClient.h"
#include "services/learning/ContentLoader.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"

#include <QPointer>
#include <cmath>
#include <limits>

namespace {

// Whole seconds of a lesson: a number cut toward zero; anything else (absent, null, text) is 0.
qint64 tutorialSeconds(const Json& lesson) {
    const auto it = lesson.find("durationSecs");
    if (it == lesson.end() || !it->is_number()) return 0;
    const double value = it->get<double>();
    // The order of these checks matters: casting NaN, an infinity or a double beyond the range of
    // qint64 to an integer is undefined, so such values are settled before the cast. The bound
    // 9.0e15 lies below 2^53, where a double still holds whole numbers exactly.
    if (!std::isfinite(value)) return 0;
    if (value >= 9.0e15) return qint64(9.0e15);
    if (value <= -9.0e15) return qint64(-9.0e15);
    return qint64(std::trunc(value));
}

} // namespace

TutorialsService::TutorialsService(ApiClient& api, LocalStorageService& storage, SyncService& sync)
    : _api(api), _storage(storage), _sync(sync) {}

TutorialsService& TutorialsService::instance() { return ServiceRegistry::instance().get<TutorialsService>(); }

// The remainder in C++ takes the sign of the dividend, so 6 is added and the remainder taken again
// to stay within 0 to 5: position 7 gives 1, and -1 gives 5.
int TutorialsService::accentForPosition(qsizetype position) { return int(((position % 6) + 6) % 6); }

// Minutes are not split into hours: 3725 seconds read "62:05". Zero and negative lengths, which is
// also what a lesson without a usable number yields, read "--:--".
QString TutorialsService::_formatDuration(qint64 seconds) {
    if (seconds < 1) return QStringLiteral("--:--");
    // Built by hand into one allocation: a large cache's lessons are read on every visit, and arg() is slow
    // at this.
    char16_t digits[24];
    // The buffer is filled from its end towards its start, since the number of minute digits is
    // not known beforehand. The largest qint64 gives 18 minute digits, which with the colon and
    // two second digits stays under 24.
    int at = int(std::size(digits));
    const auto rest = int(seconds % 60);
    digits[--at] = char16_t(u'0' + rest % 10);
    digits[--at] = char16_t(u'0' + rest / 10);
    digits[--at] = u':';
    qint64 minutes = seconds / 60;
    // The body runs at least once, so a lesson under a minute still gets its zero: 45 seconds read
    // "0:45".
    do {
        digits[--at] = char16_t(u'0' + int(minutes % 10));
        minutes /= 10;
    } while (minutes > 0);
    return QString(reinterpret_cast<const QChar*>(digits + at), qsizetype(std::size(digits)) - at);
}

QSet<QString> TutorialsService::_completedLessons() {
    const std::optional<QStringList> list = _storage.prefs().getStringList(StoreKeys::tutorialCompletedLessons);
    if (!list) return {};
    return QSet<QString>(list->begin(), list->end());
}

TutorialPlaylistModel TutorialsService::readPlaylist(const Json& record, qsizetype position,
                                                     const QSet<QString>& completed) {
    if (!record.is_object()) throw json::ReadError("a playlist is not an object");
    TutorialPlaylistModel playlist;
    playlist.id = learning_text::text(record, {"id"});
    playlist.accent = accentForPosition(position);
    playlist.title = learning_text::text(record, {"title"}, QStringLiteral("Untitled Playlist"));
    const QString category = learning_text::text(record, {"targetExamCategory"});
    playlist.targetExamCategory = category.isEmpty() ? QStringLiteral("All Playlists") : category;
    const Json* videos = json::find(record, {"videos"});
    if (videos && !videos->is_array()) throw json::ReadError("playlist: \"videos\" is not a list");
    if (videos) {
        playlist.lessons.reserve(qsizetype(videos->size()));
        for (const Json& lesson : *videos) {
            // A lesson that is not an object costs the playlist that one lesson, while a "videos"
            // of the wrong type fails the whole record above.
            if (!lesson.is_object()) continue;
            TutorialLessonModel model;
            model.title = learning_text::text(lesson, {"title"}, QStringLiteral("Untitled"));
            model.duration = _formatDuration(tutorialSeconds(lesson));
            model.videoUrl = learning_text::opt(lesson, {"videoUrl"});
            model.isCompleted =
                !completed.isEmpty() && completed.contains(playlist.id + QStringLiteral("::") + model.title);
            model.description = learning_text::text(lesson, {"description"});
            playlist.lessons.append(std::move(model));
        }
    }
    return playlist;
}

// The caller counts the position whether or not the record reads, so a skipped one leaves a gap
// and the accents of those after it do not shift.
void TutorialsService::appendRead(QList<TutorialPlaylistModel>& out, const Json& record, qsizetype position,
                                  const QSet<QString>& completed) {
    try {
        out.append(readPlaylist(record, position, completed));
    } catch (const std::exception& e) {
        logx::line(lcLearning(), QStringLiteral("[Tutorials] Skipped a playlist: ") + QString::fromUtf8(e.what()));
    }
}

QList<TutorialPlaylistModel> TutorialsService::_toModels(const JsonList& records) {
    const QSet<QString> completed = _completedLessons();
    QList<TutorialPlaylistModel> out;
    out.reserve(qsizetype(records.size()));
    for (qsizetype i = 0; i < qsizetype(records.size()); ++i) appendRead(out, records[size_t(i)], i, completed);
    return out;
}

QList<TutorialPlaylistModel> TutorialsService::getCached() {
    return getCached(0, std::numeric_limits<qsizetype>::max());
}

QList<TutorialPlaylistModel> TutorialsService::getCached(qsizetype from, qsizetype to, bool* more) {
    // Set before anything can fail, so the caller's flag holds a value even when the store cannot
    // be read.
    if (more) *more = false;
    try {
        // The stored records are read where the store keeps them: a copy of a large cache first would cost
        // about as much as reading it. Positions count the records the store hands over, as a list read would.
        const QSet<QString> completed = _completedLessons();
        QList<TutorialPlaylistModel> out;
        qsizetype position = 0;
        _storage.forEachEntity(StoreKeys::cachedPlaylists, [&](const Json& record) {
            // Counted before the record is read, so unreadable records take up a position too and
            // two neighbouring ranges neither overlap nor miss one. With from 0 and to 20, the
            // record at position 20 sets more and stays unread.
            const qsizetype at = position++;
            if (at >= to) {
                if (more) *more = true;
                return;
            }
            if (at >= from) appendRead(out, record, at, completed);
        });
        return out;
    } catch (const std::exception& e) {
        logx::line(lcLearning(), QStringLiteral("[Tutorials] Cache unreadable: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

QStringList TutorialsService::cachedCategories() {
    QStringList out;
    try {
        _storage.forEachEntity(StoreKeys::cachedPlaylists, [&out](const Json& record) {
            // The records a full read leaves out (see readPlaylist) are left out here too.
            const Json* videos = json::find(record, {"videos"});
            if (videos && !videos->is_array()) return;
            const QString category = learning_text::text(record, {"targetExamCategory"});
            out.append(category.isEmpty() ? QStringLiteral("All Playlists") : category);
        });
    } catch (const std::exception& e) {
        logx::line(lcLearning(), QStringLiteral("[Tutorials] Cache unreadable: ") + QString::fromUtf8(e.what()));
        return {};
    }
    return out;
}

QCoro::Task<QList<TutorialPlaylistModel>> TutorialsService::fetch() {
    // The service can be destroyed while the request is out. The pointer then turns null and has
    // to be checked after the wait, before any member is used.
    QPointer<TutorialsService> self(this);
    try {
        const ChangeClock::Ask asked = _sync.changes().asker();
        const Json answer = co_await _api.get(QStringLiteral("/tutorials/playlists"));
        if (!self) co_return QList<TutorialPlaylistModel>();
        const auto it = answer.is_object() ? answer.find("playlists") : answer.end();
        // Asked for by an account that has gone since: nothing of the answer is kept or shown.
        if (_sync.changes().stillAsking(asked) && answer.is_object() && it != answer.end() && it->is_array()) {
            // Only records that read are kept, so a bad record never reaches the cache.
            const QSet<QString> completed = _completedLessons();
            JsonList accepted;
            QList<TutorialPlaylistModel> models;
            for (const Json& record : *it) {
                if (!record.is_object()) continue;
                try {
                    // The position is the one the record is about to get in the cache, so
                    // getCached later gives it the same accent. The read comes before the push: a
                    // record that throws reaches neither list.
                    models.append(readPlaylist(record, qsizetype(accepted.size()), completed));
                    accepted.push_back(record);
                } catch (const std::exception& e) {
                    logx::line(lcLearning(),
                               QStringLiteral("[Tutorials] Skipped a playlist: ") + QString::fromUtf8(e.what()));
                }
            }
            // An empty "playlists" list is an answer too and empties the cache.
            _storage.saveEntityList(StoreKeys::cachedPlaylists, accepted);
            co_return models;
        }
    } catch (...) {
        logx::line(lcLearning(),
                   QStringLiteral("[Tutorials fetch offline fallback]: ") + async::errorText(std::current_exception()));
    }
    // Reached after a failure, an answer without a list, or a change of account. The wait may have
    // thrown after the service went, hence the second check.
    if (!self) co_return QList<TutorialPlaylistModel>();
    co_return getCached();
}

QCoro::Task<> TutorialsService::toggleLessonComplete(QString playlistId, QString lessonTitle) {
    // Must be built just as readPlaylist builds it, from the title as shown, defaults included, or
    // the tick is not found again.
    const QString key = playlistId + QStringLiteral("::") + lessonTitle;
    QStringList list = _storage.prefs().getStringList(StoreKeys::tutorialCompletedLessons).value_or(QStringList());
    if (list.contains(key)) list.removeAll(key);
    else list.append(key);
    _storage.prefs().setStringList(StoreKeys::tutorialCompletedLessons, list);
    co_return;
}
