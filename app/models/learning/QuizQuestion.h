#pragma once
// One question of the daily current-affairs quiz, as the page shows it. Scored on the device only.
#include "core/Json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct QuizQuestion {
    QString q;
    QStringList options;
    int correct = -1;
    QString explanation;

    // The questions of an answer {"questions": [...]}: nullopt when the answer holds no such list (the page
    // then uses its built-in quiz). A question whose options are not a list or whose "correct" is not a whole
    // number is left out (none left of several: nullopt); an element that is not an object fails the whole answer (json::ReadError).
    [[nodiscard]] static std::optional<QList<QuizQuestion>> readAnswer(const Json& answer);
};
