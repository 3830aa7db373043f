// The study journal page offscreen against the loopback server, and its rules without widgets.
#include "PixelCompare.h"
#include "StoreFault.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Fonts.h"
#include "models/dashboard/RecordText.h"
#include "screens/journal/JournalPageRules.h"
#include "screens/journal/StudyJournalKit.h"
#include "screens/journal/StudyJournalScreen.h"
#include "services/journal/JournalService.h"
#include "theme/AppColors.h"
#include "theme/styles/AppStyleSheet.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/DatePicker.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// The grid begins on Monday, holds 0 for a blank cell and has at least five rows. June 2025 starts
// on a Sunday: 6 blanks and 30 days make 36, which takes six rows, or 42 cells.
TEST(JournalRulesTest, CalendarTable) {
    struct Case {
        int year, month, blanks, cells;
    };
    const Case cases[] = {
        {2025, 9, 0, 35},  // starts on a Monday
        {2021, 2, 0, 35},  // 28 days from a Monday: four full rows and a blank one
        {2025, 6, 6, 42},  // 30 days from a Sunday
        {2025, 3, 5, 42},  // 31 days from a Saturday
        {2026, 2, 6, 35},  // 28 days from a Sunday still fit
    };
    for (const auto& c : cases) {
        const QList<int> cells = JournalPage::calendarCells(c.year, c.month);
        EXPECT_EQ(cells.size(), c.cells) << c.year << '-' << c.month;
        // The position of day 1 equals the number of blanks before it.
        EXPECT_EQ(cells.indexOf(1), c.blanks) << c.year << '-' << c.month;
        // Zeros stand before and after the days. September 2025 has 35 - 30 = 5, which here are at
        // the end.
        EXPECT_EQ(cells.count(0), c.cells - QDate(c.year, c.month, 1).daysInMonth());
    }
}

// A day step has to move the calendar date and not add 24 hours, since the day of a clock change
// is 23 or 25 hours long.
TEST(JournalRulesTest, DayStepsKeepTheTimeAcrossDaylightSaving) {
    const QTimeZone berlin("Europe/Berlin");
    // Without time zone data for Berlin the cases below would check nothing useful.
    ASSERT_TRUE(berlin.isValid());
    struct Case {
        QDate from;
        QTime time;
        int days;
        QDate to;
    };
    // Berlin changes its clocks on 30 March and 26 October 2025. Adding 24 hours to 29 March 23:30
    // would give 31 March 00:30 and skip a day; from 25 October 23:30 the day would be right but
    // the time 22:30. Hence the checks of both date and time.
    const Case cases[] = {
        {QDate(2025, 3, 29), QTime(23, 30), 1, QDate(2025, 3, 30)},
        {QDate(2025, 3, 31), QTime(0, 30), -1, QDate(2025, 3, 30)},
        {QDate(2025, 10, 25), QTime(23, 30), 1, QDate(2025, 10, 26)},
        {QDate(2025, 10, 27), QTime(0, 30), -1, QDate(2025, 10, 26)},
    };
    for (const auto& c : cases) {
        const QDateTime stepped = JournalPage::stepDays(QDateTime(c.from, c.time, berlin), c.days);
        EXPECT_EQ(stepped.date(), c.to) << c.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(stepped.time(), c.time);
    }
}

// buildEntry turns the form's three texts into the stored fields and fills the empty ones, so a
// blank form still gives a complete entry.
TEST(JournalRulesTest, SavedEntryFromTheForm) {
    struct Case {
        const char *learned, *wentWell, *toImprove, *reflection, *gratitude;
    };
    // The reflection joins the filled parts with blank lines and labels the second and third.
    // Gratitude takes "went well", then "learned", then the stock sentence: row three gives
    // "focus", row two "algebra", and row four the sentence, as "speed" is not used for it.
    const Case cases[] = {
        {"", "", " ", "Study reflection completed.", "Grateful for today's study focus."},
        {" algebra ", "", "", "algebra", "algebra"},
        {"algebra", "focus", "speed", "algebra\n\nWent well: focus\n\nTo improve: speed", "focus"},
        {"", "", "speed", "To improve: speed", "Grateful for today's study focus."},
    };
    const QDateTime at(QDate(2025, 3, 3), QTime(21, 15));
    for (const auto& c : cases) {
        JournalPage::FormInput form;
        form.learned = QString::fromUtf8(c.learned);
        form.wentWell = QString::fromUtf8(c.wentWell);
        form.toImprove = QString::fromUtf8(c.toImprove);
        form.mood = QStringLiteral("Bad");
        // With no entry passed as the last argument, the id is made from the given moment.
        const auto e = JournalPage::buildEntry(form, at, std::nullopt);
        EXPECT_EQ(e.reflection, QString::fromUtf8(c.reflection));
        EXPECT_EQ(e.gratitude, QString::fromUtf8(c.gratitude));
        EXPECT_EQ(e.id, QStringLiteral("j_") + QString::number(at.toMSecsSinceEpoch()));
        EXPECT_EQ(e.mood, JournalMood::bad);
        // Read back from the server, "What went well?" stays what the user wrote there.
        EXPECT_EQ(StudyJournalEntryModel::fromJson(e.toApiPayload()).wentWell, QString::fromUtf8(c.wentWell).trimmed());
    }
}

// The filters work on the entries by day: day 2 has the mood bad, days 1 and 3 have great.
TEST(JournalRulesTest, FiltersAndEmptyTexts) {
    QMap<QString, StudyJournalEntryModel> byDate;
    for (int d = 1; d <= 3; ++d) {
        StudyJournalEntryModel e;
        e.date = QDateTime(QDate(2025, 3, d), QTime(0, 0));
        e.content = QStringLiteral("Topic %1").arg(d);
        e.mood = d == 2 ? JournalMood::bad : JournalMood::great;
        byDate.insert(e.dayKey(), e);
    }
    // A search of nothing but blanks filters nothing out.
    EXPECT_EQ(JournalPage::pastReflections(byDate, QStringLiteral("ALL"), QStringLiteral("   ")).size(), 3);
    // The map is ordered from the oldest day, the list shows the newest first.
    EXPECT_EQ(JournalPage::pastReflections(byDate, QStringLiteral("ALL"), QString()).front().content, u"Topic 3");
    EXPECT_EQ(JournalPage::pastReflections(byDate, QStringLiteral("BAD"), QString()).size(), 1);
    EXPECT_EQ(JournalPage::pastReflections(byDate, QStringLiteral("GOOD"), QString()).size(), 0);
    // The search text is trimmed and compared without regard to case, so " TOPIC 1" finds "Topic
    // 1".
    EXPECT_EQ(JournalPage::pastReflections(byDate, QStringLiteral("ALL"), QStringLiteral(" TOPIC 1")).size(), 1);
    // The text depends on the filters alone, not on the entries. Here even a search of blanks
    // counts as a filter, so the invitation to write a first entry appears just with an empty
    // search and the mood ALL.
    EXPECT_EQ(JournalPage::emptyListText(QStringLiteral("  "), QStringLiteral("ALL")), u"No reflections matched your search filters.");
    EXPECT_EQ(JournalPage::emptyListText(QString(), QStringLiteral("GOOD")), u"No reflections matched your search filters.");
    EXPECT_EQ(JournalPage::emptyListText(QString(), QStringLiteral("ALL")),
              u"No reflections logged yet. Write your first reflection above!");
}

// Shows the real screen in a Navigator, with the loopback server behind it. The usual order in a
// test is to change routes or the cache, call open(), wait for waitLoaded(), and then act through
// click() and save() and read the widgets by object name.
class JournalScreenTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // Fixes today as Monday, 3 March 2025, 10:00, before a screen is built. The dates, labels
        // and streaks expected below are counted from it.
        clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        // By default the server has no entries; tests that need others set the same routes again.
        server->route("GET", "/journal/list", ScriptedResponse::json(200, {{"data", Json::array()}}));
        server->route("GET", "/journal", ScriptedResponse::json(200, {{"data", nullptr}}));
        // The server keeps what it is sent and answers with it.
        server->route("PUT", "/journal", [](const testing_support::RecordedRequest& r) {
            Json saved = r.json();
            // The id has the same form as in stored(), so a saved entry looks like one the server
            // already had.
            saved["id"] = "s_" + json::toStd(json::str(saved, {"date"}));
            return ScriptedResponse::json(200, {{"data", saved}});
        });
    }
    void TearDown() override {
        // Answers still under way have to finish before the screen that waits for them is
        // destroyed.
        server->waitIdle();
        navigator.reset();
        // The picked date is static and would otherwise be handed to the date picker of a later
        // test.
        DatePicker::nextDate.reset();
        // Runs the pending deleteLater() calls now, while the server and store of the base fixture
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }

    // Puts a new screen into the navigator and returns without waiting for the server, so a test
    // can also look at what the cache alone gives.
    StudyJournalScreen* open(QSize size = QSize(1100, 900)) {
        navigator->resize(size);
        screen = new StudyJournalScreen();
        // The spy is attached before the screen is shown, so a load that ends early is not missed.
        loaded = std::make_unique<QSignalSpy>(screen.data(), &StudyJournalScreen::loadFinished);
        navigator->setRoot(screen);
        QApplication::processEvents();
        return screen;
    }
    // Counts signals since open(), so it also succeeds when the load was over before this call.
    bool waitLoaded() { return waitUntil([&] { return loaded->count() >= 1; }); }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        // Several widgets can carry one name, for example the delete buttons of the cards, so a
        // visible one is preferred. If none is visible the first hidden one is returned: a result
        // other than null does not mean that the user can see it.
        const QList<T*> all = navigator->findChildren<T*>(name);
        for (T* w : all)
            if (w->isVisible()) return w;
        return all.isEmpty() ? nullptr : all.first();
    }
    QString text(const char* name) const {
        auto* l = find<QLabel>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Needs an open screen, as the button is used without a null check.
    QString saveLabel() const { return find<BusyButton>(QStringLiteral("journalSave"))->label(); }
    void click(const QString& name) {
        // A list built afresh shows its new cards once its layout has run.
        waitUntil([&] {
            auto* w = find<QAbstractButton>(name);
            return w && w->isVisible();
        });
        // Looked up again after the wait, since the widget seen while waiting may have been
        // replaced. The assertions leave just this helper when they fail; the calling test goes
        // on.
        auto* b = find<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        ASSERT_TRUE(b->isVisible()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    void save() {
        // Listening starts before the click, because click() runs the event loop and the save may
        // end in there.
        QSignalSpy done(screen.data(), &StudyJournalScreen::saveFinished);
        click(QStringLiteral("journalSave"));
        ASSERT_TRUE(waitUntil([&] { return done.count() >= 1; }));
    }
    // An entry as the server sends it. Mood and productivity are left out, so fromJson fills in
    // great and 8; the energy can be set for the averages.
    static Json stored(const QDate& day, const char* content, int energy = 4) {
        return Json{{"id", json::toStd(QStringLiteral("s_") + record::dayKey(day))},
                    {"date", json::toStd(record::dayKey(day))}, {"content", content}, {"energyLevel", energy}};
    }

    std::unique_ptr<Navigator> navigator;
    // Becomes null by itself when the navigator destroys the screen.
    QPointer<StudyJournalScreen> screen;
    std::unique_ptr<QSignalSpy> loaded;
};

// The message depends on whether the day had an entry before and on whether the server was
// reached; the button's label depends on the first alone.
TEST_F(JournalScreenTest, SaveTextsNewUpdatedAndQueued) {
    open();
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(saveLabel(), u"Save Today's Reflection");
    find<QPlainTextEdit>(QStringLiteral("journalLearned"))->setPlainText(QStringLiteral("Algebra drills"));
    save();
    EXPECT_EQ(navigator->lastSnackBarText(), u"Journal entry saved to server \u2713");
    EXPECT_EQ(saveLabel(), u"Update Reflection");
    // Just the first field was filled, so its text goes out as the reflection and also as the
    // gratitude.
    const Json sent = server->requestsTo(QStringLiteral("/journal")).back().json();
    EXPECT_EQ(json::str(sent, {"reflection"}), u"Algebra drills");
    EXPECT_EQ(json::str(sent, {"gratitude"}), u"Algebra drills");
    // The day now has an entry, so saving the unchanged form again is reported as an update.
    save();
    EXPECT_EQ(navigator->lastSnackBarText(), u"Journal entry updated on server \u2713");

    // Without an answer the entry is kept on the device and one action waits for the next sync,
    // which the user is told instead of an error.
    server->route("PUT", "/journal", ScriptedResponse::dropped());
    save();
    EXPECT_EQ(navigator->lastSnackBarText(), u"Saved offline (Sync pending\u2026)");
    EXPECT_EQ(store().getOutbox().size(), 1u);
}

TEST_F(JournalScreenTest, AnEntryTheDeviceCannotKeepIsToldAndKeepsItsText) {
    open();
    ASSERT_TRUE(waitLoaded());
    find<QPlainTextEdit>(QStringLiteral("journalLearned"))->setPlainText(QStringLiteral("Algebra drills"));
    {
        // The store refuses writes for as long as this object lives. The block ends right after
        // the save, so the later checks and the second save use a working store.
        testing_support::StoreFault fault(prefs(), testing_support::StoreFault::Kind::ReadOnly);
        save();
    }
    EXPECT_EQ(navigator->lastSnackBarText(),
              u"Could not save on this device: attempt to write a readonly database.");
    EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("journalLearned"))->toPlainText(), u"Algebra drills");
    EXPECT_EQ(saveLabel(), u"Save Today's Reflection"); // the day still has no entry
    // The device copy is written before anything is sent. As that failed, the server must not have
    // received an entry that the device does not hold.
    for (const auto& request : server->requestsTo(QStringLiteral("/journal"))) EXPECT_NE(request.method, "PUT");
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_TRUE(store().getEntityList(StoreKeys::cachedJournalList).empty());

    // With room again the same text saves as any other.
    save();
    EXPECT_EQ(navigator->lastSnackBarText(), u"Journal entry saved to server \u2713");
    EXPECT_EQ(store().getEntityList(StoreKeys::cachedJournalList).size(), 1u);
}

TEST_F(JournalScreenTest, AnEntryTheServerRefusesIsToldAndKeepsItsText) {
    open();
    ASSERT_TRUE(waitLoaded());
    // Set after the load, so the page starts out as usual and just the save meets the refusal.
    server->route("PUT", "/journal", ScriptedResponse::json(422, {{"message", "bad"}}));
    find<QPlainTextEdit>(QStringLiteral("journalLearned"))->setPlainText(QStringLiteral("Algebra drills"));
    save();
    EXPECT_EQ(navigator->lastSnackBarText(), u"Could not save the entry. Please try again.");
    EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
    // The typed text stays in the form for another try, although cache and outbox are as empty as
    // before the save.
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("journalLearned"))->toPlainText(), u"Algebra drills");
    EXPECT_EQ(saveLabel(), u"Save Today's Reflection"); // the day still has no entry
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_TRUE(store().getEntityList(StoreKeys::cachedJournalList).empty());
}

// Days before and after today can be opened and saved like today itself, and the button's label
// follows the selected day's entry.
TEST_F(JournalScreenTest, FutureAndPastDaysSaveAlike) {
    open();
    ASSERT_TRUE(waitLoaded());
    QSignalSpy day(screen.data(), &StudyJournalScreen::dayLoaded);
    click(QStringLiteral("journalNextDay"));
    ASSERT_TRUE(waitUntil([&] { return day.count() >= 1; }));
    EXPECT_EQ(record::dayKey(screen->selectedDate()), u"2025-03-04");
    // Changing the day keeps the time of day, 10:00 from the fixture's clock.
    EXPECT_EQ(screen->selectedDate().time(), QTime(10, 0));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("journalJumpToday"))->isVisible());
    EXPECT_EQ(saveLabel(), u"Save Today's Reflection");
    // The form is empty here. Saving works all the same, because the stock texts fill the entry.
    save();
    EXPECT_EQ(saveLabel(), u"Update Reflection");
    // The entry was saved at 10:00 and is looked up with midnight: the day alone decides.
    EXPECT_TRUE(JournalService::instance().getCachedJournalForDate(QDateTime(QDate(2025, 3, 4), QTime(0, 0))));
    // Two steps lead from 4 March over today to 2 March. That day has no entry, so the label
    // changes back.
    click(QStringLiteral("journalPreviousDay"));
    click(QStringLiteral("journalPreviousDay"));
    EXPECT_EQ(record::dayKey(screen->selectedDate()), u"2025-03-02");
    EXPECT_EQ(saveLabel(), u"Save Today's Reflection");
    click(QStringLiteral("journalJumpToday"));
    EXPECT_EQ(record::dayKey(screen->selectedDate()), u"2025-03-03");
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("journalJumpToday"))->isVisible());
}

TEST_F(JournalScreenTest, ALateDayAnswerNeverFillsAnotherDay) {
    open();
    ASSERT_TRUE(waitLoaded());
    ScriptedResponse late = ScriptedResponse::json(200, {{"data", stored(QDate(2025, 3, 2), "late")}});
    // The delay leaves time to move on to another day while this answer is still on its way.
    late.delayMs = 300;
    server->route("GET", "/journal", late);
    QSignalSpy day(screen.data(), &StudyJournalScreen::dayLoaded);
    // The number of requests so far, so that the wait below can tell when the new one has arrived.
    const auto asked = server->requestsTo(QStringLiteral("/journal")).size();
    screen->changeDay(-1);
    // The route may be changed just after the server has taken the first request; changed earlier,
    // that request would get the quick empty answer and nothing would be late.
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo(QStringLiteral("/journal")).size() > asked; }));
    server->route("GET", "/journal", ScriptedResponse::json(200, {{"data", nullptr}}));
    screen->changeDay(-1);
    // Waits for both days, so the checks run after the late answer has been handled.
    ASSERT_TRUE(waitUntil([&] { return day.count() >= 2; }));
    EXPECT_EQ(record::dayKey(screen->selectedDate()), u"2025-03-01");
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("journalLearned"))->toPlainText(), QString());
    // The late answer is not thrown away but filed under its own day, 2 March.
    EXPECT_TRUE(screen->entriesByDate().contains(QStringLiteral("2025-03-02")));
}

TEST_F(JournalScreenTest, CachedEntriesShowAtOnceWithTheirStats) {
    // Written before the screen is built, so that it finds the entries in the cache.
    store().saveEntityList(StoreKeys::cachedJournalList,
                           JsonList{stored(QDate(2025, 3, 3), "today", 5), stored(QDate(2025, 3, 2), "yesterday", 2),
                                    stored(QDate(2025, 1, 20), "january", 2)});
    // The list request gets no answer, so the figures below can come from the cache alone.
    server->route("GET", "/journal/list", ScriptedResponse::dropped());
    open();
    // Checked without waiting for the load: with cached entries the page does not start in a
    // loading state.
    EXPECT_FALSE(screen->isLoading());
    // 3 and 2 March follow each other and 1 March is missing, so the streak is 2; the January
    // entry counts in the total but not here.
    EXPECT_EQ(text("journalStatStreak"), u"2 Days");
    EXPECT_EQ(text("journalStatTotal"), u"3");
    // None of the entries has a productivity score, so the three defaults of 8 give 8.0.
    EXPECT_EQ(text("journalStatFocus"), u"8.0/10");
    // The mean of the energies is (5 + 2 + 2) / 3 = 3.0.
    EXPECT_EQ(text("journalStatEnergy"), u"3.0/5");
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("journalLearned"))->toPlainText(), u"today");
    EXPECT_EQ(text("journalListTitle"), u"Past Reflections (3)");
    EXPECT_EQ(text("journalMonthLabel"), u"March 2025");

    // The entries have no mood of their own and read as great, so this filter matches none of
    // them.
    screen->setMoodFilter(QStringLiteral("TERRIBLE"));
    EXPECT_EQ(text("journalListTitle"), u"Past Reflections (0)");
    EXPECT_EQ(text("journalEmptyText"), u"No reflections matched your search filters.");
    screen->setMoodFilter(QStringLiteral("ALL"));
    // Finds the content "january" whatever the case of the letters.
    find<QLineEdit>(QStringLiteral("journalSearch"))->setText(QStringLiteral("JANU"));
    EXPECT_EQ(text("journalListTitle"), u"Past Reflections (1)");
    click(QStringLiteral("journalClearSearch"));
    EXPECT_EQ(text("journalListTitle"), u"Past Reflections (3)");
}

TEST_F(JournalScreenTest, DeletingTheSelectedDayResetsTheForm) {
    store().saveEntityList(StoreKeys::cachedJournalList, JsonList{stored(QDate(2025, 3, 3), "today")});
    // The server has to list the entry too, because its answer replaces the cached list and the
    // card would be gone before the click.
    server->route("GET", "/journal/list", ScriptedResponse::json(200, {{"data", {stored(QDate(2025, 3, 3), "today")}}}));
    server->route("DELETE", "/journal", ScriptedResponse::json(200, Json::object()));
    open();
    ASSERT_TRUE(waitLoaded());
    QSignalSpy deleted(screen.data(), &StudyJournalScreen::deleteFinished);
    click(QStringLiteral("journalEntryDelete"));
    // The click just opens the confirmation; nothing is deleted until its button is pressed.
    ASSERT_TRUE(waitUntil([&] { return find<QLabel>(QStringLiteral("confirmDeleteTitle")) != nullptr; }));
    EXPECT_EQ(text("confirmDeleteTitle"), u"Delete Journal Entry (Mar 3)?");
    click(QStringLiteral("confirmDeleteButton"));
    ASSERT_TRUE(waitUntil([&] { return deleted.count() >= 1; }));
    EXPECT_EQ(navigator->lastSnackBarText(), u"Entry deleted \u2713");
    // The deleted day was the one in the form, so its text has to go as well, or the next save
    // would create the entry again.
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("journalLearned"))->toPlainText(), QString());
    EXPECT_EQ(saveLabel(), u"Save Today's Reflection");
    EXPECT_FALSE(JournalService::instance().getCachedTodayJournal());
}

TEST_F(JournalScreenTest, ARefusedDeletionBringsTheEntryBack) {
    store().saveEntityList(StoreKeys::cachedJournalList, JsonList{stored(QDate(2025, 3, 1), "kept")});
    server->route("GET", "/journal/list", ScriptedResponse::json(200, {{"data", {stored(QDate(2025, 3, 1), "kept")}}}));
    // A refusal takes errors at each step of the deletion: DELETE by date, DELETE by id below, and
    // the PUT that blanks the day. The id begins with "s_", so the by-id step is tried too.
    for (const char* method : {"DELETE", "PUT"}) server->route(method, "/journal", ScriptedResponse::json(500, Json::object()));
    server->route("DELETE", "/journal/*", ScriptedResponse::json(500, Json::object()));
    open();
    ASSERT_TRUE(waitLoaded());
    QSignalSpy deleted(screen.data(), &StudyJournalScreen::deleteFinished);
    // Starts the deletion at the screen directly. The map holds a single entry, so first() is the
    // one meant.
    screen->deleteEntry(screen->entriesByDate().first());
    ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QStringLiteral("confirmDeleteButton")) != nullptr; }));
    click(QStringLiteral("confirmDeleteButton"));
    ASSERT_TRUE(waitUntil([&] { return deleted.count() >= 1; }));
    EXPECT_EQ(navigator->lastSnackBarText(), u"Could not delete the entry. Please try again.");
    // The entry is counted in the list again after the failed deletion.
    EXPECT_EQ(text("journalListTitle"), u"Past Reflections (1)");
}

TEST_F(JournalScreenTest, PickingADateMovesTheCalendar) {
    open();
    ASSERT_TRUE(waitLoaded());
    // The picker takes this date as the user's choice. The outer optional says that an answer is
    // prepared, the inner one holds the date.
    DatePicker::nextDate = std::optional<QDate>(QDate(2024, 12, 24));
    QSignalSpy day(screen.data(), &StudyJournalScreen::dayLoaded);
    click(QStringLiteral("journalDateButton"));
    ASSERT_TRUE(waitUntil([&] { return day.count() >= 1; }));
    EXPECT_EQ(record::dayKey(screen->selectedDate()), u"2024-12-24");
    // The calendar has turned from March 2025 to the month of the picked day.
    EXPECT_EQ(text("journalMonthLabel"), u"December 2024");
    EXPECT_EQ(find<QPushButton>(QStringLiteral("journalDateButton"))->text(), u"Tuesday, December 24, 2024");
    // The day buttons belong to the month shown, so 5 means 5 December 2024 and not a day in
    // March.
    click(QStringLiteral("journalDay5"));
    EXPECT_EQ(record::dayKey(screen->selectedDate()), u"2024-12-05");
}

// At a width of 400 the energy and productivity boxes stand one below the other, and the calendar
// card comes below the form.
TEST_F(JournalScreenTest, NarrowLayoutStacksTheMetrics) {
    open(QSize(400, 900));
    ASSERT_TRUE(waitLoaded());
    QApplication::processEvents();
    auto* energy = find<QWidget>(QStringLiteral("journalEnergyBox"));
    auto* productivity = find<QWidget>(QStringLiteral("journalProductivityBox"));
    EXPECT_GT(productivity->y(), energy->y());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("journalEnergy1"))->width(), 34);
    auto* form = find<QWidget>(QStringLiteral("journalFormCard"));
    auto* calendar = find<QWidget>(QStringLiteral("journalCalendarCard"));
    // Both positions are mapped to the screen, because y() counts from a widget's own parent and
    // the cards need not share one.
    EXPECT_GT(calendar->mapTo(screen, QPoint()).y(), form->mapTo(screen, QPoint()).y());
}

// The card paints its box from a kept picture. The test paints the same box directly and compares
// the two, for the whole card and for a part of it.
TEST(JournalCardTest, CopiedFromItsPictureMatchesTheBoxPaintedDirectly) {
    // A strong green, unlike the card's colours, so that uncovered spots are easy to tell from the
    // box.
    const QColor page(0x10, 0x80, 0x40);
    const auto blank = [&](const QSize& size, qreal dpr) {
        // The image has size times ratio in real pixels. With the ratio set on it, painting still
        // uses the card's own coordinates.
        QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(page);
        return image;
    };
    struct Case {
        QSize size;
        bool light;
        qreal dpr;
    };
    // From a box too small for the picture (painted directly either way) to a page-high card, odd sizes and a
    // doubled pixel ratio included.
    const Case cases[] = {{{40, 40}, false, 1},   {{46, 47}, true, 1},    {{333, 171}, false, 1},
                          {{561, 93}, true, 1},   {{1017, 2613}, false, 1}, {{45, 300}, false, 1}, {{301, 155}, true, 2},
                          {{120, 260}, false, 2}};
    for (const Case& c : cases) {
        study_journal::JournalCard card(c.light, nullptr);
        card.resize(c.size);
        QImage copied = blank(c.size, c.dpr);
        // The empty flags matter: by default render() also draws the window background, which
        // would cover the page colour at the corners.
        card.render(&copied, QPoint(), QRegion(), QWidget::RenderFlags());
        // The same box drawn straight onto the page.
        const QColor fill = c.light ? AppColors::getCardSurfaceLight(&card) : AppColors::getCardSurface(&card);
        const auto drawn = [&] {
            QImage image = blank(c.size, c.dpr);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(AppColors::getCardBorder(&card), 1));
            p.setBrush(fill);
            // The pen is one unit wide and centred on the path, so moving the path in by half a
            // unit keeps the border inside the box.
            p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(c.size)).adjusted(0.5, 0.5, -0.5, -0.5),
                              study_journal::kJournalCardRadius, study_journal::kJournalCardRadius);
            return image;
        };
        const QString what = QStringLiteral("%1x%2 light %3 @%4").arg(c.size.width()).arg(c.size.height()).arg(c.light).arg(c.dpr);
        // Compositing a kept picture rounds differently from filling in place, by a level or two of a channel.
        const QImage direct = drawn();
        EXPECT_LE(testing_support::largestChannelDifference(copied, direct), 3) << what.toStdString();
        // The box is there: its middle is the card's colour, not the page behind it.
        EXPECT_EQ(copied.pixelColor(copied.width() / 2, copied.height() / 2), fill) << what.toStdString();
        // The rounded corner leaves the outermost pixel free, so the page has to show through
        // there.
        EXPECT_EQ(copied.pixelColor(0, 0), page) << what.toStdString();
        // A paint of only a part (a tall card scrolled into view) shows that part as the whole paint does.
        // (render() puts the part at the picture's corner.)
        const QRect part = QRect(c.size.width() / 3, c.size.height() / 3 + 7, c.size.width() / 2, 90) & QRect(QPoint(), c.size);
        QImage partCopied = blank(c.size, c.dpr);
        // Just this region is painted. It is cut to the card's bounds: in the 40 by 40 card it
        // starts at y = 20 and keeps 20 of its 90 rows.
        card.render(&partCopied, QPoint(), QRegion(part), QWidget::RenderFlags());
        QImage partDrawn = blank(c.size, c.dpr);
        {
            QPainter p(&partDrawn);
            // The source rectangle is given in real pixels, hence the factor. For the card of 301
            // by 155 at ratio 2 the part at (100, 58), sized 150 by 90, is read from (200, 116)
            // with a size of 300 by 180.
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(part.size())), direct,
                        QRectF(QPointF(part.topLeft()) * c.dpr, QSizeF(part.size()) * c.dpr));
        }
        EXPECT_LE(testing_support::largestChannelDifference(partCopied, partDrawn), 3) << what.toStdString();
    }
}

} // namespace

// The energy circles up to the level shown are filled green under the app's style sheet, the rest are not; a tap
// moves the fill with the level.
TEST_F(JournalScreenTest, TheEnergyCirclesUpToTheLevelAreFilledGreen) {
    const QColor green(AppColors::Shade::emerald500);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The style sheet belongs to the whole application, so the former one is kept and put back
        // at the end of the turn.
        const QString before = qApp->styleSheet();
        qApp->setStyleSheet(AppStyleSheet::render(dark));
        open();
        // open() makes a new spy too, so the second turn waits for its own screen and not for the
        // first one's signal.
        ASSERT_TRUE(waitLoaded());
        // Tells for the circles 1 to 5 whether the button colour in the palette, as the style
        // sheet leaves it, is the green. A circle that is missing counts as not filled.
        const auto filled = [&] {
            QList<bool> out;
            for (int level = 1; level <= 5; ++level) {
                auto* circle = find<QPushButton>(QStringLiteral("journalEnergy%1").arg(level));
                out << (circle && circle->palette().color(QPalette::Button) == green);
            }
            return out;
        };
        // An empty day starts at energy level 4, so four circles are filled before the first tap.
        ASSERT_EQ(text("journalEnergyValue"), u"4 / 5");
        EXPECT_EQ(filled(), (QList<bool>{true, true, true, true, false}));
        click(QStringLiteral("journalEnergy2"));
        ASSERT_EQ(text("journalEnergyValue"), u"2 / 5");
        // Going down from 4 to 2 must also clear circles 3 and 4, not just mark the one tapped.
        EXPECT_EQ(filled(), (QList<bool>{true, true, false, false, false}));
        qApp->setStyleSheet(before);
    }
}

// Each mood chip shows its emoji in colour above its label, chosen or not (the faces are yellow).
TEST_F(JournalScreenTest, TheMoodChipsShowTheirEmojiInColour) {
    // Without a colour font there is no yellow to count, so the test is skipped and not failed.
    if (Fonts::instance().emojiFamily().isEmpty()) GTEST_SKIP() << "no colour emoji font installed";
    open();
    ASSERT_TRUE(waitLoaded());
    for (const auto& option : JournalPage::moodOptions()) {
        SCOPED_TRACE(option.label.toStdString());
        auto* chip = find<QPushButton>(QStringLiteral("journalMood") + option.label);
        ASSERT_NE(chip, nullptr);
        const QImage image = chip->grab().toImage();
        int yellow = 0;
        // Just the upper half is searched, where the emoji stands; the label below it must not add
        // to the count.
        for (int y = 0; y < image.height() / 2; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Strong red and green with little blue is yellow.
                if (c.red() > 200 && c.green() > 150 && c.blue() < 90) ++yellow;
            }
        // Asks for more than a few pixels, so that stray blended edge pixels cannot pass for a
        // face.
        EXPECT_GT(yellow, 20);
    }
}

// The journal's chips are violet: the chosen mood filter reads violet on a violet tint, and so does "Jump to Today".
TEST_F(JournalScreenTest, TheChosenMoodFilterAndJumpToTodayAreViolet) {
    // The colours are compared as names, so a failure prints two readable values.
    const std::string violet = QColor(AppColors::Shade::violet500).name().toStdString();
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(AppStyleSheet::render(false));
    open();
    ASSERT_TRUE(waitLoaded());
    click(QStringLiteral("journalPreviousDay")); // a day other than today shows "Jump to Today"
    const auto chosenFilter = [&]() -> QPushButton* {
        // Changing the filter may leave old pills waiting for deletion; without this step one of
        // them could still be found as the selected pill.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* bar = find<QWidget>(QStringLiteral("journalMoodFilter"));
        if (!bar) return nullptr;
        for (auto* pill : bar->findChildren<QPushButton*>(QStringLiteral("categoryPill")))
            if (pill->property("selected").toBool()) return pill;
        return nullptr;
    };
    // All is chosen from the start and is checked without a click. The other pill is found by its
    // accessible name and clicked first.
    for (const char* chip : {"All", "\U0001F610 Okay"}) {
        SCOPED_TRACE(chip);
        if (QString::fromUtf8(chip) != u"All")
            for (auto* pill : find<QWidget>(QStringLiteral("journalMoodFilter"))->findChildren<QPushButton*>())
                if (pill->accessibleName() == QString::fromUtf8(chip)) QTest::mouseClick(pill, Qt::LeftButton);
        // Waits until the new choice shows, so that the colour is not read from the pill selected
        // before.
        ASSERT_TRUE(waitUntil([&] { return chosenFilter() && chosenFilter()->accessibleName() == QString::fromUtf8(chip); }));
        EXPECT_EQ(chosenFilter()->palette().color(QPalette::ButtonText).name().toStdString(), violet);
    }
    auto* jump = find<QPushButton>(QStringLiteral("journalJumpToday"));
    ASSERT_TRUE(jump && jump->isVisible());
    EXPECT_EQ(jump->palette().color(QPalette::ButtonText).name().toStdString(), violet);
    qApp->setStyleSheet(before);
}
