#pragma once
// The user's own picture: a new picture is kept on the device and in the user record first, then uploaded
// (presign and a plain PUT of the bytes, which change no record and go at once; then the profile PATCH naming the
// file, through the outbox); a removal clears the device copy and the record and queues its PATCH in the outbox
// with them, before its first try. The picture's PATCH and the removal's are one record's changes, kept under one
// id: the newer takes the place of the older still waiting for the account and follows one on its way, so an
// older removal never lands over a newer picture. A picture whose upload failed before its change was queued is
// marked with its account beside the device copy and uploaded again when the network returns or at that account's
// next session. A new picture takes every older change of the picture out of the outbox at once (WaitingChanges.h
// says what a profile shows while it waits).
#include "core/Json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class ApiClient;
class LocalStorageService;
class AuthService;

class AvatarService : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultUploadTimeoutMs = 30000;

    AvatarService(ApiClient& api, LocalStorageService& store, AuthService& auth);
    static AvatarService& instance();

    // "data:image/jpeg;base64," followed by the Base64 of the JPEG bytes.
    [[nodiscard]] static QString toDataUri(const QByteArray& jpeg);

    // Stores the picture locally (device copy, user record, session user), then uploads it. True when the
    // server took it; false when it stays on this device only. Never fails.
    QCoro::Task<bool> setPicture(QByteArray jpeg);
    // A picture whose upload failed before its change of the profile was queued is uploaded again, once its
    // account's next session begins or the network returns (the device copy; nothing when the account differs, a
    // removal followed, or such an upload is already on its way). True when its change of the profile reached the
    // server now.
    QCoro::Task<bool> resumeUpload();
    // Clears the device copy and the picture of the user record and queues PATCH {"avatar": null} together, then
    // sends it as its first try; a failed try is logged and left to the outbox. Raises LocalSaveError when the
    // device cannot keep the removal.
    QCoro::Task<> removePicture();

    struct UploadTargets {
        QUrl uploadUrl;
        QString fileUrl;
    };
    // The upload and file addresses of a presign answer; nullopt when either is missing.
    [[nodiscard]] static std::optional<UploadTargets> readPresignAnswer(const Json& answer, const QString& apiBase);
    // An upload goes only to https, or to http on a loopback host (the development server).
    [[nodiscard]] static bool isAllowedUploadTarget(const QUrl& url);

    void setUploadTimeoutMs(int ms) { _uploadTimeoutMs = ms; }

private:
    QCoro::Task<bool> upload(QByteArray jpeg);
    // Whether the device's picture is still these bytes (not removed, nor replaced by a newer one).
    [[nodiscard]] bool isDevicePicture(const QByteArray& jpeg) const;
    QCoro::Task<> putBytes(QUrl url, QByteArray bytes);
    int _uploadTimeoutMs = kDefaultUploadTimeoutMs;
    bool _resuming = false; // resumeUpload's upload is on its way

    ApiClient& _api;
    LocalStorageService& _store;
    AuthService& _auth;
};
