/*
 * Holds the logic behind the report card: which attempts to list, how to filter and count them,
 * and how to write and colour the figures. A mock without attempts gets generated ones for its
 * question list, while its mistake counts show dashes. The functions keep no state and leave the
 * mock unchanged.
 */
#include "screens/mocks/MockReport.h"

#include "core/Formatting.h"
#include "theme/AppColors.h"

namespace mock_report {

QList<MockAttempt> sampleAttempts() {
    QList<MockAttempt> out;
    for (int i = 0; i < 25; ++i) {
        MockAttempt a;
        a.id = QStringLiteral("att_") + QString::number(i);
        a.questionNumber = i + 1;
        a.sectionName = QStringLiteral("Reasoning");
        // The order of the tests matters, as every multiple of 8 is also one of 4. Indexes 0, 8,
        // 16 and 24 become silly mistakes, 4, 12 and 20 conceptual gaps, and 6 and 18 unattempted;
        // 12 never reaches the test for 6. The other 16 are correct.
        if (i % 8 == 0) {
            a.status = AttemptStatus::INCORRECT;
            a.mistakeTag = QStringLiteral("silly_mistake");
        } else if (i % 4 == 0) {
            a.status = AttemptStatus::INCORRECT;
            a.mistakeTag = QStringLiteral("conceptual_gap");
        } else if (i % 6 == 0) {
            a.status = AttemptStatus::UNATTEMPTED;
        } else {
            a.status = AttemptStatus::CORRECT;
        }
        out.append(a);
    }
    return out;
}

QList<MockAttempt> shownAttempts(const MockTest& mock) {
    return mock.attempts.isEmpty() ? sampleAttempts() : mock.attempts;
}

// "ALL" and any unknown code pass every attempt. "SILLY" looks at the tag alone, not at the
// status, and an attempt without a tag does not match it.
QList<MockAttempt> filtered(const QList<MockAttempt>& attempts, const QString& code) {
    QList<MockAttempt> out;
    for (const auto& a : attempts) {
        bool pass = true;
        if (code == u"WRONG") pass = a.status == AttemptStatus::INCORRECT;
        else if (code == u"SILLY") pass = a.mistakeTag == QStringLiteral("silly_mistake");
        else if (code == u"UNATTEMPTED") pass = a.status == AttemptStatus::UNATTEMPTED;
        if (pass) out.append(a);
    }
    return out;
}

Diagnostics diagnostics(const MockTest& mock) {
    // Reads the mock's own attempts rather than shownAttempts(), so the samples are never counted
    // as real mistakes.
    if (mock.attempts.isEmpty()) return {QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")};
    int silly = 0, conceptual = 0, time = 0;
    for (const auto& a : mock.attempts) {
        if (!a.mistakeTag) continue;
        if (*a.mistakeTag == u"silly_mistake") ++silly;
        if (*a.mistakeTag == u"conceptual_gap") ++conceptual;
        // The first two tags must match exactly, while this one accepts any tag containing "time",
        // such as "time_pressure". Other tags, such as "formula_forgotten", are not counted.
        if (a.mistakeTag->contains(QLatin1String("time"))) ++time;
    }
    const auto text = [](int n) { return QString::number(n) + QStringLiteral(" errors"); };
    return {text(silly), text(conceptual), text(time)};
}

QString scoreText(const MockTest& mock) {
    return formatting::formatNumber(mock.score, QStringLiteral("0.0")) + QStringLiteral(" / ") +
           formatting::formatNumber(mock.totalMarks, QStringLiteral("0"));
}

// percentileText() uses this format too, so a change here alters both figures.
QString accuracyText(double accuracy) { return formatting::formatNumber(accuracy, QStringLiteral("0.0")) + u'%'; }

QString percentileText(const std::optional<double>& percentile) {
    return percentile ? accuracyText(*percentile) : QStringLiteral("—");
}

// A missing score is written as "0.0 pts", not as a dash; the accuracy below treats a missing
// value the same way.
QString sectionScoreText(const MockSection& section) {
    return formatting::formatNumber(section.score.value_or(0), QStringLiteral("0.0")) + QStringLiteral(" pts");
}

QString sectionAccuracyText(const MockSection& section) {
    return formatting::formatNumber(section.accuracy.value_or(0), QStringLiteral("0")) + QStringLiteral("% acc");
}

QString bandText(const MockTest& mock) { return mock.svoBand ? mock.svoBand->band : QStringLiteral("—"); }

QColor bandColor(const std::optional<SvoBand>& band) {
    if (!band) return QColor(AppColors::Shade::sky400);
    // There is no default label, so compilers that check switches over enums can point out a newly
    // added kind. Until it gets a case, such a kind falls through to red.
    switch (band->kind) {
    case BandKind::green: return QColor(AppColors::Shade::emerald500);
    case BandKind::indigo: return QColor(AppColors::Shade::indigo500);
    case BandKind::amber: return QColor(AppColors::Shade::amber500);
    case BandKind::red: break;
    }
    return QColor(AppColors::Shade::red500);
}

// Slate serves for unattempted questions and for any status without a case of its own.
QColor attemptColor(AttemptStatus status) {
    switch (status) {
    case AttemptStatus::INCORRECT: return QColor(AppColors::Shade::red500);
    case AttemptStatus::CORRECT: return QColor(AppColors::Shade::emerald500);
    case AttemptStatus::UNATTEMPTED: break;
    }
    return QColor(AppColors::Shade::slate500);
}

} // namespace mock_report
