// The syllabus tracker screen, its topic dialogs and the add-subject wizard, offscreen against the loopback
// server.
#include "StoreFault.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "screens/syllabus/AddSubjectWizard.h"
#include "screens/syllabus/SubjectJournalScreen.h"
#include "screens/syllabus/SyllabusTopicDialog.h"
#include "services/syllabus/SyllabusService.h"
#include "theme/styles/AppStyleSheet.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>

using testing_support::ScriptedResponse;
using testing_support::StoreFault;
using testing_support::waitUntil;

namespace {

// Builds a record in the server's shape, with the topics in the order given. A topic gets only a
// name and a done flag, so any notes or yield seen on the page come from the app. parentSubject is
// written even when empty, since the POST handler of the fixture compares it as a string.
Json screenRecord(const QString& id, const QString& exam, const QString& subject, const QList<std::pair<QString, bool>>& topics,
                  const QString& parent = {}) {
    Json list = Json::array();
    for (const auto& [name, done] : topics) list.push_back(Json{{"name", json::toStd(name)}, {"isCompleted", done}});
    return Json{{"id", json::toStd(id)},           {"exam", json::toStd(exam)},
                {"subject", json::toStd(subject)}, {"parentSubject", json::toStd(parent)},
                {"progress", 0},                   {"topics", list}};
}

// Runs the real screen inside a real Navigator while the loopback server answers from `records`. A
// test fills `records`, calls open(), acts through visible widgets or the screen's own methods,
// then checks the page, SyllabusService's cache, the recorded requests or `records` itself.
class SyllabusScreenTest : public SyncFixture {
protected:
    // The base runs first because the routes below need its server. The navigator must be shown,
    // as the lookup helpers skip widgets that are not visible.
    void SetUp() override {
        SyncFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        // The service gets a raw pointer, while the fixture's unique_ptr keeps ownership.
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        // The server keeps what it is sent, one record per exam, subject and parent, as the real one does.
        server->route("GET", "/syllabus-tracker", [this](const testing_support::RecordedRequest&) {
            // `records` is read when the request arrives, so a test may assign it after SetUp as
            // long as it does so before open().
            return ScriptedResponse::json(200, records);
        });
        // An upsert: a body whose exam, subject and parent all match an existing record updates
        // that one, and any other body is appended under a new id.
        server->route("POST", "/syllabus-tracker", [this](const testing_support::RecordedRequest& r) {
            Json body = r.json();
            for (Json& rec : records)
                if (rec["exam"] == body["exam"] && rec["subject"] == body["subject"] &&
                    rec["parentSubject"] == body["parentSubject"]) {
                    // Just the topics are replaced. The record keeps its id and progress, and the
                    // reply carries that stored id rather than the one sent.
                    rec["topics"] = body["topics"];
                    return ScriptedResponse::json(200, rec);
                }
            // The counter is raised before use, so the first new record of a test is "srv1". The
            // id overwrites whatever the client put in the body.
            body["id"] = "srv" + std::to_string(++serverIds);
            body["progress"] = 0;
            records.push_back(body);
            return ScriptedResponse::json(200, body);
        });
        // The exam catalogue is empty unless a test routes this path again before opening the
        // wizard.
        server->route("GET", "/exam-master", ScriptedResponse::json(200, Json::array()));
        server->route("GET", "/syllabus-tracker/custom", ScriptedResponse::json(200, Json::array()));
        server->route("POST", "/syllabus-tracker/custom", ScriptedResponse::json(200, Json::object()));
    }

    // The order matters: requests finish while the screen still exists, then the widgets go, then
    // their pending deleteLater calls are run by hand, as no event loop will do it. The base
    // teardown comes last, so no widget outlives what the base set up.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }

    // Shows a new screen at the given size and returns after its first load. The default 1100
    // gives the wide layout and 600 the narrow one. Fill `records` before calling it.
    SubjectJournalScreen* open(QSize size = QSize(1100, 900)) {
        navigator->resize(size);
        screen = new SubjectJournalScreen();
        // The spy is connected before setRoot so that a load finishing early is still counted.
        loaded = std::make_unique<QSignalSpy>(screen.data(), &SubjectJournalScreen::loadFinished);
        navigator->setRoot(screen);
        QApplication::processEvents();
        // The spy keeps counting after this, so a test that refreshes waits for a count of 2 on
        // the same `loaded`.
        EXPECT_TRUE(waitUntil([&] { return loaded->count() >= 1; }));
        return screen;
    }

    // Returns the first visible widget of that type and object name at any depth, or null. Hidden
    // widgets of the same name are passed over, so a null means that the user would not see one.
    template <typename T = QWidget>
    T* shown(const QString& name) const {
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // Collects every visible match, in the order findChildren gives them; tests index into this
    // list, so that order counts.
    template <typename T = QWidget>
    QList<T*> allShown(const QString& name) const {
        QList<T*> out;
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisibleTo(navigator.get()) && w->isVisible()) out << w;
        return out;
    }
    // Sends a real mouse click to the middle of the button, then lets the events it caused run.
    // The assertion on null leaves this function but not the calling test, which carries on after
    // a recorded failure.
    static void press(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    // The tiles read as subject count, done/total topics and percentage, for example "1", "1/3",
    // "33%".
    QStringList metricTexts() const {
        QStringList out;
        for (auto* l : allShown<QLabel>(QStringLiteral("syllabusMetricValue"))) out << l->text();
        return out;
    }
    // Reads the ids from the service's cache, which can differ from both the page and the server's
    // `records`.
    QStringList storedIds() const {
        QStringList out;
        for (const auto& s : SyllabusService::instance().getCached()) out << s.id;
        return out;
    }

    // The server's whole syllabus state, read and changed by the route handlers above.
    Json records = Json::array();
    int serverIds = 0;
    std::unique_ptr<Navigator> navigator;
    // A QPointer, so it turns null when the screen is destroyed with the navigator.
    QPointer<SubjectJournalScreen> screen;
    // Counts every load of the screen made by open(), refreshes included.
    std::unique_ptr<QSignalSpy> loaded;
};

// This test builds the screen by hand because open() returns after loading, when the skeleton is
// already gone.
TEST_F(SyllabusScreenTest, EmptyStartShowsTheSkeletonThenNoSubjects) {
    // The connection is dropped, so the load has to finish with no answer and with nothing cached
    // to fall back on.
    server->route("GET", "/syllabus-tracker", ScriptedResponse::dropped());
    navigator->resize(600, 900);
    screen = new SubjectJournalScreen();
    navigator->setRoot(screen);
    // No events have been processed since setRoot, so this sees the state before any reply can be
    // handled.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(screen->loader()->currentKey(), u"skeleton_view");
    // Connecting here is early enough: the screen was still loading above and no events run in
    // between.
    QSignalSpy done(screen.data(), &SubjectJournalScreen::loadFinished);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_FALSE(screen->isLoading());
    auto* empty = shown<QLabel>(QStringLiteral("syllabusEmptyTitle"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), u"No subjects found for All Exams");
}

TEST_F(SyllabusScreenTest, TheChecklistRecordIsNeitherListedNorCounted) {
    // NDA has nothing but a checklist, so it must not even appear as an exam to choose. UPSC stays
    // because of Polity.
    records = Json::array({screenRecord("c1", "NDA", "Checklist", {{"Forms", true}}),
                           screenRecord("c2", "UPSC", "Checklist", {{"Admit card", false}}),
                           screenRecord("p1", "UPSC", "Polity", {{"Preamble", true}, {"Articles", false}, {"Schedules", false}})});
    open();
    EXPECT_EQ(screen->examOptions(), (QStringList{"All Exams", "UPSC"}));
    ASSERT_EQ(screen->subjects().size(), 1);
    // Polity has 1 of 3 topics done. With the two checklists counted, this would read 3 subjects,
    // 2/5 and 40%.
    EXPECT_EQ(metricTexts(), (QStringList{"1", "1/3", "33%"}));
    // A tick saves Polity alone; the checklist's record is never sent from here.
    press(shown<QToolButton>(QStringLiteral("syllabusTopicToggle")));
    server->waitIdle();
    for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker"))) {
        // The load's GET goes to the same path, so the method tells the saves apart.
        if (r.method == "POST") {
            EXPECT_EQ(r.json()["subject"], "Polity");
        }
    }
}

TEST_F(SyllabusScreenTest, AKeyboardTickRedrawsItsTileAndKeepsTheFocusOnIt) {
    records = Json::array({screenRecord("p", "JEE", "Physics", {{"Optics", false}, {"Waves", false}})});
    open();
    ASSERT_TRUE(screen->isWide());
    auto* toggle = shown<QToolButton>(QStringLiteral("syllabusTopicToggle"));
    ASSERT_NE(toggle, nullptr);
    toggle->setFocus(Qt::TabFocusReason);
    // Focus may arrive through window activation, which needs the event loop, so the test waits
    // before it sends the key.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == toggle; }));
    // The tick rebuilds the tile, so `toggle` may point to a deleted widget from here on and is
    // not used again.
    QTest::keyClick(toggle, Qt::Key_Space);
    // The page's model and the metrics change within the key event itself; just the save comes
    // later, which is why no wait is needed here.
    EXPECT_TRUE(screen->subjects()[0]->topics[0]->completed);
    EXPECT_EQ(metricTexts(), (QStringList{"1", "1/2", "50%"}));
    // The tile was built again: the focus is on its new toggle, which shows the tick.
    auto* focused = qobject_cast<QToolButton*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), u"syllabusTopicToggle");
    // The name proves that the focus went to the tile of Optics and not to the one of Waves, as
    // both toggles share an object name.
    EXPECT_EQ(focused->accessibleName(), u"Done: Optics");
    EXPECT_TRUE(focused->isChecked());
    // Two topics, two toggles: the replaced one is no longer visible beside its successor.
    EXPECT_EQ(allShown(QStringLiteral("syllabusTopicToggle")).size(), 2);
    // Saved once the event loop turns.
    ASSERT_TRUE(waitUntil([&] {
        // Looks the record up by id and guards against an empty topic list before reading the
        // first entry.
        for (const auto& s : SyllabusService::instance().getCached())
            if (s.id == u"p" && !s.topics.isEmpty()) return s.topics[0].isCompleted;
        return false;
    }));
}

TEST_F(SyllabusScreenTest, MetricsFollowTheExamOnlyWhileTheHubFollowsSearchAndChips) {
    records = Json::array({screenRecord("p", "JEE", "Physics", {{"Optics", true}, {"Waves", false}, {"Heat", true}}),
                           screenRecord("m", "UPSC", "Polity", {{"Preamble", false}})});
    open();
    EXPECT_TRUE(screen->isWide());
    // Physics has 2 of 3 done and Polity 0 of 1, which makes 2/4 and 50%.
    EXPECT_EQ(metricTexts(), (QStringList{"2", "2/4", "50%"}));
    screen->selectExam(QStringLiteral("JEE"));
    // 2 of 3 is 66.67%, and the expected 66% shows that the percentage is cut off, not rounded.
    EXPECT_EQ(metricTexts(), (QStringList{"1", "2/3", "66%"}));
    // The search ignores case and leaves Optics alone. Optics is done, so the Pending chip removes
    // it too and the hub counts 0, while the metrics still cover all three Physics topics.
    screen->setSearchText(QStringLiteral("OPT"));
    screen->selectFilter(QStringLiteral("Pending"));
    EXPECT_EQ(metricTexts(), (QStringList{"1", "2/3", "66%"}));
    ASSERT_NE(shown<QLabel>(QStringLiteral("syllabusHubCount")), nullptr);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("syllabusHubCount"))->text(), u"0 Chapters in this view");
    ASSERT_NE(shown<QLabel>(QStringLiteral("syllabusHubEmpty")), nullptr);
    // With the search still "OPT", the Completed chip lets Optics through again, giving one
    // chapter.
    screen->selectFilter(QStringLiteral("Completed"));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("syllabusHubCount"))->text(), u"1 Chapters in this view");
    EXPECT_EQ(allShown(QStringLiteral("syllabusSubjectTile")).size(), 1);
}

TEST_F(SyllabusScreenTest, NarrowCardsHideOnlyForASearchThatMissesThemAndKeepTheirOpenState) {
    records = Json::array({screenRecord("a", "JEE", "Physics", {{"Optics", false}}),
                           screenRecord("b", "JEE", "Chemistry", {{"Bonds", true}}),
                           screenRecord("c", "JEE", "Maths", {{"Sets", false}})});
    open(QSize(600, 900));
    EXPECT_FALSE(screen->isWide());
    EXPECT_EQ(allShown(QStringLiteral("syllabusSubjectCard")).size(), 3);
    // Only the first card starts open; a card opened by the user stays open across a refresh.
    EXPECT_EQ(allShown(QStringLiteral("syllabusTopicTile")).size(), 1);
    // Index 2 is Maths, as the cards follow the order of `records`. Its header click opens the
    // card.
    press(allShown<QAbstractButton>(QStringLiteral("syllabusCardHeader"))[2]);
    screen->refreshArea()->startRefresh();
    // open() already waited for the first load, so a count of 2 means the refresh has finished.
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 2; }));
    // Physics was open from the start and Maths by the click; Chemistry was never opened, so the
    // refresh must not open it.
    EXPECT_TRUE(screen->subjects()[0]->isExpanded);
    EXPECT_FALSE(screen->subjects()[1]->isExpanded);
    EXPECT_TRUE(screen->subjects()[2]->isExpanded);
    screen->selectFilter(QStringLiteral("Completed"));
    // Chemistry has the one completed topic, yet all three cards stay: a chip filters topics
    // inside a card and does not hide the card.
    EXPECT_EQ(allShown(QStringLiteral("syllabusSubjectCard")).size(), 3);
    screen->setSearchText(QStringLiteral("chem"));
    EXPECT_EQ(allShown(QStringLiteral("syllabusSubjectCard")).size(), 1);
    // Maths matches by its title, but none of its topics passes the chip.
    screen->setSearchText(QStringLiteral("math"));
    ASSERT_EQ(allShown(QStringLiteral("syllabusSubjectCard")).size(), 1);
    ASSERT_NE(shown<QLabel>(QStringLiteral("syllabusCardEmpty")), nullptr);
    screen->selectFilter(QStringLiteral("All"));
    // "sets" is a topic of Maths and not part of its title, so a card is also kept for a match
    // among its topics.
    screen->setSearchText(QStringLiteral("sets"));
    ASSERT_EQ(allShown(QStringLiteral("syllabusSubjectCard")).size(), 1);
    EXPECT_EQ(allShown(QStringLiteral("syllabusSubjectCard"))[0]->property("subjectId").toString(), u"c");
    // The Maths card is still open from the earlier click, so its one matching topic has a visible
    // tile.
    EXPECT_EQ(allShown(QStringLiteral("syllabusTopicTile")).size(), 1);
}

TEST_F(SyllabusScreenTest, TopicDialogsAddEditAndDeleteEveryTopicOfTheName) {
    // Optics appears twice, once done and once not, so that the delete below has two topics of one
    // name to remove.
    records = Json::array({screenRecord("p", "JEE", "Physics", {{"Optics", true}, {"Waves", false}, {"Optics", false}})});
    open();
    auto subject = screen->subjects()[0];
    QPointer<SyllabusTopicDialog> add = screen->_showAddTopicModal(subject);
    ASSERT_NE(add, nullptr);
    press(add->findChild<QPushButton*>(QStringLiteral("syllabusTopicSubmit"))); // blank title: nothing
    ASSERT_TRUE(add && !add->isClosed());
    // The spaces around the title are trimmed: topic, message and id use "Heat".
    add->titleField()->setText(QStringLiteral("  Heat  "));
    press(add->findChild<QPushButton*>(QStringLiteral("syllabusTopicSubmit")));
    EXPECT_TRUE(!add || add->isClosed());
    ASSERT_EQ(subject->topics.size(), 4);
    EXPECT_EQ(subject->topics[3]->title, u"Heat");
    // Neither yield nor notes was touched in the dialog, so the new topic gets the defaults.
    EXPECT_EQ(subject->topics[3]->yield, SyllabusTopic::kHighYield);
    EXPECT_EQ(subject->topics[3]->notes, u"Key concepts to practice");
    EXPECT_EQ(navigator->lastSnackBarText(), u"Topic \"Heat\" added ✓");

    SyllabusTopicDialog* edit = screen->_showEditTopicModal(subject, subject->topics[3]);
    edit->titleField()->setText(QStringLiteral("Thermo"));
    // Notes of nothing but spaces are stored as empty when editing; the default text for new
    // topics is not put back.
    edit->notesField()->setPlainText(QStringLiteral("   "));
    edit->selectYield(SyllabusTopic::kFoundation);
    press(edit->findChild<QPushButton*>(QStringLiteral("syllabusTopicSubmit")));
    // The id follows the title, so a rename changes it as well. Code that holds on to a topic id
    // must not expect it to survive an edit.
    EXPECT_EQ(subject->topics[3]->id, u"Thermo");
    EXPECT_TRUE(subject->topics[3]->notes.isEmpty());
    EXPECT_EQ(subject->topics[3]->yield, SyllabusTopic::kFoundation);

    edit = screen->_showEditTopicModal(subject, subject->topics[0]);
    // Closing may destroy the dialog, and the wait below must be able to notice that without
    // touching a dead pointer.
    QPointer<SyllabusTopicDialog> editing(edit);
    press(edit->findChild<QToolButton*>(QStringLiteral("syllabusDeleteTopic")));
    // Either sign will do: the confirm dialog is visible by name, or a second overlay lies above
    // the edit dialog.
    ASSERT_TRUE(waitUntil([&] { return shown<QWidget>(QStringLiteral("confirmDeleteDialog")) != nullptr || navigator->overlayCount() == 2; }));
    auto* confirm = qobject_cast<ConfirmDeleteDialog*>(navigator->overlayContents().last());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->accessibleName().isEmpty(), false);
    // Closing with true stands for the user's yes, and the edit dialog then closes as well.
    confirm->close(true);
    ASSERT_TRUE(waitUntil([&] { return !editing || editing->isClosed(); }));
    QStringList titles;
    for (const auto& t : subject->topics) titles << t->title;
    // Both Optics topics are gone although the dialog was opened for the first one: the delete
    // goes by name, not by position.
    EXPECT_EQ(titles, (QStringList{"Waves", "Thermo"}));
    EXPECT_EQ(navigator->lastSnackBarText(), u"Removed \"Optics\" ✓");
    // The save starts a turn after the change.
    const std::string expected = R"([{"name":"Waves","isCompleted":false},{"name":"Thermo","isCompleted":false}])";
    // Earlier saves went to the same path, so the last request is polled until it carries the
    // final topics. The comparison is on the dumped text, which makes topic order and key order
    // part of the check.
    EXPECT_TRUE(waitUntil([&] {
        return json::dump(server->requestsTo(QStringLiteral("/syllabus-tracker")).last().json()["topics"]) == expected;
    })) << json::dump(server->requestsTo(QStringLiteral("/syllabus-tracker")).last().json());
}

// A change the device cannot write is taken back on the page, its dialog stays open with what was typed, and the
// same change saves once the store can write again.
TEST_F(SyllabusScreenTest, AChangeTheDeviceCannotKeepIsTakenBackAndItsDialogKeepsWhatWasTyped) {
    const QString unkept = QStringLiteral("Could not save on this device: attempt to write a readonly database.");
    records = Json::array({screenRecord("p", "JEE/NEET", "Physics", {{"Optics", false}, {"Waves", false}})});
    open();
    // Counts the message both on screen and in the waiting queue, since a snack bar shown before
    // it may hold it back.
    const auto told = [&] {
        return int(navigator->currentSnackBarText() == unkept) + int(navigator->waitingSnackBarTexts().count(unkept));
    };
    // Turns each record into one line, such as "JEE/NEET|Physics:Optics-=notes=label;", with + for
    // done and - for not done. Ids are left out, so a server id that replaces a local one does not
    // count as a difference.
    const auto recordsOf = [](const QList<SyllabusSubject>& subjects) {
        QStringList out;
        for (const SyllabusSubject& s : subjects) {
            QString line = s.exam + u'|' + s.subject + u':';
            for (const SyllabusTopic& t : s.topics)
                line += t.name + (t.isCompleted ? u'+' : u'-') + u'=' + t.notes + u'=' + t.yieldLabel + u';';
            out << line;
        }
        return out;
    };
    // Page entries go through the app's own conversion to records, so page and store can be
    // compared line by line.
    const auto pageShows = [&] {
        QList<SyllabusSubject> page;
        for (const auto& s : screen->subjects()) page << SyllabusEntries::toRecord(*s);
        return recordsOf(page);
    };
    const auto storeHolds = [&] { return recordsOf(SyllabusService::instance().getCached()); };
    // Returns the text that a failed save must not lose: the title in a topic dialog, the new
    // subject's name in the wizard.
    const auto typedField = [](QWidget* dialog) -> QString {
        if (auto* topic = qobject_cast<SyllabusTopicDialog*>(dialog)) return topic->titleField()->text();
        if (auto* wizard = qobject_cast<AddSubjectWizard*>(dialog)) return wizard->newSubjectField()->text();
        return {};
    };

    // One kind of change. `prepare` runs once and `change` runs twice, first with the store
    // read-only and then with it writable, so `change` must work again on the dialog that the
    // failed attempt left open.
    struct Case {
        const char* name;
        // Opens what the change needs and types into it; the dialog, or none for a tick.
        std::function<QWidget*(const QString& typed)> prepare;
        // Asks for the change (a tick, or the dialog's save).
        std::function<void(QWidget* dialog)> change;
        std::function<bool(const QString& stored)> keptAfter; // the store's lines once the change is kept
    };
    const auto holds = [](const char* text) {
        return [text](const QString& stored) { return stored.contains(QString::fromUtf8(text)); };
    };
    const auto submitTopic = [&](QWidget* d) { press(d->findChild<QPushButton*>(QStringLiteral("syllabusTopicSubmit"))); };
    // The cases run in this order on one page and build on each other: Optics is ticked, "Added
    // topic" becomes topic 2, topic 1 (Waves) is renamed, then topic 2 is deleted. Moving a case
    // breaks the indices of those after it.
    const Case cases[] = {
        {"tick a topic", [](const QString&) -> QWidget* { return nullptr; },
         [&](QWidget*) { screen->toggleTopic(screen->subjects()[0], screen->subjects()[0]->topics[0]); }, holds("Optics+=")},
        {"add a topic",
         [&](const QString& typed) -> QWidget* {
             SyllabusTopicDialog* d = screen->_showAddTopicModal(screen->subjects()[0]);
             d->titleField()->setText(typed);
             return d;
         },
         submitTopic, holds("Added topic-=")},
        {"edit a topic",
         [&](const QString& typed) -> QWidget* {
             SyllabusTopicDialog* d = screen->_showEditTopicModal(screen->subjects()[0], screen->subjects()[0]->topics[1]);
             d->titleField()->setText(typed);
             return d;
         },
         submitTopic, holds("Edited topic-=")},
        {"delete a topic",
         [&](const QString&) -> QWidget* {
             return screen->_showEditTopicModal(screen->subjects()[0], screen->subjects()[0]->topics[2]);
         },
         [&](QWidget* d) {
             press(d->findChild<QToolButton*>(QStringLiteral("syllabusDeleteTopic")));
             // Until the confirm dialog opens, the last overlay is the edit dialog, so the cast
             // gives null and the wait goes on.
             ASSERT_TRUE(waitUntil([&] { return qobject_cast<ConfirmDeleteDialog*>(navigator->overlayContents().last()); }));
             qobject_cast<ConfirmDeleteDialog*>(navigator->overlayContents().last())->close(true);
         },
         [](const QString& stored) { return stored.contains(u"Edited topic") && !stored.contains(u"Added topic"); }},
        {"add a subject",
         [&](const QString& typed) -> QWidget* {
             AddSubjectWizard* w = screen->_showAddSubjectModal();
             EXPECT_TRUE(waitUntil([&] { return w->catalogueLoaded() && !w->isBusy(); }));
             // The text in the new-subject field counts once this entry is chosen, so it comes
             // before the typing.
             async::startDetached(w->onSubjectChanged(AddSubjectPlan::kNewName), QStringLiteral("test"));
             w->newSubjectField()->setText(typed);
             w->topicsField()->setPlainText(QStringLiteral("Kinematics"));
             return w;
         },
         [&](QWidget* d) { press(d->findChild<QPushButton*>(QStringLiteral("syllabusWizardCreate"))); }, holds("|New subject:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The delete dialog holds the title of the topic it deletes.
        const QString typed = QString::fromLatin1(c.name).contains(u"edit") ? QStringLiteral("Edited topic")
                              : QString::fromLatin1(c.name).contains(u"subject") ? QStringLiteral("New subject")
                                                                                 : QStringLiteral("Added topic");
        // Replies to the previous case's save are let in first, so they cannot alter the store
        // after `before` is taken.
        server->waitIdle();
        const QStringList before = storeHolds();
        ASSERT_EQ(pageShows(), before);
        QPointer<QWidget> dialog = c.prepare(typed);
        const int toldBefore = told();
        {
            // The fault ends with this block, so the second attempt below finds a writable store.
            StoreFault fault(store().prefs(), StoreFault::Kind::ReadOnly);
            c.change(dialog);
            EXPECT_TRUE(waitUntil([&] { return told() > toldBefore; }));
            // Gives a second copy of the message the chance to appear before the exact count is
            // checked.
            QApplication::processEvents();
        }
        EXPECT_EQ(told(), toldBefore + 1);
        EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
        EXPECT_EQ(storeHolds(), before);
        EXPECT_EQ(pageShows(), before);
        // A change that was taken back must not wait to be sent to the server either.
        EXPECT_TRUE(store().getOutbox().empty());
        if (std::string(c.name) != "tick a topic") {
            ASSERT_TRUE(dialog && navigator->overlayContents().contains(dialog.data())) << "what was typed is lost";
            EXPECT_EQ(typedField(dialog), typed);
        }

        // The same call again, with nothing typed anew: what the dialog kept has to be enough for
        // the save.
        c.change(dialog);
        EXPECT_TRUE(waitUntil([&] { return c.keptAfter(storeHolds().join(u'\n')); }));
        // The dialog is either destroyed or off the overlay; for a tick there was none.
        EXPECT_TRUE(!dialog || !navigator->overlayContents().contains(dialog.data()));
        server->waitIdle();
        EXPECT_EQ(pageShows(), storeHolds());
        // The first message may have left the screen by now, so the count can drop, but the second
        // attempt must not add one.
        EXPECT_LE(told(), toldBefore + 1);
    }
}

TEST_F(SyllabusScreenTest, AWizardSubjectTakesTheServersIdSoATickStoresOneRecord) {
    open();
    AddSubjectWizard* wizard = screen->_showAddSubjectModal();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(waitUntil([&] { return wizard->catalogueLoaded() && !wizard->isBusy(); }));
    // The catalogue is empty here, so the wizard offers this exam by itself.
    EXPECT_EQ(wizard->selectedExamId(), u"jee-neet");
    const QString typedSubject = AddSubjectPlan::kNewName;
    async::startDetached(wizard->onSubjectChanged(typedSubject), QStringLiteral("test"));
    wizard->newSubjectField()->setText(QStringLiteral("Physics"));
    // The blank line is skipped, hence "2 topics" in the message.
    wizard->topicsField()->setPlainText(QStringLiteral("Optics\n\nWaves"));
    press(wizard->findChild<QPushButton*>(QStringLiteral("syllabusWizardCreate")));
    EXPECT_EQ(navigator->lastSnackBarText(), u"Subject \"Physics\" added to JEE/NEET with 2 topics ✓");
    // Creating the subject also moves the screen from all exams to the subject's own.
    EXPECT_EQ(screen->selectedExam(), u"JEE/NEET");
    ASSERT_EQ(screen->subjects().size(), 1);
    // The subject is listed at once, before the server has answered, and takes the server's id
    // when the reply arrives.
    ASSERT_TRUE(waitUntil([&] { return screen->subjects()[0]->id == u"srv1"; }));
    // The selection has to follow the change of id, or it would point to a subject that no longer
    // exists.
    EXPECT_EQ(screen->selectedSubjectId(), u"srv1");
    // The tick must be saved under the new id. Under the earlier one the store would hold two
    // records for Physics.
    screen->toggleTopic(screen->subjects()[0], screen->subjects()[0]->topics[0]);
    server->waitIdle();
    EXPECT_EQ(storedIds(), QStringList{"srv1"});
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["topics"][0]["isCompleted"], true);
    const auto custom = server->requestsTo(QStringLiteral("/syllabus-tracker/custom"));
    // Loading the wizard may GET this same path, so just the POSTs are counted.
    ASSERT_EQ(std::count_if(custom.begin(), custom.end(), [](const auto& r) { return r.method == "POST"; }), 1);
}

TEST_F(SyllabusScreenTest, WizardRefusesATrackedSubjectAndKeepsItsInput) {
    records = Json::array({screenRecord("p", "JEE/NEET", "Physics", {{"Optics", true}})});
    open();
    AddSubjectWizard* wizard = screen->_showAddSubjectModal();
    ASSERT_TRUE(waitUntil([&] { return wizard->catalogueLoaded() && !wizard->isBusy(); }));
    // Under "All Exams" the wizard looks for "JEE/NEET".
    EXPECT_EQ(wizard->selectedExamName(), u"JEE/NEET");
    const QString typedSubject = AddSubjectPlan::kNewName;
    async::startDetached(wizard->onSubjectChanged(typedSubject), QStringLiteral("test"));
    // Differs from the tracked "Physics" in case and outer spaces, and must still count as the
    // same subject.
    wizard->newSubjectField()->setText(QStringLiteral(" physics "));
    wizard->topicsField()->setPlainText(QStringLiteral("Heat"));
    // Drops the requests made by opening the page and wizard, so the count of 0 below speaks for
    // the refused attempt alone.
    server->clearRequests();
    wizard->createTracker();
    EXPECT_EQ(wizard->lastMessage(), u"Subject \"physics\" is already tracked for JEE/NEET");
    EXPECT_FALSE(wizard->isClosed());
    EXPECT_EQ(wizard->topicsField()->toPlainText(), u"Heat");
    server->waitIdle();
    EXPECT_EQ(server->requestCount(), 0);
    // Messages come in their order: the exam first.
    const QString newExam = AddSubjectPlan::kCustom;
    const QString noName;
    // Choosing a custom exam shows the fields for a new exam and a new subject together.
    async::startDetached(wizard->onExamChanged(newExam, noName), QStringLiteral("test"));
    EXPECT_TRUE(wizard->newExamField()->isVisible());
    EXPECT_TRUE(wizard->newSubjectField()->isVisible());
    wizard->createTracker();
    EXPECT_EQ(wizard->lastMessage(), u"Please select or enter an exam name");
}

TEST_F(SyllabusScreenTest, WizardCatalogueSubSubjectsReplaceTopicsAndLateAnswersAreDropped) {
    // Replaces the fixture's empty catalogue. UPSC comes first and the other name is in lower
    // case, so picking "jee" proves a match by name without regard to case, not a choice of the
    // first entry.
    server->route("GET", "/exam-master",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "upsc"}, {"name", "UPSC CSE"}},
                                                           Json{{"id", "jee"}, {"name", "jee/neet"}}})));
    server->route("GET", "/exam-master/jee/subjects",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "phy"}, {"name", "Physics"}, {"hasChildren", true}},
                                                           Json{{"id", "chem"}, {"name", "Chemistry"}}})));
    server->route("GET", "/exam-master/jee/subjects/phy/children",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "mech"}, {"name", "Mechanics"}}})));
    server->route("GET", "/exam-master/jee/subjects/phy/topics",
                  ScriptedResponse::json(200, Json::array({Json{{"name", "Units"}}, Json{{"name", "Vectors"}}})));
    server->route("GET", "/exam-master/jee/subjects/mech/topics",
                  ScriptedResponse::json(200, Json::array({Json{{"name", "Kinematics"}}})));
    ScriptedResponse slow = ScriptedResponse::json(200, Json::array({Json{{"name", "Atoms"}}}));
    // The delay lets the answers for Physics overtake the one for Chemistry.
    slow.delayMs = 300;
    server->route("GET", "/exam-master/jee/subjects/chem/topics", slow);
    open();
    AddSubjectWizard* wizard = screen->_showAddSubjectModal();
    ASSERT_TRUE(waitUntil([&] { return wizard->catalogueLoaded() && !wizard->isBusy(); }));
    EXPECT_EQ(wizard->selectedExamId(), u"jee");
    const QString physics = QStringLiteral("Physics");
    const QString chemistry = QStringLiteral("Chemistry");
    const QString mechanics = QStringLiteral("Mechanics");
    const QString none;
    testing_support::runTask(wizard->onSubjectChanged(physics));
    EXPECT_EQ(wizard->topicsField()->toPlainText(), u"Units\nVectors");
    // The server sends one child, so two of the three entries are the box's own.
    EXPECT_EQ(wizard->subSubjectBox()->count(), 3);
    testing_support::runTask(wizard->onSubSubjectChanged(mechanics));
    EXPECT_EQ(wizard->topicsField()->toPlainText(), u"Kinematics");
    // An empty choice goes back to the parent subject and brings its topics back in place of
    // "Kinematics".
    testing_support::runTask(wizard->onSubSubjectChanged(none));
    EXPECT_EQ(wizard->topicsField()->toPlainText(), u"Units\nVectors");

    // Chemistry's topics answer late, after the user went back to Physics: they are dropped.
    async::startDetached(wizard->onSubjectChanged(chemistry), QStringLiteral("test"));
    testing_support::runTask(wizard->onSubjectChanged(physics));
    // 400 is above the 300 ms delay, so the late answer has arrived before the field is checked.
    server->waitIdle(400);
    EXPECT_EQ(wizard->topicsField()->toPlainText(), u"Units\nVectors");
    EXPECT_EQ(wizard->selectedSubject(), u"Physics");

    testing_support::runTask(wizard->onSubSubjectChanged(mechanics));
    press(wizard->findChild<QPushButton*>(QStringLiteral("syllabusWizardCreate")));
    ASSERT_EQ(screen->subjects().size(), 1);
    // With a sub-subject chosen, it becomes the tracked subject and Physics is kept as its parent.
    EXPECT_EQ(screen->subjects()[0]->title, u"Mechanics");
    EXPECT_EQ(screen->subjects()[0]->parentSubject, u"Physics");
    server->waitIdle();
    EXPECT_EQ(records[0]["parentSubject"], "Physics");
}

} // namespace

namespace {

TEST_F(SyllabusScreenTest, BothLayoutsFitTheirWidthAcrossTheBreakpoint) {
    // The long exam, subject and chapter names are there to push the layout wider than the window
    // if anything fails to wrap or shorten.
    records = Json::array({screenRecord("p", "Staff Selection Commission Combined Graduate Level", "Quantitative Aptitude",
                                        {{"Number System with a very long chapter name that must not widen the page", true},
                                         {"Percentage", false}}),
                           screenRecord("m", "UPSC", "Polity", {{"Preamble", false}})});
    // Content widths just under and at 820, then a phone-like width.
    const struct {
        // The content is 32 narrower than the window: 851 leaves 819, still narrow, and 852 leaves
        // 820, the first wide one.
        int width;
        bool wide;
    } sizes[] = {{851, false}, {852, true}, {1280, true}, {380, false}};
    open();
    // When the variable is set, the app's style sheet is applied and a picture is saved per width.
    // The checks run either way.
    const QString shots = qEnvironmentVariable("STRIVORA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) qApp->setStyleSheet(AppStyleSheet::render(false));
    for (const auto& s : sizes) {
        navigator->resize(s.width, 820);
        QApplication::processEvents();
        EXPECT_EQ(screen->isWide(), s.wide) << s.width;
        auto* page = screen->findChild<QWidget*>(QStringLiteral("syllabusPage"));
        ASSERT_NE(page, nullptr);
        EXPECT_LE(page->width(), screen->width()) << s.width;
        // The tile's right edge is mapped into the screen's coordinates, which catches a tile that
        // sticks out although the page itself fits.
        for (auto* tile : allShown(QStringLiteral("syllabusTopicTile")))
            EXPECT_LE(tile->mapTo(screen, QPoint(tile->width(), 0)).x(), screen->width()) << s.width;
        if (!shots.isEmpty()) navigator->grab().save(shots + QStringLiteral("/syllabus_%1.png").arg(s.width));
    }
    // The style sheet belongs to the whole application, so it is cleared here for the tests that
    // run later in the same process.
    if (!shots.isEmpty()) qApp->setStyleSheet(QString());
}

} // namespace
