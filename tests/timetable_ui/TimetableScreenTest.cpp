// The scheduler screen offscreen against the loopback server, with a fake clock on Monday 3 March 2025, 23:30.
#include "ApiFixture.h"
#include "TaskRunner.h"

#include "core/Async.h"

#include "screens/timetable/TimetableDialogs.h"
#include "screens/timetable/TimetableFigures.h"
#include "screens/timetable/TimetableScreen.h"
#include "services/timetable/TimetableService.h"
#include "store/LocalStorageService.h"
#include "widgets/common/DatePicker.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Day 0 of the slots below. With the clock at 23:30 on this date, the 22:00 to 02:00 slot is
// running and the morning one is over.
const QDate kScreenMonday(2025, 3, 3);

// Builds a slot as the server sends it: repeating weekly, not cancelled and with no date limits,
// so it appears in each week the screen covers. Notes and location are empty, which lets the edit
// test tell stored text from default text.
Json timetableScreenSlot(const char* id, int day, const char* start, const char* end, const char* subject) {
    return {{"id", id},         {"subject", subject}, {"notes", ""},          {"location", ""},         {"color", "#8B5CF6"},
            {"dayOfWeek", day}, {"startTime", start}, {"endTime", end},       {"repeatWeekly", true},   {"cancelled", false},
            {"oneTimeDate", nullptr}, {"rangeStartDate", nullptr}, {"rangeEndDate", nullptr}, {"activeFrom", nullptr}};
}

// Gives each test a loopback server with one active timetable and two exams, a fixed clock and a
// shown Navigator. The screen itself is made only by open(), so a test can first replace a route
// and have the very first load see it.
class TimetableScreenTest : public ApiFixture {
protected:
    // The base class goes first because the routes below need its server. The clock is set here
    // too, ahead of any screen, so that the entries and their statuses are worked out for Monday
    // 23:30.
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock().setNow(QDateTime(kScreenMonday, QTime(23, 30)).toMSecsSinceEpoch());
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        // Both slots are on Monday: the night one lasts 4 hours and spills into Tuesday, the
        // morning one lasts 1.5 hours. The overview and tab order tests count on exactly these
        // two.
        Json slotArray = Json::array();
        slotArray.push_back(timetableScreenSlot("night", 0, "22:00", "02:00", "Reasoning"));
        slotArray.push_back(timetableScreenSlot("morning", 0, "09:30", "11:00", "English"));
        Json timetable = {{"id", "t1"}, {"name", "My Timetable"}, {"isActive", true}, {"slots", slotArray}};
        server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array({timetable})));
        // The first exam lies exactly three days before the fake now, the second 20 minutes after
        // it. The second also leaves out colour and progress, so the screen has to cope with
        // missing keys.
        Json exams = Json::array();
        exams.push_back({{"id", "e1"}, {"title", "Past Mock"}, {"examDate", "2025-02-28T23:30:00"}, {"color", "#10B981"}, {"syllabusProgress", 40}});
        exams.push_back({{"id", "e2"}, {"title", "Tonight"}, {"examDate", "2025-03-03T23:50:00"}});
        server->route("GET", "/exams", ScriptedResponse::json(200, exams));
        server->route("PATCH", "/timetables/t1/slots/*", ScriptedResponse::json(200, Json::object()));
        // The answer is the same whatever is posted, so a test that cares about the times sent
        // must look at the recorded request and not at the slot that comes back.
        server->route("POST", "/timetables/t1/slots",
                      ScriptedResponse::json(201, timetableScreenSlot("new1", 0, "23:00", "00:00", "Physics")));
    }
    // The order matters: the server finishes its requests first, then the navigator and its
    // widgets go, and the base class takes down what they relied on last.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        // Objects given to deleteLater wait for an event loop to return to, and none runs here, so
        // their deletion is delivered by hand before the base class tears down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }

    // Makes the screen, mounts it as the navigator's root and returns once its first load has
    // ended, whether or not the fetch succeeded. The size is applied before mounting, so the first
    // layout already uses it.
    TimetableScreen* open(QSize size = QSize(1100, 900)) {
        navigator->resize(size);
        screen = new TimetableScreen();
        // The spy has to listen before setRoot, or a load that finishes early would be missed and
        // the wait would time out.
        QSignalSpy loaded(screen.data(), &TimetableScreen::loadFinished);
        navigator->setRoot(screen);
        QApplication::processEvents();
        // This is EXPECT because gtest's ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(waitUntil([&] { return loaded.count() >= 1; }));
        // Lets the layout and repaint that follow the load take place before a test looks at the
        // widgets.
        QApplication::processEvents();
        return screen;
    }
    // Finds widgets by object name and drops the hidden ones. The filter matters because
    // findChildren also returns widgets that are still in the tree but not on show.
    template <typename T = QWidget>
    QList<T*> visible(const QString& name) const {
        QList<T*> out;
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisible()) out.append(w);
        return out;
    }
    // Texts come in the order findChildren meets the labels, which is what the tests that index
    // the result depend on.
    QStringList texts(const QString& name) const {
        QStringList out;
        for (auto* l : visible<QLabel>(name)) out.append(l->text());
        return out;
    }

    std::unique_ptr<Navigator> navigator;
    // Becomes null when the screen is deleted, whether by the navigator or by a test that deletes
    // it itself.
    QPointer<TimetableScreen> screen;
};

TEST_F(TimetableScreenTest, OvernightSlotShowsOnBothDaysInBothViews) {
    open();
    ASSERT_FALSE(screen->isLoading());
    QStringList pills = texts(QStringLiteral("timetableOvernightPill"));
    EXPECT_TRUE(pills.contains(QStringLiteral("🌙 Ends Tomorrow")));
    // On Tuesday the same slot must appear as its continuation, with the other pill text.
    screen->setSelectedDate(kScreenMonday.addDays(1));
    QApplication::processEvents();
    pills = texts(QStringLiteral("timetableOvernightPill"));
    EXPECT_TRUE(pills.contains(QStringLiteral("🌙 From Yesterday")));
    screen->setWeekView(false);
    QApplication::processEvents();
    // Filtering by the opening words leaves out the duration that follows the bracket.
    EXPECT_FALSE(texts(QStringLiteral("timetableEntryTime")).filter(QStringLiteral("Continued from yesterday until 02:00 AM (")).isEmpty());
    // Both parts are live at 23:30 on Monday.
    for (const auto& e : screen->classSlots()) {
        // classSlots() covers several weeks, and the same slot is over or still to come in the
        // others, so only Monday and Tuesday of this week are checked. originalId matches both the
        // session and its continuation.
        if (e.originalId == u"night" && e.date <= kScreenMonday.addDays(1) && e.date >= kScreenMonday) {
            EXPECT_EQ(e.status, QStringLiteral("In Progress"));
        }
    }
}

// A busy day's agenda runs far below the window: only what the window shows is built with the page, and
// scrolling on brings every entry, in the order of the day.
TEST_F(TimetableScreenTest, BusyAgendaBuildsAsItComesIntoView) {
    Json slotArray = Json::array();
    QStringList subjects;
    // The slots run from 06:00 to 21:45, one an hour and 45 minutes long, so none overlap and the
    // order they are made in is also the order of the day.
    for (int i = 0; i < 16; ++i) {
        const QByteArray id = "busy" + QByteArray::number(i);
        const QByteArray subject = "Subject " + QByteArray::number(i);
        // Padding gives "06:00" and not "6:00", the same two-digit form as the other slots.
        const QByteArray start = QByteArray::number(6 + i).rightJustified(2, '0') + ":00";
        const QByteArray end = QByteArray::number(6 + i).rightJustified(2, '0') + ":45";
        slotArray.push_back(timetableScreenSlot(id.constData(), 0, start.constData(), end.constData(), subject.constData()));
        subjects.append(QString::fromLatin1(subject));
    }
    Json timetable = {{"id", "t1"}, {"name", "My Timetable"}, {"isActive", true}, {"slots", slotArray}};
    // Replaces the route from SetUp, which works only because open() has not yet fetched anything.
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array({timetable})));
    open();
    auto* agenda = navigator->findChild<LazyColumn*>(QStringLiteral("timetableAgendaEntries"));
    ASSERT_NE(agenda, nullptr);
    // The list knows its full length from the start; builtCount() tells how many of those entries
    // have a widget so far.
    EXPECT_EQ(agenda->count(), 16);
    EXPECT_LT(agenda->builtCount(), 16);
    QScrollBar* page = screen->refreshArea()->verticalScrollBar();
    // Building entries makes the page longer, so the maximum is read afresh on each pass. The
    // limit of 50 lets a list that stops building fail the comparison below instead of hanging the
    // test.
    for (int pass = 0; pass < 50 && agenda->builtCount() < 16; ++pass) {
        page->setValue(page->maximum());
        QApplication::processEvents();
    }
    QStringList shown;
    // Each entry's accessible name is its subject, so this compares both the number and the order
    // of the entries.
    for (int i = 0; i < agenda->builtCount(); ++i) shown.append(agenda->widgetAt(i)->accessibleName());
    EXPECT_EQ(shown, subjects);
}

// A step replaces the page; the old one goes later, possibly after the screen. Its agenda list, asked to build on
// then, must build no entry of a screen that has gone.
TEST_F(TimetableScreenTest, ReplacedAgendaBuildsNothingOnceTheScreenHasGone) {
    Json slotArray = Json::array();
    for (int i = 0; i < 16; ++i) {
        const QByteArray id = "gone" + QByteArray::number(i);
        const QByteArray start = QByteArray::number(6 + i).rightJustified(2, '0') + ":00";
        const QByteArray end = QByteArray::number(6 + i).rightJustified(2, '0') + ":45";
        slotArray.push_back(timetableScreenSlot(id.constData(), 0, start.constData(), end.constData(), "Reasoning"));
    }
    Json timetable = {{"id", "t1"}, {"name", "My Timetable"}, {"isActive", true}, {"slots", slotArray}};
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array({timetable})));
    open();
    // A QPointer, because the list outlives its page for a while and the test has to notice if it
    // is deleted too early.
    QPointer<LazyColumn> oldAgenda = navigator->findChild<LazyColumn*>(QStringLiteral("timetableAgendaEntries"));
    ASSERT_TRUE(oldAgenda);
    // If everything were already built, nothing would be left to build later and the test would
    // prove nothing.
    ASSERT_LT(oldAgenda->builtCount(), 16);
    // Counts the start buttons within the old list, so any entry built later would raise the
    // number.
    const qsizetype timersBefore = oldAgenda->findChildren<QPushButton*>(QStringLiteral("timetableStartTimer")).size();
    screen->step(1);
    ASSERT_TRUE(oldAgenda); // taken out of the page, not yet deleted
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(oldAgenda, &relayout); // queues its next build
    // From here the old list is alive without its screen, the state in which a queued build would
    // reach for something that is gone.
    delete screen.data();
    // Delivers only the queued calls of this one list. The pending deletion is a different kind of
    // event and stays in the queue, so the list is still there to be counted.
    QCoreApplication::sendPostedEvents(oldAgenda, QEvent::MetaCall);
    ASSERT_TRUE(oldAgenda);
    EXPECT_EQ(oldAgenda->findChildren<QPushButton*>(QStringLiteral("timetableStartTimer")).size(), timersBefore);
}

TEST_F(TimetableScreenTest, OverviewAndExamRows) {
    open();
    const QStringList values = texts(QStringLiteral("timetableOverviewValue"));
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values[0], QStringLiteral("5.5h")); // 4h overnight + 1.5h morning, this week only
    // The second figure counts the entries of all the weeks held, unlike the hours above.
    EXPECT_EQ(values[1], QString::number(screen->classSlots().size()));
    EXPECT_EQ(values[2], QStringLiteral("2"));
    EXPECT_EQ(values[3], QStringLiteral("—"));
    ASSERT_EQ(screen->exams().size(), 2);
    // From 28 February 23:30 to 3 March 23:30 is exactly three days, as February 2025 has 28. The
    // exam at 23:50 tonight is 20 minutes off, which is 0 whole days.
    EXPECT_EQ(screen->exams()[0].daysLeft, -3);
    EXPECT_EQ(screen->exams()[1].daysLeft, 0);
    EXPECT_TRUE(texts(QStringLiteral("timetablePrep")).contains(QStringLiteral("40% Prep")));
}

TEST_F(TimetableScreenTest, MatrixOpensAtTheCurrentHour) {
    open();
    QScrollArea* matrix = screen->matrix();
    ASSERT_NE(matrix, nullptr);
    // Until the matrix is laid out its maximum is 0, and the expected value, capped by that
    // maximum, would be 0 as well and match without any scrolling.
    ASSERT_TRUE(waitUntil([&] { return matrix->verticalScrollBar()->maximum() > 0; }));
    screen->_scrollToCurrentHour(false);
    // Hours 0..22 with one entry at 9: 22 empty rows and one of 64, less 12, as far as the box scrolls.
    const int expected = std::min(22 * 40 + 64 - 12, matrix->verticalScrollBar()->maximum());
    EXPECT_EQ(matrix->verticalScrollBar()->value(), expected);
}

// The matrix opens on the late hours (23:30), so its early rows are built after the first paint: Tab still goes
// from the week strip through the hours in order and on to the agenda.
TEST_F(TimetableScreenTest, MatrixTabOrderGoesHourByHour) {
    open();
    // Collects the accessible names of the shown buttons that can take focus, row by row. Free
    // hours and classes both count, so each hour gives one name here.
    const auto rowButtons = [&] {
        QStringList names;
        for (auto* row : visible<QWidget>(QStringLiteral("timetableHourRow")))
            for (auto* b : row->findChildren<QPushButton*>())
                if (b->isVisible() && b->focusPolicy() != Qt::NoFocus) names << b->accessibleName();
        return names;
    };
    // Rows are filled in over several passes, so the names are taken only once all 24 hour labels
    // are on show.
    ASSERT_TRUE(waitUntil([&] { return visible<QLabel>(QStringLiteral("timetableHourLabel")).size() == 24; }));
    const QStringList expected = rowButtons();
    ASSERT_EQ(expected.size(), 24); // 22 free hours, the morning class at 9 and the night class at 22
    // The first and last names pin the collected list to the hours of the day, so a reversed or
    // rotated list could not serve as the expected order.
    EXPECT_EQ(expected.front(), QStringLiteral("Free Slot 12:00 AM"));
    EXPECT_EQ(expected.back(), QStringLiteral("Free Slot 11:00 PM"));

    // The seventh day is the last stop of the week strip. value() gives null if there are fewer
    // days, which the assertion then reports, where operator[] would be out of range.
    QWidget* start = visible<QPushButton>(QStringLiteral("timetableWeekDay")).value(6);
    ASSERT_NE(start, nullptr);
    QStringList tabbed;
    QWidget* after = nullptr;
    // The focus chain is a ring, so the walk ends either back at the start or at the first tab
    // stop after the hour rows.
    for (QWidget* w = start->nextInFocusChain(); w != start && !after; w = w->nextInFocusChain()) {
        // Skips what Tab would not stop at, and the matrix's own scroll area, which is a stop of
        // its own but not one of the hours.
        if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) || w == screen->matrix()) continue;
        if (w->parentWidget() && w->parentWidget()->objectName() == QStringLiteral("timetableHourRow")) tabbed << w->accessibleName();
        else if (!tabbed.isEmpty()) after = w;
        else ADD_FAILURE() << "between the week strip and the matrix: " << w->objectName().toStdString();
    }
    // Joined into one string so that a failure prints both orders in readable form.
    EXPECT_EQ(tabbed.join(u'|').toStdString(), expected.join(u'|').toStdString());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->objectName().toStdString(), "timetableStartTimer");
}

TEST_F(TimetableScreenTest, AddFromAFreeHourSendsTheOvernightTimes) {
    open();
    // Wednesday has no slots, so its 23:00 row is free to click.
    screen->setSelectedDate(kScreenMonday.addDays(2));
    QApplication::processEvents();
    QPushButton* free23 = nullptr;
    for (auto* b : visible<QPushButton>(QStringLiteral("timetableFreeSlot")))
        if (b->accessibleName() == u"Free Slot 11:00 PM") free23 = b;
    ASSERT_NE(free23, nullptr);
    free23->click();
    ASSERT_TRUE(waitUntil([&] { return !visible<AddSlotDialog>(QStringLiteral("addSlotDialog")).isEmpty(); }));
    auto* dialog = visible<AddSlotDialog>(QStringLiteral("addSlotDialog")).front();
    // The dialog proposes one hour from the clicked row: 23:00 to 00:00. An end of 00:00 is not
    // after the start, so the slot is overnight without the user setting anything.
    EXPECT_TRUE(dialog->timing()->isOvernight());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("timetableDurationPill"))->text(), QStringLiteral("Duration: 1h 00m (Ends Tomorrow)"));
    dialog->findChild<QPushButton*>(QStringLiteral("timetableSaveSlot"))->click(); // no subject: stays open
    QApplication::processEvents();
    EXPECT_FALSE(dialog->isClosed());
    // The spaces around the subject must be gone from the message below.
    dialog->findChild<QLineEdit*>(QStringLiteral("timetableSubjectField"))->setText(QStringLiteral("  Physics "));
    dialog->findChild<QPushButton*>(QStringLiteral("timetableSaveSlot"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->lastMessage().startsWith(QStringLiteral("Scheduled")); }));
    // The date is the chosen Wednesday. It cannot come from the server's answer, which always
    // describes a Monday slot.
    EXPECT_EQ(screen->lastMessage(), QStringLiteral("Scheduled \"Physics\" for 5 Mar 2025 ✓"));
    const auto posts = server->requestsTo(QStringLiteral("/timetables/t1/slots"));
    ASSERT_EQ(posts.size(), 1);
    // The times go out in 24-hour form, with midnight as 00:00 and not 24:00.
    EXPECT_EQ(posts[0].json().value("startTime", ""), "23:00");
    EXPECT_EQ(posts[0].json().value("endTime", ""), "00:00");
    // Adding a slot reloads nothing that moves the user away from the day they were on.
    EXPECT_EQ(screen->selectedDate(), kScreenMonday.addDays(2));
}

// A slot the server refuses is told as not scheduled, and nothing of it stays on the page or the device.
TEST_F(TimetableScreenTest, ARefusedSlotIsToldAndNotKept) {
    server->route("POST", "/timetables/t1/slots", ScriptedResponse::json(422, {{"message", "Invalid time"}}));
    open();
    // Started detached because the modal is still open while the test goes on to fill in its
    // dialog.
    async::startDetached(screen->_showAddSlotModal(kScreenMonday, std::nullopt), QStringLiteral("test add slot"));
    ASSERT_TRUE(waitUntil([&] { return !visible<AddSlotDialog>(QStringLiteral("addSlotDialog")).isEmpty(); }));
    auto* dialog = visible<AddSlotDialog>(QStringLiteral("addSlotDialog")).front();
    dialog->findChild<QLineEdit*>(QStringLiteral("timetableSubjectField"))->setText(QStringLiteral("Physics"));
    dialog->findChild<QPushButton*>(QStringLiteral("timetableSaveSlot"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->lastMessage().startsWith(QStringLiteral("Could not schedule")); }));
    EXPECT_EQ(screen->lastMessage(), QStringLiteral("Could not schedule \"Physics\". Please try again."));
    // The slot must be absent from the screen's list and from the service's cache, and the empty
    // outbox shows that no later attempt is queued either.
    for (const TimetableSlot& s : screen->slotList()) EXPECT_NE(s.subject, u"Physics");
    for (const TimetableSlot& s : TimetableService::instance().getCached()) EXPECT_NE(s.subject, u"Physics");
    EXPECT_TRUE(LocalStorageService::instance().getOutbox().empty());
}

// The page's fetch failed and the device knows no timetable of the account: a slot added while its list still
// cannot be read is told as not scheduled, as offline, and no timetable is made in place of the account's.
TEST_F(TimetableScreenTest, ASlotAddedWhileTheTimetablesCannotBeReadIsToldToTryAgain) {
    // The fetch fails for the page and again for the save, so there is never a timetable id to
    // post the slot to.
    server->route("GET", "/timetables", ScriptedResponse::json(503, {{"message", "down"}}));
    open();
    async::startDetached(screen->_showAddSlotModal(kScreenMonday, std::nullopt), QStringLiteral("test add slot"));
    ASSERT_TRUE(waitUntil([&] { return !visible<AddSlotDialog>(QStringLiteral("addSlotDialog")).isEmpty(); }));
    auto* dialog = visible<AddSlotDialog>(QStringLiteral("addSlotDialog")).front();
    dialog->findChild<QLineEdit*>(QStringLiteral("timetableSubjectField"))->setText(QStringLiteral("Physics"));
    dialog->findChild<QPushButton*>(QStringLiteral("timetableSaveSlot"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->lastMessage().startsWith(QStringLiteral("Could not schedule")); }));
    EXPECT_EQ(screen->lastMessage(), QStringLiteral("Could not schedule \"Physics\". Please try again."));
    // The path takes both the fetches and a creation, so the method is what tells whether a new
    // timetable was attempted.
    for (const auto& r : server->requestsTo(QStringLiteral("/timetables"))) EXPECT_NE(r.method, "POST");
    for (const TimetableSlot& s : TimetableService::instance().getCached()) EXPECT_NE(s.subject, u"Physics");
    EXPECT_TRUE(LocalStorageService::instance().getOutbox().empty());
}

// Two slots added one after the other while the first one's timetable is still being made: the first dialog is
// gone as soon as it is saved, so the second can be opened; one timetable is made, each slot reaches the server
// once, and each message, naming its own subject, is told once.
TEST_F(TimetableScreenTest, TwoQuickAddsWhileTheTimetableIsMadeEachSaveOnce) {
    // With an empty list the first save has to create the timetable, and the second one arrives
    // while that request is still held.
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array()));
    ScriptedResponse made = ScriptedResponse::json(201, {{"id", "t9"}, {"name", "My Timetable"}, {"isActive", true}});
    made.delayMs = 400; // held while both dialogs are saved
    server->route("POST", "/timetables", made);
    // Echoes the posted slot under an id made from its subject. One fixed answer would give both
    // slots the same id, and they could not be told apart in the list.
    server->route("POST", "/timetables/t9/slots", [](const testing_support::RecordedRequest& r) {
        Json slot = r.json();
        slot["id"] = "made_" + slot.value("subject", std::string());
        return ScriptedResponse::json(201, slot);
    });
    open();
    for (const QString& subject : {QStringLiteral("A"), QStringLiteral("B")}) {
        SCOPED_TRACE(subject.toStdString());
        async::startDetached(screen->_showAddSlotModal(kScreenMonday, std::nullopt), QStringLiteral("test add slot"));
        ASSERT_TRUE(waitUntil([&] { return !visible<AddSlotDialog>(QStringLiteral("addSlotDialog")).isEmpty(); }));
        auto* dialog = visible<AddSlotDialog>(QStringLiteral("addSlotDialog")).front();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("timetableSubjectField"));
        field->setText(subject);
        dialog->findChild<QPushButton*>(QStringLiteral("timetableSaveSlot"))->click();
        // Checked straight after the click, with no events processed in between: the dialog closes
        // on saving and does not wait for the server.
        EXPECT_EQ(navigator->overlayCount(), 0);
        field->setText(QStringLiteral("Typed later")); // the message names what was saved, not the form
    }
    // One message is shown at a time and the other waits its turn, so both places have to be
    // searched.
    const auto told = [&] { return QStringList(navigator->currentSnackBarText()) + navigator->waitingSnackBarTexts(); };
    const QString scheduledA = QStringLiteral("Scheduled \"A\" for 3 Mar 2025 ✓");
    const QString scheduledB = QStringLiteral("Scheduled \"B\" for 3 Mar 2025 ✓");
    ASSERT_TRUE(waitUntil([&] { return told().contains(scheduledA) && told().contains(scheduledB); }));
    server->waitIdle();
    // Read after the server has gone idle, so a save sent twice would have had its chance to show
    // up as a second message.
    EXPECT_EQ(told().count(scheduledA), 1);
    EXPECT_EQ(told().count(scheduledB), 1);
    int timetablesMade = 0;
    // The comparison adds 1 for a POST and 0 for a fetch.
    for (const auto& r : server->requestsTo(QStringLiteral("/timetables"))) timetablesMade += r.method == "POST";
    EXPECT_EQ(timetablesMade, 1);
    QStringList sent;
    for (const auto& r : server->requestsTo(QStringLiteral("/timetables/t9/slots")))
        sent << QString::fromStdString(r.json().value("subject", std::string()));
    // Sorted because the order in which the two posts arrive is not part of what is tested.
    sent.sort();
    EXPECT_EQ(sent, QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    QStringList listed;
    for (const TimetableSlot& s : screen->slotList()) listed << s.subject;
    EXPECT_TRUE(listed.contains(QStringLiteral("A")) && listed.contains(QStringLiteral("B"))) << listed.join(u',').toStdString();
}

TEST_F(TimetableScreenTest, EditingAContinuationOpensTheSlotItself) {
    open();
    screen->setSelectedDate(kScreenMonday.addDays(1));
    QApplication::processEvents();
    // Picks Tuesday's continuation of the night slot, whose shown start is midnight and whose id
    // is not one the server knows.
    TimetableClassEntry continuation;
    for (const auto& e : screen->classSlots())
        if (e.isContinuation && e.date == kScreenMonday.addDays(1)) continuation = e;
    ASSERT_EQ(continuation.id, QStringLiteral("night_next"));
    async::startDetached(screen->_openEditSlotModal(continuation), QStringLiteral("test edit"));
    ASSERT_TRUE(waitUntil([&] { return !visible<EditSlotDialog>(QStringLiteral("editSlotDialog")).isEmpty(); }));
    auto* dialog = visible<EditSlotDialog>(QStringLiteral("editSlotDialog")).front();
    // The fields hold the stored texts, which are empty. If the default texts shown on the entry
    // were put here, saving would write them into the slot.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("timetableDescriptionField"))->text(), QString());
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("timetableRoomField"))->text(), QString());
    // Without a change the dialog hands back the slot as stored, Monday at 22:00, and not the
    // continuation's Tuesday at midnight.
    const TimetableSlot unchanged = dialog->editedSlot();
    EXPECT_EQ(unchanged.startTime, QStringLiteral("22:00"));
    EXPECT_EQ(unchanged.dayOfWeek, 0);
    // A screen reader hears the chosen date with the box's name, as it hears the start and end times.
    auto* dateBox = dialog->findChild<QPushButton*>(QStringLiteral("timetableDateBox"));
    const auto spoken = [&] { return QAccessible::queryAccessibleInterface(dateBox)->text(QAccessible::Name); };
    // The box's text has the date first and more after four spaces; only the date is to be spoken.
    EXPECT_EQ(spoken(), QStringLiteral("Scheduled Date ") + dateBox->text().section(QStringLiteral("    "), 0, 0));
    // Guards the check above, which would also hold if the date were empty on both sides.
    EXPECT_NE(spoken(), QStringLiteral("Scheduled Date "));
    // Moving it to Wednesday moves the weekly slot's weekday.
    DatePicker::nextDate = std::optional<QDate>(kScreenMonday.addDays(2));
    // The answer set just before is used in place of a picker the test would have to operate, so
    // the click alone moves the date to Wednesday.
    dateBox->click();
    QApplication::processEvents();
    EXPECT_EQ(spoken(), QStringLiteral("Scheduled Date ") + TimetableFigures::formatDateFull(kScreenMonday.addDays(2)));
    dialog->findChild<QPushButton*>(QStringLiteral("timetableSaveChanges"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->lastMessage() == QStringLiteral("Timetable slot updated ✓"); }));
    server->waitIdle();
    // The request goes to the slot's own id, night, and not to night_next.
    const auto patches = server->requestsTo(QStringLiteral("/timetables/t1/slots/night"));
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches[0].method, "PATCH");
    // Wednesday is day 2 counted from Monday as 0. The fallback of -1 would show that the key was
    // not sent.
    EXPECT_EQ(patches[0].json().value("dayOfWeek", -1), 2);
    // Falling back to "x" tells a missing key from one sent empty, so this proves that empty notes
    // were sent as they were.
    EXPECT_EQ(patches[0].json().value("notes", "x"), "");
}

} // namespace
