#pragma once
// How the note records read their members: text takes any scalar by its text form, counts take integers or
// decimal text, dates take ISO text or now.
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

namespace note_fields {

std::optional<QString> text(const Json& map, std::string_view key);
std::optional<qint64> count(const Json& map, std::string_view key);
QDateTime dateOrNow(const Json& map, std::string_view key);
std::string isoText(const QDateTime& time);

} // namespace note_fields
