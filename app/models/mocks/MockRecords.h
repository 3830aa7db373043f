#pragma once
// What the mock feature shows beside the mocks: exam patterns, the dashboard snapshot and the rows of the
// error analysis and weak topics. Same reading rules as MockTest.h.
// errorRate and a weak topic's accuracy are percentages 0-100, like every other percentage of the feature.
#include "models/mocks/MockTest.h"

#include <QList>
#include <QString>
#include <optional>

struct ExamPresetSection {
    QString name = QStringLiteral("Section");
    int totalQuestions = 25;
    double marksPerCorrect = 2;
    double negativeMarks = 0.5;
    int durationMinutes = 15;

    static ExamPresetSection fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct ExamPresetModel {
    QString id;
    QString name;
    QString family = QStringLiteral("General");
    int totalDurationMinutes = 60;
    double totalMarks = 200;
    QList<ExamPresetSection> sections;

    static ExamPresetModel fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct MockMistakeStat {
    QString tag = QStringLiteral("other");
    QString label = QStringLiteral("Mistake");
    int count = 0;
    double percentage = 0;

    static MockMistakeStat fromJson(const Json& map);
};

// A figure that is unknown (nullopt) is shown as a dash: the device never invents one.
struct MockDashboardData {
    int totalMocks = 0;
    std::optional<int> totalQuestionsAttempted = 0;
    double averageScore = 0;
    std::optional<double> overallAccuracy = 0;
    std::optional<double> averagePercentile = 0;
    std::optional<SvoBand> svoBand;
    QList<MockTest> recentMocks;
    QList<MockMistakeStat> mistakeDistribution;

    static MockDashboardData fromJson(const Json& map);
};

struct ErrorAnalysisItem {
    QString id;
    QString examName = QStringLiteral("SSC CGL");
    QString sectionName = QStringLiteral("General");
    QString chapter = QStringLiteral("Chapter");
    QString topic = QStringLiteral("Topic");
    int totalMistakes = 1;
    QString primaryMistakeType = QStringLiteral("Silly Mistake");
    double errorRate = 0; // percent
    QString correctiveAction = QStringLiteral("Review step-by-step solution method.");
    bool isSample = false; // a built-in example row, not the user's data

    static ErrorAnalysisItem fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct MockWeakTopic {
    QString chapter = QStringLiteral("General");
    QString topic = QStringLiteral("Topic");
    int totalQuestions = 0;
    int wrongCount = 0;
    double accuracy = 0; // percent
    QString recommendation = QStringLiteral("Revise high-frequency formulas and questions.");
    bool isSample = false;

    static MockWeakTopic fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};
