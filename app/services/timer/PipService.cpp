/*
 * Asks the host to enter or leave PiP over a method channel and keeps one active flag in step with
 * the outcome. The flag changes on the app's own requests and again when the host reports a mode
 * change, both through the same setter. Timer actions from the host are applied directly to the
 * engine, whose state changes come back through the connection made in init().
 */
#include "services/timer/PipService.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/timer/TimerActionCall.h"
#include "services/timer/TimerLog.h"

#include <QPointer>
#include <QVariantMap>

PipService::PipService(BackgroundTimerService& engine) : _engine(engine), _channel(channelName(), ChannelEnd::App) {}

PipService& PipService::instance() { return ServiceRegistry::instance().get<PipService>(); }

QString PipService::channelName() { return QStringLiteral(STRIVORA_BUNDLE_ID "/pip"); }

void PipService::init() {
    if (_initialized) return;
    _initialized = true;
    QPointer<PipService> self(this);
    _channel.setMethodCallHandler([self](const MethodCall& call) {
        if (!self) return MethodResult::success();
        return self->_handleNativeCall(call);
    });
    // The guard above also keeps this connection single; a second one would run the slot twice for
    // each state change.
    connect(&_engine.stateNotifier(), &TimerStateNotifier::changed, this,
            &PipService::_onTimerStateChanged);
}

QCoro::Task<bool> PipService::enterPip(bool isPaused) {
    // Raised before the host is asked, so listeners already see PiP as active during the call; a
    // failed entry lowers it again below.
    _setPipActive(true);
    bool entered = false;
    try {
        const QVariantMap arguments{{QStringLiteral("aspectRatioNumerator"), 16},
                                    {QStringLiteral("aspectRatioDenominator"), 9},
                                    {QStringLiteral("isPaused"), isPaused}};
        const QVariant answer = _channel.invokeMethod(QStringLiteral("enterPip"), arguments);
        // Only a boolean true counts as entered: a null answer or the number 1 leaves this false.
        entered = answer.typeId() == QMetaType::Bool && answer.toBool();
    } catch (const std::exception& e) {
        logx::line(lcTimer(), QStringLiteral("[PipService] Native desktop enterPip call: ") + async::errorText(e));
    }
    // A refusal, an answer of another type and a caught exception all end here. The flag is
    // lowered before the signal, so directly connected slots find PiP already inactive.
    if (!entered) {
        _setPipActive(false);
        emit enterPipFailed();
    }
    co_return entered;
}

QCoro::Task<bool> PipService::exitPip() {
    _setPipActive(false);
    // Stays true when the call throws or the answer is not a boolean. Only an explicit false from
    // the host returns false, and the flag remains lowered even then.
    bool result = true;
    try {
        const QVariant answer = _channel.invokeMethod(QStringLiteral("exitPip"));
        if (answer.typeId() == QMetaType::Bool) result = answer.toBool();
    } catch (...) {
    }
    co_return result;
}

void PipService::updatePipActions(bool /*isPaused*/) {}

MethodResult PipService::_handleNativeCall(const MethodCall& call) {
    if (call.method == QLatin1String("onTimerAction")) {
        auto read = TimerActionCall::readAction(call.arguments);
        if (auto* error = std::get_if<MethodResult>(&read)) return *error;
        const auto& action = std::get<std::optional<QString>>(read);
        logx::line(lcTimer(), QStringLiteral("[PipService] Native PiP action received: ") +
                                  (action ? *action : QStringLiteral("null")));
        if (action) TimerActionCall::apply(_engine, *action);
        return MethodResult::success();
    }
    if (call.method == QLatin1String("onPipModeChanged")) {
        // Arguments that are not a map, and a missing or null value, count as having left PiP. A
        // value of another type, such as 1, is rejected before the flag is touched.
        bool inPip = false;
        if (call.arguments.typeId() == QMetaType::QVariantMap) {
            const QVariant value = call.arguments.toMap().value(QStringLiteral("isInPipMode"));
            if (value.isValid() && !value.isNull()) {
                if (value.typeId() != QMetaType::Bool)
                    return MethodResult::error(QStringLiteral("invalid-argument"),
                                               QStringLiteral("\"isInPipMode\" must be a boolean."));
                inPip = value.toBool();
            }
        }
        _setPipActive(inPip);
        logx::line(lcTimer(), QStringLiteral("[PipService] PiP mode changed: ") +
                                  (inPip ? QStringLiteral("true") : QStringLiteral("false")));
        return MethodResult::success();
    }
    logx::line(lcTimer(), QStringLiteral("[PipService] Unhandled native call: ") + call.method);
    return MethodResult::success();
}

void PipService::_onTimerStateChanged(const TimerState& state) {
    if (state.isRunning()) updatePipActions(state.isPaused());
}

// Signals only real changes: when enterPip() has already set true, the host's own report of true
// emits nothing more.
void PipService::_setPipActive(bool active) {
    if (_isPipActive == active) return;
    _isPipActive = active;
    emit isPipActiveChanged(active);
}
