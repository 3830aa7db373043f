#pragma once
// The offline-first rule of the learning pages, in one place: the stored list shows at once; the server's list,
// when it holds anything, replaces what is shown and what is stored; an empty answer keeps what is shown; the
// built-in samples are shown and stored only when neither the store nor the server has anything; a record made on
// this device that the server's list cannot know yet (its create still waits, or it was written after the list
// was asked for) stays beside it; a failure is logged with the page's tag and keeps what is shown. An answer that
// arrives after the page was left still updates the store; one that arrives after another account signed in (or
// the user signed out) updates nothing and hands back what the device holds for whoever is signed in now.
#include "core/Json.h"
#include "models/learning/DoubtItem.h"
#include "models/learning/QuizQuestion.h"
#include "services/infra/Refusal.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcLearning)

class ApiClient;
class LocalStorageService;
class SyncService;

struct ContentSource {
    QString storeKey;
    QString path;
    // The member of an object answer that holds the list ("cards"); a bare list is accepted too.
    std::string member;
    // The debug line's start on failure, e.g. "[Flashcards] Load error, using offline deck: ".
    QString failureTag;
    // One server element read into its stored form. An element that is not an object fails the whole answer;
    // so does whatever this raises.
    std::function<Json(const Json&)> readItem;
};

class ContentLoader : public QObject {
    Q_OBJECT
public:
    ContentLoader(ApiClient& api, LocalStorageService& storage, SyncService& sync);
    static ContentLoader& instance();

    [[nodiscard]] JsonList stored(const ContentSource& source);
    // The stored list visited in place, for pages that keep only what they read from it.
    void forEachStored(const ContentSource& source, const std::function<void(const Json&)>& visit);
    // What the page shows next: the server's list, the samples (when showingAny is false), or nothing to change.
    // For an account signed in after the request went: the stored list of the one signed in now, else the samples
    // (not stored).
    QCoro::Task<std::optional<JsonList>> refresh(ContentSource source, bool showingAny, JsonList samples);

    // Today's current-affairs quiz, fetched fresh and never stored: nullopt when the answer holds no usable
    // questions, the request fails (logged) or the account that asked has gone, so the page uses its built-in
    // quiz.
    QCoro::Task<std::optional<QList<QuizQuestion>>> fetchDailyQuiz();

    // A doubt asked on this device: stored at the top of the board and its creation queued in the outbox (POST
    // "/doubts" with only the title, the explanation and the subject) together, then sent as its first try. A
    // doubt the server refuses for good leaves the board, and the answer says why. Raises LocalSaveError when the
    // device cannot keep it.
    QCoro::Task<std::optional<Refusal>> queueDoubt(Json record, QString localId, QString title, QString content,
                                                   QString category);
    // The board as stored, read tolerantly (the sync pull writes the server's raw objects); unreadable ones are
    // left out.
    [[nodiscard]] JsonList storedDoubts();
    // The same board read once into items.
    [[nodiscard]] QList<DoubtItem> storedDoubtItems();
    // The board's records as stored, and up to count of them from `from` read into items: the page reads a
    // screenful before its first paint and the rest of a year of doubts right after.
    [[nodiscard]] JsonList storedDoubtRecords();
    [[nodiscard]] static QList<DoubtItem> readDoubts(const JsonList& records, qsizetype from, qsizetype count);

    // The answer's list (bare or under member), each element read; empty for any other shape.
    [[nodiscard]] static JsonList readAnswer(const Json& answer, const ContentSource& source);

private:
    // The server's list with what the device holds that it cannot know: a record written here after the ask, or
    // whose change (a create) waits or was on its way, keeps the device's copy; one deleted here stays away; the
    // device's records it does not hold yet go first, in the device's order. The device's list is read now.
    [[nodiscard]] JsonList _merged(const ContentSource& source, const ChangeClock::Merge& merge, JsonList items);

    ApiClient& _api;
    LocalStorageService& _storage;
    SyncService& _sync;
};
