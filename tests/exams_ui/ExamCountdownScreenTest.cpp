// The exam countdown page and its dialogs, offscreen against the loopback server, on a fake clock.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "screens/exams/ExamCountdownScreen.h"
#include "screens/exams/ExamFigures.h"
#include "services/exams/ExamsService.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Checks the countdown arithmetic on fixed instants, then drives the exam page and its dialogs
// with key presses as a user would. Each page test routes its /exams answers before open(),
// because the page loads as soon as it becomes the navigator's root. Widgets are then found by
// object name among the visible ones, and results are read from labels, snack bar texts and the
// requests the server recorded. Time on the page moves only through the fake clock, while server
// answers arrive in real time and have to be waited for.
constexpr qint64 kExamMinute = 60'000;
constexpr qint64 kExamHour = 60 * kExamMinute;
constexpr qint64 kExamDay = 24 * kExamHour;

// Starts from a default record so that every key is present, then overwrites the ones a test cares
// about. The date is written in UTC with milliseconds, and progress is on the 0–100 scale, so 45
// shows as 45%.
Json examRecord(const QString& id, const QString& title, const QDateTime& date, bool primary = false, int progress = 0) {
    Json e = ExamCountdown{}.toJson();
    e["id"] = json::toStd(id);
    e["title"] = json::toStd(title);
    e["examDate"] = json::toStd(date.toUTC().toString(Qt::ISODateWithMs));
    e["isPrimary"] = primary;
    e["syllabusProgress"] = progress;
    return e;
}

TEST(ExamFigures, CountdownsAndUrgency) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);
    // Days and hours are cut, not rounded: 8 days 15 h 40 min gives 8 and 15, and a passed date
    // gives zeros, never negatives. Urgency looks at whole days only, so 14 days 23 h is still
    // urgent and 15 days is soon, just as 60 days 23 h is soon and 61 days is later.
    const struct {
        qint64 ahead;
        qint64 days, hours;
        QRgb colour;
    } countdownCases[] = {
        {8 * kExamDay + 15 * kExamHour + 40 * kExamMinute, 8, 15, examfigures::kUrgent},
        {59 * kExamMinute, 0, 0, examfigures::kUrgent},
        {-1000, 0, 0, examfigures::kUrgent},
        {14 * kExamDay + 23 * kExamHour, 14, 23, examfigures::kUrgent},
        {15 * kExamDay, 15, 0, examfigures::kSoon},
        {60 * kExamDay + 23 * kExamHour, 60, 23, examfigures::kSoon},
        {61 * kExamDay, 61, 0, examfigures::kLater},
    };
    for (const auto& c : countdownCases) {
        const auto left = examfigures::countdown(now.addMSecs(c.ahead), now);
        EXPECT_EQ(left.days, c.days) << c.ahead;
        EXPECT_EQ(left.hours, c.hours) << c.ahead;
        EXPECT_EQ(examfigures::urgencyColor(left.days), c.colour) << c.ahead;
    }
    EXPECT_EQ(examfigures::hoursLine({8, 15}), u"days 15h left");
    EXPECT_EQ(examfigures::percentText(0.45), u"45%");
    // Guards against cutting the product: in floating point 0.29 * 100 comes out just below 29,
    // and would show as 28%.
    EXPECT_EQ(examfigures::percentText(0.29), u"29%");
}

TEST(ExamFigures, UtcDatesShowTheLocalCalendarDay) {
    // The zone is a setting of the whole process, so it is kept here and put back below; otherwise
    // later tests would run in Kolkata time.
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata");
    // The C library may go on using the old zone until tzset() reads the variable again, which is
    // why it is also called after the restore.
    tzset();
    const auto exam = ExamCountdown::fromJson({{"examDate", "2026-03-09T18:30:00Z"}});
    // 18:30 UTC plus 5:30 is exactly midnight, so the exam falls on the 10th locally although the
    // stored date says the 9th.
    EXPECT_EQ(examfigures::dateText(exam.examDate), u"Tuesday, March 10, 2026");
    // qgetenv() returns an empty array for an unset variable, and setting TZ to an empty text
    // would not be the same as removing it.
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

// Holds the navigator, the page and a spy on the page's loadFinished signal. The page is kept in a
// QPointer because the navigator decides when it goes; the pointer turns null by then instead of
// dangling.
class ExamCountdownScreenTest : public SyncFixture {
protected:
    // The navigator is registered and shown before any page opens, since key presses and focus
    // need a visible window. The syllabus routes answer the checklist requests that exam cards may
    // make.
    void SetUp() override {
        SyncFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, Json::array()));
        server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    }
    // The order matters: requests finish first, then the widgets go, and deletions still queued
    // are run before the base fixture takes down what they may use.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }

    // The spy is attached before the page becomes the root, so a load that finishes at once is
    // still counted. The width is applied first, because the layout depends on it.
    ExamCountdownScreen* open(int width = 1100) {
        navigator->resize(width, 900);
        screen = new ExamCountdownScreen();
        loaded = std::make_unique<QSignalSpy>(screen.data(), &ExamCountdownScreen::loadFinished);
        navigator->setRoot(screen);
        QApplication::processEvents();
        return screen;
    }
    // Tests the count instead of waiting for a new signal, so it also succeeds when the load ended
    // before the call.
    bool waitLoaded() { return waitUntil([&] { return loaded->count() >= 1; }); }

    // Returns the first visible widget of that name, or null. Skipping hidden ones matters because
    // a closed dialog can remain in the tree until its deletion runs, with fields of the same
    // names as the next one.
    template <typename T = QWidget>
    T* shown(const QString& name) const {
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // Lists titles in child order, which the edit test uses to check that cards keep their places.
    // Visibility is judged relative to the page, so it does not depend on the window around it.
    QStringList cardTitles() const {
        QStringList out;
        for (QLabel* l : screen->findChildren<QLabel*>(QStringLiteral("examTitle")))
            if (l->isVisibleTo(screen)) out << l->text();
        return out;
    }
    // A failed ASSERT here leaves only this helper, not the calling test, which then goes on with
    // the failure recorded.
    static void press(QWidget* w, Qt::Key key) {
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, key);
        QApplication::processEvents();
    }
    // Types at the cursor without clearing the field, so text already there stays. Tests that need
    // a fresh value select everything first or use setText().
    void typeInto(const QString& name, const QString& text) {
        auto* field = shown<QLineEdit>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    QString snack() const { return navigator->lastSnackBarText(); }

    std::unique_ptr<Navigator> navigator;
    QPointer<ExamCountdownScreen> screen;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(ExamCountdownScreenTest, EmptyAccountShowsThePlaceholderThenTheEmptyView) {
    // With no cached exams and a slow answer, the loading state lasts long enough to be seen.
    ScriptedResponse slow = ScriptedResponse::json(200, Json::array());
    slow.delayMs = 150;
    server->route("GET", "/exams", slow);
    open();
    EXPECT_TRUE(screen->isLoading());
    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("examEmptyState")) != nullptr; }));
}

TEST_F(ExamCountdownScreenTest, CardsTickOncePerMinuteAndStrategyCardFrom820) {
    const QDateTime now = clock->now();
    // The cached exam has to carry the page alone, as the server only answers 500. That is why
    // isLoading() is already false right after opening.
    store().saveEntityList(StoreKeys::cachedExams,
                           JsonList{examRecord(QStringLiteral("a"), QStringLiteral("GATE"), now.addMSecs(8 * kExamDay + 15 * kExamHour + 40 * kExamMinute), true, 45)});
    server->route("GET", "/exams", ScriptedResponse::json(500, Json::object()));
    open(820);
    EXPECT_FALSE(screen->isLoading());
    auto* days = shown<QLabel>(QStringLiteral("examDays"));
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->text(), u"8");
    EXPECT_EQ(shown<QLabel>(QStringLiteral("examHours"))->text(), u"days 15h left");
    EXPECT_EQ(shown<QLabel>(QStringLiteral("examPercent"))->text(), u"45%");
    EXPECT_NE(shown(QStringLiteral("examPrimaryBadge")), nullptr);
    EXPECT_TRUE(screen->isWide());
    EXPECT_NE(shown(QStringLiteral("examStrategyCard")), nullptr);

    // After 40 min 59 s less than 8 days 15 h remain, yet the label still holds the value of the
    // tick at 40 min, when exactly 15 h were left. One second later the tick at 41 min shows 14 h.
    clock->advance(40 * kExamMinute + 59'000);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("examHours"))->text(), u"days 15h left");
    clock->advance(1000);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("examHours"))->text(), u"days 14h left");

    // One pixel below 820, the narrowest width that counts as wide, the strategy card must
    // disappear.
    navigator->resize(819, 900);
    QApplication::processEvents();
    EXPECT_FALSE(screen->isWide());
    EXPECT_EQ(shown(QStringLiteral("examStrategyCard")), nullptr);
}

TEST_F(ExamCountdownScreenTest, AddByKeyboardKeepsRefusedInputAndAddsAccepted) {
    server->route("GET", "/exams", ScriptedResponse::json(200, Json::array()));
    open();
    ASSERT_TRUE(waitLoaded());
    screen->showAddExamModal();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("addExamDialog")) != nullptr; }));
    EXPECT_EQ(focused(), shown(QStringLiteral("examNameField")));

    typeInto(QStringLiteral("examSubjectField"), QStringLiteral("Reasoning"));
    press(shown(QStringLiteral("examAddSubjectButton")), Qt::Key_Space);
    // A subject already in the list adds no second chip, and its text stays in the field, whereas
    // an accepted one clears it.
    typeInto(QStringLiteral("examSubjectField"), QStringLiteral("Reasoning"));
    press(shown(QStringLiteral("examAddSubjectButton")), Qt::Key_Space);
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("examSubjectField"))->text(), u"Reasoning");
    EXPECT_EQ(shown(QStringLiteral("addExamDialog"))->findChildren<QWidget*>(QStringLiteral("examSubjectChip")).size(), 1);

    // A blank name saves nothing.
    typeInto(QStringLiteral("examNameField"), QStringLiteral("   "));
    press(shown(QStringLiteral("saveExamButton")), Qt::Key_Space);
    // Only POST is ruled out, because the GET of the page load is recorded under the same path.
    for (const auto& r : server->requestsTo(QStringLiteral("/exams"))) EXPECT_NE(r.method, "POST");

    server->route("POST", "/exams", ScriptedResponse::json(400, {{"message", "Date must be in the future"}}));
    // Replaces the blanks typed above; further typing would have been added after them.
    shown<QLineEdit>(QStringLiteral("examNameField"))->setText(QStringLiteral("GATE 2027"));
    press(shown(QStringLiteral("saveExamButton")), Qt::Key_Space);
    // A 400 gets a fixed sentence about the date, while the 500 below passes on the server's own
    // message. Either way the dialog stays open with its input, so saving can simply be tried
    // again.
    ASSERT_TRUE(waitUntil([&] { return snack() == u"Could not add exam. The date must be in the future."; }));
    ASSERT_NE(shown(QStringLiteral("addExamDialog")), nullptr);
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("examNameField"))->text(), u"GATE 2027");

    server->route("POST", "/exams", ScriptedResponse::json(500, {{"message", "Server busy"}}));
    press(shown(QStringLiteral("saveExamButton")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return snack() == u"Could not add exam. Server busy"; }));

    // 2,592,000 s are 30 days, the date the dialog proposes when none is picked, as here.
    const QDateTime in30 = clock->now().addSecs(2'592'000);
    // Echoes the sent body with an id added, so the card that appears shows the date and name the
    // dialog really sent.
    server->route("POST", "/exams", [&](const testing_support::RecordedRequest& r) {
        Json body = r.json();
        body["id"] = "srv1";
        return ScriptedResponse::json(201, body);
    });
    press(shown(QStringLiteral("saveExamButton")), Qt::Key_Space);
    // Gone as soon as it is saved; the message follows the server's answer.
    EXPECT_EQ(shown(QStringLiteral("addExamDialog")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return snack() == u"Added \"GATE 2027\" countdown \u2713"; }));
    const Json sent = server->requestsTo(QStringLiteral("/exams")).back().json();
    // No colour was chosen in the dialog, so this is its default.
    EXPECT_EQ(sent["color"], "#F97316");
    EXPECT_EQ(sent["subjects"], Json::array({"Reasoning"}));
    // The new card is built on a later pass of the list.
    ASSERT_TRUE(waitUntil([&] { return cardTitles() == QStringList{QStringLiteral("GATE 2027")}; }));
    ASSERT_TRUE(waitUntil([&] { return shown<QLabel>(QStringLiteral("examDays")) != nullptr; }));
    // Exactly 30 days show as 30 only because the fake clock has not moved since the dialog
    // proposed the date.
    EXPECT_EQ(shown<QLabel>(QStringLiteral("examDays"))->text(), u"30");
    clock->advance(60'000); // a minute later the next tick shows just under 30 days
    EXPECT_EQ(shown<QLabel>(QStringLiteral("examDays"))->text(), u"29");
    EXPECT_EQ(shown<QLabel>(QStringLiteral("examHours"))->text(), u"days 23h left");
    // Compared in whole seconds, so a difference in milliseconds alone does not matter.
    EXPECT_EQ(screen->rows().front().date.toMSecsSinceEpoch() / 1000, in30.toMSecsSinceEpoch() / 1000);
}

TEST_F(ExamCountdownScreenTest, EditKeepsOrderAndACancelledDeleteKeepsTheDialog) {
    const QDateTime now = clock->now();
    server->route("GET", "/exams", ScriptedResponse::json(200, Json::array({examRecord(QStringLiteral("a"), QStringLiteral("First"), now.addDays(10), true),
                                                                             examRecord(QStringLiteral("b"), QStringLiteral("Second"), now.addDays(20))})));
    server->route("PATCH", "/exams/*", ScriptedResponse::json(200, Json::object()));
    open();
    ASSERT_TRUE(waitLoaded());
    screen->showEditExamModal(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("editExamDialog")) != nullptr; }));

    // The confirmation opens on top of the edit dialog, and cancelling it must close only itself.
    press(shown(QStringLiteral("editExamDeleteButton")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("confirmDeleteDialog")) != nullptr; }));
    press(shown(QStringLiteral("confirmDeleteCancel")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("confirmDeleteDialog")) == nullptr; }));
    ASSERT_NE(shown(QStringLiteral("editExamDialog")), nullptr);

    auto* name = shown<QLineEdit>(QStringLiteral("examNameField"));
    name->selectAll();
    // The blanks around the name are typed on purpose: both the card title and the PATCH body must
    // come out trimmed.
    QTest::keyClicks(name, QStringLiteral(" First later "));
    shown<QCheckBox>(QStringLiteral("examPrimarySwitch"))->setChecked(false);
    press(shown(QStringLiteral("saveExamButton")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("editExamDialog")) == nullptr; }));
    EXPECT_EQ(snack(), u"Exam details updated \u2713");
    // The edited exam keeps its place, even though it was renamed and is no longer primary.
    EXPECT_EQ(cardTitles(), QStringList({QStringLiteral("First later"), QStringLiteral("Second")}));
    EXPECT_FALSE(screen->rows().front().isPrimary);
    // The dialog closes and the card changes without waiting for the PATCH, so its arrival needs a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/exams/a")).isEmpty(); }));
    EXPECT_EQ(server->requestsTo(QStringLiteral("/exams/a")).back().json()["title"], "First later");
}

} // namespace

// The page closed while its new exam was being saved: the exam is saved all the same, but no page takes it and no
// message speaks for it.
TEST_F(ExamCountdownScreenTest, AnExamSavedAfterThePageClosedShowsNoMessage) {
    server->route("GET", "/exams", ScriptedResponse::json(200, Json::array()));
    // The delay keeps the answer away until the page has been replaced and deleted.
    ScriptedResponse held = ScriptedResponse::json(201, {{"id", "srv9"}, {"title", "SSC CGL"}});
    held.delayMs = 300;
    server->route("POST", "/exams", held);
    open();
    ASSERT_TRUE(waitLoaded());
    screen->showAddExamModal();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("addExamDialog")) != nullptr; }));
    shown<QLineEdit>(QStringLiteral("examNameField"))->setText(QStringLiteral("SSC CGL"));
    press(shown(QStringLiteral("saveExamButton")), Qt::Key_Space);
    ASSERT_EQ(shown(QStringLiteral("addExamDialog")), nullptr);
    navigator->setRoot(new QWidget); // the page goes while the request is on its way
    // Runs the queued deletion now; without it the old page might still exist when the answer
    // comes, and the test would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(screen.isNull());
    // Two requests are the GET of the page load and the POST of the new exam, so the save went out
    // although its page is gone.
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo(QStringLiteral("/exams")).size() >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return navigator->keepingContents().isEmpty(); }));
    // A message that must not appear cannot be waited for, so the event loop gets a short while in
    // which a wrong one could still show.
    QTest::qWait(50); // nothing follows the answer
    EXPECT_EQ(snack(), QString());
}
