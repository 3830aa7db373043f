/*
 * Passes timer text out to the host over one method channel and turns the host's incoming calls
 * into a Qt signal, so this class needs no reference to the timer engine. init() adds only the
 * inbound direction; update() and clear() do not check that it has run.
 */
#include "services/timer/MacMenuBarService.h"

#include "core/ServiceRegistry.h"
#include "services/timer/TimerActionCall.h"

#include <QPointer>
#include <QVariantMap>

MacMenuBarService::MacMenuBarService() : _channel(channelName(), ChannelEnd::App) {}

MacMenuBarService& MacMenuBarService::instance() { return ServiceRegistry::instance().get<MacMenuBarService>(); }

QString MacMenuBarService::channelName() { return QStringLiteral(STRIVORA_BUNDLE_ID "/menubar"); }

void MacMenuBarService::init() {
    if (_initialized) return;
    _initialized = true;
    // The QPointer becomes null when the service is destroyed, so a call arriving after that is
    // answered with success instead of reaching a dead object.
    QPointer<MacMenuBarService> self(this);
    _channel.setMethodCallHandler([self](const MethodCall& call) {
        if (!self) return MethodResult::success();
        return self->_handleNativeCall(call);
    });
}

QCoro::Task<> MacMenuBarService::update(QString text, bool isPaused) {
    try {
        const QVariantMap arguments{{QStringLiteral("text"), text},
                                    {QStringLiteral("isRunning"), true},
                                    {QStringLiteral("isPaused"), isPaused}};
        _channel.call(QStringLiteral("updateMenuBar"), arguments);
    } catch (...) {
    }
    co_return;
}

QCoro::Task<> MacMenuBarService::clear() {
    try {
        _channel.call(QStringLiteral("clearMenuBar"));
    } catch (...) {
    }
    co_return;
}

MethodResult MacMenuBarService::_handleNativeCall(const MethodCall& call) {
    if (call.method != QLatin1String("onTimerAction")) return MethodResult::success();
    auto read = TimerActionCall::readAction(call.arguments);
    // A read error goes back to the host as the answer; an empty action emits nothing yet still
    // counts as success.
    if (auto* error = std::get_if<MethodResult>(&read)) return *error;
    if (const auto& action = std::get<std::optional<QString>>(read)) Q_EMIT timerActionRequested(*action);
    return MethodResult::success();
}
