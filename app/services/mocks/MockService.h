#pragma once
// The mock tests of the user, offline first: every read answers from the store when it can, every write lands
// in the store and in the outbox together before the server is asked, and waits there until the server has it.
// Beside the mocks: the dashboard snapshot (from the server, or computed on the device), the error analysis and
// weak topics per exam, the exam patterns and the scorecard picture upload.
//
// A stored element that cannot be read is skipped and logged, so one bad record never costs the others.
#include "core/ServiceError.h"
#include "models/mocks/MockRecords.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/SyncService.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;

// What MockService raises itself (not found, cannot finalize, a refused or failed picture).
class MockError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

class MockService : public QObject {
    Q_OBJECT
public:
    // The picture upload gives up after this long.
    static constexpr int kUploadTimeoutMs = 120'000;
    static constexpr qint64 kMaxPictureBytes = 10LL * 1024 * 1024;

    MockService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static MockService& instance();

    // The stored mocks merged with the server's list, newest first; the stored list when the server fails. A
    // mock this device changed keeps its copy until the change is answered; an answer that lands once another
    // account (or session) began writes nothing, and the caller gets the signed-in account's stored mocks.
    QCoro::Task<QList<MockTest>> getMocks();
    // The stored mocks, readable ones only, in stored order.
    [[nodiscard]] QList<MockTest> storedMocks() const;
    // The stored mock (refreshed silently), else the server's; raises MockError when neither has it.
    QCoro::Task<MockTest> getMock(QString id);
    // Stores a local copy under a temporary "mock_" id and queues the payload's POST (ending in
    // "clientRequestId", the temporary id, so a repeat never makes a second mock) before its first try; what the
    // server does not take stays queued. Raises before anything is stored when the payload is malformed, and
    // the server's error (the local copy gone) when the server refuses the mock for good.
    QCoro::Task<MockTest> createMock(Json payload);
    QCoro::Task<MockTest> finalizeMock(QString id);
    QCoro::Task<MockDashboardData> getDashboard();
    // The snapshot of the given mocks alone; figures no mock gives are unknown.
    [[nodiscard]] static MockDashboardData computeDashboardFromMocks(const QList<MockTest>& mocks);

    // exam: none, "" or "ALL" for every exam. Each exam keeps its own stored rows.
    QCoro::Task<QList<ErrorAnalysisItem>> getErrorAnalysis(std::optional<QString> exam = std::nullopt);
    QCoro::Task<QList<MockWeakTopic>> getWeakTopics(std::optional<QString> exam = std::nullopt);
    QCoro::Task<QList<ExamPresetModel>> getExamPresets();
    [[nodiscard]] static QList<ExamPresetModel> builtInPresets();

    // Sends the picture (JPEG or PNG, at most 10 MB, checked before anything is sent) with the marking to use, once
    // (a connection that closes before the answer fails it, never sends it again); returns the server's extraction.
    QCoro::Task<Json> analyzeScreenshot(QString fileName, QByteArray bytes, double marksPerCorrect,
                                        double marksPerWrong);
    [[nodiscard]] static bool isAcceptedPicture(const QByteArray& bytes);
    // The file name as it may stand in a multipart header.
    [[nodiscard]] static QString safePartFileName(const QString& name);
    // The store key of an exam's rows: the base key for every exam, else base + "_" + the exam trimmed and
    // lower-cased.
    [[nodiscard]] static QString analysisKey(const QString& base, const std::optional<QString>& exam);

private:
    enum class Verb { Get, Post };
    // The request, sent once more when it fails; only the second failure counts.
    QCoro::Task<Json> _withRetry(Verb verb, QString path, Json query, Json body);
    // A POST kept in the outbox (with the caller's local writes) and sent as its first try; a failed try is
    // sent once more as the same action. Failures are logged.
    QCoro::Task<FirstTry> _sendKept(QString path, Json body, std::optional<QString> localId);
    QCoro::Task<> _fetchRemoteMockSilent(QString id);
    QCoro::Task<> _fetchAnalysisRemoteSilent(QString path, QString answerKey, QString storeKey,
                                             std::optional<QString> exam, bool weakTopics);
    // Appends the stored element's mock to out; an unreadable one is logged and skipped.
    void _readMock(const Json& item, QList<MockTest>& out) const;
    // The fetched list merged with the stored one on a worker and landed in one step while nothing changed
    // meanwhile; none when it could not land (the caller merges here).
    QCoro::Task<std::optional<QList<MockTest>>> _mergeOffThread(ChangeClock::Ask asked, JsonList answer);
    // The change clock's key of the mock id (the path its changes are queued under), and with it its
    // finalization's.
    [[nodiscard]] QString _mockKey(const QString& id) const;
    [[nodiscard]] QStringList _mockKeys(const QString& id) const;
    // Whether a fetched copy of mock id must not be stored: another account or session now, or a change of it
    // here that the server has not answered (or a deletion), while the device holds a copy. Throws StoreError
    // as the clock does.
    [[nodiscard]] bool _keepsDevice(const ChangeClock::Ask& asked, const QString& id) const;

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
