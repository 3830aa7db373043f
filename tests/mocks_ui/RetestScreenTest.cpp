// The retest drill offscreen: its titles, the pause before the questions, answering once, the end.
#include "ScreenFixture.h"

#include "screens/mocks/RetestScreen.h"

#include <QLabel>

namespace {

class RetestScreenTest : public ScreenFixture<RetestScreen> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        installFakeClock();
    }
    // With no topic the drill runs under its general title. The screen is made after SetUp has put
    // the fake clock in place, so its opening pause waits for clock->advance.
    RetestScreen& open(std::optional<QString> topic = std::nullopt) {
        return show([topic] { return new RetestScreen(topic); }, QSize(720, 500));
    }
    QString text(const QString& name) {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Reads the state kept on the option as a property: wrong, correct or plain after a pick, and
    // an empty string if there is no such option.
    QString look(int option) {
        auto* w = find<QWidget>(QStringLiteral("retestOption") + QString::number(option));
        return w ? w->property("optionState").toString() : QString();
    }
    void pick(int option) {
        QCoreApplication::processEvents();
        // A failed ASSERT leaves this helper, not the test that called it, so the checks after a
        // failed pick still run.
        ASSERT_TRUE(click(QStringLiteral("retestOption") + QString::number(option)));
    }
};

TEST_F(RetestScreenTest, Titles) {
    EXPECT_EQ(RetestScreen().titleText(), u"Retest Mistake Drill");
    EXPECT_EQ(RetestScreen(QStringLiteral("Syllogism (Only a Few Cases)")).titleText(),
              u"Retest: Syllogism (Only a Few Cases)");
    EXPECT_EQ(RetestScreen::builtInQuestions()[0].q, QStringLiteral("If x + 1/x = 3, what is the value of x\u00B2 + 1/x\u00B2?"));
}

TEST_F(RetestScreenTest, WaitsThenShowsTheFirstQuestion) {
    RetestScreen& s = open();
    EXPECT_TRUE(s.isLoading());
    EXPECT_NE(find<QWidget>(QStringLiteral("retestLoading")), nullptr);
    // 299 and then 1 more pin the pause at 300 from both sides.
    clock->advance(299);
    EXPECT_TRUE(s.isLoading());
    clock->advance(1);
    EXPECT_FALSE(s.isLoading());
    EXPECT_EQ(text(QStringLiteral("retestCounter")), u"Question 1 of 3");
    EXPECT_EQ(text(QStringLiteral("retestScore")), u"Score: 0");
    EXPECT_EQ(text(QStringLiteral("retestTitle")), u"Retest Mistake Drill");
}

TEST_F(RetestScreenTest, AWrongPickIsRedTheRightOneGreenAndASecondTapIsIgnored) {
    RetestScreen& s = open();
    clock->advance(300);
    // Option 0 is the right answer here, so picking 1 has to mark both: 1 as wrong and 0 as
    // correct, with 2 left plain.
    pick(1);
    EXPECT_EQ(look(1), u"wrong");
    EXPECT_EQ(look(0), u"correct");
    EXPECT_EQ(look(2), u"plain");
    EXPECT_EQ(s.score(), 0);
    EXPECT_TRUE(text(QStringLiteral("retestSolution")).startsWith(u"Solution: (x + 1/x)"));
    // The second tap goes to the right option: if it counted, the score would become 1 and the
    // selection 0.
    pick(0);
    EXPECT_EQ(s.selectedOption(), 1);
    EXPECT_EQ(s.score(), 0);
    auto* next = find<QAbstractButton>(QStringLiteral("retestNext"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->accessibleName(), u"Next Question");
}

TEST_F(RetestScreenTest, ThreeRightAnswersEndAtThreeOfThree) {
    RetestScreen& s = open(QStringLiteral("Syllogism"));
    clock->advance(300);
    for (int q = 0; q < 3; ++q) {
        // Option 0 is the right one in all three questions; the final score of 3 depends on it.
        pick(0);
        auto* next = find<QAbstractButton>(QStringLiteral("retestNext"));
        ASSERT_NE(next, nullptr);
        if (q == 2) {
            EXPECT_EQ(next->accessibleName(), u"Complete Retest");
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(click(QStringLiteral("retestNext")));
    }
    EXPECT_EQ(s.score(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("retestSummary")), u"You answered 3 out of 3 questions correctly.");
    bool closed = false;
    // Connected without a receiver object, the lambda runs directly inside the emit, so closed can
    // be checked right after the click.
    QObject::connect(&s, &RetestScreen::closeRequested, [&closed] { closed = true; });
    ASSERT_TRUE(click(QStringLiteral("retestBack")));
    EXPECT_TRUE(closed);
}

} // namespace
