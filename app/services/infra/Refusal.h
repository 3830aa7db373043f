#pragma once
// A change the server refused for good (an error answer a replay would only repeat). Nothing of it is kept on
// the device, so the screen that asked for it tells the user why: the service hands this back, the screen words it.
#include <QString>
#include <exception>

struct Refusal {
    int status = 0;  // the error answer's status (0 when the failure carried none)
    QString message; // the server's own message; the failure's text when it is not a server answer

    // The refusal a failed first try carries (its status and its error).
    [[nodiscard]] static Refusal of(int status, const std::exception_ptr& error);
};
