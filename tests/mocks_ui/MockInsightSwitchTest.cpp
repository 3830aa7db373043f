// The error analysis and weak topics pages change their rows in place: a chip narrows the cards below the chips,
// an exam change or a refresh replaces the rows of the page that waited behind the indicator.
#include "MockPagesFixture.h"

#include "screens/mocks/ErrorAnalysisScreen.h"
#include "screens/mocks/WeakTopicsScreen.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/ScrollPage.h"

#include <QPushButton>
#include <QScrollBar>

using testing_support::ScriptedResponse;

namespace {

// 40 rows, every fifth of them a conceptual gap.
Json insightSwitchErrorAnswer() {
    Json rows = Json::array();
    for (int i = 0; i < 40; ++i) {
        Json row = Json::object();
        row["id"] = "e" + std::to_string(i);
        row["topic"] = "Topic " + std::to_string(i);
        // Indexes 0, 5, 10 and so on up to 35 take the first branch, which makes 8 of the 40 rows;
        // the filter test counts on that 8. The other 32 share one type, so a filter for anything
        // else, such as TIME, has nothing to show.
        row["primaryMistakeType"] = i % 5 == 0 ? "Conceptual Gap" : "Silly Mistake";
        row["errorRate"] = 10;
        row["correctiveAction"] = "Redo the set.";
        rows.push_back(row);
    }
    return Json{{"items", rows}};
}

// The pills share one object name, so the visible label tells them apart. The match is exact, and
// nullptr comes back when no pill carries the label.
QPushButton* insightSwitchPill(QWidget* root, const QString& label) {
    for (auto* pill : root->findChildren<QPushButton*>(QStringLiteral("categoryPill")))
        if (pill->text() == label) return pill;
    return nullptr;
}

class MockInsightSwitchTest : public MockPagesFixture {
protected:
    // Answers the preset list with a 503, so the pages get no presets from the server. Both tests
    // call it before the page is shown, so the route is in place before the page sends a request.
    void presetsDown() {
        server->route("GET", "/mocks/exam-presets", ScriptedResponse::json(503, {{"message", "down"}}));
    }
};

TEST_F(MockInsightSwitchTest, ChipsNarrowTheCardsInPlaceAndBack) {
    presetsDown();
    server->route("GET", "/mocks/error-analysis", ScriptedResponse::json(200, insightSwitchErrorAnswer()));
    auto* page = showPage(new ErrorAnalysisScreen());
    ASSERT_TRUE(testing_support::waitUntil([page] { return !page->isLoading(); }));
    settle();
    const auto pages = navigator->findChildren<ScrollPage*>();
    ASSERT_EQ(pages.size(), 1);
    auto* bar = pages[0]->verticalScrollBar();
    // Without room to scroll, setValue below would leave the bar at 0 and the later check for a
    // return to the top would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QApplication::processEvents();

    QPushButton* conceptPill = insightSwitchPill(navigator.get(), QStringLiteral("Conceptual Gaps"));
    ASSERT_NE(conceptPill, nullptr);
    conceptPill->setFocus();
    QTest::mouseClick(conceptPill, Qt::LeftButton, {}, conceptPill->rect().center());
    settle();
    EXPECT_EQ(page->mistakeFilter(), u"CONCEPT");
    // The same pill is now the chosen one and keeps the focus; a page built afresh would start at its top.
    EXPECT_EQ(insightSwitchPill(navigator.get(), QStringLiteral("Conceptual Gaps")), conceptPill);
    EXPECT_TRUE(conceptPill->property("selected").toBool());
    EXPECT_FALSE(insightSwitchPill(navigator.get(), QStringLiteral("All Mistake Types"))->property("selected").toBool());
    EXPECT_TRUE(conceptPill->hasFocus());
    EXPECT_EQ(bar->value(), 0);
    auto cards = navigator->findChildren<LazyColumn*>(QStringLiteral("errorCards"));
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->count(), 8);
    // The column builds cards as they are needed, so without this the loop below could look at
    // just the first few of the 8.
    cards[0]->buildAll();
    for (auto* type : cards[0]->findChildren<QLabel*>(QStringLiteral("errorType")))
        EXPECT_EQ(type->text(), u"Conceptual Gap");

    // No row is of this type: the card list has to go altogether and the empty card takes its
    // place. ALL afterwards has to bring back the 40 rows and remove the empty card.
    page->selectMistakeFilter(QStringLiteral("TIME"));
    QApplication::processEvents();
    EXPECT_EQ(navigator->findChildren<LazyColumn*>(QStringLiteral("errorCards")).size(), 0);
    EXPECT_EQ(text(QStringLiteral("emptyTitle")), u"No Recurring Errors Found");

    page->selectMistakeFilter(QStringLiteral("ALL"));
    QApplication::processEvents();
    EXPECT_EQ(find(QStringLiteral("emptyCard")), nullptr);
    cards = navigator->findChildren<LazyColumn*>(QStringLiteral("errorCards"));
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->count(), 40);
    EXPECT_EQ(navigator->findChildren<CategoryPillBar*>().size(), 1);
    settle();
}

TEST_F(MockInsightSwitchTest, WeakTopicsExamAThenBThenRefresh) {
    // The profile's exam is what the page asks for first, which is why the first count is 2 and
    // the profile badge shows.
    signIn({QStringLiteral("SSC CGL")});
    presetsDown();
    // The answer depends on the exam in the query: 2 rows for SSC CGL, 5 for any other. The count
    // on the page thus tells which exam was asked for, and the topic text tells whose rows are
    // shown.
    server->route("GET", "/mocks/weak-topics", [](const testing_support::RecordedRequest& r) {
        Json rows = Json::array();
        const int count = r.queryItem(QStringLiteral("exam")) == u"SSC CGL" ? 2 : 5;
        for (int i = 0; i < count; ++i) {
            Json row = Json::object();
            row["topic"] = json::toStd(r.queryItem(QStringLiteral("exam")) + QStringLiteral(" topic ") + QString::number(i));
            row["accuracy"] = 30;
            rows.push_back(row);
        }
        return ScriptedResponse::json(200, Json{{"weakTopics", rows}});
    });
    auto* page = showPage(new WeakTopicsScreen());
    ASSERT_TRUE(testing_support::waitUntil([page] { return !page->isLoading(); }));
    settle();
    EXPECT_EQ(text(QStringLiteral("weakCount")), u"2 Focus Areas Identified");
    EXPECT_NE(find(QStringLiteral("insightProfileBadge")), nullptr);

    testing_support::runTask(page->chooseExam(QStringLiteral("SBI PO Prelims")));
    settle();
    EXPECT_EQ(find(QStringLiteral("insightLoading")), nullptr);
    EXPECT_EQ(text(QStringLiteral("weakCount")), u"5 Focus Areas Identified");
    EXPECT_EQ(find(QStringLiteral("insightProfileBadge")), nullptr);
    EXPECT_EQ(navigator->findChildren<QWidget*>(QStringLiteral("insightExamCard")).size(), 1);
    auto* card0 = find(QStringLiteral("weakCard0"));
    ASSERT_NE(card0, nullptr);
    EXPECT_TRUE(card0->isVisible());
    EXPECT_EQ(card0->findChild<QLabel*>()->text(), u"SBI PO Prelims topic 0");
    auto cards = navigator->findChildren<LazyColumn*>(QStringLiteral("weakCards"));
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->count(), 5);

    // A refresh has to ask for the chosen exam again: falling back to the profile's exam would
    // give 2 rows, not 5.
    testing_support::runTask(page->refresh());
    settle();
    EXPECT_EQ(navigator->findChildren<LazyColumn*>(QStringLiteral("weakCards")).size(), 1);
    EXPECT_EQ(text(QStringLiteral("weakCount")), u"5 Focus Areas Identified");
    // text() reads one match, so a stale label beside the new one could go unseen; counting the
    // labels rules that out.
    EXPECT_EQ(navigator->findChildren<QLabel*>(QStringLiteral("weakCount")).size(), 1);
}

} // namespace
