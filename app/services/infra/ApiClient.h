#pragma once
// The one REST client of the app. Answers are decoded JSON (a map, list, text, number or boolean; null for an
// empty body; the raw text when the body is not JSON). Every answer outside 2xx raises ApiException; a failure
// without an answer raises NetworkError or TimeoutError unchanged and marks the app offline.
// A 2xx answer whose body did not arrive whole (cut off, undecodable, or past the bound of its kind) is a failed
// request ("Request failed with status N"; AnswerTooLarge for one past the bound), with one exception: a change of
// a record (PUT, PATCH, DELETE) answered 2xx past the bound has been made by the server, so it yields null, as an
// answer that names nothing would. A create (POST) is not: its answer carries the id of what it made, and a create
// settled without that id would be sent again as a new record.
// A 401 refreshes the tokens once (shared by concurrent requests) and repeats the request once. A 401 to a token a
// refresh has already replaced is repeated with the current token, without another refresh: one refresh per token.
#include "core/Json.h"
#include "services/infra/ApiException.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class ConnectivityService;

class ApiClient : public QObject {
    Q_OBJECT
public:
    // Every answer, and every request that got none, tells connectivity whether the server is reachable.
    explicit ApiClient(ConnectivityService& connectivity);
    ~ApiClient() override;
    static ApiClient& instance();

    // queryParams: an object whose entries replace the URL's query when it is non-empty.
    QCoro::Task<Json> get(const QString& path, const Json& queryParams = Json());
    // body: sent as JSON unless null. clientRequestId, when given (else the body's "clientRequestId" text), goes as
    // the header kClientRequestIdHeader: a create sends the same id with every try, so a server that made the
    // record already answers with that one.
    QCoro::Task<Json> post(const QString& path, const Json& body = Json(), const QString& clientRequestId = {});
    static constexpr const char* kClientRequestIdHeader = "X-Client-Request-Id";
    QCoro::Task<Json> put(const QString& path, const Json& body);
    QCoro::Task<Json> patch(const QString& path, const Json& body = Json());
    QCoro::Task<Json> del(const QString& path, const Json& body = Json());

    // Where a read's failure is logged: "<tag>: <error>" in the category.
    struct LogTag {
        const QLoggingCategory& (*category)();
        QString tag;
    };
    // GET path and read one object of its answer: the member `member` (the answer itself when member is empty),
    // handed to parse. Never throws: a failed request, or a parse that throws, is logged once under log and gives
    // nothing; an answer that is not an object or lacks the member (or holds it as anything but an object)
    // gives nothing without a log line.
    template <typename T, typename Parse>
    QCoro::Task<std::optional<T>> getMember(const QString& path, const QString& member, const LogTag& log,
                                            Parse parse) {
        return readMember<T>(path, member, log, std::function<T(const Json&)>(std::move(parse)));
    }

    // Each begins a new session (the sign-in's or restore's tokens, the sign-out's none): every request belongs to
    // the session it was asked in and goes only under it.
    void setTokens(const QString& access, const std::optional<QString>& refresh = std::nullopt);
    void clearTokens();
    [[nodiscard]] bool isAuthenticated() const;
    [[nodiscard]] std::optional<QString> accessToken() const;
    [[nodiscard]] std::optional<QString> refreshToken() const;
    [[nodiscard]] QString baseUrl() const;

    std::function<void()> onUnauthorized;
    std::function<void(const QString& accessToken)> onTokenRefreshed;
    // Called with the new refresh token after a refresh that rotated it, so it can be stored too (onTokenRefreshed
    // has already received the new access token).
    std::function<void(const QString& refreshToken)> onRefreshTokenRotated;

    // Builds the bytes of a request body whose values are kept elsewhere until it is sent (a note's photos): for a
    // body that `wants` takes, `encode` gives the bytes to send (built off the interface's thread) or throws, and
    // the request then fails unsent with UnsentRequest.
    struct BodyEncoder {
        std::function<bool(const Json&)> wants;
        std::function<QCoro::Task<QByteArray>(Json)> encode;
    };
    void setBodyEncoder(BodyEncoder encoder);
    // A request whose body could not be built: nothing was sent, and the server's reachability is not in question.
    class UnsentRequest : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // A request asked in a session that has ended since (signed out, or another sign-in): it is not sent, and a
    // 401 that arrives for it is neither refreshed nor repeated, nor handed to the session service. Nothing of the
    // server's reachability is in question; a queued change it carried simply stays queued for its own account.
    class SessionEnded : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // Answers at least this large are read on a worker thread (the notes list with its photos, a note's echo).
    static constexpr qsizetype kReadAwayBytes = 256 * 1024;

    // Test seam: every change request (POST, PUT, PATCH, DELETE) is handed to watch as it starts, with whether the
    // outbox sent it (sentByOutbox), so the tests can check that no record changes beside the outbox.
    using ChangeWatch = std::function<void(const QString& method, const QString& path, bool byOutbox)>;
    static void watchChanges(ChangeWatch watch);
    // Starts the request that start() makes as the outbox's own send.
    template <typename Start> static QCoro::Task<Json> sentByOutbox(Start start) {
        const OutboxSend marked;
        return start();
    }

    // Test seams.
    void setBaseUrl(const QString& url);
    void setTimeoutMs(int ms); // default 20000, a total per send
    void setMaxAnswerBytes(qint64 bytes);      // default kMaxAnswerBytes
    void setMaxNotesAnswerBytes(qint64 bytes); // default kMaxNotesAnswerBytes

    // Each answer is bounded by what it can legitimately be. Notes carry their photos inline: the notes list is
    // sent whole, every photo in it (some 0.6 to 0.9 MB of text each) and every drawing's strokes, and a note's
    // own answers echo it whole. About 300 photographed notes fit, past what one account's notes plausibly hold.
    static constexpr qint64 kMaxNotesAnswerBytes = 256LL * 1024 * 1024;
    // Every other answer of the server is records of text and numbers (a profile's picture is a small address).
    static constexpr qint64 kMaxAnswerBytes = 16LL * 1024 * 1024;
    // The bound of the answer to a request of path (below the API base, a query allowed): the notes' bound for
    // "/notes" and "/notes/<id>", the ordinary one for everything else ("/notes/folders" among them).
    [[nodiscard]] qint64 maxAnswerBytesFor(const QString& path) const;
    [[nodiscard]] static bool answerCarriesNotes(const QString& path);

private:
    // While one lives, the requests started are the outbox's (the watch is told so).
    struct OutboxSend {
        OutboxSend();
        ~OutboxSend();
        OutboxSend(const OutboxSend&) = delete;
        OutboxSend& operator=(const OutboxSend&) = delete;
    };
    struct Impl;
    struct Answer;
    // The object under member, nullopt when there is none; a failed request raises.
    QCoro::Task<std::optional<Json>> getObject(QString path, QString member);
    static void logReadError(const LogTag& log, const QString& error);
    template <typename T>
    QCoro::Task<std::optional<T>> readMember(QString path, QString member, LogTag log,
                                             std::function<T(const Json&)> parse) {
        try {
            const std::optional<Json> object = co_await getObject(path, member);
            if (!object) co_return std::nullopt;
            std::optional<T> value(parse(*object));
            co_return value;
        } catch (const std::exception& e) {
            logReadError(log, QString::fromUtf8(e.what()));
        } catch (...) {
            logReadError(log, QStringLiteral("unknown error"));
        }
        co_return std::nullopt;
    }

    enum class Method { Get, Post, Put, Patch, Delete };
    QCoro::Task<Json> request(Method method, QString path, Json queryParams, Json body, QString clientRequestId = {});
    // session: the session the request was asked in; it is not sent once that has ended. None for the refresh.
    QCoro::Task<Answer> send(Method method, QUrl url, Json body, bool withAuthorization, qint64 maxAnswerBytes,
                             QString clientRequestId = {}, std::optional<quint64> session = std::nullopt) const;
    // Throws SessionEnded when the session asked in is no longer the client's.
    void stillSession(quint64 asked, const QString& path) const;
    [[nodiscard]] QList<QPair<QByteArray, QByteArray>> _headers(bool withAuthorization) const;
    [[nodiscard]] Json _processResponse(Method method, const QString& path, Answer answer);
    QCoro::Task<bool> _tryRefreshToken();
    QCoro::Task<bool> _performRefresh();

    std::unique_ptr<Impl> d;
};
