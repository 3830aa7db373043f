#pragma once
// "onTimerAction" as the host sends it on the menu-bar and floating-window channels: {"action": "pause" |
// "resume" | "togglePause" | "stop"}. Shared by both bridges.
#include "platform/MethodChannel.h"

#include <optional>
#include <variant>

class BackgroundTimerService;

namespace TimerActionCall {

// The action text of the call's arguments: nothing when the arguments are not a map or have no "action"; an
// error answer when "action" is not a text.
[[nodiscard]] std::variant<std::optional<QString>, MethodResult> readAction(const QVariant& arguments);

// Acts on the action through the timer engine; texts outside the four do nothing.
void apply(BackgroundTimerService& engine, const QString& action);

} // namespace TimerActionCall
