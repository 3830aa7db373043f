#pragma once
// Picture downloads for the views: one total time-out, a size cap, and the token rule (the Authorization header
// goes only to the API's own origin over https, or to a loopback development server, and only to a path below
// the API base path). Also the rules for what
// an avatar address may be: a data URI, an http(s) address, or a "/path" below the API base; never a local
// file.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <QNetworkReply>
class ClockTimer;

class ImageRequest : public QObject {
    Q_OBJECT
public:
    explicit ImageRequest(QObject* parent = nullptr) : QObject(parent) {}
    ~ImageRequest() override;
    void abort();
    [[nodiscard]] bool sentAuthorization() const { return _sentAuthorization; }

Q_SIGNALS:
    // Once: the bytes, or nullopt (no connection, error status, time-out, too large, aborted).
    void finished(const std::optional<QByteArray>& bytes);

private:
    friend class ImageLoader;
    void finish(const std::optional<QByteArray>& bytes);
    QPointer<QNetworkReply> _reply;
    ClockTimer* _timer = nullptr;
    bool _done = false;
    bool _sentAuthorization = false;
};

class ApiClient;

class ImageLoader {
public:
    explicit ImageLoader(ApiClient& api);
    static ImageLoader& instance();

    static constexpr int kDefaultTimeoutMs = 15000;
    // A profile picture: the app uploads its own scaled down, and a sign-in provider's is small.
    static constexpr qint64 kDefaultMaxBytes = 8 * 1024 * 1024;
    // A picture at a web address shown in the app's content (a note's, an announcement's): a phone camera's
    // full-size photo (a 48 or 50 MP JPEG is some 10 to 20 MB) or a 4K screenshot (a PNG of 3840 x 2160 that does
    // not compress is some 33 MB, just under 32 MiB).
    static constexpr qint64 kMaxContentPictureBytes = 32 * 1024 * 1024;

    struct Options {
        bool withAuthorization = false; // asked for; sent only where mayCarryAuthorization allows
        int timeoutMs = kDefaultTimeoutMs;
        qint64 maxBytes = kDefaultMaxBytes;
    };

    // Starts a GET of url; the request belongs to context (deleting either aborts it). A url that is not
    // http(s) with a host finishes with nullopt on the next turn of the event loop.
    ImageRequest* load(const QUrl& url, const Options& options, QObject* context);

    // Whether a picture at `picture` may carry the API token: the API base's exact origin (same scheme, host and
    // port), https (or http on a loopback host), and a path that is the base path or below it at a segment
    // boundary.
    [[nodiscard]] static bool mayCarryAuthorization(const QUrl& picture, const QUrl& apiBase);
    [[nodiscard]] static bool isLoopbackHost(const QString& host);

    // An avatar address from the server as something to download: http(s) as is, "/path" below the API base;
    // nullopt for anything else (a local path, another scheme, empty).
    [[nodiscard]] static std::optional<QUrl> avatarNetworkUrl(const QString& address, const QString& apiBase);
    // The bytes of an avatar data text: Base64 after the first comma (or the whole text without one); nullopt
    // when it is not valid Base64 or empty.
    [[nodiscard]] static std::optional<QByteArray> decodeAvatarData(const QString& text);

private:
    ApiClient& _api;
};
