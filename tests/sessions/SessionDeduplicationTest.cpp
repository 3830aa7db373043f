#include "SessionFixture.h"

#include <random>

using namespace sessions_test;

namespace {

// What deduplication means, written the plain way: a session is kept unless one kept before it is the same.
QList<StudySessionModel> keptPairwise(const QList<StudySessionModel>& sessions) {
    QList<StudySessionModel> kept;
    for (const auto& s : sessions) {
        const bool seen = std::any_of(kept.begin(), kept.end(),
                                      [&](const StudySessionModel& k) { return FocusTimerService::_isSameSession(k, s); });
        if (!seen) kept.append(s);
    }
    return kept;
}

TEST(SessionDeduplication, AgreesWithThePairwiseTestOnCrowdedHistories) {
    std::mt19937 random(7);
    const QStringList subjects = {"Maths", " maths", "MATHS ", "Bio", "", "Chem"};
    const QStringList types = {"POMODORO", "pomodoro ", "TIMED", "STOPWATCH"};
    const QStringList ids = {"", "", "s_1", "s_2", "s_3", "ss_9"};
    for (int round = 0; round < 20; ++round) {
        QList<StudySessionModel> list;
        for (int i = 0; i < 300; ++i) {
            StudySessionModel s;
            s.id = ids[int(random() % ids.size())];
            if (s.id.isEmpty() && random() % 2) s.id = QStringLiteral("x%1").arg(i);
            s.subject = subjects[int(random() % subjects.size())];
            s.type = types[int(random() % types.size())];
            s.durationSeconds = 1500 + int(random() % 7) - 3;
            // Ends crowded within a few minutes, some a whole or a tenth of a second either side of 90 s apart.
            if (random() % 10 == 0) s.completedAt = QDateTime();
            else s.completedAt = morning().addMSecs(qint64(random() % 400) * 900 + (random() % 3 == 0 ? 100 : 0));
            list << s;
        }
        const auto expected = keptPairwise(list);
        const auto kept = FocusTimerService::_deduplicateSessions(list);
        ASSERT_EQ(kept.size(), expected.size()) << "round " << round;
        for (qsizetype i = 0; i < kept.size(); ++i) ASSERT_TRUE(kept[i] == expected[i]) << "round " << round << " at " << i;
    }
}

} // namespace
