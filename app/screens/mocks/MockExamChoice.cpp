/*
 * Choices travel as plain strings in which "ALL" means no particular exam; that marker is turned
 * into a label or nullopt only when shown or handed on.
 */
#include "screens/mocks/MockExamChoice.h"

namespace mock_exam_choice {

QString initialExam(const std::optional<UserProfile>& user) {
    if (user && !user->preparingExams.isEmpty()) return user->preparingExams.first().trimmed();
    if (!user) return kAll;
    const QString target = user->targetExam.trimmed();
    return target.isEmpty() ? kAll : target;
}

QStringList options(const std::optional<UserProfile>& user, const QList<ExamPresetModel>& presets) {
    QStringList out{kAll};
    const auto add = [&out](const QString& text) {
        const QString t = text.trimmed();
        // Matching is case-sensitive and follows trimming: " SSC" after "SSC" adds nothing, "ssc"
        // adds a second entry.
        if (!t.isEmpty() && !out.contains(t)) out << t;
    };
    if (user)
        for (const QString& exam : user->preparingExams) add(exam);
    for (const auto& p : presets) add(p.name);
    return out;
}

bool isProfileExam(const std::optional<UserProfile>& user, const QString& exam) {
    return user && user->preparingExams.contains(exam);
}

// Only the returned text falls back; the caller's exam is untouched, so the two can differ when
// the options lack it.
QString shownOption(const QStringList& options, const QString& exam) { return options.contains(exam) ? exam : kAll; }

QString optionLabel(const QString& option) {
    return option == kAll ? QStringLiteral("All Competitive Exams") : option;
}

std::optional<QString> fetchExam(const QString& exam) {
    if (exam == kAll) return std::nullopt;
    return exam;
}

} // namespace mock_exam_choice
