/*
 * Turns mock test records into the filtered lists, colours and short texts that the pages draw.
 * The functions keep no state and work from their arguments alone, so they can be called in any
 * order. Figures that are missing or not usable become a dash, an empty text or a zero, depending
 * on the function.
 */
#include "screens/mocks/MockInsights.h"

#include "core/Formatting.h"
#include "theme/AppColors.h"

#include <algorithm>
#include <cmath>

namespace mock_insights {

// A key that matches no chip leaves the needle empty and so returns every row, just as "ALL" does.
// The key must match in case, but the row's type is lowered first: "CALCULATION" looks for "calc"
// and finds "Calculation Error".
QList<ErrorAnalysisItem> filterErrors(const QList<ErrorAnalysisItem>& rows, const QString& key) {
    const char* needle = "";
    for (const auto& chip : kMistakeChips)
        if (key == QLatin1String(chip.key)) needle = chip.needle;
    if (!*needle) return rows;
    QList<ErrorAnalysisItem> out;
    for (const auto& r : rows)
        if (r.primaryMistakeType.toLower().contains(QLatin1String(needle))) out.append(r);
    return out;
}

QColor mistakeTypeColor(const QString& type) {
    const QString t = type.toLower();
    if (t.contains(QLatin1String("concept"))) return QColor(AppColors::Shade::amber500);
    if (t.contains(QLatin1String("time"))) return QColor(AppColors::Shade::violet500);
    return QColor(AppColors::Shade::red500);
}

QString failRateText(double errorRate) {
    // Written as a negated comparison so that NaN, too, gives the empty text.
    if (!(errorRate > 0)) return {};
    return QStringLiteral("• ") + formatting::formatNumber(errorRate, QStringLiteral("0")) + QStringLiteral("% fail rate");
}

double topicPercent(double accuracy) {
    // std::clamp would pass NaN straight through, as its comparisons with NaN are false.
    if (std::isnan(accuracy)) return 0;
    return std::clamp(accuracy, 0.0, 100.0);
}

// NaN is ruled out first, because topicPercent() turns it into 0, which would count as critical.
// 39.9 is critical and 40 is not.
bool isCritical(double accuracy) { return !std::isnan(accuracy) && topicPercent(accuracy) < 40; }

// The floor keeps a sliver of bar visible: 3 gives 0.05 rather than 0.03, and 120 gives 1.
double barFill(double percent) { return std::clamp(percent / 100.0, 0.05, 1.0); }

QString targetLabel(const std::optional<UserProfile>& user) {
    if (!user) return QStringLiteral("Competitive Exams");
    if (!user->preparingExams.isEmpty()) return user->preparingExams.first();
    return user->targetExam;
}

// The percentages are written out, not computed: the counts add up to 37, and 14 of 37 is 37.8,
// shown as 38. They sum to 100, so counts and percentages need changing together.
QList<MockMistakeStat> sampleMistakes() {
    return {{QStringLiteral("silly_mistake"), QStringLiteral("Silly Mistakes"), 14, 38},
            {QStringLiteral("conceptual_gap"), QStringLiteral("Conceptual Gaps"), 11, 29},
            {QStringLiteral("time_pressure"), QStringLiteral("Time Pressure / Rushed"), 7, 19},
            {QStringLiteral("formula_forgotten"), QStringLiteral("Formula Forgotten"), 5, 14}};
}

QColor mistakeTagColor(const QString& tag) {
    QRgb c = AppColors::Shade::red500;
    if (tag.contains(QLatin1String("concept"))) c = AppColors::Shade::amber500;
    if (tag.contains(QLatin1String("time"))) c = AppColors::Shade::violet500;
    if (tag.contains(QLatin1String("formula"))) c = AppColors::Shade::blue500;
    return QColor(c);
}

QString mistakeRowText(const MockMistakeStat& stat) {
    return QString::number(stat.count) + QStringLiteral(" errors (") +
           formatting::formatNumber(stat.percentage, QStringLiteral("0")) + QStringLiteral("%)");
}

QString heroScoreText(double score) {
    return score > 0 ? formatting::formatNumber(score, QStringLiteral("0.0")) + QStringLiteral(" pts") : QStringLiteral("—");
}

QString heroPercentileText(const std::optional<double>& percentile) {
    return percentile && *percentile > 0 ? formatting::formatNumber(*percentile, QStringLiteral("0.0")) + QStringLiteral("%ile")
                                         : QStringLiteral("—");
}

// A stored 0 is shown as "0" and only a missing value as the dash, unlike the hero texts, which
// write a dash for 0 as well.
QString figureText(const std::optional<int>& value) { return value ? QString::number(*value) : QStringLiteral("—"); }

QString accuracyFigureText(const std::optional<double>& value) {
    return value ? formatting::formatNumber(*value, QStringLiteral("0.0")) + u'%' : QStringLiteral("—");
}

// The conversion to local time can move the day: 20:00 UTC on Mar 04 reads Mar 05 at UTC+5:30.
QString recentLine(const MockTest& mock) {
    return mock.examType + QStringLiteral(" • ") +
           formatting::formatDate(mock.scheduledAt.toLocalTime(), QStringLiteral("MMM dd, yyyy"));
}

} // namespace mock_insights
