#pragma once
// The mock entry page's rules without widgets: which preset the user's exam picks, the sections a choice
// gives, the two save payloads and how an extracted scorecard value is written.
#include "models/mocks/MockRecords.h"

#include <QList>
#include <QString>
#include <optional>

#include "models/auth/UserProfile.h"

namespace mock_entry {

inline const QStringList kSourceOptions = {QStringLiteral("TESTBOOK"),     QStringLiteral("OLIVEBOARD"),
                                           QStringLiteral("ADDA247"),      QStringLiteral("PRACTICEMOCK"),
                                           QStringLiteral("GRADEUP"),      QStringLiteral("SUPERCOACHING"),
                                           QStringLiteral("OTHER")};

// One tab's exam: a preset, or a custom name (custom with no preset; neither before a choice).
struct ExamChoice {
    std::optional<ExamPresetModel> preset;
    bool isCustom = false;
    QString customName;
    // The custom name trimmed, else the preset's name, else fallback.
    [[nodiscard]] QString label(const QString& fallback) const;
};

// The first preparing exam trimmed, else the target exam trimmed; "" with nobody signed in.
[[nodiscard]] QString profileExam(const std::optional<UserProfile>& user);
// The first preset whose name or family equals the exam, trimmed and ignoring case.
[[nodiscard]] std::optional<ExamPresetModel> matchPreset(const QList<ExamPresetModel>& presets, const QString& exam);
[[nodiscard]] QList<MockSection> defaultCustomSections();
// One section per preset section (its name as id and name); the defaults for a preset without sections.
[[nodiscard]] QList<MockSection> sectionsFromPreset(const ExamPresetModel& preset);
// "Name (Family)".
[[nodiscard]] QString presetItemText(const ExamPresetModel& preset);
// "25 Qs • +2.0/-0.5".
[[nodiscard]] QString sectionLine(const MockSection& section);

[[nodiscard]] Json manualPayload(const ExamChoice& exam, const QString& title, const QString& source,
                                 const QList<MockSection>& sections);
// The marking a scorecard is read with: the preset's first section, else 2.0 and 0.5.
[[nodiscard]] std::pair<double, double> marking(const ExamChoice& exam);

// An extracted value as received: an integer without a point, a real with at least one decimal, a text as it is.
[[nodiscard]] QString valueText(const Json& value);
// The value under the first present key, else fallback.
[[nodiscard]] Json extractedValue(const Json& map, json::Keys keys, const Json& fallback);
// The scorecard's section items that are objects.
[[nodiscard]] JsonList extractedSections(const Json& data);
// What the results card shows and the save sends as the score: "totalScore", else "score", else 0.
[[nodiscard]] Json extractedTotal(const Json& data);
[[nodiscard]] Json scorecardPayload(const ExamChoice& exam, const Json& data);

} // namespace mock_entry
