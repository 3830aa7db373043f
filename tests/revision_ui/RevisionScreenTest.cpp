// The revision page offscreen against the loopback server, with the fake clock.
#include "QtPrinters.h"
#include "ApiFixture.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "screens/revision/RevisionCards.h"
#include "screens/revision/RevisionDialogs.h"
#include "screens/revision/RevisionScreen.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// A tracker as the server would send it. The topics default to an empty array, so a tracker with
// no topics still carries the key, and the parent subject is an empty string unless a test gives
// one.
Json screenTracker(const char* id, const char* exam, const char* subject, Json topics = Json::array(),
                   const char* parent = "") {
    return Json{{"id", id}, {"exam", exam}, {"subject", subject}, {"parentSubject", parent}, {"topics", std::move(topics)}};
}

// Only the stages named in the list are written, as true; the others are left out of the JSON
// rather than set to false. The tests therefore also hold the page to reading a missing stage as
// not done: a topic made with r1 alone counts as 1 of 5.
Json screenTopic(const char* name, std::initializer_list<const char*> done = {}) {
    Json t{{"name", name}};
    for (const char* key : done) t[key] = true;
    return t;
}

// Drives the real page inside a real Navigator, with the HTTP server and the clock under the
// test's control. A test calls serve() to fix the list, then open() to build the page and wait for
// its first load, then presses widgets found by object name. Results are read from three sides:
// the page's own state, the widgets shown, and the requests the server recorded. Work that ends in
// a request or a closing dialog finishes on a later turn of the event loop, hence the waitUntil
// calls before such checks.
class RevisionScreenTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        // Noon local time on a fixed day, so the ages shown do not depend on when the tests run.
        // It also leaves room to tell elapsed days from calendar days: 23 hours earlier is already
        // the day before.
        clock->setNow(QDateTime(QDate(2025, 3, 14), QTime(12, 0)).toMSecsSinceEpoch());
        ApiClient::instance().setTokens(QStringLiteral("token"));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        // Default answers for the writes, so a test sets up only the list it reads. The GET route
        // is not among them: it comes from serve(), which has to run before open().
        server->route("PATCH", "/revision-tracker/*", ScriptedResponse::json(200, Json::object()));
        server->route("DELETE", "/revision-tracker/*", ScriptedResponse::json(200, Json::object()));
        server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(200, Json::object()));
        server->route("POST", "/revision-tracker", ScriptedResponse::json(200, Json::array()));
    }

    void TearDown() override {
        // The order matters: requests still under way finish while the page that made them exists,
        // then the navigator goes, then the widgets waiting in deleteLater are destroyed. All of
        // this happens before the base fixture takes down what they were using.
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }

    // Sets the answer for the loads that follow, not just for the next one. Calling it again in
    // the middle of a test changes what the next reload finds, which is how tests show a changed
    // list or one emptied by a deletion.
    void serve(const Json& trackers) {
        server->route("GET", "/revision-tracker", ScriptedResponse::json(200, trackers));
    }

    RevisionScreen* open(QSize size = QSize(1100, 900)) {
        navigator->resize(size);
        screen = new RevisionScreen();
        // The spy is attached before the page goes into the navigator, so the first loadFinished
        // cannot be missed. From here on the test counts loads through it.
        loaded = std::make_unique<QSignalSpy>(screen.data(), &RevisionScreen::loadFinished);
        navigator->setRoot(screen);
        QApplication::processEvents();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
        // cannot stand in a function that returns a pointer.
        EXPECT_TRUE(waitUntil([&] { return loaded->count() >= 1; }));
        // A card placed into the shown column appears on a later turn of the event loop (Qt shows a widget added
        // to a visible layout then): before it, there is nothing on screen to press.
        EXPECT_TRUE(waitUntil([&] {
            const QList<RevisionTrackerCard*> built = screen->cards();
            return std::all_of(built.begin(), built.end(), [](const QWidget* c) { return c->isVisible(); });
        }));
        return screen;
    }

    // Finds the first visible widget of that name anywhere under the navigator, overlays included.
    // Hidden widgets are passed over, so a null result means nothing of that name is on screen,
    // and tests use it to check absence. The pointer holds only until the page or dialog rebuilds
    // that part, so look it up again after an action.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        const QList<T*> all = navigator->findChildren<T*>(name);
        for (T* w : all)
            if (w->isVisible()) return w;
        return nullptr;
    }
    // Unlike find(), this does not look at visibility: null means the widget was not built in that
    // card, or that there is no card with that id. Names such as pill_r1_0 repeat from card to
    // card, so the search has to start at one card.
    template <typename T = QWidget>
    T* inCard(const QString& trackerId, const QString& name) const {
        RevisionTrackerCard* c = screen->card(trackerId);
        return c ? c->findChild<T*>(name) : nullptr;
    }
    static void click(QAbstractButton* b) {
        // A failed ASSERT leaves only this helper and the test goes on, with the missing button
        // reported as a failure here.
        ASSERT_NE(b, nullptr);
        // The press may rebuild the row or close the dialog that holds the button, so the button
        // is not touched after this line. Callers should likewise look their widgets up again.
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    QPushButton* buttonWithText(const QString& text) const {
        for (QPushButton* b : navigator->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == text) return b;
        return nullptr;
    }
    // The bodies in the order the server recorded them, so back() is the latest. The path is
    // compared whole: posts to /revision-tracker/add-topic are not counted among those to
    // /revision-tracker.
    QList<Json> bodiesOf(const QByteArray& method, const QString& path) const {
        QList<Json> out;
        for (const auto& r : server->requests())
            if (r.method == method && r.apiPath == path) out << r.json();
        return out;
    }

    std::unique_ptr<Navigator> navigator;
    // Clears itself when the page is destroyed along with its navigator.
    QPointer<RevisionScreen> screen;
    // The count runs over the whole test and is not reset. The load made by open() is the first,
    // so waiting for 2 means one reload after it, 3 means two, and so on; a step added to a test
    // that reloads shifts the later numbers.
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(RevisionScreenTest, EmptyListShowsZeroMetricsAndTheCreateButton) {
    serve(Json::array());
    open();
    // With no topics the stage total is 0, and the percentage must still come out as 0% rather
    // than divide by it.
    EXPECT_EQ(screen->metricValues(), (QStringList{"0", "0", "0/0", "0", "0%"}));
    EXPECT_TRUE(screen->isEmptyStateShown());
    EXPECT_NE(find<QPushButton>(QStringLiteral("revisionCreateTracker")), nullptr);
    EXPECT_EQ(find<QComboBox>(QStringLiteral("revisionSubjectSelector")), nullptr);
}

TEST_F(RevisionScreenTest, MetricsFiltersAndTheCardsProgress) {
    serve(Json::array({screenTracker("a", "UPSC", "Mathematics",
                                     {screenTopic("A", {"r1"}), screenTopic("B"), screenTopic("C")}),
                       screenTracker("b", "SSC", "Polity", {screenTopic("D")})}));
    open();
    // Four topics of five stages each make 20, and one is done: 1/20 is 5%.
    EXPECT_EQ(screen->metricValues(), (QStringList{"2", "4", "1/20", "0", "5%"}));
    screen->selectSubject(QStringLiteral("Math"));
    // "Math" selects the tracker whose subject reads "Mathematics", leaving 3 topics and 15
    // stages. 1 of 15 is 6.67%: the metric cuts it to 6% while the card below rounds it to 7%, so
    // the two figures differ on purpose in these checks.
    EXPECT_EQ(screen->metricValues(), (QStringList{"1", "3", "1/15", "0", "6%"}));
    EXPECT_EQ(inCard<QLabel>(QStringLiteral("a"), QStringLiteral("cardProgress"))->text(), u"7%");
    EXPECT_EQ(screen->cards().size(), 1);

    // An exam with no tracker of that subject: the empty state, though trackers exist.
    screen->selectSubject(QStringLiteral("All"));
    auto* exam = find<QComboBox>(QStringLiteral("revisionExamSelectorWide"));
    ASSERT_NE(exam, nullptr);
    // The two exams of the trackers plus one more entry.
    EXPECT_EQ(exam->count(), 3);
    // Polity exists only under SSC, so together with UPSC nothing matches. Choosing the exam also
    // loads again, and the server still answers with both trackers; the empty state is checked
    // before and after that load, so the page has to apply both filters itself.
    screen->selectSubject(QStringLiteral("Polity"));
    exam->setCurrentIndex(exam->findText(QStringLiteral("UPSC")));
    EXPECT_EQ(screen->selectedExam(), u"UPSC");
    EXPECT_TRUE(screen->isEmptyStateShown());
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 2; }));
    EXPECT_TRUE(screen->isEmptyStateShown());

    // Status "Mastered" keeps the cards and says no topic matches.
    screen->selectSubject(QStringLiteral("All"));
    screen->selectStatus(QStringLiteral("Mastered"));
    EXPECT_NE(inCard(QStringLiteral("a"), QStringLiteral("cardNoTopics")), nullptr);
    // The exam is still UPSC, so the list is tracker a with its 3 topics. The status filter hides
    // the topics in the card but does not lower this metric.
    EXPECT_EQ(screen->metricValues()[1], u"3");
}

TEST_F(RevisionScreenTest, LastReviewedCountsWholeDaysFromTheClock) {
    const QDateTime now = clock->now();
    // Written without a time zone, as a wall-clock time taken from the fake clock.
    auto at = [&](int hoursAgo) { return json::toStd(now.addSecs(-3600LL * hoursAgo).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))); };
    Json topics = Json::array();
    // Ages are whole 24-hour spans, not calendar days. 23 hours gives 0 and reads Today, though it
    // was 13:00 the day before; 30 hours gives 1, Yesterday; 75 hours is 3.125 days and gives 3.
    // The three topics share one name, so their labels can only be told apart by row index.
    for (int hours : {23, 30, 75}) {
        Json t = screenTopic("T", {"r1"});
        t["r1Date"] = at(hours);
        topics.push_back(t);
    }
    topics.push_back(screenTopic("Never"));
    serve(Json::array({screenTracker("a", "UPSC", "Polity", topics)}));
    open();
    const QStringList expected = {"Last reviewed: Today", "Last reviewed: Yesterday", "Last reviewed: 3d ago"};
    for (int i = 0; i < 3; ++i) {
        auto* label = inCard<QLabel>(QStringLiteral("a"), QStringLiteral("topicReviewed_") + QString::number(i));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), expected[i]);
    }
    // A topic with no review date gets no label at all, not an empty one.
    EXPECT_EQ(inCard(QStringLiteral("a"), QStringLiteral("topicReviewed_3")), nullptr);
}

TEST_F(RevisionScreenTest, TheSameListLandingAgainKeepsItsCardsWhileTheirAgesHold) {
    Json reviewed = screenTopic("Rights", {"r1"});
    // One hour before the clock's time: Today now, and 49 hours, so 2d ago, once the clock has
    // moved on two days.
    reviewed["r1Date"] = json::toStd(clock->now().addSecs(-3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    const Json trackers = Json::array({screenTracker("a", "UPSC", "Polity", Json::array({reviewed, screenTopic("Duties")})),
                                       screenTracker("b", "UPSC", "History", Json::array({screenTopic("Mughals")}))});
    serve(trackers);
    open();
    // A QPointer, because a card drawn later could be allocated at the address of a deleted one,
    // and a plain pointer would then compare equal. This one turns null when its card is
    // destroyed.
    QPointer<RevisionTrackerCard> first = screen->card(QStringLiteral("a"));
    ASSERT_NE(first, nullptr);
    const auto reviewedText = [&] {
        auto* label = inCard<QLabel>(QStringLiteral("a"), QStringLiteral("topicReviewed_0"));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(reviewedText(), QStringLiteral("Last reviewed: Today"));

    // Fetched again as it is: the cards stay.
    testing_support::runTask(screen->_loadRevision());
    // Delivers the pending deletions, so a replaced card is really gone before the pointers are
    // compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->card(QStringLiteral("a")), first.data());

    // Two days on, the same list: the cards are drawn again with their ages.
    clock->setNow(clock->now().addDays(2).toMSecsSinceEpoch());
    testing_support::runTask(screen->_loadRevision());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(screen->card(QStringLiteral("a")), first.data());
    EXPECT_EQ(reviewedText(), QStringLiteral("Last reviewed: 2d ago"));

    // A changed list is drawn at once.
    first = screen->card(QStringLiteral("a"));
    Json changed = trackers;
    changed[0]["topics"][1]["r1"] = true;
    serve(changed);
    testing_support::runTask(screen->_loadRevision());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(screen->card(QStringLiteral("a")), first.data());
    EXPECT_TRUE(screen->trackers().at(0).topics.at(1).r1);
}

TEST_F(RevisionScreenTest, ARefusedTickShowsTheRedSnackBarAndChangesNothing) {
    serve(Json::array({screenTracker("a", "UPSC", "Polity", {screenTopic("Preamble", {"r1"})})}));
    open();
    // Only R1 is done, so R3 is out of turn: the page must refuse it and name the stage that is
    // missing.
    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("pill_r3_0")));
    EXPECT_EQ(navigator->lastSnackBarText(), u"Complete R2 (2nd Revision) first before marking R3!");
    // Looked up after the press, so the check reads the pill now in the card.
    auto* r3 = inCard<RevisionStagePill>(QStringLiteral("a"), QStringLiteral("pill_r3_0"));
    ASSERT_NE(r3, nullptr);
    EXPECT_FALSE(r3->isChecked());
    EXPECT_FALSE(screen->trackers()[0].topics[0].r3);

    // An allowed tick shows at once and is saved without a reload.
    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("pill_r2_0")));
    EXPECT_TRUE(screen->trackers()[0].topics[0].r2);
    // R1 and R2 of one topic's five stages: 2 of 5 is 40%.
    EXPECT_EQ(inCard<QLabel>(QStringLiteral("a"), QStringLiteral("cardProgress"))->text(), u"40%");
    ASSERT_TRUE(waitUntil([&] { return !bodiesOf("PATCH", QStringLiteral("/revision-tracker/a")).isEmpty(); }));
    const QList<Json> patches = bodiesOf("PATCH", QStringLiteral("/revision-tracker/a"));
    // Exactly one request, which also shows that the refused tick sent nothing. The load count
    // below is still 1, so the new state came from the page itself and not from a fetch.
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches[0]["topics"][0]["r2"], true);
    EXPECT_EQ(loaded->count(), 1);
}

TEST_F(RevisionScreenTest, ATickBuildsAgainOnlyItsTopicsRow) {
    serve(Json::array({screenTracker("a", "UPSC", "Polity", {screenTopic("Preamble"), screenTopic("Rights")})}));
    open();
    QPointer<RevisionTrackerCard> card = screen->card(QStringLiteral("a"));
    // The card and the other row are held by QPointer so the checks at the end can tell the same
    // widget kept from a new one with the same name.
    QPointer<QWidget> otherRow = inCard(QStringLiteral("a"), QStringLiteral("topicRow_1"));
    ASSERT_FALSE(card.isNull());
    ASSERT_FALSE(otherRow.isNull());
    // Two ticks on the same row: each press lands on the row shown, and shows its stage at once.
    for (const char* name : {"pill_r1_0", "pill_r2_0"}) {
        auto* pill = inCard<RevisionStagePill>(QStringLiteral("a"), QString::fromLatin1(name));
        ASSERT_NE(pill, nullptr) << name;
        EXPECT_TRUE(pill->isVisible()) << name;
        EXPECT_FALSE(pill->isChecked()) << name;
        click(pill);
        // The press replaced the row, and the pill with it, so the state is read from a fresh
        // lookup.
        auto* again = inCard<RevisionStagePill>(QStringLiteral("a"), QString::fromLatin1(name));
        ASSERT_NE(again, nullptr) << name;
        EXPECT_TRUE(again->isChecked()) << name;
    }
    EXPECT_TRUE(screen->trackers()[0].topics[0].r2);
    EXPECT_EQ(screen->card(QStringLiteral("a")), card.data());
    EXPECT_EQ(inCard(QStringLiteral("a"), QStringLiteral("topicRow_1")), otherRow.data());
    // Two topics have 10 stages between them, and 2 are done.
    EXPECT_EQ(inCard<QLabel>(QStringLiteral("a"), QStringLiteral("cardProgress"))->text(), u"20%");
    // Only the latest body is checked, so the test does not depend on how many requests the two
    // ticks are sent in. What counts is that the last one saved has both.
    ASSERT_TRUE(waitUntil([&] {
        const QList<Json> patches = bodiesOf("PATCH", QStringLiteral("/revision-tracker/a"));
        return !patches.isEmpty() && patches.back()["topics"][0]["r2"] == true;
    }));
}

TEST_F(RevisionScreenTest, NewTrackerDialogPrefillsTheExamAndSplitsTopicLines) {
    serve(Json::array({screenTracker("a", "bank", "Maths"), screenTracker("b", "UPSC", "Polity")}));
    open();
    click(find<QAbstractButton>(QStringLiteral("revisionNewSubject")));
    auto* dialog = find<RevisionNewTrackerDialog>(QStringLiteral("revisionNewTrackerDialog"));
    ASSERT_NE(dialog, nullptr);
    // The chips do not follow the order of the trackers, where "bank" comes first, and the exam
    // field starts with UPSC.
    EXPECT_EQ(dialog->chipTexts(), (QStringList{"UPSC", "bank"}));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("newTrackerExam"))->text(), u"UPSC");
    EXPECT_EQ(dialog->highlightedChip(), u"UPSC");

    // A blank subject: nothing happens and the dialog stays.
    find<QLineEdit>(QStringLiteral("newTrackerSubject"))->setText(QStringLiteral("   "));
    click(find<QAbstractButton>(QStringLiteral("newTrackerConfirm")));
    EXPECT_EQ(navigator->overlayCount(), 1);

    // The chip is matched without regard to case or outer spaces, but the exam sent is what was
    // typed, trimmed: the body below has "BANK", not the chip's "bank".
    find<QLineEdit>(QStringLiteral("newTrackerExam"))->setText(QStringLiteral(" BANK "));
    EXPECT_EQ(dialog->highlightedChip(), u"bank");
    find<QLineEdit>(QStringLiteral("newTrackerSubject"))->setText(QStringLiteral(" Reasoning "));
    // Four lines make three topics: the empty one is dropped, Series loses its spaces, and the
    // second Puzzles is kept, since repeated names are not merged.
    find<QPlainTextEdit>(QStringLiteral("newTrackerTopics"))->setPlainText(QStringLiteral("Puzzles\n\n   Series  \nPuzzles"));
    click(find<QAbstractButton>(QStringLiteral("newTrackerConfirm")));
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 2; }));
    EXPECT_EQ(navigator->overlayCount(), 0);
    const QList<Json> posts = bodiesOf("POST", QStringLiteral("/revision-tracker"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0]["exam"], "BANK");
    EXPECT_EQ(posts[0]["subject"], "Reasoning");
    ASSERT_EQ(posts[0]["topics"].size(), 3u);
    EXPECT_EQ(posts[0]["topics"][1]["name"], "Series");
    EXPECT_EQ(navigator->lastSnackBarText(), QString::fromUtf8("Created Revision Tracker for Reasoning ✓"));
}

TEST_F(RevisionScreenTest, AddTopicGoesToGeneralOrToTheChosenSubjectsTracker) {
    serve(Json::array({screenTracker("a", "SSC", "Maths", Json::array(), "Quant"), screenTracker("b", "UPSC", "Polity")}));
    open();
    // No exam or subject has been chosen, so the topic goes to General for both, with an empty
    // parent and medium confidence.
    click(find<QAbstractButton>(QStringLiteral("revisionAddTopic")));
    find<QLineEdit>(QStringLiteral("addTopicName"))->setText(QStringLiteral(" Ratios "));
    click(find<QAbstractButton>(QStringLiteral("addTopicConfirm")));
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 2; }));
    QList<Json> adds = bodiesOf("POST", QStringLiteral("/revision-tracker/add-topic"));
    ASSERT_EQ(adds.size(), 1);
    // Comparing the dumped text checks the whole body at once, including the order of its keys and
    // the absence of extra ones.
    EXPECT_EQ(json::dump(adds[0]),
              R"({"exam":"General","subject":"General","parentSubject":"","topicName":"Ratios","confidence":"medium"})");
    EXPECT_EQ(navigator->lastSnackBarText(), QString::fromUtf8("Topic \"Ratios\" added to Revision Tracker ✓"));

    // Under the exam filter UPSC, a chip of an SSC subject takes that tracker's exam and parent.
    auto* exam = find<QComboBox>(QStringLiteral("revisionExamSelectorWide"));
    exam->setCurrentIndex(exam->findText(QStringLiteral("UPSC")));
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 3; }));
    click(find<QAbstractButton>(QStringLiteral("revisionAddTopic")));
    auto* dialog = find<RevisionAddTopicDialog>(QStringLiteral("revisionAddTopicDialog"));
    ASSERT_NE(dialog, nullptr);
    // The dialog starts from the page's exam filter. Pressing the chip then moves the target to
    // the chip's own tracker, so the body sent has SSC and Quant although the filter says UPSC.
    EXPECT_EQ(dialog->target().exam, u"UPSC");
    // The chips share one object name and are told apart by their text. If none reads Maths the
    // pointer stays null and click() reports it.
    QPushButton* maths = nullptr;
    for (QPushButton* chip : dialog->findChildren<QPushButton*>(QStringLiteral("addTopicSubjectChip")))
        if (chip->text() == u"Maths") maths = chip;
    click(maths);
    click(find<QAbstractButton>(QStringLiteral("confidence_high")));
    find<QLineEdit>(QStringLiteral("addTopicName"))->setText(QStringLiteral("Ages"));
    click(find<QAbstractButton>(QStringLiteral("addTopicConfirm")));
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 4; }));
    adds = bodiesOf("POST", QStringLiteral("/revision-tracker/add-topic"));
    ASSERT_EQ(adds.size(), 2);
    EXPECT_EQ(json::dump(adds[1]),
              R"({"exam":"SSC","subject":"Maths","parentSubject":"Quant","topicName":"Ages","confidence":"high"})");
}

TEST_F(RevisionScreenTest, SubtopicsOpenTheirTopicAndACancelledDeletionKeepsTheEditDialog) {
    serve(Json::array({screenTracker("a", "UPSC", "Polity", {screenTopic("Preamble", {"r1"}), screenTopic("Rights")})}));
    open();
    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("topicAddSubtopic_0")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("addSubtopicUnder"))->text(), u"Under \"Preamble\"");
    // The field gets the focus on a later turn of the event loop, and the typing below is meant
    // for a field that has it.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == find<QLineEdit>(QStringLiteral("addSubtopicName")); }));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("addSubtopicName")), QStringLiteral(" Words "));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("addSubtopicName")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    // Expanded topics are kept under the tracker id and the topic name joined by an underscore.
    EXPECT_TRUE(screen->expandedTopics().contains(QStringLiteral("a_Preamble")));
    EXPECT_NE(inCard(QStringLiteral("a"), QStringLiteral("subtopics_0")), nullptr);
    // The subtopic replaces the topic in the count: 0 of 5 plus Rights' 0 of 5.
    EXPECT_EQ(inCard<QLabel>(QStringLiteral("a"), QStringLiteral("cardProgress"))->text(), u"0%");

    // Removing the last subtopic takes its arrow and block away; the topic's own pills stay.
    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("subtopicRemove_0_0")));
    EXPECT_EQ(inCard(QStringLiteral("a"), QStringLiteral("subtopics_0")), nullptr);
    EXPECT_EQ(inCard(QStringLiteral("a"), QStringLiteral("topicToggle_0")), nullptr);
    EXPECT_NE(inCard(QStringLiteral("a"), QStringLiteral("pill_r1_0")), nullptr);

    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("topicOptions_1")));
    // Typed but not saved: the confirmation and the final message must still use the stored name,
    // Rights.
    find<QLineEdit>(QStringLiteral("editTopicName"))->setText(QStringLiteral("Renamed"));
    click(find<QAbstractButton>(QStringLiteral("editTopicDelete")));
    // The confirmation lies over the edit dialog, so two overlays are open. Cancelling takes away
    // the upper one only, while confirming further down closes both.
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 2; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDeleteTitle"))->text(), u"Delete Topic \"Rights\"?");
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDeleteMessage"))->text(),
              u"Are you sure you want to delete this topic from Polity?");
    click(find<QAbstractButton>(QStringLiteral("confirmDeleteCancel")));
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    EXPECT_NE(find(QStringLiteral("revisionEditTopicDialog")), nullptr);
    EXPECT_EQ(screen->trackers()[0].topics.size(), 2);

    click(find<QAbstractButton>(QStringLiteral("editTopicDelete")));
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 2; }));
    click(find<QAbstractButton>(QStringLiteral("confirmDeleteButton")));
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(screen->trackers()[0].topics.size(), 1);
    // Preamble is left alone with its R1: 1 of 5 is 20%. Its own stage therefore came through
    // having a subtopic added and removed, although it was not counted meanwhile.
    EXPECT_EQ(screen->trackers()[0].progress, 20);
    EXPECT_EQ(navigator->lastSnackBarText(), QString::fromUtf8("Removed \"Rights\" ✓"));
}

TEST_F(RevisionScreenTest, DeletingATrackerAsksFirstAndTheNarrowHeaderReplacesTheWideOne) {
    serve(Json::array({screenTracker("a", "UPSC", "Polity")}));
    open(QSize(700, 900));
    EXPECT_FALSE(screen->isWide());
    EXPECT_NE(find(QStringLiteral("revisionNarrowHeader")), nullptr);
    EXPECT_EQ(find(QStringLiteral("revisionWideHeader")), nullptr);

    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("cardDelete")));
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDeleteTitle"))->text(), u"Delete Subject Tracker \"Polity\"?");
    // Closing the question without an answer counts as a no: the tracker stays, and the single
    // DELETE checked at the end shows that no request was sent for it.
    navigator->dismissTopOverlay();
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(screen->trackers().size(), 1);

    // The list is emptied before the deletion is confirmed, because the page loads again
    // afterwards and has to find the tracker gone.
    serve(Json::array());
    // Filters on the very subject about to vanish. If the page kept that filter, it would go on
    // selecting a subject that no longer exists.
    screen->selectSubject(QStringLiteral("Polity"));
    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("cardDelete")));
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    click(find<QAbstractButton>(QStringLiteral("confirmDeleteButton")));
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 2; }));
    EXPECT_TRUE(screen->isEmptyStateShown());
    EXPECT_EQ(screen->subjectFilter(), u"All"); // its subject went with it
    EXPECT_EQ(navigator->lastSnackBarText(), u"Deleted Revision Tracker for Polity");
    EXPECT_EQ(bodiesOf("DELETE", QStringLiteral("/revision-tracker/a")).size(), 1);
}

TEST_F(RevisionScreenTest, TheEditDialogWorksFromTheKeyboardAlone) {
    serve(Json::array({screenTracker("a", "UPSC", "Polity", {screenTopic("Preamble")})}));
    open();
    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("topicOptions_0")));
    auto* name = find<QLineEdit>(QStringLiteral("editTopicName"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }));
    // Tab reaches the "High" chip; Space picks it; Escape leaves everything as it was.
    auto* high = find<QAbstractButton>(QStringLiteral("confidence_high"));
    // The count of ten bounds the walk, so a broken focus chain ends in the failed ASSERT below
    // instead of an endless loop. Each Tab goes to whichever widget has the focus at that moment.
    for (int i = 0; i < 10 && QApplication::focusWidget() != high; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), high);
    QTest::keyClick(high, Qt::Key_Space);
    EXPECT_TRUE(high->property("selected").toBool());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    // The tracker was served without a confidence, so medium is what the page fills in, and the
    // High picked before Escape was not kept.
    EXPECT_EQ(screen->trackers()[0].topics[0].confidence, u"medium");

    // Again, and Enter in the name field saves.
    click(inCard<QAbstractButton>(QStringLiteral("a"), QStringLiteral("topicOptions_0")));
    // The first dialog is closed and its field with it, so the pointer has to be taken again from
    // the new one.
    name = find<QLineEdit>(QStringLiteral("editTopicName"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }));
    // Selects the old name so that typing replaces it; otherwise the new text would be added to
    // it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Preamble Basics"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(screen->trackers()[0].topics[0].name, u"Preamble Basics");
}

// The page's Tab stops in the window's chain, each named by the card and topic row it is in ("a", "a/row0"), runs
// of one place merged: the order a keyboard user meets the page's parts.
QStringList revisionTabPlaces(QWidget* window, QWidget* page) {
    QStringList places;
    // The focus chain is a ring, so the walk ends when it comes back to the window it started
    // from.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        // Tab focus is one bit of the policy: a widget that takes focus by click alone is skipped,
        // one that takes both is kept. Visibility is asked relative to the window, so it does not
        // depend on the window itself being shown.
        if (!page->isAncestorOf(w) || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isEnabled() ||
            !w->isVisibleTo(window))
            continue;
        QString row, card = QStringLiteral("page");
        // Climbs from the widget towards the page, noting the row on the way and stopping at the
        // card. A pill in topicRow_0 of card a gives "a/row0", a button in its header gives "a",
        // and a widget outside the cards stays "page". The 9 below is the length of "topicRow_".
        for (QWidget* p = w; p && p != page; p = p->parentWidget()) {
            if (row.isEmpty() && p->objectName().startsWith(u"topicRow_"))
                row = QStringLiteral("/row") + p->objectName().mid(9);
            if (auto* c = qobject_cast<RevisionTrackerCard*>(p)) {
                card = c->trackerId();
                break;
            }
        }
        const QString place = card + row;
        if (places.isEmpty() || places.back() != place) places << place;
    }
    return places;
}

// A stage ticked from the keyboard builds its topic's row again in the card kept on the page: Tab still walks the
// page as it reads, that row between the card's header and its next row, the cards in their order.
TEST_F(RevisionScreenTest, ARowBuiltAgainKeepsItsPlaceInTheTabOrder) {
    serve(Json::array({screenTracker("a", "UPSC", "Polity", {screenTopic("Preamble"), screenTopic("Rights")}),
                       screenTracker("b", "UPSC", "History", {screenTopic("Harappa"), screenTopic("Vedas")})}));
    open();
    // Widgets receive the keyboard focus only in the active window, and the hasFocus() waits below
    // depend on it.
    navigator->activateWindow();
    QApplication::setActiveWindow(navigator.get());
    const auto places = [&] {
        QStringList all = revisionTabPlaces(navigator.get(), screen);
        // What stands between the rows of a card (its header, a row's own parts) counts once, under the card.
        all.removeDuplicates();
        return all;
    };
    ASSERT_EQ(places(), (QStringList{"page", "a", "a/row0", "a/row1", "b", "b/row0", "b/row1"}));
    // The second round starts from a row that has already been built again once, so a place lost
    // only on a repeated rebuild shows up too.
    for (const char* name : {"pill_r1_0", "pill_r2_0"}) {
        SCOPED_TRACE(name);
        auto* pill = inCard<QAbstractButton>(QStringLiteral("a"), QString::fromLatin1(name));
        ASSERT_NE(pill, nullptr);
        pill->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return pill->hasFocus(); }));
        QPointer<QWidget> row = inCard(QStringLiteral("a"), QStringLiteral("topicRow_0"));
        QTest::keyClick(pill, Qt::Key_Space);
        // The old row's pointer turns null once it is deleted. Until a new row is in the card both
        // sides may be null and equal, so the wait ends only when the replacement is there.
        ASSERT_TRUE(waitUntil([&] { return inCard(QStringLiteral("a"), QStringLiteral("topicRow_0")) != row.data(); }));
        QApplication::processEvents();
        EXPECT_EQ(places(), (QStringList{"page", "a", "a/row0", "a/row1", "b", "b/row0", "b/row1"}));
        // Shift+Tab from the row's first control goes back up the card, not to the page's end.
        QWidget* first = nullptr;
        // Walks the chain in Tab order and stops at the first control inside the new row that can
        // be reached by Tab. The row's own child order would not do, since the chain is what is
        // being tested.
        for (QWidget* w = navigator->nextInFocusChain(); w && w != navigator.get() && !first; w = w->nextInFocusChain())
            if (inCard(QStringLiteral("a"), QStringLiteral("topicRow_0"))->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) &&
                w->isVisible())
                first = w;
        ASSERT_NE(first, nullptr);
        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return first->hasFocus(); }));
        QTest::keyClick(first, Qt::Key_Backtab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        // Inside card a but outside row 0 means the step back landed in the card's header, which
        // is the place before this row.
        EXPECT_TRUE(screen->card(QStringLiteral("a"))->isAncestorOf(now)) << now->objectName().toStdString();
        EXPECT_FALSE(inCard(QStringLiteral("a"), QStringLiteral("topicRow_0"))->isAncestorOf(now)) << now->objectName().toStdString();
    }
}

} // namespace

// A page opened with a year of stored trackers builds, for its first paint, only the cards and topic rows its
// window reaches: the list starts below the header, metrics, search and legend, not at the top of the page.
TEST_F(RevisionScreenTest, TheFirstPaintBuildsOnlyTheTopicRowsTheWindowReaches) {
    // Six trackers of twenty topics make 120 rows, far more than a window 900 high can show.
    Json trackers = Json::array();
    for (int t = 0; t < 6; ++t) {
        Json topics = Json::array();
        for (int p = 0; p < 20; ++p)
            topics.push_back(Json{{"name", "Topic " + std::to_string(p)}, {"r1", true}, {"r1Date", "2025-03-10T10:00:00"}});
        trackers.push_back(Json{{"id", "stored_" + std::to_string(t)}, {"exam", "UPSC"}, {"subject", "History"},
                                {"parentSubject", ""}, {"topics", topics}});
    }
    JsonList stored;
    for (const Json& t : trackers) stored.push_back(t);
    // Stored before the page is constructed, so it has a list to draw from before the server
    // answers. The server then serves the same list.
    LocalStorageService::instance().saveEntityList(StoreKeys::revision, stored);
    serve(trackers);

    constexpr int kHeight = 900;
    // Made here rather than through open(), which waits for the load to finish and the cards to
    // appear; this test has to look at the page before that.
    auto page = std::make_unique<RevisionScreen>();
    QSignalSpy pageLoaded(page.get(), &RevisionScreen::loadFinished);
    page->resize(1200, kHeight);
    // Grabbing lays the page out and paints it without showing a window, so what exists after this
    // line is what the first paint needed.
    const QPixmap painted = page->grab();
    ASSERT_FALSE(painted.isNull());

    const QList<RevisionTrackerCard*> built = page->cards();
    ASSERT_FALSE(built.isEmpty());
    int rows = 0;
    for (RevisionTrackerCard* card : built) {
        // Positions are taken in the page's coordinates, so the header and everything else above
        // the list count towards the height.
        EXPECT_LT(card->mapTo(page.get(), QPoint(0, 0)).y(), kHeight) << card->trackerId().toStdString();
        for (QWidget* row : card->findChildren<QWidget*>()) {
            if (!row->objectName().startsWith(QStringLiteral("topicRow_"))) continue;
            ++rows;
            // The last one built may reach past the window's end, but none starts below it.
            EXPECT_LT(row->mapTo(page.get(), QPoint(0, 0)).y(), kHeight) << row->objectName().toStdString();
        }
    }
    // Without this the loops above would pass on cards that built no rows.
    EXPECT_GT(rows, 0);
    // Lets the load come to its end before the page goes out of scope.
    EXPECT_TRUE(waitUntil([&] { return pageLoaded.count() >= 1; }));
}
