/*
 * Loads lists of learning content from the server into the device's store, and posts new doubts
 * through the outbox. A refresh settles pending creates, asks the change clock, fetches, and
 * merges the answer with the stored list so that unsent local changes survive. When there is
 * nothing to show, the caller's samples fill the store instead. Doubts are saved locally before
 * they are sent and taken off again if the server refuses them. The coroutines share the store and
 * the clock, and each checks after its waits that the loader still exists and, where it matters,
 * that the same account is asking.
 */
#include "services/learning/ContentLoader.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/learning/DoubtItem.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

Q_LOGGING_CATEGORY(lcLearning, "strivora.learning", QtInfoMsg)

ContentLoader::ContentLoader(ApiClient& api, LocalStorageService& storage, SyncService& sync)
    : _api(api), _storage(storage), _sync(sync) {}

ContentLoader& ContentLoader::instance() { return ServiceRegistry::instance().get<ContentLoader>(); }

JsonList ContentLoader::stored(const ContentSource& source) { return _storage.getEntityList(source.storeKey); }

void ContentLoader::forEachStored(const ContentSource& source, const std::function<void(const Json&)>& visit) {
    _storage.forEachEntity(source.storeKey, visit);
}

// Accepts a bare array or an object holding the array under source.member. Any other shape gives
// an empty list, which refresh treats the same as a server with nothing to list.
JsonList ContentLoader::readAnswer(const Json& answer, const ContentSource& source) {
    const Json* list = nullptr;
    if (answer.is_array()) {
        list = &answer;
    } else if (answer.is_object()) {
        const auto it = answer.find(source.member);
        if (it != answer.end() && it->is_array()) list = &*it;
    }
    JsonList out;
    if (!list) return out;
    for (const Json& element : *list) {
        // One bad element fails the whole answer: refresh catches this before saving, so the
        // stored list stays as it was.
        if (!element.is_object()) throw json::ReadError("an element of the list is not an object");
        out.push_back(source.readItem ? source.readItem(element) : element);
    }
    return out;
}

// A value is the list the page should now show; nullopt means it keeps what it has. showingAny
// decides whether samples may be used: they never replace content already on the page, except
// after a change of account.
QCoro::Task<std::optional<JsonList>> ContentLoader::refresh(ContentSource source, bool showingAny, JsonList samples) {
    QPointer<ContentLoader> self(this);
    std::optional<JsonList> next;
    // A record whose create's first try reached the server is replayed first, so the list never shows it twice.
    const QString endpoint = source.path;
    co_await _sync.settleCreates(endpoint);
    if (!self) co_return std::nullopt;
    // Whose request it is, known even when the clock's ask cannot read the outbox.
    const ChangeClock::Ask asker = _sync.changes().asker();
    try {
        // Taken before the request, so that a change made while the answer travels can be told
        // from one the server already knew of. It stands inside the try because reading the outbox
        // may fail.
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(source.path);
        if (!self) co_return std::nullopt;
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // When the ask is no longer current, the answer is dropped unread and control goes on to
        // the account check below the catch.
        if (merge.current()) {
            JsonList items = readAnswer(answer, source);
            if (!items.empty()) {
                // The merged list may be empty, for instance when the server lists one record and
                // it was deleted here. That empty list is stored and shown; samples do not take
                // its place.
                items = _merged(source, merge, std::move(items));
                _storage.saveEntityList(source.storeKey, items);
                next = std::move(items);
            } else if (!showingAny) {
                _storage.saveEntityList(source.storeKey, samples);
                next = samples;
            }
            co_return next;
        }
    } catch (...) {
        logx::line(lcLearning(), source.failureTag + async::errorText(std::current_exception()));
    }
    if (!self) co_return std::nullopt;
    if (!_sync.changes().stillAsking(asker)) {
        // Another account (or nobody) is signed in now: the page shows what the device holds for it, or the
        // samples, and nothing is stored for it.
        JsonList held = stored(source);
        next = held.empty() ? samples : std::move(held);
        co_return next;
    }
    // Reached after a failure with the same account still asking. Content on the page stays; an
    // empty page gets the samples, which are stored as well.
    if (showingAny) co_return std::nullopt;
    _storage.saveEntityList(source.storeKey, samples);
    next = samples;
    co_return next;
}

// Combines the server's list with the device's, record by record, as the clock rules. For a server
// list of a, b, c and a device list of x, b, where b and x are the device's and c was deleted
// here, the result is x, a, and the device's b.
JsonList ContentLoader::_merged(const ContentSource& source, const ChangeClock::Merge& merge, JsonList items) {
    const ChangeClock& clock = _sync.changes();
    const JsonList device = _storage.getEntityList(source.storeKey);
    QHash<QString, size_t> onDevice;
    for (size_t i = 0; i < device.size(); ++i) onDevice.insert(json::str(device[i], {"id"}), i);
    QSet<QString> listed;
    JsonList out;
    for (Json& item : items) {
        const QString id = json::str(item, {"id"});
        // Noted before any record is skipped, so the second pass adds only records that the answer
        // did not name.
        listed.insert(id);
        const ChangeClock::Copy copy = merge.copyOf(clock.itemKey(source.path, id));
        if (copy == ChangeClock::Copy::Deleted) continue;
        const auto here = onDevice.constFind(id);
        // If the clock prefers the device's copy but the store has none, the server's record is
        // used rather than losing the entry.
        if (copy == ChangeClock::Copy::Device && here != onDevice.constEnd())
            out.push_back(device[*here]);
        else
            out.push_back(std::move(item));
    }
    // Made on this device and not on the server's list yet: kept at the top, as they were shown.
    JsonList kept;
    for (const Json& record : device) {
        const QString id = json::str(record, {"id"});
        // A stored record that the server does not list and the clock does not hold for the device
        // is dropped; this is how deletions made elsewhere reach the store.
        if (!listed.contains(id) && merge.copyOf(clock.itemKey(source.path, id)) == ChangeClock::Copy::Device)
            kept.push_back(record);
    }
    out.insert(out.begin(), kept.begin(), kept.end());
    return out;
}

// Nothing is stored for the quiz: a failure, or a change of account during the wait, gives
// nullopt, and there is no older copy to fall back on.
QCoro::Task<std::optional<QList<QuizQuestion>>> ContentLoader::fetchDailyQuiz() {
    QPointer<ContentLoader> self(this);
    std::optional<QList<QuizQuestion>> questions;
    try {
        const ChangeClock::Ask asked = _sync.changes().asker();
        const Json answer = co_await _api.get(QStringLiteral("/current-affairs/quiz/today"));
        // Another account's quiz is not this one's to show.
        if (!self || !_sync.changes().stillAsking(asked)) co_return questions;
        questions = QuizQuestion::readAnswer(answer);
    } catch (...) {
        logx::line(lcLearning(), QStringLiteral("[CurrentAffairs] Quiz load error: ") +
                                     async::errorText(std::current_exception()));
        questions.reset();
    }
    co_return questions;
}

// Returns a Refusal only when the server turned the doubt down for the account still signed in;
// every other outcome is nullopt. The record's "id" must equal localId, since that is how a
// refused doubt is found and removed.
QCoro::Task<std::optional<Refusal>> ContentLoader::queueDoubt(Json record, QString localId, QString title,
                                                              QString content, QString category) {
    QPointer<ContentLoader> self(this);
    // The record and its queued create are kept together before the first try.
    LocalSave::runThenQueue(_storage, [&] { _storage.saveDoubt(record); });
    Json payload = Json::object();
    payload["title"] = json::toStd(title);
    payload["content"] = json::toStd(content);
    payload["category"] = json::toStd(category);
    const QString endpoint = QStringLiteral("/doubts");
    const QString method = QStringLiteral("POST");
    const std::optional<QString> id = localId;
    const FirstTry tried = co_await _sync.submit(endpoint, method, payload, id);
    if (tried.error) logx::line(lcLearning(), QStringLiteral("[Doubts] Post error: ") + async::errorText(tried.error));
    if (!self || !tried.refused()) co_return std::nullopt;
    // Refused for an account (or a session) that has gone since: its board is not the one the device holds now.
    if (!_sync.answerStands(tried, {_sync.changes().itemKey(endpoint, localId)})) co_return std::nullopt;
    // Refused for good: the board does not keep a doubt the server will never list.
    JsonList doubts = _storage.getDoubts();
    std::erase_if(doubts, [&](const Json& d) { return d.is_object() && json::str(d, {"id"}) == localId; });
    _sync.changes().touch(_sync.changes().itemKey(endpoint, localId), true);
    LocalSave::run(_storage, [&] { _storage.saveDoubts(doubts); });
    co_return Refusal::of(tried.status, tried.error);
}

// Goes through DoubtItem and back, so records that cannot be read are left out and the others come
// in the model's own form; storedDoubtRecords gives them untouched.
JsonList ContentLoader::storedDoubts() {
    JsonList out;
    for (const DoubtItem& item : storedDoubtItems()) out.push_back(item.toJson());
    return out;
}

QList<DoubtItem> ContentLoader::storedDoubtItems() {
    const JsonList records = storedDoubtRecords();
    return readDoubts(records, 0, qsizetype(records.size()));
}

JsonList ContentLoader::storedDoubtRecords() { return _storage.getDoubts(); }

// Reads a window of the records, clamped to the list: with 10 records, from 8 and count 5 cover
// the last two. A negative from starts at 0 with the full count, and a negative count reads
// nothing.
QList<DoubtItem> ContentLoader::readDoubts(const JsonList& records, qsizetype from, qsizetype count) {
    QList<DoubtItem> out;
    const auto size = qsizetype(records.size());
    const qsizetype begin = std::clamp<qsizetype>(from, 0, size);
    const qsizetype end = std::clamp<qsizetype>(begin + std::max<qsizetype>(count, 0), begin, size);
    for (qsizetype i = begin; i < end; ++i) {
        // A record that fails still uses up its place in the window, so fewer than count items may
        // return; a caller paging through should advance by count, not by the items received.
        try {
            out.append(DoubtItem::fromJson(records[size_t(i)], DoubtItem::Reading::Tolerant));
        } catch (const std::exception& e) {
            logx::line(lcLearning(), QStringLiteral("[Doubts] Skipped a stored doubt: ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}
