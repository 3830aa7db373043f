#pragma once
// One earlier turn of a coach conversation as the chat page hands it to the coach client: "user" for the
// user's own questions, "model" for everything else the page showed. The record keeps the whole text; only
// what goes to the server is cut.
#include "core/Json.h"

#include <QString>

struct AssistantTurn {
    static constexpr qsizetype kMaxSentLength = 4000; // UTF-16 code units

    QString role;
    QString text;

    // {"role","text"} with the text cut to its first 4000 code units, never inside a surrogate pair (a half
    // emoji is not valid text and could not be written as JSON).
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static QString cutForSending(const QString& text);
};
