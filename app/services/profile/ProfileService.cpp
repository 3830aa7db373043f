#include "services/profile/ProfileService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/profile/ExamChoices.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncService.h"
#include "services/sync/WaitingChanges.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"

#include <QPointer>

const QString ProfileService::profilePatchId = QStringLiteral("user_profile_patch");
const QString ProfileService::preparingExamsPatchId = QStringLiteral("user_profile_preparing_exams");
const QString ProfileService::profileKey = QStringLiteral("/user/profile");

namespace {

const QString kProfilePath = QStringLiteral("/user/profile");

Json examArray(const QStringList& exams) {
    Json list = Json::array();
    for (const QString& exam : exams)
        list.push_back(json::toStd(exam));
    return list;
}

Json profileBody(const QString& name, const QString& bio, const QString& city, const QStringList& exams) {
    Json body = Json::object();
    body["name"] = json::toStd(name);
    body["bio"] = json::toStd(bio);
    body["city"] = json::toStd(city);
    body["preparingExams"] = examArray(exams);
    return body;
}

// The user object of a save's answer, as recordOfAnswer reads it.
const Json& answeredUser(const Json& answer) {
    if (answer.is_object())
        if (const auto it = answer.find("user"); it != answer.end()) return *it;
    return answer;
}

Json examsBody(const QStringList& exams) {
    Json body = Json::object();
    body["preparingExams"] = examArray(exams);
    return body;
}

} // namespace

ProfileService::ProfileService(ApiClient& api, LocalStorageService& store, AuthService& auth, SyncService& sync)
    : _api(api), _store(store), _auth(auth), _sync(sync) {}

ProfileService& ProfileService::instance() {
    return ServiceRegistry::instance().get<ProfileService>();
}

QString ProfileService::messageOf(const std::exception_ptr& error, const QString& fallback) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
    }
    return fallback;
}

UserProfile ProfileService::localRecord(const std::optional<UserProfile>& current, const QString& name,
                                        const QString& bio, const QString& city, const QStringList& exams) {
    const QString target = ExamChoices::targetOf(exams);
    if (current) return current->copyWith(name, target, exams, std::nullopt, bio, city);
    UserProfile fresh;
    fresh.name = name;
    fresh.targetExam = target;
    fresh.preparingExams = exams;
    fresh.bio = bio;
    fresh.city = city;
    return fresh;
}

UserProfile ProfileService::localExamRecord(const std::optional<UserProfile>& current,
                                            const QStringList& exams) {
    const QString target = ExamChoices::targetOf(exams);
    if (current) return current->copyWith(std::nullopt, target, exams);
    UserProfile fresh;
    fresh.targetExam = target;
    fresh.preparingExams = exams;
    return fresh;
}

std::optional<UserProfile> ProfileService::recordOfAnswer(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const Json* user = &answer;
    if (auto it = answer.find("user"); it != answer.end()) user = &*it;
    // An acknowledgement without a user ({"success": true}) names nobody: it must not replace the real
    // record.
    if (!user->is_object()) return std::nullopt;
    const Json* id = json::find(*user, {"id"});
    if (!id || json::idText(*id).isEmpty()) return std::nullopt;
    try {
        return UserProfile::fromJson(*user);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<UserProfile> ProfileService::fetchedUser(const ChangeClock::Merge& merge, const UserProfile& fetched,
                                                      const std::optional<UserProfile>& device, bool pictureWaits) {
    if (!merge.current()) return std::nullopt;
    // A device record of nobody (or of someone else) has nothing of this account's to keep.
    if (!device || device->id.isEmpty() || device->id != fetched.id) return fetched;
    UserProfile kept = fetched;
    // A picture still going up (or its waiting removal) is newer than any picture the server names.
    if (pictureWaits) kept.avatarUrl = device->avatarUrl;
    if (merge.copyOf(profileKey) == ChangeClock::Copy::Server) return kept;
    kept.name = device->name;
    kept.bio = device->bio;
    kept.city = device->city;
    kept.targetExam = device->targetExam;
    kept.preparingExams = device->preparingExams;
    kept.avatarUrl = device->avatarUrl;
    return kept;
}

AuthService::FetchedUserRule ProfileService::fetchedUserRule(SyncService& sync, LocalStorageService& store) {
    const QPointer<SyncService> guard(&sync);
    const QPointer<LocalStorageService> stored(&store);
    return [guard, stored]() -> AuthService::FetchedUser {
        if (!guard) return {};
        std::optional<ChangeClock::Ask> asked;
        try {
            asked = guard->changes().ask();
        } catch (const std::exception& e) {
            logx::line(lcAuth(), QStringLiteral("[Profile] The profile's waiting changes cannot be read: ") +
                                     async::errorText(e));
        }
        return [guard, stored, asked](const UserProfile& fetched,
                                      const std::optional<UserProfile>& device) -> std::optional<UserProfile> {
            // What waits in the outbox cannot be known: the device's record stays, as offline.
            if (!guard || !stored || !asked) return std::nullopt;
            try {
                const bool pictureWaits = WaitingChanges(*guard).pictureWaits(*stored);
                return fetchedUser(guard->changes().merge(*asked), fetched, device, pictureWaits);
            } catch (const std::exception& e) {
                logx::line(lcAuth(), QStringLiteral("[Profile] The profile's waiting changes cannot be read: ") +
                                         async::errorText(e));
            }
            return std::nullopt;
        };
    };
}

bool ProfileService::stillNewest(const FirstTry& tried) const { return _sync.answerStands(tried, {profileKey}); }

void ProfileService::storeAndPublish(const UserProfile& answered, const Json& answeredRecord) {
    UserProfile profile = answered;
    Json record = answeredRecord;
    // A picture still going up (or its waiting removal) is newer than the one a save's answer names: the answer of
    // the profile's texts never takes its place, on the device or in the copy the session keeps.
    const std::optional<UserProfile> device = _auth.currentUser();
    if (device && device->id == profile.id && WaitingChanges(_sync).pictureWaits(_store)) {
        profile.avatarUrl = WaitingChanges::pictureShown(answered.avatarUrl, device->avatarUrl, true);
        if (record.is_object()) {
            record.erase("avatarUrl");
            record["avatar"] = json::toStd(profile.avatarUrl);
        }
    }
    // An answer naming another account than the signed-in one is not stored (the session logs it); one a made-up
    // session cannot prove is stored under its own id.
    const std::optional<UserProfile> kept = _auth.keptUser(profile, record);
    if (!kept) return;
    _store.setUserData(kept->toJson());
    _auth.updateUserFromSync(profile, record);
}

QCoro::Task<ProfileService::SaveOutcome> ProfileService::saveProfile(QString name, QString bio, QString city,
                                                                     QStringList exams) {
    QPointer<ProfileService> self(this);
    name = name.trimmed();
    bio = bio.trimmed();
    city = city.trimmed();
    const Json body = profileBody(name, bio, city, exams);
    const std::optional<Json> before = _store.getUserData();
    const UserProfile local = localRecord(_auth.currentUser(), name, bio, city, exams);
    // Kept on the device and queued together before the first try: a quit while it is out loses nothing, and a
    // change the device cannot keep is neither queued nor shown (LocalSaveError).
    LocalSave::runThenQueue(_store, [&] { _store.setUserData(local.toJson()); });
    outbox_fallback::Write write(QStringLiteral("PATCH"), kProfilePath, body, profilePatchId);
    const outbox_fallback::FallbackLog log{&lcAuth, QStringLiteral("[Save Profile Error]: ")};
    const FirstTry tried = co_await outbox_fallback::keepThenSend(_sync, log, write);
    SaveOutcome outcome;
    if (!self) co_return outcome;
    // Another account or session now, or a later change of the profile began while this one was out: the record
    // shown is not this change's to touch.
    const bool newest = stillNewest(tried);
    if (tried.sent()) {
        // The server took the change; an answer that names no user still leaves the device with what was
        // sent.
        const std::optional<UserProfile> answered = recordOfAnswer(tried.answer);
        if (newest) {
            if (answered)
                storeAndPublish(*answered, answeredUser(tried.answer));
            else
                storeAndPublish(localRecord(_auth.currentUser(), name, bio, city, exams));
            // The server's word, kept here: a refresh asked for before it is older.
            _sync.changes().touch(profileKey);
        }
        co_return outcome;
    }

    int status = 0;
    QString message;
    try {
        if (tried.error) std::rethrow_exception(tried.error);
    } catch (const ApiException& e) {
        status = e.statusCode();
        message = e.message();
    } catch (...) {
    }
    if (tried.refused() || status >= 400) {
        // Rejected by the server: the change goes again, from the outbox and from the device (unless a newer
        // save has replaced it meanwhile).
        if (!tried.refused()) withdrawQueued(profilePatchId, body);
        if (newest && before && _store.getUserData() == std::optional<Json>(local.toJson()))
            LocalSave::run(_store, [&] { _store.setUserData(*before); });
        outcome.kind = SaveOutcome::Kind::Rejected;
        outcome.message = message;
        co_return outcome;
    }
    outcome.kind = SaveOutcome::Kind::SavedOffline;
    if (newest) storeAndPublish(localRecord(_auth.currentUser(), name, bio, city, exams));
    co_return outcome;
}

void ProfileService::withdrawQueued(const QString& actionId, const Json& payload) {
    const std::optional<SyncAction> queued = _sync.queuedAction(actionId);
    if (!queued || queued->payload != payload) return;
    _sync.withdraw(actionId);
    _sync.refreshStatus();
}

QCoro::Task<> ProfileService::syncPreparingExams(QStringList exams, std::function<bool()> takeAnswer) {
    QPointer<ProfileService> self(this);
    const Json body = examsBody(exams);
    const outbox_fallback::FallbackLog log{&lcAuth, QStringLiteral("[Profile] Sync error for preparingExams: ")};
    FirstTry tried;
    try {
        // Applied and queued together before the first try.
        LocalSave::runThenQueue(_store, [&] { storeAndPublish(localExamRecord(_auth.currentUser(), exams)); });
        outbox_fallback::Write write(QStringLiteral("PATCH"), kProfilePath, body, preparingExamsPatchId);
        tried = co_await outbox_fallback::keepThenSend(_sync, log, write);
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[Profile] Could not queue the exam list: ") + async::errorText(e));
        co_return;
    }
    // Another account or session now, or a later change of the profile began: this list is not the newest word.
    if (!self || !stillNewest(tried)) co_return;
    if (tried.sent()) {
        if (tried.answer.is_object() && (!takeAnswer || takeAnswer())) {
            if (const std::optional<UserProfile> answered = recordOfAnswer(tried.answer)) {
                storeAndPublish(*answered, answeredUser(tried.answer));
                _sync.changes().touch(profileKey);
            }
        }
        co_return;
    }
    if (!tried.refused()) co_return;
    // The list the user chose stays on the device, and is queued again like a lost connection: the outbox's
    // replays decide its fate.
    try {
        const QString endpoint = kProfilePath;
        const QString method = QStringLiteral("PATCH");
        const QString customId = preparingExamsPatchId;
        co_await _sync.recordMutation(endpoint, method, body, std::nullopt, customId);
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[Profile] Could not queue the exam list: ") + async::errorText(e));
    }
}

QStringList ProfileService::cachedExamPresets() const {
    return _store
        .prefs()
        .getStringList(StoreKeys::cachedExamPresets)
        .value_or(QStringList());
}

QCoro::Task<std::optional<QStringList>> ProfileService::fetchExamPresets() {
    try {
        const Json answer = co_await _api.get(QStringLiteral("/user/exam-presets"));
        std::optional<QStringList> names = ExamChoices::presetsFromAnswer(answer);
        co_return names;
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[Profile] Error loading exam presets: ") + async::errorText(e));
    }
    co_return std::nullopt;
}

void ProfileService::cacheExamPresets(const QStringList& names) {
    if (names.isEmpty()) return;
    _store.prefs().setStringList(StoreKeys::cachedExamPresets, names);
}

bool ProfileService::cachedIsBeta() const {
    return _store.prefs().getBool(StoreKeys::cachedIsBeta).value_or(false);
}

QCoro::Task<std::optional<BetaStatus>> ProfileService::fetchBetaStatus() {
    try {
        const Json answer = co_await _api.get(QStringLiteral("/beta/me"));
        std::optional<BetaStatus> status = BetaStatus::fromAnswer(answer);
        co_return status;
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[Load Beta Status Info]: ") + async::errorText(e));
    }
    co_return std::nullopt;
}

void ProfileService::cacheIsBeta(bool active) {
    _store.prefs().setBool(StoreKeys::cachedIsBeta, active);
}

QCoro::Task<> ProfileService::requestBeta() {
    try {
        const Json body = Json::object();
        co_await _api.post(QStringLiteral("/beta/request"), body);
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[Join Beta Error]: ") + async::errorText(e));
        throw;
    }
}

QCoro::Task<> ProfileService::changePassword(QString currentPassword, QString newPassword) {
    Json body = Json::object();
    body["currentPassword"] = json::toStd(currentPassword);
    body["newPassword"] = json::toStd(newPassword);
    try {
        co_await _api.post(QStringLiteral("/auth/change-password"), body);
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[Change Password Error]: ") + async::errorText(e));
        throw;
    }
}
