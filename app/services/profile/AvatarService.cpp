#include "services/profile/AvatarService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ImageLoader.h"
#include "services/profile/ProfileService.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>
#include <stdexcept>

namespace {
const QString kUploadTag = QStringLiteral("[Avatar Cloud Presign Upload Info]: ");
const QString kRemoveTag = QStringLiteral("[Avatar Remove Info]: ");

QString firstAvatarText(const Json& answer, std::initializer_list<const char*> keys, bool alsoInData) {
    for (const char* key : keys) {
        if (const Json* v = json::find(answer, {key}); v && !v->is_null()) {
            const QString text = json::textForm(*v);
            if (!text.isEmpty()) return text;
        }
        if (!alsoInData) continue;
        if (const Json* data = json::find(answer, {"data"}); data && data->is_object()) {
            if (const Json* v = json::find(*data, {key}); v && !v->is_null()) {
                const QString text = json::textForm(*v);
                if (!text.isEmpty()) return text;
            }
        }
    }
    return {};
}

// A picture and its removal are one record: each is kept in the outbox under this id, so a newer one takes the
// place of an older one still waiting (the account's own), and follows one on its way.
const QString kAvatarChangeId = QStringLiteral("profile_avatar");

// Takes out the signed-in account's removals queued before they were kept under kAvatarChangeId: a picture set
// since is newer than they are.
void withdrawEarlierRemovals(SyncService& sync) {
    for (const SyncAction& queued : sync.queuedActions())
        if (queued.id != kAvatarChangeId && queued.method == u"PATCH" && queued.endpoint == u"/user/profile" &&
            queued.payload == Json{{"avatar", nullptr}})
            sync.withdraw(queued.id);
}

// A new picture makes every older change of the picture harmless at once: a removal or an older picture still
// waiting leaves the outbox, whether or not the new one's upload goes through (until it does, the new picture is
// the device's, uploaded again when the network returns or at the account's next session).
void withdrawOlderChanges(SyncService& sync) {
    if (sync.queuedAction(kAvatarChangeId)) sync.withdraw(kAvatarChangeId);
    withdrawEarlierRemovals(sync);
}

} // namespace

bool AvatarService::isDevicePicture(const QByteArray& jpeg) const {
    const QString picture = _store.getCustomAvatarData().value_or(QString());
    const qsizetype comma = picture.indexOf(u',');
    return picture.startsWith(u"data:image") && comma >= 0 &&
           QByteArray::fromBase64(picture.mid(comma + 1).toLatin1()) == jpeg;
}

namespace {

// The profile a picture change applies to: the signed-in user's, else a blank one.
UserProfile profileWithAvatar(const AuthService& auth, const QString& avatar) {
    const auto& user = auth.currentUser();
    if (user) return user->copyWith(std::nullopt, std::nullopt, std::nullopt, avatar);
    UserProfile blank;
    blank.name = QStringLiteral("Aspirant");
    blank.avatarUrl = avatar;
    return blank;
}
} // namespace

AvatarService::AvatarService(ApiClient& api, LocalStorageService& store, AuthService& auth)
    : _api(api), _store(store), _auth(auth) {}

AvatarService& AvatarService::instance() { return ServiceRegistry::instance().get<AvatarService>(); }

QString AvatarService::toDataUri(const QByteArray& jpeg) {
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

bool AvatarService::isAllowedUploadTarget(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == u"https") return true;
    return url.scheme() == u"http" && ImageLoader::isLoopbackHost(url.host());
}

std::optional<AvatarService::UploadTargets> AvatarService::readPresignAnswer(const Json& answer,
                                                                           const QString& apiBase) {
    if (!answer.is_object()) return std::nullopt;
    // "uploadUrl", then "url", each at the top level and then inside "data".
    QString upload = firstAvatarText(answer, {"uploadUrl"}, true);
    if (upload.isEmpty()) upload = firstAvatarText(answer, {"url"}, true);
    const QString key = firstAvatarText(answer, {"key"}, true);
    QString file;
    if (!key.isEmpty()) {
        file = apiBase + QStringLiteral("/uploads/file?key=") + QString::fromUtf8(QUrl::toPercentEncoding(key));
    } else {
        file = firstAvatarText(answer, {"fileUrl", "publicUrl", "url"}, true);
    }
    if (upload.isEmpty() || file.isEmpty()) return std::nullopt;
    return UploadTargets{QUrl(upload, QUrl::StrictMode), file};
}

QCoro::Task<bool> AvatarService::setPicture(QByteArray jpeg) {
    const QString picture = toDataUri(jpeg);
    const UserProfile profile = profileWithAvatar(_auth, picture);
    auto& store = _store;
    const QString account = SyncService::instance().currentUserId();
    try {
        LocalSave::run(store, [&] {
            store.setCustomAvatarData(picture);
            store.setUserData(profile.toJson());
            // Until its change of the profile is queued, the picture is the device's alone: it goes up again when
            // the network returns, or at the account's next session, if this upload fails first.
            if (!account.isEmpty()) store.prefs().setString(StoreKeys::cachedAvatarUploadPending, account);
            withdrawOlderChanges(SyncService::instance());
        });
    } catch (const LocalSaveError&) {
        // Not kept on this device (the user was told): nothing to show or send.
        co_return false;
    }
    // The older changes it took out no longer count as waiting.
    SyncService::instance().refreshStatus();
    // Written here without the outbox: a refresh of the profile asked for before it keeps this picture.
    SyncService::instance().changes().touch(ProfileService::profileKey);
    _auth.updateUserFromSync(profile);
    const bool synced = co_await upload(jpeg);
    co_return synced;
}

QCoro::Task<bool> AvatarService::upload(QByteArray jpeg) {
    // Each step is the signed-in account's: once that account or its session has gone (a sign-out, another
    // sign-in), the picture is not the profile's there, and nothing more is sent or stored.
    const QPointer<AvatarService> self(this);
    const QPointer<SyncService> sync(&SyncService::instance());
    const ChangeClock::Ask asker = sync->changes().asker();
    const auto stillTheAccount = [&] {
        if (!self || !sync || !sync->changes().stillAsking(asker))
            throw std::runtime_error("The account changed while the picture was uploading");
    };
    try {
        ApiClient& api = _api;
        Json body = Json::object();
        body["purpose"] = "avatar";
        body["filename"] = json::toStd(QStringLiteral("avatar_%1.jpg").arg(Clock::current().nowMs()));
        body["contentType"] = "image/jpeg";
        body["size"] = static_cast<qint64>(jpeg.size());
        const QString presignPath = QStringLiteral("/uploads/presign");
        const Json answer = co_await api.post(presignPath, body);
        stillTheAccount();
        const std::optional<UploadTargets> targets = readPresignAnswer(answer, api.baseUrl());
        if (!targets) throw std::runtime_error("The upload answer named no upload or file address");
        if (!isAllowedUploadTarget(targets->uploadUrl))
            throw std::runtime_error("The upload address is neither https nor the local development server");
        const QUrl uploadUrl = targets->uploadUrl;
        co_await putBytes(uploadUrl, jpeg);
        stillTheAccount();
        // While the bytes went up the picture was removed or another one set, whose change of the profile is newer:
        // this one's would land over it. The device's picture is the newest word.
        if (!isDevicePicture(jpeg)) {
            logx::line(lcAuth(), kUploadTag + QStringLiteral("a newer change of the picture took its place"));
            co_return false;
        }
        Json patch = Json::object();
        patch["avatar"] = json::toStd(targets->fileUrl);
        // The picture's change of the record goes through the outbox: in place of a removal still waiting, after
        // one on its way, kept for a replay when this try fails.
        withdrawEarlierRemovals(*sync);
        outbox_fallback::Write write(QStringLiteral("PATCH"), QStringLiteral("/user/profile"), patch, kAvatarChangeId);
        write.tellRefusal = true;
        const outbox_fallback::FallbackLog log{&lcAuth, kUploadTag};
        QCoro::Task<FirstTry> trying = outbox_fallback::keepThenSend(*sync, log, std::move(write));
        // Queued now: the outbox keeps the change from here on.
        if (self && sync && sync->queuedAction(kAvatarChangeId) && _store.prefs().getString(StoreKeys::cachedAvatarUploadPending))
            _store.prefs().remove(StoreKeys::cachedAvatarUploadPending);
        const FirstTry tried = co_await std::move(trying);
        co_return tried.sent();
    } catch (const std::exception& error) {
        logx::line(lcAuth(), kUploadTag + async::errorText(error));
    }
    co_return false;
}

QCoro::Task<> AvatarService::putBytes(QUrl url, QByteArray bytes) {
    QNetworkRequest request(url);
    // The one header: the upload target gets no token and no cookies.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("image/jpeg"));
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Sent once: the transport never puts the picture a second time when a connection closes unanswered.
    network::ReplyPtr reply(network::sendOnce(request, "PUT", bytes));
    const bool timedOut = co_await network::finishWithin(reply.get(), _uploadTimeoutMs);
    if (timedOut) throw std::runtime_error(QStringLiteral("The upload timed out after %1 ms").arg(_uploadTimeoutMs).toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw std::runtime_error(network::unansweredText(reply.get()));
    const int code = status.toInt();
    if (code < 200 || code > 299) throw std::runtime_error(QStringLiteral("The upload answered %1").arg(code).toStdString());
}

QCoro::Task<bool> AvatarService::resumeUpload() {
    auto& prefs = _store.prefs();
    const QString account = SyncService::instance().currentUserId();
    // Kept for this account when its earlier session ended: it is the device copy again, marked as before.
    const QString aside = StoreKeys::avatarUnsentPrefix + account;
    if (const std::optional<QString> kept = account.isEmpty() ? std::nullopt : prefs.getString(aside)) {
        const UserProfile profile = profileWithAvatar(_auth, *kept);
        try {
            LocalSave::run(_store, [&] {
                _store.setCustomAvatarData(*kept);
                _store.setUserData(profile.toJson());
                prefs.setString(StoreKeys::cachedAvatarUploadPending, account);
                prefs.remove(aside);
            });
        } catch (const LocalSaveError&) {
            co_return false; // still kept aside for the next session
        }
        SyncService::instance().changes().touch(ProfileService::profileKey);
        _auth.updateUserFromSync(profile);
    }
    const std::optional<QString> pending = prefs.getString(StoreKeys::cachedAvatarUploadPending);
    if (!pending) co_return false;
    if (account.isEmpty() || *pending != account) co_return false;
    const QString picture = _store.getCustomAvatarData().value_or(QString());
    const qsizetype comma = picture.indexOf(u',');
    const QByteArray jpeg = QByteArray::fromBase64(picture.mid(comma + 1).toLatin1());
    if (!picture.startsWith(u"data:image") || jpeg.isEmpty()) {
        // Nothing to send (the picture went since): the mark has nothing left to keep.
        prefs.remove(StoreKeys::cachedAvatarUploadPending);
        co_return false;
    }
    // One upload of the waiting picture at a time: the network's return and a session's start may ask together.
    if (_resuming) co_return false;
    _resuming = true;
    const QPointer<AvatarService> self(this);
    const bool synced = co_await upload(jpeg);
    if (self) _resuming = false;
    co_return synced;
}

QCoro::Task<> AvatarService::removePicture() {
    const UserProfile profile = profileWithAvatar(_auth, QString());
    auto& store = _store;
    // The removal is kept with the cleared record before it is sent: a profile refresh after a quit or a failed
    // request must not bring the picture back while the server still has it.
    LocalSave::runThenQueue(store, [&] {
        store.setCustomAvatarData(std::nullopt);
        store.setUserData(profile.toJson());
        store.prefs().remove(StoreKeys::cachedAvatarUploadPending);
        const QString account = SyncService::instance().currentUserId();
        if (!account.isEmpty()) store.prefs().remove(StoreKeys::avatarUnsentPrefix + account);
    });
    _auth.updateUserFromSync(profile);
    Json patch = Json::object();
    patch["avatar"] = nullptr;
    SyncService& sync = SyncService::instance();
    withdrawEarlierRemovals(sync);
    outbox_fallback::Write write(QStringLiteral("PATCH"), QStringLiteral("/user/profile"), patch, kAvatarChangeId);
    write.tellRefusal = true;
    const outbox_fallback::FallbackLog log{&lcAuth, kRemoveTag};
    co_await outbox_fallback::keepThenSend(sync, log, std::move(write));
}
