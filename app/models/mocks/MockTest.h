#pragma once
// One logged mock test with its sections, question attempts and the tier the server may attach.
// Readers are tolerant about keys (a second key is read only when the first is missing or null; text fields
// take any value's text form; integers are cut toward zero) but strict about kinds: a number field holding
// anything but a number, or a list element that is no object, makes the whole record unreadable
// (std::invalid_argument). Writers always write the same keys in the same order, nulls included.
#include "core/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

enum class MockStatus { DRAFT, IN_PROGRESS, FINALIZED };
enum class AttemptStatus { CORRECT, INCORRECT, UNATTEMPTED };

namespace mock_status {
QString text(MockStatus status);
QString text(AttemptStatus status);
} // namespace mock_status

// The colour family of a tier, chosen from the digits its label contains; the UI maps it to a colour.
enum class BandKind { green, indigo, amber, red };

struct SvoBand {
    QString band = QStringLiteral("BAND 6");
    QString title = QStringLiteral("Competitive Range");
    double score = 0;
    double percentile = 50;
    BandKind kind = BandKind::amber;

    static SvoBand fromJson(const Json& map);
    // "9"/"10" green, "7"/"8" indigo, "5"/"6" amber, else red: a test of contained digit strings, in that order.
    static BandKind kindOf(const QString& band);
};

struct MockSection {
    QString id;
    QString name = QStringLiteral("General");
    int totalQuestions = 25;
    double marksPerCorrect = 2;
    double negativeMarks = 0.5;
    int durationMinutes = 15;
    std::optional<double> score;
    std::optional<int> correctCount;
    std::optional<int> wrongCount;
    std::optional<int> unattemptedCount;
    std::optional<double> accuracy;

    static MockSection fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct MockAttempt {
    QString id;
    int questionNumber = 1;
    std::optional<QString> sectionId;
    std::optional<QString> sectionName;
    AttemptStatus status = AttemptStatus::UNATTEMPTED;
    std::optional<QString> mistakeTag;
    int timeTakenSec = 0;
    std::optional<QString> topic;
    std::optional<QString> chapter;
    std::optional<QString> questionImageUrl;
    std::optional<QString> solutionImageUrl;
    std::optional<QString> notes;

    static MockAttempt fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct MockTest {
    QString id;
    QString title = QStringLiteral("Untitled Mock Test");
    QString examType = QStringLiteral("SSC CGL");
    std::optional<QString> targetExamPresetId;
    QString source = QStringLiteral("MANUAL");
    std::optional<QString> sourceUrl;
    QDateTime scheduledAt;
    MockStatus status = MockStatus::FINALIZED;
    double score = 0;
    double totalMarks = 200;
    double accuracy = 0; // percent 0-100
    std::optional<double> percentile;
    int totalQuestions = 100;
    int correctCount = 0;
    int wrongCount = 0;
    int unattemptedCount = 0;
    int timeSpentSec = 0;
    QList<MockSection> sections;
    QList<MockAttempt> attempts;
    std::optional<SvoBand> svoBand; // read only, never written

    // A missing or unreadable date is the clock's now.
    static MockTest fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};
