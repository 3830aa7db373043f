/*
 * Reads the action text from a host call's arguments and carries it out on the timer engine,
 * keeping no state of its own.
 */
#include "services/timer/TimerActionCall.h"

#include "core/Async.h"
#include "services/timer/BackgroundTimerService.h"

#include <QVariantMap>

namespace TimerActionCall {

std::variant<std::optional<QString>, MethodResult> readAction(const QVariant& arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return std::optional<QString>();
    const QVariantMap map = arguments.toMap();
    const auto found = map.constFind(QStringLiteral("action"));
    // A missing or null action counts as none, so just a present value of another type, such as
    // the number 1, gets the error.
    if (found == map.constEnd() || !found->isValid() || found->isNull()) return std::optional<QString>();
    if (found->typeId() != QMetaType::QString)
        return MethodResult::error(QStringLiteral("invalid-argument"), QStringLiteral("\"action\" must be a text."));
    return std::optional<QString>(found->toString());
}

void apply(BackgroundTimerService& engine, const QString& action) {
    if (action == QLatin1String("pause")) {
        engine.pauseTimer();
    } else if (action == QLatin1String("resume")) {
        engine.resumeTimer();
    } else if (action == QLatin1String("togglePause")) {
        // Chosen from the engine's state at this moment: paused gives timer_resume, anything else
        // timer_pause.
        engine.handleTimerAction(engine.state().isPaused() ? QStringLiteral("timer_resume")
                                                           : QStringLiteral("timer_pause"));
    } else if (action == QLatin1String("stop")) {
        // Detached, so apply returns without waiting for the stop to finish.
        async::startDetached(engine.stopTimer(), QStringLiteral("timer stop"));
    }
}

} // namespace TimerActionCall
