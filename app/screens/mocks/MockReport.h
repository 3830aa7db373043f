#pragma once
// The report card's rules, kept apart from its widgets: the sample attempts drawn for a mock without any, the
// question filters, the mistake counts of the mock's own attempts and the figures as the card writes them.
#include "models/mocks/MockTest.h"

#include <QColor>
#include <QList>
#include <QString>

namespace mock_report {

struct FilterChip {
    const char* code;
    const char* label;
};
inline constexpr FilterChip kFilterChips[] = {
    {"ALL", "All Qs"}, {"WRONG", "Wrong"}, {"SILLY", "Silly Mistakes"}, {"UNATTEMPTED", "Unattempted"}};

// 25 drawn questions (16 right, 7 wrong of which 4 silly, 2 unattempted); never stored.
[[nodiscard]] QList<MockAttempt> sampleAttempts();
// The mock's attempts, or the samples when it has none.
[[nodiscard]] QList<MockAttempt> shownAttempts(const MockTest& mock);
[[nodiscard]] QList<MockAttempt> filtered(const QList<MockAttempt>& attempts, const QString& code);

// "N errors" of the mock's own attempts, "—" when it has none.
struct Diagnostics {
    QString silly, conceptual, time;
};
[[nodiscard]] Diagnostics diagnostics(const MockTest& mock);

// "12.3 / 200"; "78.5%"; the percentile or "—"; "12.3 pts"; "79% acc".
[[nodiscard]] QString scoreText(const MockTest& mock);
[[nodiscard]] QString accuracyText(double accuracy);
[[nodiscard]] QString percentileText(const std::optional<double>& percentile);
[[nodiscard]] QString sectionScoreText(const MockSection& section);
[[nodiscard]] QString sectionAccuracyText(const MockSection& section);
// The badge: the band's text in its colour, or "—" in sky blue.
[[nodiscard]] QString bandText(const MockTest& mock);
[[nodiscard]] QColor bandColor(const std::optional<SvoBand>& band);
[[nodiscard]] QColor attemptColor(AttemptStatus status);

} // namespace mock_report
