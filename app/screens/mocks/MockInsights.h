#pragma once
// The figures and colours of the mock dashboard, the error analysis and the weak topics, without widgets.
// Percentages are 0-100 throughout.
#include "models/auth/UserProfile.h"
#include "models/mocks/MockRecords.h"

#include <QColor>
#include <QString>
#include <optional>

namespace mock_insights {

// ---- error analysis ----
struct MistakeChip {
    const char* key;
    const char* label;
    const char* needle; // "" for every row
};
inline constexpr MistakeChip kMistakeChips[] = {{"ALL", "All Mistake Types", ""},
                                                {"SILLY", "Silly Mistakes", "silly"},
                                                {"CONCEPT", "Conceptual Gaps", "concept"},
                                                {"CALCULATION", "Calculation Errors", "calc"},
                                                {"TIME", "Time Traps", "time"}};
[[nodiscard]] QList<ErrorAnalysisItem> filterErrors(const QList<ErrorAnalysisItem>& rows, const QString& key);
// concept amber, else time violet, else red (first match, case ignored).
[[nodiscard]] QColor mistakeTypeColor(const QString& type);
// "• 35% fail rate", or "" when the rate is not above 0.
[[nodiscard]] QString failRateText(double errorRate);

// ---- weak topics ----
[[nodiscard]] double topicPercent(double accuracy); // clamped to 0-100
[[nodiscard]] bool isCritical(double accuracy);     // the unclamped-to-whole value below 40
[[nodiscard]] double barFill(double percent);       // percent / 100 within 0.05-1

// ---- dashboard ----
// The first preparing exam as stored, else the target exam; "Competitive Exams" signed out.
[[nodiscard]] QString targetLabel(const std::optional<UserProfile>& user);
[[nodiscard]] QList<MockMistakeStat> sampleMistakes();
// red; amber with "concept"; violet with "time"; blue with "formula" (case-sensitive, later wins).
[[nodiscard]] QColor mistakeTagColor(const QString& tag);
[[nodiscard]] QString mistakeRowText(const MockMistakeStat& stat);
// "142.3 pts" when above 0, else "—"; "88.4%ile" when above 0, else "—".
[[nodiscard]] QString heroScoreText(double score);
[[nodiscard]] QString heroPercentileText(const std::optional<double>& percentile);
[[nodiscard]] QString figureText(const std::optional<int>& value);
[[nodiscard]] QString accuracyFigureText(const std::optional<double>& value);
// "SSC CGL • Mar 05, 2026", the date on the local calendar.
[[nodiscard]] QString recentLine(const MockTest& mock);

} // namespace mock_insights
