// The report card offscreen: the sample grid and its filters, the dashes for missing figures, the load.
#include "MockPagesFixture.h"

#include "screens/mocks/MockAnalysisScreen.h"
#include "screens/mocks/RetestScreen.h"
#include "store/LocalStorageService.h"

#include <QImage>
#include <QPushButton>
#include <cstdlib>

using testing_support::ScriptedResponse;

namespace {

// Drives the report page while the server answers 500 for its record, so what appears comes from
// the record handed in, the copy in local storage or the page's own sample questions. Storage has
// to be filled before the page is constructed, because the stored copy is taken up there. Two
// tests go through the fixture's navigator and read labels by object name; the other two own the
// page directly, so they can examine its first frame before the event loop runs. The JSON helper
// dereferences the parse result unchecked, so its literals must be well formed.
Json analysisScreenJson(const char* text) { return *json::parse(std::string_view(text)); }

class MockAnalysisScreenTest : public MockPagesFixture {
protected:
    // Waits for the load to end before returning, so the checks see the state after the failed
    // request and not the one before it.
    MockAnalysisScreen* open(const char* mock) {
        const MockTest initial = MockTest::fromJson(analysisScreenJson(mock));
        auto* page = showPage(new MockAnalysisScreen(initial.id, initial));
        EXPECT_TRUE(testing_support::waitUntil([page] { return !page->isLoading(); }));
        settle();
        return page;
    }
    // The pills share one object name, so the label tells them apart. The function returns
    // straight after the click and never goes back to the list, since switching the filter may
    // replace the pills it points to. False means no pill has that label.
    bool clickChip(const QString& label) {
        QApplication::processEvents();
        for (auto* pill : navigator->findChildren<QPushButton*>(QStringLiteral("categoryPill")))
            if (pill->text() == label) {
                QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
                QApplication::processEvents();
                QApplication::processEvents();
                return true;
            }
        return false;
    }
};

TEST_F(MockAnalysisScreenTest, SampleGridFiltersAndDashes) {
    server->route("GET", "/mocks/m1", ScriptedResponse::json(500, {{"message", "down"}}));
    // A score of 0 is a real figure and prints as 0.0, while the absent percentile and band print
    // as a dash. With no attempts the grid falls back to 25 sample questions, yet the silly count
    // stays a dash, so sample data is not counted as the user's.
    MockAnalysisScreen* page = open(R"({"id":"m1","title":"Mine","score":0,"totalMarks":200})");
    EXPECT_EQ(text(QStringLiteral("analysisTitle")), u"Mine");
    EXPECT_EQ(text(QStringLiteral("analysisScore")), u"0.0 / 200");
    EXPECT_EQ(text(QStringLiteral("analysisPercentile")), u"—");
    EXPECT_EQ(text(QStringLiteral("analysisBand")), u"—");
    EXPECT_EQ(text(QStringLiteral("analysisSilly")), u"—");
    EXPECT_EQ(text(QStringLiteral("analysisNoSections")), u"No individual sections recorded.");
    EXPECT_NE(find(QStringLiteral("analysisSamplePill")), nullptr);
    EXPECT_EQ(text(QStringLiteral("analysisShownCount")), u"25 shown");
    const std::pair<const char*, const char*> filters[] = {
        {"Wrong", "7 shown"}, {"Silly Mistakes", "4 shown"}, {"Unattempted", "2 shown"}, {"All Qs", "25 shown"}};
    // The chips are clicked in turn on one page, so each count has to be taken from the whole set
    // and not from the previous selection; the last step returns from 2 to 25.
    for (const auto& [chip, shown] : filters) {
        ASSERT_TRUE(clickChip(QString::fromUtf8(chip)));
        EXPECT_EQ(text(QStringLiteral("analysisShownCount")), QString::fromUtf8(shown)) << chip;
    }
    // The failed load kept the record.
    EXPECT_EQ(page->mock()->title, u"Mine");
}

TEST_F(MockAnalysisScreenTest, StoredCopyReplacesTheGivenRecordAndRealTagsCount) {
    LocalStorageService::instance().saveMocks({analysisScreenJson(
        R"({"id":"m2","title":"Stored","percentile":0,"band":{"band":"SVO BAND 9.0"},
            "sections":[{"name":"Quant","score":12.25,"accuracy":78.5}],
            "attempts":[{"status":"INCORRECT","mistakeTag":"silly_mistake"},{"status":"CORRECT"}]})")});
    server->route("GET", "/mocks/m2", ScriptedResponse::json(500, {{"message", "down"}}));
    open(R"({"id":"m2","title":"Given"})");
    EXPECT_EQ(text(QStringLiteral("analysisTitle")), u"Stored");
    // A percentile of 0 that is present prints as a figure, unlike the dash for a missing one.
    EXPECT_EQ(text(QStringLiteral("analysisPercentile")), u"0.0%");
    EXPECT_EQ(text(QStringLiteral("analysisBand")), u"SVO BAND 9.0");
    // Scores round to one decimal and accuracies to whole numbers, with halves going up: 12.25
    // gives 12.3 and 78.5 gives 79.
    EXPECT_EQ(text(QStringLiteral("analysisSectionScore0")), u"12.3 pts");
    EXPECT_EQ(text(QStringLiteral("analysisSectionAccuracy0")), u"79% acc");
    // One of the two attempts carries the silly tag. With real attempts present, a kind that never
    // occurs reads 0 errors and not a dash.
    EXPECT_EQ(text(QStringLiteral("analysisSilly")), u"1 errors");
    EXPECT_EQ(text(QStringLiteral("analysisConceptual")), u"0 errors");
    EXPECT_EQ(find(QStringLiteral("analysisSamplePill")), nullptr);
    EXPECT_EQ(text(QStringLiteral("analysisShownCount")), u"2 shown");
    ASSERT_TRUE(clickOn(QStringLiteral("analysisStartRetest")));
    auto* retest = qobject_cast<RetestScreen*>(navigator->currentPage());
    ASSERT_NE(retest, nullptr);
    EXPECT_EQ(retest->titleText(), u"Retest Mistake Drill");
}

// A stored copy answers while the page is built: the page shows it from its first frame and builds no report
// for the given record only to retire it (a retired report is parentless until its deferred deletion runs).
TEST_F(MockAnalysisScreenTest, StoredCopyIsTheOnlyReportBuilt) {
    LocalStorageService::instance().saveMocks({analysisScreenJson(
        R"({"id":"m3","title":"Stored","attempts":[{"status":"CORRECT"},{"status":"INCORRECT"}]})")});
    server->route("GET", "/mocks/m3", ScriptedResponse::json(500, {{"message", "down"}}));
    const MockTest given = MockTest::fromJson(analysisScreenJson(R"({"id":"m3","title":"Given"})"));
    // Taken before the page exists, so that widgets left over from elsewhere are not mistaken for
    // a retired report.
    const QWidgetList before = QApplication::topLevelWidgets();
    auto page = std::make_unique<MockAnalysisScreen>(given.id, given);
    // No event loop has run since the constructor, so the stored record must have been read
    // synchronously.
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(page->mock()->title, u"Stored");
    page->resize(900, 900);
    page->grab(); // the first frame, before any deferred deletion runs
    QWidgetList retired;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != page.get() && !before.contains(w)) retired.append(w);
    EXPECT_TRUE(retired.isEmpty()) << retired.size() << " widgets built and retired before the first frame";
    auto* title = page->findChild<QLabel*>(QStringLiteral("analysisTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), u"Stored");
    // The two stored attempts; the given record has none and would have brought up the sample
    // grid.
    EXPECT_EQ(page->shownTileCount(), 2);
}

// Count of differing pixels beyond `tolerance` colour levels in any channel.
int analysisPixelsApart(const QImage& a, const QImage& b, int tolerance) {
    // Images of different sizes count as more than every pixel of the first, so the result is
    // above zero even when the first is empty.
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int apart = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // A pixel counts once however many channels differ. With a tolerance of 3, levels 100
            // and 103 match while 100 and 104 do not.
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++apart;
        }
    return apart;
}

// The question grid paints its tiles itself until their widgets are made after the page is built: the first
// frame looks the same as every later one, and after the event loop runs each shown question is a named tile,
// also after a filter switch.
TEST_F(MockAnalysisScreenTest, QuestionGridFirstFrameMatchesItsTiles) {
    MockTest mock = MockTest::fromJson(analysisScreenJson(R"({"id":"m4","title":"Grid"})"));
    for (int i = 0; i < 30; ++i) {
        MockAttempt a;
        a.id = QStringLiteral("a%1").arg(i);
        a.questionNumber = i + 1;
        // The test for 3 comes first, so i = 0 and 21 are wrong and not unattempted. Of the 30
        // this gives 10 wrong, 3 unattempted (i = 7, 14, 28) and 17 correct.
        a.status = i % 3 == 0 ? AttemptStatus::INCORRECT : i % 7 == 0 ? AttemptStatus::UNATTEMPTED : AttemptStatus::CORRECT;
        if (i % 3 == 0) a.mistakeTag = QStringLiteral("silly_mistake");
        mock.attempts.append(a);
    }
    LocalStorageService::instance().saveMocks({mock.toJson()});
    server->route("GET", "/mocks/m4", ScriptedResponse::json(500, {{"message", "down"}}));
    auto page = std::make_unique<MockAnalysisScreen>(mock.id, mock);
    page->resize(900, 2400);
    // Grabbed before the event loop turns, while the grid still paints the questions itself.
    const QImage first = page->grab().toImage();
    // Looks the grid up afresh on each call, so it holds no pointer across a filter switch. A star
    // after the name marks a tile with a dot.
    const auto tiles = [&page] {
        QStringList names;
        if (auto* grid = page->findChild<QWidget*>(QStringLiteral("analysisGrid")))
            for (auto* tile : grid->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                names << tile->accessibleName() + (tile->property("hasDot").toBool() ? QStringLiteral("*") : QString());
        return names;
    };
    ASSERT_TRUE(testing_support::waitUntil([&] { return tiles().size() == 30; }));
    EXPECT_EQ(tiles().first(), u"Q1*");
    EXPECT_EQ(tiles().at(1), u"Q2");
    EXPECT_EQ(analysisPixelsApart(first, page->grab().toImage(), 3), 0);

    page->selectFilter(QStringLiteral("WRONG"));
    // Grabbed before any waiting, so this again catches the grid's own painting after the switch.
    const QImage filtered = page->grab().toImage();
    ASSERT_TRUE(testing_support::waitUntil([&] { return tiles().size() == 10; }));
    EXPECT_EQ(page->shownTileCount(), 10);
    // The second wrong attempt is i = 3, whose question number is 4.
    EXPECT_EQ(tiles().at(1), u"Q4*");
    EXPECT_EQ(analysisPixelsApart(filtered, page->grab().toImage(), 3), 0);
}

} // namespace
