// The goals page and its add-goal sheet offscreen against the loopback server, and the sheet's rules.
#include "sync/SyncFixture.h"

#include "QtPrinters.h"

#include "constants/StoreKeys.h"
#include "screens/goals/AddGoalForm.h"
#include "screens/goals/AddGoalSheet.h"
#include "screens/goals/GoalsScreen.h"
#include "services/goals/GoalsService.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

TEST(GoalFormTest, LabelsAndUnits) {
    // Each underscore becomes one space, so "A__B" keeps two spaces, and each word keeps only its
    // first letter in upper case. An empty value gives an empty label.
    const std::pair<const char*, const char*> labels[] = {
        {"DAILY_HOURS", "Daily Hours"}, {"ONE_TIME", "One Time"}, {"A__B", "A  B"}, {"", ""}, {"CUSTOM", "Custom"}};
    for (const auto& [value, label] : labels)
        EXPECT_EQ(GoalLabels::labelFor(QString::fromUtf8(value)), QString::fromUtf8(label)) << value;
    EXPECT_EQ(GoalLabels::unitFor(QStringLiteral("SESSIONS_COUNT")), u"sessions");
    EXPECT_EQ(GoalLabels::unitFor(QStringLiteral("WEEKLY_HOURS")), u"hours");
}

TEST(GoalFormTest, InputTable) {
    struct Case {
        const char* title;
        const char* target;
        const char* type;
        // Empty when begin() has to refuse the input, otherwise the target expected in the
        // request.
        std::optional<double> sent;
    };
    // The odd targets each need their own guard: "inf" is above zero, "nan" makes every ordering
    // comparison false so a test for target <= 0 would let it through, and "1e400" is beyond the
    // range of a double.
    const Case cases[] = {
        {" Read ", "2", "DAILY_HOURS", 2.0},  {"Read", "0.5", "DAILY_HOURS", 0.5}, {"Mocks", "5", "SESSIONS_COUNT", 5.0},
        {"Read", "", "DAILY_HOURS", {}},      {"Read", "abc", "DAILY_HOURS", {}},  {"Read", "0", "DAILY_HOURS", {}},
        {"Read", "-1", "DAILY_HOURS", {}},    {"Read", "inf", "DAILY_HOURS", {}},  {"Read", "nan", "DAILY_HOURS", {}},
        {"Read", "1e400", "DAILY_HOURS", {}}, {"   ", "2", "DAILY_HOURS", {}},
    };
    for (const auto& c : cases) {
        // Each case gets a new form, so no error text or saving state carries over from the one
        // before.
        AddGoalForm form;
        form.title = QString::fromUtf8(c.title);
        form.targetText = QString::fromUtf8(c.target);
        form.type = QString::fromUtf8(c.type);
        const auto request = form.begin();
        // This has to be an ASSERT, because both optionals are read further down on the strength
        // of this check.
        ASSERT_EQ(request.has_value(), c.sent.has_value()) << c.title << " / " << c.target;
        if (!request) {
            EXPECT_EQ(form.error().value_or(QString()), u"Enter a title and a target above zero.");
            EXPECT_FALSE(form.isSaving());
            continue;
        }
        EXPECT_TRUE(form.isSaving());
        EXPECT_EQ(request->title, QString::fromUtf8(c.title).trimmed());
        EXPECT_DOUBLE_EQ(request->targetValue, *c.sent);
        // The unit is not an input of the form: it follows from the chosen type.
        EXPECT_EQ(request->unit, GoalLabels::unitFor(form.type));
        EXPECT_EQ(request->frequency, u"DAILY");
        // An empty outcome stands for a create the service refused. finish() then returns false,
        // sets an error and ends the saving state, so the user can try again.
        EXPECT_FALSE(form.finish(std::nullopt));
        EXPECT_EQ(form.error().value_or(QString()), u"Could not create the goal. Check the values.");
        EXPECT_FALSE(form.isSaving());
    }
}

// Shows the page inside a real Navigator and works it as a user would, finding widgets by object
// name and ignoring hidden ones.
class GoalsScreenTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        // The navigator is registered and shown before a page opens: pages, sheets and dialogs
        // appear beneath it, and the visibility checks in the helpers need a window that is on
        // screen.
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(900, 800);
        navigator->show();
    }
    void TearDown() override {
        // Pending answers are let through while the page still exists. Only then does the
        // navigator go, and the base fixture is torn down last.
        server->waitIdle();
        navigator.reset();
        // Objects released with deleteLater() are destroyed only when this event is handled.
        // Forcing it here keeps them from outliving the services that the base fixture takes down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }
    GoalsScreen* open() {
        screen = new GoalsScreen();
        // The spy is attached before the page becomes the root, so a load that finishes early is
        // still counted.
        loaded = std::make_unique<QSignalSpy>(screen.data(), &GoalsScreen::loadFinished);
        navigator->setRoot(screen);
        QApplication::processEvents();
        return screen;
    }
    bool waitLoaded() { return waitUntil([&] { return loaded->count() >= 1; }); }
    // Searches the whole navigator, sheets and dialogs included, and returns the first visible
    // match or null. Hidden widgets may carry the same name, so a plain findChild could pick the
    // wrong one.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        const QList<T*> all = navigator->findChildren<T*>(name);
        for (T* w : all)
            if (w->isVisible()) return w;
        return nullptr;
    }
    QString text(const char* name) const {
        auto* l = find<QLabel>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // The ids come in the order findChildren walks the widget tree, not by position on screen, and
    // the expected lists below depend on that order.
    QStringList cardIds() const {
        // Cards are built as they come into view: build them all, whatever the window's height and fonts.
        for (auto* column : screen->findChildren<LazyColumn*>()) column->buildAll();
        // Lets freshly built cards be laid out and shown, since the loop below leaves out those
        // not yet visible.
        QCoreApplication::processEvents();
        QStringList out;
        for (auto* card : screen->findChildren<QWidget*>(QStringLiteral("goalCard")))
            if (card->isVisible()) out << card->property("goalId").toString();
        return out;
    }
    // Like find(), but returns every visible match and looks only beneath the page itself.
    template <typename T = QAbstractButton>
    QList<T*> shown(const char* name) const {
        QList<T*> out;
        for (T* w : screen->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisible()) out << w;
        return out;
    }
    // A null button, as a failed lookup returns, is reported here. The ASSERT ends only this
    // helper, not the test.
    void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    // Going through StudyGoal fills in the default fields, so the result has the shape the service
    // stores. The target of 2 is what the value label shows as "2.0".
    static Json goal(const char* id, const char* title, const char* status = "ACTIVE") {
        return StudyGoal::fromJson({{"id", id}, {"title", title}, {"status", status}, {"targetValue", 2}}).toJson();
    }

    std::unique_ptr<Navigator> navigator;
    // Becomes null by itself when the navigator destroys the page, which is never deleted directly
    // here.
    QPointer<GoalsScreen> screen;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(GoalsScreenTest, StoredGoalsShowAtOnceThenTheServersList) {
    store().saveEntityList(StoreKeys::goals, JsonList{goal("a", "Read"), goal("b", "Mocks"), goal("c", "Done", "COMPLETED"),
                                                      goal("d", "Revise")});
    ScriptedResponse answer = ScriptedResponse::json(200, Json::array({goal("s1", "Server")}));
    // Holds the server's list back long enough for the stored one to be checked first.
    answer.delayMs = 600;
    server->route("GET", "/study-goals", answer);
    open();
    // With goals in the store the page has something to show, so it does not count as loading even
    // though the request is still out.
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(text("goalsCounts"), QStringLiteral("3 active \u2022 1 completed"));
    // Active goals come first in stored order and completed ones after them, so "d" moves ahead of
    // "c".
    EXPECT_EQ(cardIds(), (QStringList{"a", "b", "d", "c"}));
    EXPECT_EQ(text("goalsCompletedHeading"), u"Completed");
    ASSERT_TRUE(waitLoaded());
    // The cards are polled for separately, because the end of the load does not by itself prove
    // that the new ones are in place.
    ASSERT_TRUE(waitUntil([&] { return cardIds() == QStringList{"s1"}; }));
    EXPECT_EQ(text("goalValue"), u"0.0 / 2.0 hours");
    EXPECT_EQ(text("goalKind"), QStringLiteral("Daily \u2022 Daily Hours"));
    // The only completed goal went with the stored list, and the heading must go with it.
    EXPECT_EQ(text("goalsCompletedHeading"), u"<none>");
}

TEST_F(GoalsScreenTest, EmptyStoreAndFailingServerEndOnTheEmptyView) {
    ScriptedResponse failing = ScriptedResponse::json(503, Json::object());
    // Without the delay the load could end before the loading state is looked at.
    failing.delayMs = 100;
    server->route("GET", "/study-goals", failing);
    open();
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->findChild<SkeletonLoader*>()->isLoading());
    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(screen->findChild<SkeletonLoader*>()->isLoading());
    // A failed load with nothing stored ends on the same view as an empty list.
    EXPECT_EQ(text("emptyStateTitle"), u"No goals yet");
    EXPECT_EQ(text("goalsCounts"), QStringLiteral("0 active \u2022 0 completed"));
}

TEST_F(GoalsScreenTest, CompleteAndDelete) {
    store().saveEntityList(StoreKeys::goals, JsonList{goal("a", "Read"), goal("b", "Mocks")});
    // The server returns the same two goals as the store, so the load does not change the cards
    // under test.
    server->route("GET", "/study-goals", ScriptedResponse::json(200, Json::array({goal("a", "Read"), goal("b", "Mocks")})));
    server->route("POST", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    server->route("DELETE", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    open();
    ASSERT_TRUE(waitLoaded());
    ASSERT_TRUE(waitUntil([&] { return shown("goalComplete").size() == 2; }));
    click(shown("goalComplete").front());
    // The completed goal "a" moves behind the active "b", which makes "b" the first card for the
    // deletion below.
    ASSERT_TRUE(waitUntil([&] { return cardIds() == QStringList{"b", "a"}; }));
    EXPECT_EQ(text("goalsCounts"), QStringLiteral("1 active \u2022 1 completed"));
    auto* doneTitle = shown<QLabel>("goalTitle").back();
    EXPECT_TRUE(doneTitle->font().strikeOut());
    // Plain text keeps a title that contains markup from being rendered as such.
    EXPECT_EQ(doneTitle->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown("goalComplete").size(), 1);
    // The card changes before the request is known to have arrived, so the request is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/study-goals/a/manual-complete")).isEmpty(); }));

    // Cancel keeps the card; Delete removes it and tells the server.
    for (const char* answer : {"confirmDeleteCancel", "confirmDeleteButton"}) {
        ASSERT_TRUE(waitUntil([&] { return !shown("goalDelete").isEmpty(); }));
        // The first delete button belongs to "b", as the title "Mocks" in the dialog confirms. It
        // is still there on the second round only because Cancel left the card alone.
        click(shown("goalDelete").front());
        ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QString::fromLatin1(answer)) != nullptr; }));
        EXPECT_EQ(text("confirmDeleteTitle"), QStringLiteral("Delete Goal \"Mocks\"?"));
        click(find<QAbstractButton>(QString::fromLatin1(answer)));
    }
    ASSERT_TRUE(waitUntil([&] { return cardIds() == QStringList{"a"}; }));
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/study-goals/b")).isEmpty(); }));
}

TEST_F(GoalsScreenTest, SheetRefusalKeepsItOpenAndOfflineAppendsTheCard) {
    server->route("GET", "/study-goals", ScriptedResponse::json(200, Json::array()));
    open();
    ASSERT_TRUE(waitLoaded());
    click(screen->newGoalButton());
    ASSERT_TRUE(waitUntil([&] { return find<AddGoalSheet>(QStringLiteral("addGoalSheet")) != nullptr; }));
    auto* sheet = find<AddGoalSheet>(QStringLiteral("addGoalSheet"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("goalTitleInput")), QStringLiteral(" Mocks "));
    auto* type = find<QComboBox>(QStringLiteral("goalTypeInput"));
    // The type is picked by its stored value, so the test does not depend on the label or the
    // position in the list.
    type->setCurrentIndex(type->findData(QStringLiteral("SESSIONS_COUNT")));
    auto* target = find<QLineEdit>(QStringLiteral("goalTargetInput"));
    // A target of 0 is turned down by the form itself. No POST route has been set at this point.
    target->setText(QStringLiteral("0"));
    click(find<QAbstractButton>(QStringLiteral("addGoalCreate")));
    EXPECT_EQ(text("addGoalError"), u"Enter a title and a target above zero.");

    // Only the target is changed: the title and type entered earlier have to survive the refusal.
    target->setText(QStringLiteral("5"));
    server->route("POST", "/study-goals", ScriptedResponse::json(400, {{"message", "no"}}));
    click(find<QAbstractButton>(QStringLiteral("addGoalCreate")));
    ASSERT_TRUE(waitUntil([&] { return text("addGoalError") == u"Could not create the goal. Check the values."; }));
    // A refused create leaves no trace, neither in the outbox nor in the stored goals.
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_TRUE(GoalsService::instance().getCached().isEmpty());
    EXPECT_FALSE(sheet->isClosed());

    // The same sheet is submitted a third time. With no answer from the server the goal counts as
    // made, under a local id.
    server->route("POST", "/study-goals", ScriptedResponse::dropped());
    click(find<QAbstractButton>(QStringLiteral("addGoalCreate")));
    ASSERT_TRUE(waitUntil([&] { return cardIds().size() == 1; }));
    EXPECT_TRUE(cardIds().front().startsWith(u"gl_"));
    // The target 5 and the unit from SESSIONS_COUNT both show, and the title appears without the
    // spaces typed around it.
    EXPECT_EQ(text("goalValue"), u"0.0 / 5.0 sessions");
    EXPECT_EQ(text("goalTitle"), u"Mocks");
}

// Two goals made on the open page while the server is down, replayed once it is back with the page still open:
// the cards take the server's ids, and the tick and the delete made on them afterwards reach the server's goals
// once each, leaving nothing queued.
TEST_F(GoalsScreenTest, GoalsMadeOfflineAreTickedAndDeletedOnTheServerAfterTheReplay) {
    server->route("GET", "/study-goals", ScriptedResponse::json(200, Json::array()));
    open();
    ASSERT_TRUE(waitLoaded());
    server->route("POST", "/study-goals", ScriptedResponse::dropped());
    for (const char* title : {"Late", "Later"}) {
        click(screen->newGoalButton());
        ASSERT_TRUE(waitUntil([&] { return find<AddGoalSheet>(QStringLiteral("addGoalSheet")) != nullptr; }));
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("goalTitleInput")), QString::fromUtf8(title));
        find<QLineEdit>(QStringLiteral("goalTargetInput"))->setText(QStringLiteral("2"));
        const qsizetype before = cardIds().size();
        click(find<QAbstractButton>(QStringLiteral("addGoalCreate")));
        ASSERT_TRUE(waitUntil([&] { return cardIds().size() == before + 1; }));
        // The old sheet must be gone before the next round, or find() could return it instead of
        // the new one.
        ASSERT_TRUE(waitUntil([&] { return find<AddGoalSheet>(QStringLiteral("addGoalSheet")) == nullptr; }));
        // Moves the fake clock on, so the two goals are not made at the same instant.
        clock->advance(5);
    }
    waitIdle();
    ASSERT_EQ(cardIds().size(), 2);
    for (const QString& id : cardIds()) EXPECT_TRUE(id.startsWith(u"gl_")) << id.toStdString();

    // The id is chosen by the title in the body, so each goal gets its own id whichever create
    // arrives first. The object check comes first because value() throws on other JSON types. The
    // answer carries no title, so the cards must keep their own.
    server->route("POST", "/study-goals", [](const testing_support::RecordedRequest& r) {
        const Json body = r.json();
        const bool late = body.is_object() && body.value("title", std::string()) == "Late";
        return ScriptedResponse::json(201, {{"id", late ? "srv-late" : "srv-later"}});
    });
    server->route("POST", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    server->route("DELETE", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    server->clearRequests();
    ASSERT_TRUE(testing_support::runTask(ConnectivityService::instance()._probe()));
    runSync();
    waitIdle();
    // filter() matches substrings, so a request to a path below /study-goals would be counted as
    // well. Exactly 2 means the two creates and no other POST there.
    ASSERT_EQ(replayed().filter(QStringLiteral("POST /study-goals")).size(), 2);
    // The open page swaps the ids in place and keeps the order in which the goals were made.
    EXPECT_EQ(cardIds(), (QStringList{"srv-late", "srv-later"}));
    server->clearRequests();

    // Finds a card's button by the end of its accessible name. With ": " in front, the title must
    // match in full, so "Late" does not match the button for "Later". Returns null if no card
    // fits.
    const auto buttonFor = [&](const char* name, const QString& title) -> QAbstractButton* {
        for (auto* b : shown(name))
            if (b->accessibleName().endsWith(QStringLiteral(": ") + title)) return b;
        return nullptr;
    };
    click(buttonFor("goalComplete", QStringLiteral("Late")));
    ASSERT_TRUE(waitUntil([&] { return text("goalsCounts") == QStringLiteral("1 active \u2022 1 completed"); }));
    click(buttonFor("goalDelete", QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QStringLiteral("confirmDeleteButton")) != nullptr; }));
    click(find<QAbstractButton>(QStringLiteral("confirmDeleteButton")));
    ASSERT_TRUE(waitUntil([&] { return cardIds() == QStringList{"srv-late"}; }));
    ASSERT_TRUE(waitUntil([&] { return replayed().size() >= 2; }));
    // Two requests have arrived, but a repeated one could still be on its way. Waiting for sync
    // and server to settle makes the exact comparison below meaningful.
    waitIdle();
    server->waitIdle();
    EXPECT_EQ(replayed(), (QStringList{QStringLiteral("POST /study-goals/srv-late/manual-complete"),
                                       QStringLiteral("DELETE /study-goals/srv-later")}));
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
}

TEST_F(GoalsScreenTest, TheNewGoalButtonStaysAboveTheBottomBar) {
    server->route("GET", "/study-goals", ScriptedResponse::json(200, Json::array()));
    // One wide and one narrow window, since the expected offset depends on the window's size.
    for (const QSize size : {QSize(900, 800), QSize(420, 760)}) {
        navigator->resize(size);
        // Only the first round opens the page. The second resizes it while open, so the button has
        // to be moved, not just placed once.
        if (!screen) open();
        QApplication::processEvents();
        GradientButton* fab = screen->newGoalButton();
        // The expected position comes from the scaffold's own calculation, so changing the margins
        // there does not break this test.
        const QPoint expected = ResponsiveNavigationScaffold::aboveNavFabOffset(screen->size(), fab->size(), screen->window()->size());
        EXPECT_EQ(fab->pos(), expected) << size.width();
        EXPECT_TRUE(fab->isVisible());
    }
}

} // namespace
