/*
 * Carries method calls between the two ends of a named channel inside one process. MethodChannel
 * holds a name and an end and passes its work to ChannelMessenger, which looks up the opposite
 * end's handler, copies the arguments with codecCopy, runs the handler on the caller's stack and
 * copies a successful answer back. call hands over the raw MethodResult, while invokeMethod turns
 * the failing kinds into exceptions. A handler must be set on the opposite end before a call can
 * reach it.
 */
#include "platform/MethodChannel.h"

#include "core/ServiceRegistry.h"

#include <QVariantList>
#include <QVariantMap>

// The base class is built before the members, so the what() text reads code and message before
// they are moved from.
PlatformException::PlatformException(QString code, QString message)
    : std::runtime_error(("PlatformException(" + code + ", " + message + ")").toStdString()), _code(std::move(code)),
      _message(std::move(message)) {}

MissingPluginException::MissingPluginException(const QString& what) : std::runtime_error(what.toStdString()) {}

ChannelMessenger& ChannelMessenger::instance() { return ServiceRegistry::instance().get<ChannelMessenger>(); }

void ChannelMessenger::setHandler(const QString& channel, ChannelEnd end, Handler handler) {
    // App and Host handlers of one channel are separate entries, so replacing one leaves the other
    // in place.
    const auto key = qMakePair(channel, int(end));
    if (handler)
        _handlers.insert(key, std::move(handler));
    else
        _handlers.remove(key);
}

bool ChannelMessenger::hasHandler(const QString& channel, ChannelEnd end) const {
    return _handlers.contains(qMakePair(channel, int(end)));
}

MethodResult ChannelMessenger::send(const QString& channel, ChannelEnd from, const QString& method,
                                    const QVariant& arguments) {
    const ChannelEnd to = from == ChannelEnd::App ? ChannelEnd::Host : ChannelEnd::App;
    const auto found = _handlers.constFind(qMakePair(channel, int(to)));
    // Looked up before the arguments are copied: with no handler, even arguments that cannot cross
    // get the not-implemented answer.
    if (found == _handlers.constEnd()) return MethodResult::notImplemented();
    const auto copied = codecCopy(arguments);
    // The handler does not run at all when the arguments cannot be copied.
    if (!copied)
        return MethodResult::error(QStringLiteral("invalid-arguments"),
                                   QStringLiteral("The arguments hold a value the channel cannot carry."));
    // A copy of the handler: it may replace itself while it runs.
    const Handler handler = *found;
    MethodResult result = handler(MethodCall{method, *copied});
    // Only a successful answer goes through codecCopy; the other kinds return as the handler built
    // them.
    if (result.kind == MethodResult::Kind::Success) {
        const auto answer = codecCopy(result.value);
        if (!answer)
            return MethodResult::error(QStringLiteral("invalid-answer"),
                                       QStringLiteral("The answer holds a value the channel cannot carry."));
        result.value = *answer;
    }
    return result;
}

// Rebuilds the value from a small set of types, so the receiver sees qint64 for an int and double
// for a float. An invalid or null value gives an engaged optional holding an invalid QVariant;
// nullopt alone means refusal.
std::optional<QVariant> ChannelMessenger::codecCopy(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QVariant();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong:
        // Checked before the conversion to signed: 9223372036854775807 passes, 9223372036854775808
        // is refused instead of wrapping to a negative number.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList()) list.append(s);
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            auto copied = codecCopy(item);
            // One refused item refuses the whole list, at any depth: a list holding 1 and a list
            // with a QByteArray yields nullopt.
            if (!copied) return std::nullopt;
            list.append(*copied);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            auto copied = codecCopy(it.value());
            if (!copied) return std::nullopt;
            map.insert(it.key(), *copied);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

MethodChannel::MethodChannel(QString name, ChannelEnd end, ChannelMessenger& messenger)
    : _name(std::move(name)), _end(end), _messenger(messenger) {}

// The messenger owns the handler, so it stays installed after this object is gone, until an empty
// one is set for the same name and end.
void MethodChannel::setMethodCallHandler(ChannelMessenger::Handler handler) {
    _messenger.setHandler(_name, _end, std::move(handler));
}

MethodResult MethodChannel::call(const QString& method, const QVariant& arguments) const {
    return _messenger.send(_name, _end, method, arguments);
}

QVariant MethodChannel::invokeMethod(const QString& method, const QVariant& arguments) const {
    MethodResult result = call(method, arguments);
    switch (result.kind) {
    case MethodResult::Kind::Success:
        return result.value;
    case MethodResult::Kind::Error:
        throw PlatformException(result.errorCode, result.errorMessage);
    case MethodResult::Kind::NotImplemented:
        break;
    }
    // Reached by the break above for a not-implemented answer.
    throw MissingPluginException(QStringLiteral("No implementation found for method ") + method +
                                 QStringLiteral(" on channel ") + _name);
}
