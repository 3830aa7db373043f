#pragma once
// Named method channels between App and the host program. Both ends live in one process, so a call runs the
// other end's handler at once and hands its answer back; there is no byte encoding. Arguments and answers
// are copied across as the standard method codec carries them: null, booleans, integers (as qint64), doubles,
// texts, and lists and maps of those. A value of any other kind cannot cross and fails the call.
//
// Each channel has one handler per end. A call to an end without a handler, or one its handler does not know,
// gets the not-implemented answer.
#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>

struct MethodCall {
    QString method;
    QVariant arguments; // invalid QVariant: no arguments
};

struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::Success;
    QVariant value; // Success: the answer (invalid: an empty answer); Error: the details
    QString errorCode;
    QString errorMessage;

    static MethodResult success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}}; }
    static MethodResult error(QString code, QString message = {}) {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {Kind::NotImplemented, {}, {}, {}}; }
};

// An error answer, thrown by MethodChannel::invokeMethod.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message);
    [[nodiscard]] const QString& code() const { return _code; }
    [[nodiscard]] const QString& message() const { return _message; }

private:
    QString _code;
    QString _message;
};

// The other end has no handler for the call; thrown by MethodChannel::invokeMethod.
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString& what);
};

enum class ChannelEnd { App, Host };

// The in-process transport: one handler per channel name and end.
class ChannelMessenger : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<MethodResult(const MethodCall&)>;

    static ChannelMessenger& instance();

    // Installs (or, with an empty handler, removes) the handler of one end of a channel.
    void setHandler(const QString& channel, ChannelEnd end, Handler handler);
    [[nodiscard]] bool hasHandler(const QString& channel, ChannelEnd end) const;
    // Delivers a call from one end to the other end's handler and returns its answer.
    MethodResult send(const QString& channel, ChannelEnd from, const QString& method, const QVariant& arguments);

    // The value as it arrives at the other end, or nothing when it cannot cross.
    [[nodiscard]] static std::optional<QVariant> codecCopy(const QVariant& value);

private:
    QHash<QPair<QString, int>, Handler> _handlers;
};

// One end of a named channel.
class MethodChannel {
public:
    MethodChannel(QString name, ChannelEnd end, ChannelMessenger& messenger = ChannelMessenger::instance());

    [[nodiscard]] const QString& name() const { return _name; }
    void setMethodCallHandler(ChannelMessenger::Handler handler);

    // The other end's raw answer.
    MethodResult call(const QString& method, const QVariant& arguments = {}) const;
    // The other end's answer; throws PlatformException for an error answer and MissingPluginException for a
    // not-implemented one.
    QVariant invokeMethod(const QString& method, const QVariant& arguments = {}) const;

private:
    QString _name;
    ChannelEnd _end;
    ChannelMessenger& _messenger;
};
