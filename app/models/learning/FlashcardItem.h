#pragma once
// One two-sided revision card. Every field takes the text form of whatever JSON value it finds, so a stored
// deck in any form reads without failing.
#include "core/Json.h"

#include <QString>
#include <optional>

struct FlashcardItem {
    QString id;
    QString front;
    QString back;
    std::optional<QString> category;
    std::optional<QString> mnemonic;

    // "front" else "question", "back" else "answer", "category" else "subject".
    [[nodiscard]] static FlashcardItem fromJson(const Json& map);
    // Seven keys: both names of the front and of the back, so either reader finds them.
    [[nodiscard]] Json toJson() const;
};
