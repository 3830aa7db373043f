#pragma once
// The app's only access to persisted state: a facade over the preferences store. Records are JSON text under
// fixed keys (see constants/StoreKeys.h), a list of records one text per record. Reads are synchronous from
// the store's in-memory copy; writes are synchronous too and complete when the store has taken the value (they
// throw StoreError when it cannot, and reads then still give what the store holds). A user's change goes through LocalSave (store/LocalSave.h).
// A value the file holds but cannot give now (busy under another program, an I/O error, a damaged page) reads as
// nothing, logged, and is read again next time; the next write of its key is refused with StoreError, since
// whatever was made from that read would erase what the file holds.
// Every operation before init() throws std::logic_error("LocalStorageService must be initialized via init()").
#include "core/Json.h"
#include "store/EntityUpsert.h"
#include "store/Preferences.h"
#include "models/sync/SyncAction.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SecretStore;

class LocalStorageService : public QObject {
    Q_OBJECT
public:
    LocalStorageService();
    ~LocalStorageService() override;
    static LocalStorageService& instance();

    // Opens the preferences store (in folder, default Preferences::defaultFolder()) and loads the tokens from
    // the secret store. A second call does nothing. Throws StoreError when the store cannot be opened.
    // Calls made while a start is on its way wait for it; when it fails, they go on with one new start together.
    QCoro::Task<> init(const QString& folder = {});
    [[nodiscard]] bool isInitialized() const;
    Preferences& prefs();

    // Generic entity lists (JSON arrays of objects) and objects.
    [[nodiscard]] JsonList getEntityList(const QString& key);
    // The same elements handed to visit one by one, read in place without a copy of the list (for lists of a
    // year of records). visit must not write to the store.
    void forEachEntity(const QString& key, const std::function<void(const Json&)>& visit);
    // Stays the same while the value under key stays as it was read, and changes with every write, removal or
    // reload of it: callers that keep what they made of a value (a year of records) know when to make it again.
    [[nodiscard]] quint64 revision(const QString& key);
    // The first record whose "id" is id (read as text), without a copy of the list.
    [[nodiscard]] std::optional<Json> findEntity(const QString& key, const QString& id);
    // A list is kept as one row per record: a write touches only the records it adds, changes or removes, so
    // the cost of saving one record does not grow with the list. A list saved whole writes only the records
    // that differ from the stored ones. A value that is not an array is kept as one JSON text.
    void saveEntityList(const QString& key, const Json& value);
    // Taken by value: a caller that hands its list over (std::move) spares the store a copy of every record.
    void saveEntityList(const QString& key, JsonList value);
    // The stored texts of a list of records, one per record, shared with the store (no copy, nothing decoded), and
    // the mark of the list they are: work off the interface's thread reads them (store/EntityRows.h) and hands back
    // the rows to write. Absent when the list is not kept as rows (a value of an earlier form, nothing stored).
    // Throws StoreError when the file cannot be read.
    struct StoredTexts {
        QStringList texts;
        quint64 mark = 0;
    };
    [[nodiscard]] std::optional<StoredTexts> entityTexts(const QString& key);
    // The first `count` stored records of a list, decoded, for a page that shows them before the whole list is read:
    // from what the store holds decoded, else read from the file alone, leaving the rest unread. A text that does
    // not decode is passed over. Absent when the list is not kept as rows (a value of an earlier form, nothing
    // stored). Throws StoreError when the file cannot be read.
    [[nodiscard]] std::optional<JsonList> entityHead(const QString& key, int count);
    // Changes with every write, removal or reload of key, without decoding anything.
    [[nodiscard]] quint64 entityMark(const QString& key) const;
    // Writes a list made off the interface's thread, each record with its text: a record whose text is the stored
    // one itself (shared, entity_rows::of) keeps its row, so only the others are written. Written only while the
    // list is still the one of mark `from`; answers false, writing nothing, when it changed since (a change made
    // meanwhile is never written over).
    bool saveEntityRows(const QString& key, QStringList texts, std::vector<Json> records, quint64 from);
    [[nodiscard]] std::optional<Json> getGenericJson(const QString& key);
    void saveGenericJson(const QString& key, const Json& map);
    // Replaces the first record with the same id, or puts it first.
    void saveEntity(const QString& key, const Json& map);
    // entity_upsert::upsertById on the stored list, writing only the records it changes. Answers whether a
    // record was replaced.
    bool upsertEntity(const QString& key, const QString& id, const Json& record,
                      entity_upsert::NewAt newAt = entity_upsert::NewAt::End);
    void deleteEntity(const QString& key, const QString& id);

    // Session.
    void setAccessToken(const QString& token);
    [[nodiscard]] std::optional<QString> getAccessToken();
    void setRefreshToken(const QString& token);
    [[nodiscard]] std::optional<QString> getRefreshToken();
    void setUserData(const Json& map);
    [[nodiscard]] std::optional<Json> getUserData();
    void setCustomAvatarData(const std::optional<QString>& dataUri, const std::optional<QString>& sourceUrl = {},
                             const std::optional<QDateTime>& timestamp = {});
    [[nodiscard]] std::optional<QString> getCustomAvatarData();
    [[nodiscard]] std::optional<QDateTime> getAvatarLastSyncTime();
    [[nodiscard]] std::optional<QString> getAvatarSourceUrl();
    void clearAuth();

    // Outbox. A queued action is known by its id within its account ("userId"; none counts as an account of its
    // own): two accounts may each have an action of one custom id queued, and neither replaces the other's.
    // An outbox the file cannot give now reads as empty (logged); readOutbox() throws StoreError instead, for
    // callers that would act on its being empty. Neither is ever written over until it has been read.
    [[nodiscard]] std::vector<SyncAction> getOutbox();
    [[nodiscard]] std::vector<SyncAction> readOutbox();
    // Removes the actions of the same id and account, then appends this one.
    void enqueueAction(const SyncAction& action);
    // Rewrites the first action of the same id and account in place (of the id and storedAccount when given:
    // an action that is given an account).
    void updateAction(const SyncAction& action, const std::optional<QString>& storedAccount = std::nullopt);
    // Removes every action of this id, whatever its account (a clean-up; a change uses the account's own form).
    void removeAction(const QString& id);
    // Removes the actions of this id queued by account (empty: the ones queued without an account).
    void removeAction(const QString& id, const QString& account);
    // Whether an action with this id (of this account, when given) is queued, without a copy of the outbox.
    // Throws StoreError when the outbox cannot be read: "no" is acted on (a record withdrawn, a request undone).
    [[nodiscard]] bool hasAction(const QString& id, const std::optional<QString>& account = std::nullopt);
    void setLastSyncTime(const QDateTime& time);
    [[nodiscard]] std::optional<QDateTime> getLastSyncTime();

    // Feature flags.
    void saveFeatureFlags(const Json& map);
    [[nodiscard]] std::optional<Json> getFeatureFlags();

    // Typed feature stores (one-line forwards with their fixed keys).
    JsonList getMocks();
    void saveMocks(const JsonList& list);
    void saveMock(const Json& map);
    std::optional<Json> getMock(const QString& id);
    void deleteMock(const QString& id);
    JsonList getMockPresets();
    void saveMockPresets(const JsonList& list);
    std::optional<Json> getMockAnalysis(const QString& mockId);
    void saveMockAnalysis(const QString& mockId, const Json& map);
    void migrateMockAnalysis(const QString& oldId, const QString& newId);
    JsonList getErrorAnalysis();
    void saveErrorAnalysis(const JsonList& list);
    JsonList getWeakTopics();
    void saveWeakTopics(const JsonList& list);
    JsonList getExamNotifications();
    void saveExamNotifications(const JsonList& list);
    JsonList getFlashcards();
    void saveFlashcards(const JsonList& list);
    JsonList getFormulaSheets();
    void saveFormulaSheets(const JsonList& list);
    JsonList getCurrentAffairs();
    void saveCurrentAffairs(const JsonList& list);
    JsonList getDoubts();
    void saveDoubts(const JsonList& list);
    void saveDoubt(const Json& map);
    JsonList getRevisions();
    void saveRevisions(const JsonList& list);
    JsonList getMyReports();
    void saveMyReports(const JsonList& list);
    std::optional<Json> getWallet();
    void saveWallet(const Json& map);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
