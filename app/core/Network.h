#pragma once
// The one QNetworkAccessManager of the process. It lives until the application object goes (QCoro 0.8 crashes
// when the manager dies while a request is awaited, so it is never replaced while the app runs).
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace network {
QNetworkAccessManager& manager();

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
// Waits until reply finishes, within a total limit of ms on the app's clock (a transfer time-out would only measure
// silence). A reply still running at the limit is aborted; the answer is whether that happened.
[[nodiscard]] QCoro::Task<bool> finishWithin(QNetworkReply* reply, int ms);
} // namespace network
