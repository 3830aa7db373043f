#pragma once
// The exam the error analysis and weak topics pages start from, and the exams their drop-down offers.
#include "models/auth/UserProfile.h"
#include "models/mocks/MockRecords.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace mock_exam_choice {

inline const QString kAll = QStringLiteral("ALL");

// The first preparing exam trimmed; "ALL" signed out; the target exam trimmed; else "ALL".
[[nodiscard]] QString initialExam(const std::optional<UserProfile>& user);
// "ALL", the preparing exams, then the presets' names: trimmed, blanks skipped, each once at its first place.
[[nodiscard]] QStringList options(const std::optional<UserProfile>& user, const QList<ExamPresetModel>& presets);
// Whether the profile lists the exam exactly as stored (the badge and the stars).
[[nodiscard]] bool isProfileExam(const std::optional<UserProfile>& user, const QString& exam);
// What the drop-down shows: the exam when it is an option, else "ALL".
[[nodiscard]] QString shownOption(const QStringList& options, const QString& exam);
[[nodiscard]] QString optionLabel(const QString& option);
// The exam handed to the service: none for "ALL".
[[nodiscard]] std::optional<QString> fetchExam(const QString& exam);

} // namespace mock_exam_choice
