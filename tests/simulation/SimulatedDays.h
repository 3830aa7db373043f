#pragma once
// Simulated days: one seed drives a whole run of a user's ordinary days against the development server's own
// routes and state on loopback, with a fault layer between the app and the server. The app's services are
// composed as the app composes them, each device on a store of its own in a folder of its own; only one device
// is built at a time (the registry is process-wide), so moving to another device tears the first down as a quit
// would and builds the other as a start does.
//
// The user's intent is kept beside the app in a small model written from the promises (every change is kept on
// the device and reaches the server once; a deleted record stays away; nothing of one account reaches another's
// data), never read from the app's own state. After the run (network up, every outbox emptied under the session
// of its account, every list fetched) the server and every device must hold exactly that intent.
#include "TestServer.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <vector>

class QTemporaryDir;
struct DevState;
namespace testing_support {
class FakeClock;
}

namespace simulation {

// The kinds of record the run changes, each through its service as its page does.
enum class Kind { Todo, Goal, Session, Note, Habit, Exam, Checklist };
inline constexpr Kind kKinds[] = {Kind::Todo, Kind::Goal, Kind::Session, Kind::Note, Kind::Habit, Kind::Exam, Kind::Checklist};
const char* kindName(Kind kind);

// What the fault layer does to the next requests of record lists.
enum class Fault { Refused, ServerError, Timeout, AnswerLost, Rejected };
const char* faultName(Fault fault);

struct Options {
    unsigned seed = 1;
    int steps = 60;
    bool mistakenServer = false; // creates answered 201 without the record, or 204
    bool mistakenSessions = false; // with a mistaken server, a study session's create answered so too
    bool verbose = false;
};

// One record as a page or the server shows it: its text (which carries its tag) and its one mark (done, pinned).
struct Shown {
    QString text;
    bool flag = false;
    bool operator==(const Shown&) const = default;
};

// What the user meant for one record.
struct Intent {
    QString account;
    Kind kind = Kind::Todo;
    QString tag;           // "a:T12": the account's letter, the kind's letter and a number, never changed
    QString madeOn;        // the device it was made on
    bool deleted = false;
    bool uncertain = false; // a refusal was injected for one of its changes: it may or may not have landed
    bool sharedEdit = false; // another device changed it too
    // The value each device last wrote (its text and mark as that device held them then).
    QMap<QString, Shown> lastBy;
    QString text() const; // the value of the device that wrote last
};

struct Report {
    bool passed = true;
    QStringList failures;
    QStringList steps;                 // what was driven, one line a step
    std::map<std::string, int> counts; // "create Todo", "fault AnswerLost", "restart", ...
};

class World {
public:
    explicit World(Options options);
    ~World();

    // Runs the seed's steps, then the closing checks. Never throws; failures are in the report.
    Report run();

    // Endpoints the app queued in this process's runs (the declared kinds a run drove), collected by the fixture.
    static QSet<QString>& queuedLists();

private:
    struct Device;
    struct Model;

    // ---- devices and sessions ----
    void boot(Device& device);
    void shutDown(bool duringSend);
    Device& use(int index);
    void signIn(const QString& account, bool listsStayDown = false);
    void signOut();
    void settle();
    void advance(qint64 ms);

    // ---- steps ----
    void step();
    void change(Kind kind);
    void create(Kind kind);
    void edit(Kind kind, bool tick);
    void removeOne(Kind kind, const QString& tag = {});
    void removeSeveral(const QString& tag = {}, std::optional<bool> everything = std::nullopt);
    void deleteJustMade();
    void checklistAway(int stage);
    void changeChecklist();
    void openPage(Kind kind, bool checkShown);
    void quitDuringSend();
    void syncNow();

    // ---- what the device and the server show ----
    QList<Shown> deviceRecords(Kind kind);
    QList<Shown> fetchPage(Kind kind);
    QString deviceIdOf(Kind kind, const QString& tag);
    QList<Shown> serverRecords(const QString& account, Kind kind);
    QString serverChecklist(const QString& account);
    QString deviceChecklist(bool fetch);

    // ---- checks ----
    void checkPage(Kind kind, const QList<Shown>& shown, bool online);
    void closingChecks();
    void fail(const QString& what);

    QString newTag(Kind kind);
    QString currentAccount() const;
    Intent* pick(Kind kind, bool forDelete);
    void note(const std::string& what);

    Options _options;
    std::mt19937 _rng;
    std::mt19937 _serverRng; // the server's own choices, apart from the steps' so a step's timing never shifts them
    std::unique_ptr<DevState> _state;
    std::unique_ptr<testing_support::TestServer> _server;
    std::vector<std::unique_ptr<Device>> _devices;
    int _active = -1;
    qint64 _now = 0;
    int _nextNumber = 1;
    std::optional<Kind> _lastKind;
    int _plan = 0; // steps left of a planned change and page opening
    std::optional<Kind> _plannedKind;
    std::optional<Kind> _createThenDelete; // after a fault: a create that meets it, then its deletion
    QString _deleteNext;     // a record just made whose send met a fault or a quit: the user deletes it next
    int _checklistPlan = 0;  // stages left of a checklist change made offline, another account's sign-in and back
    bool _listsDown = false; // record lists unreachable though the sign-in's own requests pass
    bool _down = false;
    std::vector<Fault> _faults; // the next requests of record lists meet these, in order
    int _rejectedInjected = 0;
    QStringList _refusalsTold;
    std::vector<Intent> _intents;
    QHash<QString, QString> _checklistSaved; // account -> the last checklist the user saved, as text
    QSet<QString> _checklistLeftDevice;      // accounts whose checklist another account's sign-in took off the device
    QSet<QString> _checklistWaiting;         // accounts whose last checklist save was made offline and may still wait
    Report _report;
    testing_support::FakeClock* _clock = nullptr;
};

// The environment's STRIVORA_SIM_* settings, for replaying one seed or a long search.
struct Replay {
    std::optional<unsigned> seed;
    std::optional<int> steps;
    bool mistaken = false;
    unsigned seedFrom = 0, seedTo = 0; // a range for a long search (STRIVORA_SIM_SEEDS=from-to)
};
Replay replayFromEnvironment();

// Runs a seed; on failure, looks for the shortest prefix of its steps that still fails, and prints the seed, the
// steps and the command that runs it again. Returns the report of the full run.
Report runAndExplain(const Options& options, const std::string& testName);

} // namespace simulation
