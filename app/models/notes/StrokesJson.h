#pragma once
// The strokes JSON of one drawing: written compactly ("" for no strokes), read leniently (a strokes array,
// also when stored as a JSON string once or several times over, the note's drawing data with its "drawings"
// object, an object with "strokes", a single stroke object).
#include "models/notes/DrawingStroke.h"

#include <optional>
#include <vector>

namespace StrokesJson {

[[nodiscard]] QString write(const std::vector<DrawingStroke>& strokes);
// The strokes a stored text holds, or none when the pad should stay as it was (blank or unreadable text, a
// form that holds no strokes, an array none of whose elements could be read). Logs what it skips.
[[nodiscard]] std::optional<std::vector<DrawingStroke>> read(const QString& stored);

} // namespace StrokesJson
