#pragma once
// One formula card: every field is the text form of whatever JSON value it finds; a missing subject is
// "Mathematics".
#include "core/Json.h"

#include <QString>
#include <optional>

struct FormulaItem {
    QString id;
    QString title;
    QString formula;
    QString subject = QStringLiteral("Mathematics");
    std::optional<QString> description;
    std::optional<QString> example;

    [[nodiscard]] static FormulaItem fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};
