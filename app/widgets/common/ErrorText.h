#pragma once
// A failure as the user reads it after a screen's own words: a failure a service raises itself reads
// "Exception: " and its message, a server refusal "ApiException (<status>): <message>", anything else its
// text.
#include <QString>
#include <exception>

namespace error_text {
[[nodiscard]] QString errorTextForm(const std::exception_ptr& error);
} // namespace error_text
