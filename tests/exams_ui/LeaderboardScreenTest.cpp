// The "Hall of Fame" page offscreen: stored rankings first, search, reset, the podium and the standing bar.
#include "sync/SyncFixture.h"

#include "PaintedPill.h"
#include "screens/leaderboard/LeaderboardFigures.h"
#include "screens/leaderboard/LeaderboardScreen.h"
#include "services/leaderboard/LeaderboardService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Minutes and streak are the same in all rows, as the tests vary only who, where and which exam.
// The rank is given apart from the row's position, so a test can tell the two from each other. The
// default exam doesn't contain "upsc", which keeps such rows out of that search unless their name
// matches.
Json boardRow(const std::string& id, const std::string& name, int rank, const char* exam = "GATE") {
    return {{"userId", id}, {"name", name}, {"rank", rank}, {"minutes", 60}, {"targetExam", exam}, {"streak", 2}};
}

// The total is the number of participants that the standing bar divides by; it is independent of
// how many rows are sent.
Json boardAnswer(const Json& rows, int total = 0) { return {{"data", {{"rankings", rows}, {"total", total}}}}; }

// The same arrangement as for the alerts page: the navigator is given the board, and the board
// pointer is valid until TearDown resets the navigator.
class LeaderboardScreenTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(720, 800);
        navigator->show();
    }
    void TearDown() override {
        // A delayed answer may still be on its way when a test ends, so the server is waited for
        // before the board goes.
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }
    LeaderboardScreen* openBoard() {
        board = new LeaderboardScreen();
        // Connected before the board is shown, so the first load can't end unnoticed.
        boardLoaded = std::make_unique<QSignalSpy>(board, &LeaderboardScreen::loadFinished);
        navigator->setRoot(board);
        QApplication::processEvents();
        return board;
    }
    // Fills the store by a real fetch through the service, so the rows are stored in the form the
    // board reads. Call it before openBoard. The route stays in place: a test that wants the live
    // request to differ must set its own route afterwards, and one that doesn't gets the same rows
    // again.
    void storeWeek(const Json& rows) {
        server->route("GET", "/leaderboard", ScriptedResponse::json(200, boardAnswer(rows, 40)));
        testing_support::runTask(LeaderboardService::instance().fetchLeaderboard(QStringLiteral("THIS_WEEK")));
    }
    // Rebuilt parts can leave hidden labels behind, so those not visible within the board are
    // skipped. The texts come in the order of the child widgets, which the podium checks rely on.
    QStringList texts(const QString& name) const {
        QStringList out;
        for (QLabel* l : board->findChildren<QLabel*>(name))
            if (l->isVisibleTo(board)) out << l->text();
        return out;
    }
    std::unique_ptr<Navigator> navigator;
    LeaderboardScreen* board = nullptr;
    std::unique_ptr<QSignalSpy> boardLoaded;
};

TEST(LeaderboardFigures, StandingShareIsComputedNotInvented) {
    // The minutes are fixed above zero, so just the rank and the number of participants decide the
    // cases.
    LeaderboardUser me;
    me.studyMinutes = 10;
    // Rank 1 of 40 is 2.5 percent and shows as 3; rank 4 of 40 is exactly 10. Without a rank or
    // without participants there is no share to compute, and a dash stands in its place.
    const struct {
        int rank, participants;
        const char* text;
    } shareCases[] = {{1, 40, "Top 3%"}, {4, 40, "Top 10%"}, {40, 40, "Top 100%"}, {0, 40, "\u2014"}, {3, 0, "\u2014"}};
    for (const auto& c : shareCases) {
        me.rank = c.rank;
        EXPECT_EQ(leaderboardfigures::standingShare(me, c.participants), QString::fromUtf8(c.text)) << c.rank;
    }
    // An empty name still gets a letter, and a lower-case one is raised.
    EXPECT_EQ(leaderboardfigures::initial(QString()), u"S");
    EXPECT_EQ(leaderboardfigures::initial(QStringLiteral("asha")), u"A");
}

TEST_F(LeaderboardScreenTest, StoredWeekAtOnceTodayFallsBackAndLateAnswersAreIgnored) {
    // The ranks start at 5 on purpose, so that a place on the podium differs from the row's own
    // rank.
    storeWeek(Json::array({boardRow("a", "Asha", 5), boardRow("b", "Bala", 6), boardRow("c", "Chen", 7), boardRow("u1", "Me", 8, "UPSC")}));
    // The delay keeps the week's request open while the test moves to another period, and its
    // single row "z" would be easy to recognise if it were applied.
    ScriptedResponse slowWeek = ScriptedResponse::json(200, boardAnswer(Json::array({boardRow("z", "Zed", 1)})));
    slowWeek.delayMs = 300;
    server->route("GET", "/leaderboard", slowWeek);
    openBoard();
    EXPECT_FALSE(board->isLoading());
    // The podium's columns run second, first, third. The tags name the place among the rows shown,
    // so ranks 5, 6 and 7 appear as 1, 2 and 3, while the fourth row's tile keeps its own rank, 8.
    EXPECT_EQ(texts(QStringLiteral("podiumTag")), QStringList({QStringLiteral("#2"), QStringLiteral("#1"), QStringLiteral("#3")}));
    EXPECT_EQ(texts(QStringLiteral("tileRank")), QStringList{QStringLiteral("#8")});

    Json todayMe = boardRow("u1", "Me", 2);
    todayMe["isMe"] = true;
    // "Today" has nothing stored: the week shows at once; the week's late answer is not applied.
    server->route("GET", "/leaderboard", ScriptedResponse::json(200, boardAnswer(Json::array({boardRow("t", "Tara", 1), todayMe}), 10)));
    board->selectPeriod(QStringLiteral("TODAY"));
    EXPECT_FALSE(board->isLoading());
    // Four rows are the stored week's; today's answer has two.
    EXPECT_EQ(board->result()->users.size(), 4);
    ASSERT_TRUE(waitUntil([&] { return boardLoaded->count() >= 1; }));
    // Today's load may end before the slow week's answer arrives. Waiting for the server and then
    // turning the event loop gives the late answer its chance to do harm before the checks.
    ASSERT_TRUE(server->waitIdle());
    QApplication::processEvents();
    EXPECT_EQ(board->selectedPeriod(), u"TODAY");
    // The first user is today's "t", not the late week's "z".
    EXPECT_EQ(board->result()->users.front().userId, u"t");
    // Two rows: places 2 and 1, an empty third column, no tiles.
    EXPECT_EQ(texts(QStringLiteral("podiumTag")), QStringList({QStringLiteral("#2"), QStringLiteral("#1")}));
    EXPECT_TRUE(texts(QStringLiteral("tileRank")).isEmpty());
    // Rank 2 of the 10 participants in today's answer is 20 percent, taken from the total and not
    // from the two rows sent.
    EXPECT_EQ(texts(QStringLiteral("standingShare")), QStringList{QStringLiteral("Top 20%")});
}

TEST_F(LeaderboardScreenTest, SearchAndResetTimePeriod) {
    // Row "a" matches by its exam and row "c" by its name, so the search has to look at both.
    storeWeek(Json::array({boardRow("a", "Asha", 1, "UPSC CSE"), boardRow("b", "Bala", 2), boardRow("c", "upsc fan", 3), boardRow("d", "Dev", 4)}));
    // A failing live request leaves the stored rows in place for the whole test.
    server->route("GET", "/leaderboard", ScriptedResponse::json(500, Json::object()));
    openBoard();
    board->setSearching(true);
    auto* field = board->findChild<QLineEdit*>(QStringLiteral("leaderboardSearch"));
    // Typed with spaces around and in lower case: the query is trimmed, and "UPSC CSE" matches all
    // the same.
    QTest::keyClicks(field, QStringLiteral(" upsc "));
    QApplication::processEvents();
    EXPECT_EQ(texts(QStringLiteral("leaderboardHeading")), QStringList{QStringLiteral("Search Results (2)")});
    // Results are a plain list: first and third place show as tiles with their ranks instead of
    // standing on the podium.
    EXPECT_TRUE(texts(QStringLiteral("podiumTag")).isEmpty());
    EXPECT_EQ(texts(QStringLiteral("tileRank")), QStringList({QStringLiteral("#1"), QStringLiteral("#3")}));

    // A query without matches brings up the reset button that is pressed next.
    field->setText(QStringLiteral("nobody"));
    QApplication::processEvents();
    auto* reset = board->findChild<QPushButton*>(QStringLiteral("leaderboardReset"));
    ASSERT_NE(reset, nullptr);
    // Pressed by key, so the button is shown to work without a mouse.
    QTest::keyClick(reset, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(board->selectedPeriod(), u"THIS_WEEK");
    EXPECT_TRUE(board->searchQuery().isEmpty());
    // The period's stored rows come back once its (failing) fetch has ended.
    EXPECT_TRUE(waitUntil([&] { return texts(QStringLiteral("tileRank")) == QStringList{QStringLiteral("#4")}; }))
        << texts(QStringLiteral("tileRank")).join(u',').toStdString();
    // Reset empties the query but leaves the search field open.
    EXPECT_TRUE(field->isVisible());
}

TEST_F(LeaderboardScreenTest, SearchComesBackFromNoMatchAndClosingRestoresThePodium) {
    // "sha" is in both Asha and Esha, which puts one match in the top three and the other below
    // it.
    storeWeek(Json::array({boardRow("a", "Asha", 1), boardRow("b", "Bala", 2), boardRow("c", "Chen", 3), boardRow("d", "Dev", 4),
                           boardRow("e", "Esha", 5, "UPSC")}));
    server->route("GET", "/leaderboard", ScriptedResponse::json(500, Json::object()));
    openBoard();
    // The failing load is over before the search begins, so it can't rebuild the page between the
    // steps.
    ASSERT_TRUE(waitUntil([&] { return boardLoaded->count() >= 1; }));
    // The empty notice may not exist yet or may exist but be hidden; both count as not shown.
    const auto emptyShown = [&] {
        const auto* empty = board->findChild<QWidget*>(QStringLiteral("leaderboardEmpty"));
        return empty && empty->isVisibleTo(board);
    };
    board->setSearching(true);
    auto* field = board->findChild<QLineEdit*>(QStringLiteral("leaderboardSearch"));
    QTest::keyClicks(field, QStringLiteral("zz"));
    QApplication::processEvents();
    EXPECT_TRUE(emptyShown());
    EXPECT_TRUE(texts(QStringLiteral("tileRank")).isEmpty());
    // Without a match the heading goes too, rather than reading as zero results.
    EXPECT_TRUE(texts(QStringLiteral("leaderboardHeading")).isEmpty());

    // The field goes straight from no match to two matches, so the list must return without the
    // search being closed first.
    field->setText(QStringLiteral("sha"));
    QApplication::processEvents();
    EXPECT_FALSE(emptyShown());
    EXPECT_EQ(texts(QStringLiteral("leaderboardHeading")), QStringList{QStringLiteral("Search Results (2)")});
    EXPECT_EQ(texts(QStringLiteral("tileRank")), QStringList({QStringLiteral("#1"), QStringLiteral("#5")}));
    EXPECT_TRUE(texts(QStringLiteral("podiumTag")).isEmpty());

    // Closing the search clears its text as well; otherwise the old query would go on filtering
    // the rows. The top three return to the podium and ranks 4 and 5 to the tiles.
    board->setSearching(false);
    QApplication::processEvents();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(texts(QStringLiteral("leaderboardHeading")), QStringList{QStringLiteral("Rankings")});
    EXPECT_EQ(texts(QStringLiteral("podiumTag")), QStringList({QStringLiteral("#2"), QStringLiteral("#1"), QStringLiteral("#3")}));
    EXPECT_EQ(texts(QStringLiteral("tileRank")), QStringList({QStringLiteral("#4"), QStringLiteral("#5")}));
}

// The podium's tags are filled with the place colour, the time chips and the "YOU" tag tinted with theirs, and the
// standing badge is white on blue: painted so, whatever the page's text colour.
TEST_F(LeaderboardScreenTest, PillsPaintTheirTextAndBackInTheirColour) {
    painted_pill::StyleSheetScope sheet(false);
    // Fourth place puts the user's row among the tiles, where the "YOU" tag is; the podium takes
    // the first three.
    Json me = boardRow("u1", "Me", 4, "UPSC");
    me["isMe"] = true;
    storeWeek(Json::array({boardRow("a", "Asha", 1), boardRow("b", "Bala", 2), boardRow("c", "Chen", 3), me}));
    openBoard(); // the live answer marks the user's own row
    ASSERT_TRUE(waitUntil([&] { return boardLoaded->count() >= 1; }));
    ASSERT_TRUE(server->waitIdle());
    QApplication::processEvents();
    const QColor blue(0x25, 0x63, 0xEB);
    // An invalid back colour selects the tint check further down, a valid one the check for a
    // solid fill.
    const struct {
        const char* name;
        QColor text;
        QColor back; // a solid back; otherwise a tint of the text's colour
    } cases[] = {
        {"tileTime", blue, QColor()},
        {"tileYou", blue, QColor()},
        {"standingRank", Qt::white, blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel* pill = nullptr; // a rebuilt part leaves its old labels hidden until they go
        for (QLabel* l : board->findChildren<QLabel*>(QString::fromLatin1(c.name)))
            if (l->isVisibleTo(board)) pill = l;
        ASSERT_NE(pill, nullptr);
        const painted_pill::Look look = painted_pill::look(pill, c.text);
        EXPECT_GT(look.textPixelsInColour, 3);
        if (c.back.isValid()) {
            // A solid back must be nearly the given colour: the differences of the three channels
            // together stay under 20.
            EXPECT_LT(painted_pill::distance(look.back, c.back), 20);
        } else {
            // A tint has no fixed value to compare with, so it is measured against the page beside
            // the pill: different from it, and nearer to the text's colour.
            EXPECT_NE(look.back, look.outside);
            EXPECT_LT(painted_pill::distance(look.back, c.text), painted_pill::distance(look.outside, c.text));
        }
    }
    for (QLabel* tag : board->findChildren<QLabel*>(QStringLiteral("podiumTag"))) {
        if (!tag->isVisibleTo(board)) continue;
        SCOPED_TRACE(tag->text().toStdString());
        // First place has black text on its fill, the other two have white.
        const painted_pill::Look look = painted_pill::look(tag, tag->text() == u"#1" ? QColor(Qt::black) : QColor(Qt::white));
        EXPECT_GT(look.textPixelsInColour, 3);
        EXPECT_NE(look.back, look.outside);
    }
}

} // namespace
