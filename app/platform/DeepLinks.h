#pragma once
// Links that drive the app from outside ("strivora://timer/pause"). They are parsed, never searched: only the
// app's own scheme, the "timer" host and one of the exact action paths count, so neither a word inside another
// ("stopwatch") nor somebody else's link can drive the timer.
#include <QString>
#include <optional>

namespace DeepLinks {

inline const QString scheme = QStringLiteral("strivora");
// The deep-link channel is this name followed by "/deeplink".
inline const QString channelPrefix = QStringLiteral("strivora");
[[nodiscard]] QString channelName();

enum class TimerLinkAction { Pause, Resume, Stop, Toggle };

// The timer action of a link of the form "strivora://timer/<pause|resume|stop|toggle>" (scheme and host in
// any case, an optional trailing slash, any query); nothing for every other text.
[[nodiscard]] std::optional<TimerLinkAction> parseTimerLink(const QString& link);

// What of a link may go into a log line: its scheme, host and path, never its query, fragment or user info.
// A text that is not a link with a scheme gives "(not a link)".
[[nodiscard]] QString loggable(const QString& link);

} // namespace DeepLinks
