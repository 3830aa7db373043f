#pragma once
// A coach failure whose message is meant for the user as it stands.
#include <QString>
#include <stdexcept>

class AssistantException : public std::runtime_error {
public:
    explicit AssistantException(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    [[nodiscard]] const QString& message() const { return _message; }

private:
    QString _message;
};
