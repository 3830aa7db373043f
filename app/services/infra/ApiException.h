#pragma once
// Raised for every answer of the app's server outside 2xx, and for one too large to take in (whatever its status).
// Failures without an answer are never wrapped.
#include <QString>
#include <QtGlobal>
#include <stdexcept>
#include <utility>

class ApiException : public std::runtime_error {
public:
    ApiException(int statusCode, QString message);
    [[nodiscard]] int statusCode() const { return _statusCode; }
    [[nodiscard]] const QString& message() const { return _message; }
    // "ApiException (<status>): <message>"
    [[nodiscard]] QString toString() const;

private:
    int _statusCode;
    QString _message;
};

// An answer past the bound of its kind (see ApiClient::maxAnswerBytesFor), not taken in: the failure of a read or
// of a create, with its status ("Request failed with status N"). A caller may tell it from other failures.
class AnswerTooLarge : public ApiException {
public:
    AnswerTooLarge(int statusCode, QString message, qint64 bound)
        : ApiException(statusCode, std::move(message)), _bound(bound) {}
    [[nodiscard]] qint64 bound() const { return _bound; }

private:
    qint64 _bound;
};

// A request that got no answer in time (the 20 s limit, 6 s for the probe).
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request that failed without an answer (refused, reset, name not found...): the transport's own text.
class NetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request that failed before any of it could reach the server: no connection was made (refused, the host or
// proxy not found, the secure handshake failed).
class NotSentError : public NetworkError {
public:
    using NetworkError::NetworkError;
};
