#pragma once
// The one QNetworkAccessManager of the process. It lives until the application object goes (QCoro 0.8 crashes
// when the manager dies while a request is awaited, so it is never replaced while the app runs).
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <coroutine>
#include <memory>
#include <string>

namespace network {
// Every request of the manager follows a redirect only within its own origin (scheme, host and port), so a token
// in its headers never reaches another host; a redirect elsewhere ends the reply with InsecureRedirectError and
// the status of the redirecting answer.
QNetworkAccessManager& manager();

// What a reply may hold. Every reply of the manager is bounded, by kDefaultMaxReplyBytes unless limitReply gives
// it a cap of its own: a declared Content-Length above the cap is refused before any of the body is read, and a
// reply that comes to hold more than the cap unread is aborted at once. Either way it finishes with
// OperationCanceledError and keeps the status of its answer; exceededLimit tells such a reply from other aborts.
// For a reply read once it has finished that bounds its whole body; a reader that takes the body as it arrives
// (an event stream) bounds what it keeps itself.
// The default is for a reply whose reader names no bound; each of the app's readers names its own.
inline constexpr qint64 kDefaultMaxReplyBytes = 16 * 1024 * 1024;
void limitReply(QNetworkReply* reply, qint64 maxBytes);
[[nodiscard]] bool exceededLimit(const QNetworkReply* reply);

// Whether the body of a finished reply is whole: it was not cut short by its bound, and it failed with nothing but
// what an error status says (a success that broke off, would not decompress, or a reply with no answer did not).
// Only such a body is read; anything else of the reply is what arrived before it broke.
[[nodiscard]] bool endedWell(const QNetworkReply* reply);

// A message taken from an answer's body for a log line or the user: cut to kMaxBodyMessageChars characters
// (an ellipsis marks the cut), so a server's page of text never becomes a banner.
inline constexpr qsizetype kMaxBodyMessageChars = 300;
[[nodiscard]] QString clippedMessage(const QString& text);

// Sends verb with body (empty: none) so that the transport never sends it a second time. Its HTTP/1 channel
// otherwise repeats a request, whatever its method, when a kept-alive connection closes before any answer, and a
// change the server did make would then be made twice. Such a reply fails with ContentReSendError instead (see
// isUnansweredResend); repeating is left to the app's own rules.
QNetworkReply* sendOnce(QNetworkRequest request, const QByteArray& verb, const QByteArray& body);

// The failure of a sendOnce reply whose connection closed before any answer: the transport wanted to send it
// again and could not. For the caller it is the connection failure it stands for.
[[nodiscard]] inline bool isUnansweredResend(QNetworkReply::NetworkError error) {
    return error == QNetworkReply::ContentReSendError;
}
// What a reply that got no answer failed of, in words: such a connection closing as that, else as the transport
// says.
[[nodiscard]] inline std::string unansweredText(const QNetworkReply* reply) {
    return isUnansweredResend(reply->error()) ? "Connection closed before an answer arrived"
                                              : reply->errorString().toStdString();
}
// While the app starts, the server requests its services make wait until its first frame is on screen: an answer or
// a refusal handled before that frame (the offline strip, a session check) would hold the frame back. hold stops
// them for at most atMostMs; release lets them go (and is what the first frame does). Outside a start nothing
// holds them.
void holdRequests(int atMostMs);
void releaseRequests();
[[nodiscard]] bool requestsHeld();
// co_await requestsReleased() goes on at once unless the requests are held; then on the event loop's turn after
// their release.
class RequestsReleased {
public:
    [[nodiscard]] bool await_ready() const noexcept { return !requestsHeld(); }
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const noexcept {}

private:
    // Receives the release for this wait; goes with the awaiter, and with it a resume not yet run.
    std::unique_ptr<QObject> _relay;
};
[[nodiscard]] inline RequestsReleased requestsReleased() { return {}; }

// Waits until reply finishes, within a total limit of ms on the app's clock (a transfer time-out would only measure
// silence). A reply still running at the limit is aborted; the answer is whether that happened.
[[nodiscard]] QCoro::Task<bool> finishWithin(QNetworkReply* reply, int ms);

// The owner of a reply a coroutine awaits. A reply's finished signal can come from inside the reply's own code
// (an abort at the time-out, a refusal of an answer past its bound in the reply's own signals), and the awaiting
// coroutine runs on from there: a reply deleted at once would be used again by the code that emitted the signal
// after the coroutine returns. Deleted on the event loop's next turn instead.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;
} // namespace network
