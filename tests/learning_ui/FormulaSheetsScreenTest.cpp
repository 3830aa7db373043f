// The formula sheets page offscreen: samples, search, chips and the copy button.
#include "ApiFixture.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "screens/learning/FormulaSheetsScreen.h"
#include "services/infra/ApiClient.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// The screen runs in a real Navigator against scripted answers. Checks go mostly through the
// labels on show, so they cover the redraw after a search or chip as well as the filter itself.
class FormulaSheetsScreenTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        ApiClient::instance().setTokens(QStringLiteral("access-1"));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(900, 760);
        navigator->show();
    }
    // The navigator and its screen are destroyed, deferred deletions included, while the base
    // fixture is still up.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }
    // Returns after the load has ended, or after three seconds with a recorded failure. EXPECT is
    // used because GoogleTest's ASSERT macros need a function that returns void.
    FormulaSheetsScreen* open() {
        screen = new FormulaSheetsScreen();
        QSignalSpy done(screen.data(), &FormulaSheetsScreen::loadFinished);
        navigator->setRoot(screen);
        EXPECT_TRUE(done.wait(3000));
        return screen;
    }
    // findChildren() gives the labels in child order, so comparing this list checks the order of
    // the sheets too.
    QStringList shownTitles() {
        QStringList out;
        for (QLabel* l : screen->findChildren<QLabel*>(QStringLiteral("formulaTitle"))) out << l->text();
        return out;
    }

    std::unique_ptr<Navigator> navigator;
    QPointer<FormulaSheetsScreen> screen;
};

TEST_F(FormulaSheetsScreenTest, SearchChipsAndCopy) {
    // The second sheet has no subject, which is how the default "Mathematics" comes to be
    // expected.
    server->route("GET", "/formula-sheets",
                  ScriptedResponse::json(200, {{"sheets", Json::array({Json{{"id", "a"}, {"title", "Square"}, {"formula", "(a+b)²"}, {"subject", "Algebra"}},
                                                                       Json{{"id", "b"}, {"title", "Cone"}, {"formula", "V = (1/3)πr²h"}}})}}));
    open();
    EXPECT_EQ(shownTitles(), QStringList({"Square", "Cone"}));
    EXPECT_EQ(screen->findChildren<QLabel*>(QStringLiteral("formulaSubject"))[0]->text(), u"Algebra");
    EXPECT_EQ(screen->findChildren<QLabel*>(QStringLiteral("formulaSubject"))[1]->text(), u"Mathematics");
    auto* search = screen->findChild<QLineEdit*>(QStringLiteral("formulaSearch"));
    // insert() changes the text as typing does. The symbol occurs in Cone's formula but not in its
    // title, so the search has to look at formulas.
    search->insert(QStringLiteral("π"));
    EXPECT_EQ(shownTitles(), QStringList({"Cone"}));
    search->clear();
    // The chip is upper case and the sheet says "Algebra", so matching ignores case.
    screen->selectSubject(QStringLiteral("ALGEBRA"));
    EXPECT_EQ(shownTitles(), QStringList({"Square"}));
    screen->selectSubject(QStringLiteral("GEOMETRY"));
    EXPECT_TRUE(shownTitles().isEmpty());
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("formulasEmpty"))->text(), u"No formulas matched your search.");
    screen->selectSubject(QStringLiteral("ALL"));
    // With ALL chosen and the search cleared, both sheets are back, and index 1 is Cone. The
    // clipboard must hold its formula with every symbol intact.
    QTest::mouseClick(screen->findChildren<QToolButton*>(QStringLiteral("copyFormula"))[1], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"V = (1/3)πr²h");
    EXPECT_EQ(navigator->lastSnackBarText(), u"Formula copied to clipboard! 📋");
}

TEST_F(FormulaSheetsScreenTest, SamplesOnlyWhenStoreAndServerAreEmpty) {
    server->route("GET", "/formula-sheets", ScriptedResponse::json(200, {{"sheets", Json::array()}}));
    open();
    // With nothing stored and nothing sent, the five samples are shown and saved.
    EXPECT_EQ(screen->sheets().size(), 5);
    EXPECT_EQ(store().getEntityList(StoreKeys::formulaSheets).size(), 5u);
}

// A large store shows a screenful at once and every stored sheet right after, in store order; a search typed
// meanwhile still looks through all of them once they are in, and a failing server leaves them all.
TEST_F(FormulaSheetsScreenTest, LargeStoreShowsAtOnceAndListsEveryStoredSheetInOrder) {
    JsonList stored;
    // Sheet 50 alone contains "late", and it sits far down the list, so finding it needs more than
    // the first screenful.
    for (int i = 0; i < 60; ++i)
        stored.push_back(Json{{"id", "s" + std::to_string(i)},
                              {"title", "Stored " + std::to_string(i)},
                              {"formula", i == 50 ? "x = late" : "a = b"},
                              {"subject", "ALGEBRA"}});
    store().saveEntityList(StoreKeys::formulaSheets, stored);
    ScriptedResponse slow = ScriptedResponse::json(500, Json::object());
    // The failure comes 300 ms late, leaving time to check the stored sheets before the load ends.
    slow.delayMs = 300;
    server->route("GET", "/formula-sheets", slow);
    // open() is not used here because it waits for loadFinished, and the state right after
    // setRoot() is what matters.
    screen = new FormulaSheetsScreen();
    QSignalSpy done(screen.data(), &FormulaSheetsScreen::loadFinished);
    navigator->setRoot(screen);
    EXPECT_FALSE(screen->isLoading());
    ASSERT_FALSE(shownTitles().isEmpty());
    EXPECT_EQ(shownTitles().first(), u"Stored 0");
    screen->setSearchQuery(QStringLiteral("late"));
    // The search is set before all sheets need be in, so the match may appear a little later;
    // hence the polling.
    ASSERT_TRUE(waitUntil([this] { return shownTitles() == QStringList{QStringLiteral("Stored 50")}; }));
    ASSERT_TRUE(done.wait(3000));
    ASSERT_EQ(screen->sheets().size(), 60);
    // Comparing each id with its index catches a lost, doubled or moved sheet, which the count of
    // 60 alone would not.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(screen->sheets()[i].id, QStringLiteral("s%1").arg(i)) << i;
}

} // namespace
