#include "services/infra/ApiException.h"

namespace {
QString textForm(int statusCode, const QString& message) {
    return QStringLiteral("ApiException (") + QString::number(statusCode) + QStringLiteral("): ") + message;
}
} // namespace

// what() carries the same text as toString(), so generic handlers (logs, async::errorText) show it too.
ApiException::ApiException(int statusCode, QString message)
    : std::runtime_error(textForm(statusCode, message).toStdString()), _statusCode(statusCode),
      _message(std::move(message)) {}

QString ApiException::toString() const { return textForm(_statusCode, _message); }
