#pragma once
// The profile's own server work: the offline-first saves of the personal details and of the exam list, the
// exam presets and the beta flag (each cached in the preferences store), the beta request and the password
// change. Saves store the new record and publish it through AuthService; the password change is never queued.
#include "core/Json.h"
#include "models/auth/UserProfile.h"
#include "models/profile/BetaStatus.h"
#include "services/auth/AuthService.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;
struct FirstTry;

class ProfileService : public QObject {
    Q_OBJECT
public:
    ProfileService(ApiClient& api, LocalStorageService& store, AuthService& auth, SyncService& sync);
    static ProfileService& instance();

    struct SaveOutcome {
        enum class Kind { Saved, SavedOffline, Rejected };
        Kind kind = Kind::Saved;
        QString message; // the server's message for a rejection
    };
    // PATCH "/user/profile" with the trimmed name, bio and city and the list, stored on the device and queued as
    // "user_profile_patch" before its first try. An answer stores and publishes the server's record; a failure
    // without an answer (or below 400) leaves it queued and publishes the record made here; a rejection (400 or
    // above) takes the change back from the outbox and the device. None of these touches the record once a later
    // change of the profile began or another session did. Raises LocalSaveError when the device cannot keep it.
    QCoro::Task<SaveOutcome> saveProfile(QString name, QString bio, QString city, QStringList exams);

    // Stores and publishes the list at once, queued as "user_profile_preparing_exams", then PATCHes it. The
    // server's record is taken only while takeAnswer() says so (the screen is still shown) and no later change of
    // the profile began; any failure leaves the list queued (a refusal queues it again, unless a later change
    // began) without a word to the user. Never fails.
    QCoro::Task<> syncPreparingExams(QStringList exams, std::function<bool()> takeAnswer);

    // The stored preset names (empty when none).
    [[nodiscard]] QStringList cachedExamPresets() const;
    // GET "/user/exam-presets" read into names; nullopt when it failed (logged) or the answer is not a map.
    QCoro::Task<std::optional<QStringList>> fetchExamPresets();
    // Stores the names unless they are empty (an empty answer never wipes a good cache).
    void cacheExamPresets(const QStringList& names);

    [[nodiscard]] bool cachedIsBeta() const;
    // GET "/beta/me"; nullopt when it failed (logged) or the answer is not a map.
    QCoro::Task<std::optional<BetaStatus>> fetchBetaStatus();
    void cacheIsBeta(bool active);
    // POST "/beta/request" with {}. Raises on failure (logged).
    QCoro::Task<> requestBeta();

    // POST "/auth/change-password" with the texts as given. Raises on failure (logged).
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword);

    // The server's message when error is an ApiException, else fallback.
    [[nodiscard]] static QString messageOf(const std::exception_ptr& error, const QString& fallback);

    // The record the profile saves build on the device: the current user with the given values, or a new
    // "STUDENT" record without an id when nobody is signed in.
    [[nodiscard]] static UserProfile localRecord(const std::optional<UserProfile>& current,
                                                 const QString& name, const QString& bio, const QString& city,
                                                 const QStringList& exams);
    [[nodiscard]] static UserProfile localExamRecord(const std::optional<UserProfile>& current,
                                                     const QStringList& exams);
    // The user record of a save's answer ("user" or the map itself), when it names a user.
    [[nodiscard]] static std::optional<UserProfile> recordOfAnswer(const Json& answer);

    // Every change of the profile is queued under this path: its key in the change clock.
    static const QString profileKey;
    // A user the server sent (a refresh of the profile, the pull), as it may be kept now: nullopt when nothing may
    // be written (another account or session since the ask). While a change of the profile made on this device is
    // not answered (it waits, is on its way, or was made after the ask) the fields the device edits (name, bio,
    // city, the exams, the picture) stay as the device holds them, and the rest (id, e-mail, role, phone) is the
    // server's. The device's record is read when the answer is in. While a change of the picture waits
    // (pictureWaits: WaitingChanges::pictureWaits), the picture is the device's whatever else the server may set.
    [[nodiscard]] static std::optional<UserProfile> fetchedUser(const ChangeClock::Merge& merge,
                                                              const UserProfile& fetched,
                                                              const std::optional<UserProfile>& device,
                                                              bool pictureWaits = false);
    // The same rule for AuthService's refresh: it asks the clock when the refresh begins and merges when the user
    // is in; a clock that cannot read the outbox keeps the device's record.
    [[nodiscard]] static AuthService::FetchedUserRule fetchedUserRule(SyncService& sync, LocalStorageService& store);

    static const QString profilePatchId;
    static const QString preparingExamsPatchId;

private:
    // record: the user object answered, when profile was read from one.
    void storeAndPublish(const UserProfile& profile, const Json& record = Json());
    // Removes the queued action of this id while it still holds payload (a newer change stays).
    void withdrawQueued(const QString& actionId, const Json& payload);
    // Whether what a save learnt from its first try may still be written: its session lasts and no later change
    // of the profile began.
    [[nodiscard]] bool stillNewest(const FirstTry& tried) const;

    ApiClient& _api;
    LocalStorageService& _store;
    AuthService& _auth;
    SyncService& _sync;
};
