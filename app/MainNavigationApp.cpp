/*
 * Hosts the signed-in app: a scaffold that shows the chosen slot, replaced by the compact timer
 * while the floating window is on. A move starts either in a callback, which goes through
 * _setScreenIndex(), or in NavigationService, whose signal reaches _onNavigationTriggered(). Both
 * set the index, the timer mode and the navigation counter before telling the scaffold, because
 * buildSlot() reads the mode and the counter. The slot number ties the parts together: kSlots
 * gives its title and key prefix, slotTable() its builder, and the numbers written in callbacks,
 * such as 1 for the timer, mean the same slots.
 */
#include "MainNavigationApp.h"

#include "screens/coach/AIChatScreen.h"
#include "screens/dashboard/HomeDashboardScreen.h"
#include "screens/habits/HabitsScreen.h"
#include "screens/timetable/TimetableScreen.h"
#include "screens/exams/ExamCountdownScreen.h"
#include "screens/examalerts/ExamNotificationsScreen.h"
#include "screens/leaderboard/LeaderboardScreen.h"
#include "screens/learning/CurrentAffairsScreen.h"
#include "screens/learning/DoubtsScreen.h"
#include "screens/learning/FlashcardsScreen.h"
#include "screens/learning/FormulaSheetsScreen.h"
#include "screens/learning/TutorialsScreen.h"
#include "screens/history/SessionHistoryScreen.h"
#include "screens/mocks/ErrorAnalysisScreen.h"
#include "screens/mocks/MockDashboardScreen.h"
#include "screens/mocks/WeakTopicsScreen.h"
#include "screens/profile/ProfileScreen.h"
#include "screens/reports/ReportFlows.h"
#include "screens/revision/RevisionScreen.h"
#include "screens/timer/TimerScreen.h"
#include "screens/wallet/WalletScreen.h"
#include "screens/journal/StudyJournalScreen.h"
#include "screens/goals/GoalsScreen.h"
#include "screens/notifications/NotificationModal.h"
#include "screens/notifications/NotificationsScreen.h"
#include "screens/notes/NotesScreen.h"
#include "screens/notes/editor/NoteEditorScreen.h"
#include "screens/statistics/StatisticsScreen.h"
#include "screens/syllabus/SubjectJournalScreen.h"
#include "screens/timer/PipTimerOverlay.h"
#include "services/timer/PipService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"

#include <QStackedLayout>
#include <array>

namespace {
// An empty title and prefix, as at index 25, keep a number taken so that the wallet stays at 26.
struct SlotInfo {
    const char* title;
    const char* prefix;
};

// Index order is a contract with the drawer, the bars and the link tables of the notification services.
constexpr std::array<SlotInfo, MainNavigationApp::kSlotCount> kSlots = {{
    {"Hub Dashboard", "dash_"},
    {"Focus Timer", "timer_"},
    {"Timetable", "timetable_"},
    {"AI Chat", "aichat_"},
    {"Syllabus Tracker", "subject_"},
    {"Revision Tracker", "revision_"},
    {"Study Analytics", "stats_"},
    {"Profile & Settings", "profile_"},
    {"Session History", "sessions_"},
    {"Exam Countdowns", "exams_"},
    {"Study Journal", "journal_"},
    {"Habit Tracker", "habits_"},
    {"Tutorials & Guides", "tutorials_"},
    {"Hall of Fame", "leaderboard_"},
    {"Notifications", "notifications_"},
    {"Goals & Streaks", "goals_"},
    {"Notes", "notes_"},
    {"Mock Dashboard", "mocks_"},
    {"Error Analysis Matrix", "errors_"},
    {"Weak Topics Drill", "weak_"},
    {"Smart Flashcards", "flashcards_"},
    {"Quick Formula Sheets", "formulas_"},
    {"Current Affairs & Quiz", "currentaffairs_"},
    {"Doubt Solver Community", "doubts_"},
    {"Official Exam Alerts", "examalerts_"},
    {"", ""},
    {"Wallet & Referrals", "wallet_"},
}};

// ---- the slot table: one builder per index ----
QWidget* slot0(const MainNavigationApp::SlotContext& c) {                      // HomeDashboardScreen
    auto* screen = new HomeDashboardScreen();
    // The callback is copied out of c because c is a local of buildSlot() and is gone when the
    // signal fires. The screen is also the connection's context, so the connection ends with it.
    // The builders below that connect c's callbacks do the same.
    QObject::connect(screen, &HomeDashboardScreen::openTimerRequested, screen,
                     [start = c.onStartStudy](const QString& mode) { start(mode); });
    QObject::connect(screen, &HomeDashboardScreen::navigateRequested, screen,
                     [navigate = c.onNavigate](int index) { navigate(index); });
    QObject::connect(screen, &HomeDashboardScreen::detailsRequested, screen, [details = c.onDetails] { details(); });
    return screen;
}
QWidget* slot1(const MainNavigationApp::SlotContext& c) {
    auto* screen = new TimerScreen(c.timerMode);
    QObject::connect(screen, &TimerScreen::navigateRequested, screen,
                     [navigate = c.onNavigate](int index) { navigate(index); });
    return screen;
}
QWidget* slot2(const MainNavigationApp::SlotContext& c) {                      // TimetableScreen
    auto* screen = new TimetableScreen();
    // Opens slot 1 through onNavigate, which carries no mode; only the dashboard's onStartStudy
    // names one.
    QObject::connect(screen, &TimetableScreen::openTimerRequested, screen, [navigate = c.onNavigate] { navigate(1); });
    return screen;
}
QWidget* slot3(const MainNavigationApp::SlotContext&) { return new AIChatScreen(); }
QWidget* slot4(const MainNavigationApp::SlotContext& c) {
    auto* screen = new SubjectJournalScreen();
    QObject::connect(screen, &SubjectJournalScreen::openTimerRequested, screen,
                     [navigate = c.onNavigate] { navigate(1); });
    return screen;
}
QWidget* slot5(const MainNavigationApp::SlotContext&) { return new RevisionScreen(); }
QWidget* slot6(const MainNavigationApp::SlotContext&) { return new StatisticsScreen(); }
QWidget* slot7(const MainNavigationApp::SlotContext&) {
    auto* screen = new ProfileScreen();
    QObject::connect(screen, &ProfileScreen::myReportsRequested, screen, [screen] { openMyReports(screen); });
    return screen;
}
QWidget* slot8(const MainNavigationApp::SlotContext& c) {
    auto* screen = new SessionHistoryScreen();
    QObject::connect(screen, &SessionHistoryScreen::navigateRequested, screen,
                     [navigate = c.onNavigate](int index) { navigate(index); });
    return screen;
}
QWidget* slot9(const MainNavigationApp::SlotContext& c) {                      // ExamCountdownScreen(onNavigate)
    auto* screen = new ExamCountdownScreen();
    QObject::connect(screen, &ExamCountdownScreen::navigateRequested, screen,
                     [navigate = c.onNavigate](int index) { navigate(index); });
    return screen;
}
QWidget* slot10(const MainNavigationApp::SlotContext&) { return new StudyJournalScreen(); }
QWidget* slot11(const MainNavigationApp::SlotContext&) { return new HabitsScreen(); }
QWidget* slot12(const MainNavigationApp::SlotContext&) { return new TutorialsScreen(); }
QWidget* slot13(const MainNavigationApp::SlotContext& c) {                     // LeaderboardScreen(onBack)
    auto* screen = new LeaderboardScreen();
    QObject::connect(screen, &LeaderboardScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
QWidget* slot14(const MainNavigationApp::SlotContext& c) {                     // NotificationsScreen(onBack)
    auto* screen = new NotificationsScreen();
    QObject::connect(screen, &NotificationsScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
QWidget* slot15(const MainNavigationApp::SlotContext& c) {
    auto* screen = new GoalsScreen();
    QObject::connect(screen, &GoalsScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
// From here to slot 19 the screens take the back callback as a constructor argument, so there is
// no signal to connect.
QWidget* slot16(const MainNavigationApp::SlotContext& c) { return new NotesScreen(c.onBack, &NoteEditorScreen::open); }
QWidget* slot17(const MainNavigationApp::SlotContext& c) { return new MockDashboardScreen(c.onBack); }
QWidget* slot18(const MainNavigationApp::SlotContext& c) { return new ErrorAnalysisScreen(c.onBack); }
QWidget* slot19(const MainNavigationApp::SlotContext& c) { return new WeakTopicsScreen(c.onBack); }
QWidget* slot20(const MainNavigationApp::SlotContext& c) {                    // FlashcardsScreen(onBack)
    auto* screen = new FlashcardsScreen();
    QObject::connect(screen, &FlashcardsScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
QWidget* slot21(const MainNavigationApp::SlotContext& c) {                    // FormulaSheetsScreen(onBack)
    auto* screen = new FormulaSheetsScreen();
    QObject::connect(screen, &FormulaSheetsScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
QWidget* slot22(const MainNavigationApp::SlotContext& c) {                    // CurrentAffairsScreen(onBack)
    auto* screen = new CurrentAffairsScreen();
    QObject::connect(screen, &CurrentAffairsScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
QWidget* slot23(const MainNavigationApp::SlotContext& c) {                    // DoubtsScreen(onBack)
    auto* screen = new DoubtsScreen();
    QObject::connect(screen, &DoubtsScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
QWidget* slot24(const MainNavigationApp::SlotContext& c) {                     // ExamNotificationsScreen(onBack)
    auto* screen = new ExamNotificationsScreen();
    QObject::connect(screen, &ExamNotificationsScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
// A blank page keeps the entry callable: buildSlot() calls whatever the table holds and sets a
// property on the result, so neither may be null.
QWidget* slot25(const MainNavigationApp::SlotContext&) { return new QWidget(); } // not used
QWidget* slot26(const MainNavigationApp::SlotContext& c) {
    auto* screen = new WalletScreen();
    QObject::connect(screen, &WalletScreen::backRequested, screen, [back = c.onBack] { back(); });
    return screen;
}
} // namespace

// Position in the list is the slot number, so the order must match kSlots. An array with too few
// initialisers still compiles and leaves null builders at its end, so raising kSlotCount means
// adding an entry to both tables.
const std::array<MainNavigationApp::SlotBuilder, MainNavigationApp::kSlotCount>& MainNavigationApp::slotTable() {
    static const std::array<SlotBuilder, kSlotCount> table = {
        slot0,  slot1,  slot2,  slot3,  slot4,  slot5,  slot6,  slot7,  slot8,  slot9,  slot10, slot11, slot12, slot13,
        slot14, slot15, slot16, slot17, slot18, slot19, slot20, slot21, slot22, slot23, slot24, slot25, slot26};
    return table;
}

QString MainNavigationApp::slotTitle(int index) {
    // An empty result means either an index out of range or the unused slot 25.
    if (index < 0 || index >= kSlotCount) return {};
    return QString::fromUtf8(kSlots[size_t(index)].title);
}

QString MainNavigationApp::keyPrefix(int index) {
    if (index < 0 || index >= kSlotCount) return {};
    return QString::fromLatin1(kSlots[size_t(index)].prefix);
}

// Joins the slot's prefix to the navigation counter, so each move gives a new key even on the same
// slot: index 2 goes from timetable_4 to timetable_5. The timer also carries its mode: counter 3
// gives timer_default_3 without a mode and timer_focus_3 with the mode focus. Its prefix is
// written out here, so changing the timer's entry in kSlots does not change its key. An index out
// of range leaves just the counter as the key.
QString MainNavigationApp::slotKey(int index, int counter, const std::optional<QString>& timerMode) {
    if (index == 1)
        return QStringLiteral("timer_") + timerMode.value_or(QStringLiteral("default")) + QStringLiteral("_") +
               QString::number(counter);
    return keyPrefix(index) + QString::number(counter);
}

MainNavigationApp::MainNavigationApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainNavigationApp"));
    // A new table opens where the last one was.
    _index = NavigationService::instance().currentTab();
    // While the floating window is on, the compact timer stands in for the whole frame.
    _layers = new QStackedLayout(this);
    _layers->setContentsMargins(0, 0, 0, 0);
    // These callbacks hold this directly; the scaffold is a child widget and is deleted along with
    // it. The second one returns to the dashboard at 0, and the third lets the scaffold fetch a
    // page by number.
    _scaffold = new ResponsiveNavigationScaffold(
        _index, [this](int i) { _setScreenIndex(i); }, [this] { _setScreenIndex(0); },
        [this](int i) { return buildSlot(i); }, this);
    _scaffold->setOpeners([](const QString& type) { openReportForm(nullptr, type); },
                          [](std::function<void(int)> onNavigate) { NotificationModal::show(std::move(onNavigate)); });
    _layers->addWidget(_scaffold);
    _pipOverlay = new PipTimerOverlay(this);
    _layers->addWidget(_pipOverlay);
    // Called once by hand because the connection below hears only later changes: a main view built
    // while the floating window is already on must start on the overlay. Both layers have to be in
    // the layout by now, since setCurrentWidget() does not switch to a widget the layout does not
    // hold.
    _showPip(PipService::instance().isPipActive());
    connect(&PipService::instance(), &PipService::isPipActiveChanged, this, &MainNavigationApp::_showPip);
    connect(&NavigationService::instance(), &NavigationService::tabRequested, this,
            &MainNavigationApp::_onNavigationTriggered);
}

MainNavigationApp::~MainNavigationApp() = default;

void MainNavigationApp::_showPip(bool active) {
    _layers->setCurrentWidget(active ? static_cast<QWidget*>(_pipOverlay) : static_cast<QWidget*>(_scaffold));
}

QString MainNavigationApp::currentScreenKey() const {
    // An index outside the table is pulled to its nearest end, so the key still gets a slot's
    // prefix: -1 reads as 0 and gives a dash_ key.
    const int clamped = qBound(0, _index, kSlotCount - 1);
    return slotKey(clamped, _navigationCounter, _timerMode);
}

QWidget* MainNavigationApp::buildSlot(int index) {
    SlotContext context;
    // The callbacks may be called after this widget is gone, for example by a screen awaiting
    // deletion; the guarded pointer turns them into no-ops then.
    QPointer<MainNavigationApp> self(this);
    context.onNavigate = [self](int i) { if (self) self->_setScreenIndex(i); };
    context.onBack = [self] { if (self) self->_setScreenIndex(0); };
    context.onDetails = [self] { if (self) self->_setScreenIndex(6); };
    context.onStartStudy = [self](const QString& mode) { if (self) self->_setScreenIndex(1, mode); };
    context.timerMode = _timerMode;
    // The array's operator[] does not check its index, so callers must pass 0 to kSlotCount - 1.
    QWidget* screen = slotTable()[size_t(index)](context);
    // Records the key the screen was built under; it stays as it is when currentScreenKey() moves
    // on with the counter.
    screen->setProperty("slotKey", slotKey(index, _navigationCounter, _timerMode));
    return screen;
}

void MainNavigationApp::_setScreenIndex(int index, std::optional<QString> timerMode) {
    _index = index;
    // Kept in the service as well, because a later main view reads its first index from there.
    NavigationService::instance().setCurrentTab(index);
    _timerMode = std::move(timerMode);
    ++_navigationCounter;
    _scaffold->setCurrentIndex(index);
}

// The service already holds the new tab, so it is read here and not written back. The mode is
// cleared because a tab request carries none: opening the timer this way gives a timer_default_
// key, even after a mode was chosen from the dashboard.
void MainNavigationApp::_onNavigationTriggered() {
    _index = NavigationService::instance().currentTab();
    _timerMode.reset();
    ++_navigationCounter;
    _scaffold->setCurrentIndex(_index);
}
