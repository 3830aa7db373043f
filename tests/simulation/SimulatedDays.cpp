/*
 * Plays a random but repeatable series of user actions through the app's own services against a
 * server in the same process, and compares what pages and server hold with what the user meant.
 * Two devices take turns: one runs at a time, the other is only a folder on disk. Each step notes
 * its name, changes the model (_intents, or the checklist texts), calls the service and lets the
 * network go quiet, while the answer wrapper set in the constructor puts faults between app and
 * server. The closing checks send what still waits and compare both devices, the server and the
 * model. After a failure, shorter runs of the same seed are tried.
 */
#include "SimulatedDays.h"

#include "DevRoutes.h"
#include "FakeClock.h"
#include "FakeKeyring.h"
#include "TaskRunner.h"

#include "CompositionRoot.h"
#include "constants/AppEnv.h"
#include "core/Async.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "models/exams/ChecklistTopic.h"
#include "models/sessions/StudySessionModel.h"
#include "models/syllabus/SyllabusSubject.h"
#include "services/auth/AuthService.h"
#include "services/dashboard/DashboardService.h"
#include "services/exams/ExamChecklistService.h"
#include "services/exams/ExamsService.h"
#include "services/goals/GoalsService.h"
#include "services/habits/HabitsService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"
#include "services/notes/NotesService.h"
#include "services/sessions/FocusTimerService.h"
#include "services/sync/RecordNames.h"
#include "services/sync/ReplayClaims.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"
#include "store/SecretBackend.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <utility>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace simulation {

namespace {

constexpr int kRequestLimitMs = 1000;  // the client's total per request in a run (20 s in the app)
// Has to stay above kRequestLimitMs: an answer that came inside the limit would reach the app as a
// plain 503 and not as a timeout.
constexpr int kLateAnswerMs = 2500;    // an answer that comes after the client gave up
constexpr const char* kExam = "UPSC";  // the exam whose checklist the user keeps
const QString kAlice = QStringLiteral("u_alice");
const QString kBob = QStringLiteral("u_bob");

// The lookahead demands a dot, a v and a number after the tag but keeps them out of the match:
// "a:T12.v3" gives "a:T12". Records whose text carries no such tag are left out of the
// comparisons.
const QRegularExpression& tagPattern() {
    static const QRegularExpression pattern(QStringLiteral("[ab]:[TGSNHEC][0-9]+(?=\\.v[0-9]+)"));
    return pattern;
}

// The tag names the record for the whole run and the number after ".v" tells its texts apart, so
// "a:T12.v0" and "a:T12.v9" are the same record. A text without a dot comes back whole.
QString tagOf(const QString& text) { return text.section(u'.', 0, 0); }

// These letters have to agree with the character class in tagPattern. A kind whose letter is not
// listed there would give records that no check recognises.
QChar kindLetter(Kind kind) {
    switch (kind) {
    case Kind::Todo: return u'T';
    case Kind::Goal: return u'G';
    case Kind::Session: return u'S';
    case Kind::Note: return u'N';
    case Kind::Habit: return u'H';
    case Kind::Exam: return u'E';
    case Kind::Checklist: return u'C';
    }
    return u'?';
}

// Anything but kAlice gives b, an empty account too, so a tag must be made only while somebody is
// signed in.
QString accountLetter(const QString& account) { return account == kAlice ? QStringLiteral("a") : QStringLiteral("b"); }

// The records of a server document: every object whose text member holds a tagged text.
void collectShown(const Json& doc, const char* textMember, const std::function<bool(const Json&)>& flagOf,
                  QList<Shown>& out) {
    if (doc.is_array()) {
        for (const Json& item : doc) collectShown(item, textMember, flagOf, out);
        return;
    }
    if (!doc.is_object()) return;
    const auto it = doc.find(textMember);
    if (it != doc.end() && it->is_string()) {
        const QString text = json::fromStd(it->get<std::string>());
        // The walk goes down through arrays and wrapping objects until it meets a tagged text and
        // stops there: what is nested inside a found record is not listed again. An object whose
        // text has no tag is searched further.
        if (tagPattern().match(text).hasMatch()) {
            out.append(Shown{text, flagOf ? flagOf(doc) : false});
            return;
        }
    }
    for (const Json& value : doc) collectShown(value, textMember, flagOf, out);
}

// The flag breaks ties between equal texts, so two lists with the same records compare equal
// whatever order they came in. The list is taken by value and the caller's own order stays.
QList<Shown> sorted(QList<Shown> list) {
    std::sort(list.begin(), list.end(), [](const Shown& a, const Shown& b) {
        return a.text == b.text ? a.flag < b.flag : a.text < b.text;
    });
    return list;
}

// Gives for example "{a:T1.v0, a:T2.v5[x]}", where [x] stands for a set flag: done, pinned or
// ticked, as the kind has it.
QString describe(const QList<Shown>& list) {
    QStringList out;
    for (const Shown& s : sorted(list)) out << s.text + (s.flag ? QStringLiteral("[x]") : QString());
    return u'{' + out.join(QStringLiteral(", ")) + u'}';
}

// Gives for example "a:C5.v0=1,a:C6.v0=0". The topics are not sorted, so a changed order counts as
// a difference wherever two checklists are compared.
QString checklistText(const QList<ChecklistTopic>& topics) {
    QStringList out;
    for (const ChecklistTopic& t : topics) out << t.name + (t.isCompleted ? QStringLiteral("=1") : QStringLiteral("=0"));
    return out.join(u',');
}

// Looks at the replies hanging directly under the network manager. A finished reply that still
// waits to be deleted is not running and does not hold settle up.
bool clientIdle() {
    const auto replies = network::manager().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    return std::none_of(replies.begin(), replies.end(), [](const QNetworkReply* r) { return r->isRunning(); });
}

// The id of the record an answer names: its "id", or that of the object it wraps.
QString answeredId(const Json& answer) {
    if (!answer.is_object()) return {};
    // Text and number ids are both taken. An answer such as {"goal": {"id": "g7"}} has no id of
    // its own and gives "g7" from the wrapped object; the search goes one level deep and no
    // further.
    if (const auto it = answer.find("id"); it != answer.end() && (it->is_string() || it->is_number())) return json::idText(*it);
    for (const auto& [key, value] : answer.items())
        if (value.is_object())
            if (const auto it = value.find("id"); it != value.end() && (it->is_string() || it->is_number()))
                return json::idText(*it);
    return {};
}

} // namespace

// Marks the record the server just made with the request id it came with; false when it cannot be found.
bool keepRequestIdIn(DevState& state, const QString& user, const QByteArray& answerBody, const QString& requestId) {
    // A body that cannot be parsed turns into a null value, which names no id, so the function
    // returns false and the caller lets the true answer through.
    const QString id = answeredId(json::parse(answerBody).value_or(Json()));
    if (id.isEmpty() || user.isEmpty()) return false;
    const auto stamp = [&](Json& list) {
        if (!list.is_array()) return false;
        for (Json& item : list)
            if (item.is_object() && json::idText(item.value("id", Json())) == id) {
                // A list that keeps a request id of its own (the sessions' body member) keeps that one.
                if (!item.contains("clientRequestId")) item["clientRequestId"] = json::toStd(requestId);
                return true;
            }
        return false;
    };
    if (stamp(state.todosByUser[user])) return true;
    for (Json& doc : state.userData[user])
        if (stamp(doc)) return true;
    return false;
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Todo: return "todo";
    case Kind::Goal: return "goal";
    case Kind::Session: return "session";
    case Kind::Note: return "note";
    case Kind::Habit: return "habit";
    case Kind::Exam: return "exam";
    case Kind::Checklist: return "checklist";
    }
    return "?";
}

const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::Refused: return "connection-refused";
    case Fault::ServerError: return "5xx";
    case Fault::Timeout: return "timeout";
    case Fault::AnswerLost: return "answer-lost";
    case Fault::Rejected: return "4xx-refusal";
    }
    return "?";
}

QString Intent::text() const {
    // The device that wrote last is the one whose value stands when only one wrote; with two, any of theirs.
    return lastBy.isEmpty() ? QString() : lastBy.last().text;
}

// One set for the whole process: what a run puts in is still there for the next World.
QSet<QString>& World::queuedLists() {
    static QSet<QString> lists;
    return lists;
}

// What is left of a device while the other one runs. Its services are thrown away on every
// shutDown; the folder, the account and the list of accounts stay.
struct World::Device {
    QString name;
    // Kept across shutDown, so that the next boot finds the stored session, lists and outbox
    // again. It goes with the World.
    std::unique_ptr<QTemporaryDir> folder;
    QString account;          // signed in now (empty: signed out)
    QSet<QString> accountsUsed; // accounts that ever signed in here
};

// Two generators from one seed. Draws made while answering depend on how many requests arrive, so
// they come from _serverRng; taken from _rng, one retry more would shift every choice the user
// makes afterwards.
World::World(Options options) : _options(options), _rng(options.seed), _serverRng(options.seed ^ 0x5eedu) {
    _state = std::make_unique<DevState>();
    for (const auto& [id, name] : {std::pair{kAlice, "alice"}, std::pair{kBob, "bob"}}) {
        DevAccount account;
        account.id = id;
        account.email = QString::fromLatin1(name) + QStringLiteral("@sim.test");
        account.password = QStringLiteral("pass1234");
        account.profile = Json{{"id", json::toStd(id)}, {"name", name}, {"email", json::toStd(account.email)},
                               {"targetExam", kExam}, {"preparingExams", Json::array({kExam})}, {"avatarUrl", ""},
                               {"role", "STUDENT"}};
        _state->accountsByEmail.insert(account.email, account);
    }
    _server = std::make_unique<testing_support::TestServer>();
    auto installers = devRouteInstallers();
    // Sorted by name, so that routes go in in the same order in every run, whatever order the
    // installers were collected in.
    std::sort(installers.begin(), installers.end(), [](const auto& a, const auto& b) { return qstrcmp(a.first, b.first) < 0; });
    for (const auto& [name, install] : installers) install(*_server, *_state);
    devInstallRequestReplay(*_server, *_state);
    // Read after devInstallRequestReplay and before the new wrapper takes its place. The fault
    // layer calls it from inside, so a fault lies around whatever that wrapper does with a
    // request.
    const testing_support::TestServer::Wrapper devAnswer = _server->answerWrapper();
    // The fault layer: between the app and the server, on everything the app asks of a list of records.
    _server->setAnswerWrapper([this, devAnswer](const RecordedRequest& request, const std::function<ScriptedResponse()>& next) {
        // Calling this is what makes the server act. A branch below that returns without it leaves
        // the records as they were; a branch that calls it and then drops the answer has changed
        // them.
        const auto server = [&] { return devAnswer ? devAnswer(request, next) : next(); };
        // _down cuts off everything, sign-in included. _listsDown cuts off the lists of records
        // alone, which lets an account change pass while queued changes stay where they are.
        if (_down) return ScriptedResponse::dropped();
        const bool records = RecordNames::kindOf(request.apiPath) != nullptr;
        if (records && _listsDown) return ScriptedResponse::dropped();
        const bool change = request.method != "GET";
        if (records && !_faults.empty()) {
            // One fault is used up per request for records, a GET as much as a change, in the
            // order they were queued. Two queued timeouts therefore hit the next two such
            // requests, and a retry can meet the second one. Other requests leave the queue alone.
            const Fault fault = _faults.front();
            _faults.erase(_faults.begin());
            QString faultList;
            (void)RecordNames::kindOf(request.apiPath, &faultList);
            ++_report.counts[std::string("fault met ") + faultName(fault) + " on " + request.method.constData() + ' ' +
                             faultList.toStdString()];
            switch (fault) {
            case Fault::Refused: return ScriptedResponse::dropped();
            case Fault::ServerError: return ScriptedResponse::json(503, Json{{"message", "Unavailable"}});
            // The server changes nothing, but the app cannot know: by its own limit it has given
            // up before this answer arrives, just as with an answer that was lost.
            case Fault::Timeout: {
                ScriptedResponse late = ScriptedResponse::json(503, Json{{"message", "Late"}});
                late.delayMs = kLateAnswerMs;
                return late;
            }
            // The change is made and only the answer vanishes. The app will send it again, and
            // checkPage and the closing checks then look for a record that stands twice.
            case Fault::AnswerLost: {
                (void)server();
                return ScriptedResponse::dropped();
            }
            case Fault::Rejected: {
                // Only a change whose record the run can name: its intent then may or may not land.
                QSet<QString> tags;
                // A create or a rename carries its tag in the body, which is enough to find the
                // intent.
                auto it = tagPattern().globalMatch(QString::fromUtf8(request.body));
                while (it.hasNext()) tags.insert(it.next().captured(0));
                const QString id = request.path.section(u'/', -1);
                const QString user = _state->userFor(request);
                // A deletion or a tick may name only an id. Then the stored records with that id
                // are written out as text and searched: a request ending in "g7" leads to the goal
                // g7, whose title "a:G4.v0" gives the tag a:G4.
                if (change && tags.isEmpty() && !user.isEmpty()) {
                    const auto docs = _state->userData.value(user);
                    std::string dump;
                    for (const Json& doc : docs)
                        for (const Json& item : doc.is_array() ? doc : Json::array())
                            if (item.is_object() && json::idText(item.value("id", Json())) == id) dump += item.dump();
                    for (const Json& item : _state->todosByUser.value(user))
                        if (item.is_object() && json::idText(item.value("id", Json())) == id) dump += item.dump();
                    auto inRecord = tagPattern().globalMatch(QString::fromStdString(dump));
                    while (inRecord.hasNext()) tags.insert(inRecord.next().captured(0));
                }
                // A GET, or a change that leads to no tag, gets a 503 in place of the refusal. A
                // 4xx here could drop a change that the model still expects to find on the server.
                if (!change || tags.isEmpty()) return ScriptedResponse::json(503, Json{{"message", "Unavailable"}});
                // Counted for the closing checks, where the refusals told to the user may not
                // outnumber the ones made here.
                ++_rejectedInjected;
                // Nothing takes this mark off again. From here on the checks make no demand on the
                // record, for whether its last change landed depends on how the app treats a
                // refusal of that kind.
                for (Intent& intent : _intents)
                    if (tags.contains(intent.tag)) intent.uncertain = true;
                // The refused save was the one the checks would compare with, so the expectation
                // is dropped until the user changes the list again.
                if (request.apiPath.startsWith(QStringLiteral("/syllabus-tracker"))) _checklistSaved.remove(user);
                return ScriptedResponse::json(422, Json{{"message", "Refused in the simulation"}});
            }
            }
        }
        ScriptedResponse answer = server();
        // Acts only on a POST that succeeded, after the record has been made. Refusals and server
        // errors go through as they are.
        if (_options.mistakenServer && records && request.method == "POST" && answer.status >= 200 &&
            answer.status < 300) {
            QString listPath;
            const RecordKind* kind = RecordNames::kindOf(request.apiPath, &listPath);
            // Not a habit's: the app looks a record made without its id up in its list, and the habits' list is
            // only ever answered per month, so such a habit is never found (reported; the run leaves it out).
            const bool create = kind && RecordNames::pathSegments(request.apiPath) == RecordNames::pathSegments(listPath) &&
                                listPath != u"/syllabus-tracker" && listPath != u"/habits" &&
                                (listPath != u"/study-sessions" || _options.mistakenSessions);
            // The server made the record and keeps the request id it came with, as the app relies on to find it;
            // only its answer names nothing.
            const QString requestId = QString::fromUtf8(request.header("X-Client-Request-Id").value_or(QByteArray()));
            // Two of three creates are hit. keepRequestIdIn stands last because it writes to the
            // record: it must not run for a create that the draw has spared, and when it finds no
            // record the true answer goes out.
            if (create && !requestId.isEmpty() && std::uniform_int_distribution<int>(0, 2)(_serverRng) != 0 &&
                keepRequestIdIn(*_state, _state->userFor(request), answer.body, requestId)) {
                ++_report.counts["mistaken create answer on " + listPath.toStdString()];
                return std::uniform_int_distribution<int>(0, 1)(_serverRng) ? ScriptedResponse::empty(204)
                                                                      : ScriptedResponse::json(201, Json::object());
            }
        }
        return answer;
    });
    if (qEnvironmentVariableIntValue("STRIVORA_SIM_VERBOSE") != 0)
        QObject::connect(_server.get(), &testing_support::TestServer::requestAnswered, _server.get(),
                         [this](const RecordedRequest& request, int status) {
                             std::cout << "    " << request.method.constData() << ' ' << request.apiPath.toStdString()
                                       << ' ' << status << ' ' << request.body.left(160).toStdString() << "\n";
                         });
    _server->start();
    // The start of the run's time depends on the seed alone, so a replay sees the same dates. Seed
    // 42 starts 42 minutes, or 2,520,000 ms, after the fixed base, and seed 1042 at the same
    // moment as 42.
    _now = 1'765'000'000'000 + qint64(options.seed % 1000) * 60'000;
    for (const char* name : {"laptop", "desktop"}) {
        auto device = std::make_unique<Device>();
        device->name = QString::fromLatin1(name);
        device->folder = std::make_unique<QTemporaryDir>();
        _devices.push_back(std::move(device));
    }
}

// The registry and the base URL override belong to the process, not to this object. Left in place,
// they would send the next test to a server that is gone.
World::~World() {
    if (_active >= 0) shutDown(false);
    ServiceRegistry::instance().reset();
    AppEnv::setApiBaseUrlOverride(std::nullopt);
}

// Called before the action it names, so a failure inside the action carries the right step number.
// The same text is a counter in the report, which is why it holds no tags or numbers of records.
void World::note(const std::string& what) {
    ++_report.counts[what];
    _report.steps << QString::fromStdString(what);
    if (qEnvironmentVariableIntValue("STRIVORA_SIM_VERBOSE") != 0) std::cout << _report.steps.size() << ". " << what << "\n";
}

void World::fail(const QString& what) {
    _report.passed = false;
    // The list stops at 20 entries, yet the run counts as failed either way. The number in the
    // message is that of the last noted step, and step itself goes on to its end.
    if (_report.failures.size() < 20)
        _report.failures << QStringLiteral("after step %1: %2").arg(_report.steps.size()).arg(what);
}

QString World::currentAccount() const { return _active >= 0 ? _devices[size_t(_active)]->account : QString(); }

// ---- devices ----

void World::boot(Device& device) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.reset();
    // Stands in for the keyring of the machine the test runs on, which a run must not read or
    // write.
    registry.set<SecretBackend>(std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    // Goes on from the time at which the last device stopped, so time does not jump back when the
    // user changes devices.
    auto clock = std::make_unique<testing_support::FakeClock>(_now);
    _clock = clock.get();
    registry.setClock(std::move(clock));
    AppEnv::setApiBaseUrlOverride(_server->apiBase());
    // A restart is played inside one process, so what belongs to a single start of the app has to
    // be told that a new one begins.
    ReplayClaims::beginNewStart();
    runTask(LocalStorageService::instance().init(device.folder->path()));
    ApiClient::instance().setBaseUrl(_server->apiBase());
    ApiClient::instance().setTimeoutMs(kRequestLimitMs);
    ConnectivityService::instance().setProbeTimeoutMs(kRequestLimitMs);
    ConnectivityService::instance().start();
    SyncService& sync = SyncService::instance();
    // Three request limits, here 3000 ms, so the wait follows when kRequestLimitMs is changed.
    sync.setSettleWaitMs(3 * kRequestLimitMs);
    // Connected before init, so that a refusal met during the start is counted too. The service is
    // the context object, which ends the connection when the registry drops it.
    QObject::connect(&sync, &SyncService::replayRefused, &sync, [this](const QString& message) {
        _refusalsTold << message;
    });
    sync.init();
    CompositionRoot::installSessionHooks();
    AuthService::instance().setSessionEndTimeoutMs(kRequestLimitMs);
    // Comes after the session hooks are installed, so that they are there when the stored session
    // is taken up again. The settle below lets the requests that follow from it end before the
    // user acts.
    AuthService::instance().restoreCachedSession();
    settle();
}

// With duringSend the wait is left out, so requests are still open and get aborted, as when the
// app ends in the middle of a send. Otherwise the device finishes its traffic first.
void World::shutDown(bool duringSend) {
    if (!duringSend) settle();
    for (QNetworkReply* reply : network::manager().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
        if (reply->isRunning()) reply->abort();
    // Lets the work that hangs on the aborted replies run while its services still exist; the
    // second call below clears what the reset has left behind.
    QCoreApplication::processEvents();
    // The time has to be read before the reset, since the registry owns the clock and _clock
    // points to nothing afterwards.
    if (_clock) _now = _clock->nowMs();
    _clock = nullptr;
    ServiceRegistry::instance().reset();
    QCoreApplication::processEvents();
    _active = -1;
}

// Makes the device the running one. The other is shut down first, as both would use the same
// registry. For the device already running nothing happens, so a restart needs a shutDown before
// it. Nobody is signed in here.
World::Device& World::use(int index) {
    if (_active != index) {
        if (_active >= 0) shutDown(false);
        // Set before boot, because the settle at the end of boot asks the sync service only when a
        // device is active.
        _active = index;
        boot(*_devices[size_t(index)]);
    }
    return *_devices[size_t(index)];
}

// Until every request the app sent is answered and nothing more follows. A request the server answers late is
// given up by the client only when the run's clock passes its limit: the user waits, and time passes.
void World::settle() {
    // Every round that finds open requests moves the clock by 500 ms, so two rounds take a stuck
    // request to its 1000 ms limit. When the network is quiet but a sync still runs, the clock
    // stands and only another round follows. After 40 rounds, at most 20,000 ms of the run's time,
    // it returns without a word.
    for (int round = 0; round < 40; ++round) {
        const bool quiet = _server->waitIdle(10, 400) && clientIdle();
        if (quiet && (_active < 0 || (!SyncService::instance().isSyncing() && !SyncService::instance().pullInFlight())))
            return;
        if (_clock && !quiet) _clock->advance(kRequestLimitMs / 2);
    }
}

// Moves the time on and then lets everything that fell due run to its end. The time that really
// passes can be longer than ms, since settle moves the clock as well.
void World::advance(qint64 ms) {
    if (_clock) _clock->advance(ms);
    settle();
}

// With listsStayDown, only the sign-in's own requests pass while the network is down: nothing queued is sent.
void World::signIn(const QString& account, bool listsStayDown) {
    Device& device = *_devices[size_t(_active)];
    // With the account already signed in, nothing happens at all: the network stays down and no
    // waiting change is sent.
    if (device.account == account) return;
    if (!device.account.isEmpty()) signOut();
    const bool wasDown = _down;
    _down = false; // signing in needs the server; the user tries until it answers
    // The network is lifted for the sign-in in any case. When it was down and listsStayDown is
    // set, requests for records still fail, so the outbox cannot empty itself during the change of
    // accounts.
    _listsDown = wasDown && listsStayDown;
    if (_active == 0 && !_listsDown) _checklistWaiting.remove(account); // its waiting save may go now
    const QString email = (account == kAlice ? QStringLiteral("alice") : QStringLiteral("bob")) + QStringLiteral("@sim.test");
    const bool ok = runTask(AuthService::instance().login(email, QStringLiteral("pass1234")));
    settle();
    // Put back before the result is looked at, so a sign-in that failed leaves the network as it
    // was too.
    _down = wasDown;
    _listsDown = false;
    if (!ok || !AuthService::instance().isAuthenticated()) {
        fail(QStringLiteral("%1 could not sign in on %2").arg(email, device.name));
        return;
    }
    // The checklist is kept on the first device only. There, a sign-in takes the other account's
    // list away, which openPage has to know before it judges an empty page.
    if (_active == 0)
        for (const QString& other : {kAlice, kBob})
            if (other != account) _checklistLeftDevice.insert(other);
    // Set only after success. If the sign-in fails after signOut, the device stays recorded as
    // signed out.
    device.account = account;
    device.accountsUsed.insert(account);
}

void World::signOut() {
    Device& device = *_devices[size_t(_active)];
    runTask(AuthService::instance().logout());
    settle();
    device.account.clear();
}

// ---- the model ----

QString World::newTag(Kind kind) {
    // The one counter also numbers new texts and checklist topics, so no number comes twice in a
    // run. Goal a:G7 may be followed by the text a:T3.v8 and the topic a:C9.
    return accountLetter(currentAccount()) + u':' + kindLetter(kind) + QString::number(_nextNumber++);
}

// Gives a record that is both in the model and on the device, or null when there is none; the
// callers then create one. A record the server may have refused can still be picked. The generator
// is drawn from only when there is a choice to make.
Intent* World::pick(Kind kind, bool forDelete) {
    const Device& device = *_devices[size_t(_active)];
    // The user acts on what the page shows: the records of this kind the device holds.
    const QList<Shown> held = deviceRecords(kind);
    std::vector<Intent*> candidates;
    for (Intent& intent : _intents) {
        if (intent.account != device.account || intent.kind != kind || intent.deleted) continue;
        // A record changed on two devices is not deleted afterwards: which of a deletion and an edit wins is no
        // promise of the app. Deletions are the device's own records.
        if (forDelete && (intent.sharedEdit || intent.madeOn != device.name)) continue;
        const bool shown = std::any_of(held.begin(), held.end(), [&](const Shown& s) { return tagOf(s.text) == intent.tag; });
        if (shown) candidates.push_back(&intent);
    }
    if (candidates.empty()) return nullptr;
    return candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(_rng)];
}

// ---- what a device holds and shows ----

QList<Shown> World::deviceRecords(Kind kind) {
    QList<Shown> out;
    const auto keep = [&out](const QString& text, bool flag) {
        if (tagPattern().match(text).hasMatch()) out.append(Shown{text, flag});
    };
    const QDate today = Clock::current().now().date();
    switch (kind) {
    case Kind::Todo:
        for (const TodoModel& t : DashboardService::instance()._loadCachedTodos()) keep(t.title, t.completed);
        break;
    case Kind::Goal:
        for (const StudyGoal& g : GoalsService::instance().getCached()) keep(g.title, g.isCompleted());
        break;
    case Kind::Session:
        for (const StudySessionModel& s : FocusTimerService::instance()._loadCachedSessions()) keep(s.subject, false);
        break;
    case Kind::Note:
        for (const StudyNote& n : NotesService::instance().getCached()) keep(n.title, n.isPinned);
        break;
    case Kind::Habit:
        for (const HabitRow& h : HabitsService::instance().getCached(today.year(), today.month()).habits)
            keep(h.name, h.isChecked(today.day()));
        break;
    case Kind::Exam:
        for (const ExamCountdown& e : ExamsService::instance().getCached()) keep(e.title, false);
        break;
    case Kind::Checklist:
        break;
    }
    return out;
}

// Fetches as an opened page does and lists what came back. The result is taken before settle, so
// it is what this fetch gave, not what a request following it brought to the store later.
QList<Shown> World::fetchPage(Kind kind) {
    QList<Shown> out;
    const auto keep = [&out](const QString& text, bool flag) {
        if (tagPattern().match(text).hasMatch()) out.append(Shown{text, flag});
    };
    const QDateTime now = Clock::current().now();
    const QDate today = now.date();
    switch (kind) {
    case Kind::Todo:
        for (const TodoModel& t : runTask(DashboardService::instance().fetchTodosForDate(now))) keep(t.title, t.completed);
        break;
    case Kind::Goal:
        for (const StudyGoal& g : runTask(GoalsService::instance().fetch())) keep(g.title, g.isCompleted());
        break;
    case Kind::Session:
        for (const StudySessionModel& s : runTask(FocusTimerService::instance().fetchSessions(100))) keep(s.subject, false);
        break;
    case Kind::Note:
        for (const StudyNote& n : runTask(NotesService::instance().fetch())) keep(n.title, n.isPinned);
        break;
    case Kind::Habit:
        for (const HabitRow& h : runTask(HabitsService::instance().fetchMonth(today.year(), today.month())).habits)
            keep(h.name, h.isChecked(today.day()));
        break;
    case Kind::Exam:
        for (const ExamCountdown& e : runTask(ExamsService::instance().fetch())) keep(e.title, false);
        break;
    case Kind::Checklist:
        break;
    }
    settle();
    return out;
}

// Finds the id the device has for the record at this moment. It is looked up for each action and
// not kept in the Intent, which knows a record by its tag alone. Empty when the device does not
// hold it.
QString World::deviceIdOf(Kind kind, const QString& tag) {
    const QDate today = Clock::current().now().date();
    const auto matches = [&tag](const QString& text) { return tagOf(text) == tag; };
    switch (kind) {
    case Kind::Todo:
        for (const TodoModel& t : DashboardService::instance()._loadCachedTodos())
            if (matches(t.title)) return t.id;
        break;
    case Kind::Goal:
        for (const StudyGoal& g : GoalsService::instance().getCached())
            if (matches(g.title)) return g.id;
        break;
    case Kind::Session:
        for (const StudySessionModel& s : FocusTimerService::instance()._loadCachedSessions())
            if (matches(s.subject)) return s.id;
        break;
    case Kind::Note:
        for (const StudyNote& n : NotesService::instance().getCached())
            if (matches(n.title)) return n.id;
        break;
    case Kind::Habit:
        for (const HabitRow& h : HabitsService::instance().getCached(today.year(), today.month()).habits)
            if (matches(h.name)) return h.id;
        break;
    case Kind::Exam:
        for (const ExamCountdown& e : ExamsService::instance().getCached())
            if (matches(e.title)) return e.id;
        break;
    case Kind::Checklist:
        break;
    }
    return {};
}

// Reads the server's state directly, without a request, so neither a fault nor the app's own store
// can colour it. The texts and flags have the same form as those of fetchPage, so the two can be
// compared.
QList<Shown> World::serverRecords(const QString& account, Kind kind) {
    QList<Shown> out;
    const QDate today = QDateTime::fromMSecsSinceEpoch(_now).date();
    switch (kind) {
    case Kind::Todo:
        collectShown(_state->todosByUser.value(account), "title",
                     [](const Json& r) { return r.value("completed", false) == true; }, out);
        break;
    case Kind::Goal:
        collectShown(_state->userDoc(account, QStringLiteral("goals")), "title",
                     [](const Json& r) { return json::str(r, {"status"}) == u"COMPLETED"; }, out);
        break;
    case Kind::Session:
    {
        // A session the user finished is a completed one: the server lists no other.
        Json completed = Json::array();
        for (const Json& session : _state->userDoc(account, QStringLiteral("study-sessions")))
            if (json::str(session, {"status"}) == u"COMPLETED") completed.push_back(session);
        collectShown(completed, "subject", {}, out);
    }
        break;
    case Kind::Note:
        collectShown(_state->userDoc(account, QStringLiteral("notes")), "title",
                     [](const Json& r) { return r.value("isPinned", false) == true; }, out);
        break;
    case Kind::Habit: {
        // A habit's mark is today's tick, kept by the server per habit and month.
        const Json& entries = _state->userDoc(account, QStringLiteral("habit-entries"));
        collectShown(_state->userDoc(account, QStringLiteral("habits")), "name",
                     [&](const Json& r) {
                         // Builds the key of the month's entry: habit h3 in January 2026 gives
                         // "h3|2026-1", with no leading zero.
                         const std::string key = json::toStd(json::idText(r.value("id", Json())) + u'|' +
                                                             QString::number(today.year()) + u'-' +
                                                             QString::number(today.month()));
                         if (!entries.is_object() || !entries.contains(key)) return false;
                         const Json& days = entries.at(key);
                         const std::string day = std::to_string(today.day());
                         // The days are read in either of two forms. For the 9th, {"9": true}
                         // counts as ticked, and so does a list that holds 9 or "9".
                         if (days.is_object()) return days.value(day, false) == true;
                         if (days.is_array())
                             for (const Json& d : days)
                                 if ((d.is_number() && d.get<int>() == today.day()) || (d.is_string() && d.get<std::string>() == day))
                                     return true;
                         return false;
                     },
                     out);
        break;
    }
    case Kind::Exam:
        collectShown(_state->userDoc(account, QStringLiteral("exams")), "title", {}, out);
        break;
    case Kind::Checklist:
        break;
    }
    return out;
}

QString World::serverChecklist(const QString& account) {
    for (const Json& rec : _state->userDoc(account, QStringLiteral("syllabus-tracker"))) {
        // Both exam and subject have to fit; records for other subjects of the same exam are
        // passed over. No such record gives the same empty text as a list without topics.
        if (json::str(rec, {"exam"}) != QLatin1String(kExam) || json::str(rec, {"subject"}) != SyllabusSubject::kChecklistSubject)
            continue;
        QList<ChecklistTopic> topics;
        if (const Json* list = json::find(rec, {"topics"}); list && list->is_array())
            for (const Json& t : *list)
                if (t.is_object()) topics.append(ChecklistTopic::fromJson(t));
        return checklistText(topics);
    }
    return {};
}

QString World::deviceChecklist(bool fetch) {
    ExamChecklistService& checklist = ExamChecklistService::instance();
    const QString exam = QString::fromLatin1(kExam);
    if (fetch) {
        // As the page opens: the stored list at once, then what the fetch gives in its place.
        const auto fetched = runTask(checklist.fetch(exam));
        settle();
        // When the fetch gives nothing, the stored list is shown in its place, so a checklist page
        // can be read offline as well.
        if (fetched) return checklistText(*fetched);
    }
    return checklistText(checklist.getCached(exam));
}

// ---- steps ----

void World::create(Kind kind) {
    const Device& device = *_devices[size_t(_active)];
    Intent intent;
    intent.account = device.account;
    intent.kind = kind;
    intent.tag = newTag(kind);
    intent.madeOn = device.name;
    const QString text = intent.tag + QStringLiteral(".v0");
    intent.lastBy.insert(device.name, Shown{text, false});
    _intents.push_back(intent);
    const QDateTime now = Clock::current().now();
    switch (kind) {
    case Kind::Todo:
        runTask(DashboardService::instance().addTodo(text, TodoPriority::medium, std::nullopt, now));
        break;
    case Kind::Goal:
        runTask(GoalsService::instance().create(text, QStringLiteral("CUSTOM"), 3, QStringLiteral("chapters"),
                                                QStringLiteral("DAILY")));
        break;
    case Kind::Session: {
        StudySessionModel session;
        // The id comes from the clock alone. step makes at most one session and moves the time on
        // by a second or more, so two sessions of a device do not share an id.
        session.id = QStringLiteral("s_") + QString::number(now.toMSecsSinceEpoch());
        session.subject = text; // what the server keeps of a session the user can tell apart
        session.topic = QStringLiteral("Algebra");
        session.durationMinutes = 25;
        session.durationSeconds = 1500;
        session.type = QStringLiteral("POMODORO");
        session.completedAt = now;
        // 1500 seconds before the end, which agrees with the 25 minutes above.
        session.createdAt = now.addSecs(-1500);
        const auto logged = runTask(FocusTimerService::instance().logSession(session));
        if (logged.refusal) _refusalsTold << QStringLiteral("session refused");
        break;
    }
    case Kind::Note: {
        NoteDraft draft;
        draft.title = text;
        draft.content = QStringLiteral("Notes of the day");
        runTask(NotesService::instance().save(draft));
        break;
    }
    case Kind::Habit: {
        const auto made = runTask(HabitsService::instance().createHabit(text, qRgb(40, 120, 200), now.date().year(),
                                                                        now.date().month()));
        if (made.refusal) _refusalsTold << QStringLiteral("habit refused");
        break;
    }
    case Kind::Exam:
    {
        // Years ahead: the server compares an exam's day with its own calendar, not the run's.
        const auto made = runTask(ExamsService::instance().create(text, now.addYears(6), qRgb(200, 60, 60), false, {}));
        // The exam dialog tells any error answer of the first try and keeps nothing: a server error too.
        const int status = ExamsService::instance().lastRejection().status;
        // Any error status makes the record uncertain, but only one from 400 to 499 counts as a
        // refusal told. A 503 counted there would put the closing comparison with
        // _rejectedInjected out.
        if (!made && status >= 400) _intents.back().uncertain = true;
        if (!made && status >= 400 && status < 500)
            _refusalsTold << QStringLiteral("exam refused: ") + ExamsService::instance().lastRejection().message;
    }
        break;
    case Kind::Checklist:
        break;
    }
}

// Changes a record the device shows: its flag with tick, else its text. When there is nothing to
// change, a record is made, so a step noted as an edit or a tick may in fact be a create.
void World::edit(Kind kind, bool tick) {
    Intent* intent = pick(kind, false);
    if (!intent) {
        create(kind);
        return;
    }
    Device& device = *_devices[size_t(_active)];
    const QString id = deviceIdOf(kind, intent->tag);
    Shown now;
    for (const Shown& s : deviceRecords(kind))
        if (tagOf(s.text) == intent->tag) now = s;
    // The wish starts from what the device shows now, so one part changes and the other is kept.
    // From a:T7.v0, unticked, a tick gives a:T7.v0[x], and an edit gives a:T7.v8 if 8 is the next
    // number.
    Shown wanted = now;
    if (tick) wanted.flag = !now.flag;
    else wanted.text = intent->tag + QStringLiteral(".v") + QString::number(_nextNumber++);
    if (kind == Kind::Goal) wanted = Shown{now.text, true}; // a goal is only ever marked done
    // Set as soon as a device other than the one that made the record writes to it, and not taken
    // back. Such a record is not picked for deletion, and checkPage does not demand one exact
    // value of it.
    if (intent->madeOn != device.name || intent->lastBy.size() > 1 || !intent->lastBy.contains(device.name))
        intent->sharedEdit = true;
    intent->lastBy.remove(device.name);
    intent->lastBy.insert(device.name, wanted);
    const QDate today = Clock::current().now().date();
    switch (kind) {
    case Kind::Todo:
        if (tick) runTask(DashboardService::instance().toggleTodo(id, wanted.flag));
        else runTask(DashboardService::instance().updateTodo(id, TodoPriority::medium, wanted.text, std::nullopt));
        break;
    case Kind::Goal:
        runTask(GoalsService::instance().markComplete(id));
        break;
    case Kind::Note:
        // Content and pin are copied from the stored note into the draft, so that an edit changes
        // the title and nothing else the checks look at.
        for (const StudyNote& n : NotesService::instance().getCached())
            if (n.id == id) {
                if (tick) {
                    runTask(NotesService::instance().togglePin(n));
                } else {
                    NoteDraft draft;
                    draft.id = n.id;
                    draft.title = wanted.text;
                    draft.content = n.content;
                    draft.isPinned = n.isPinned;
                    runTask(NotesService::instance().save(draft));
                }
                break;
            }
        break;
    case Kind::Habit:
        if (tick) runTask(HabitsService::instance().toggleEntry(id, today.year(), today.month(), today.day(), wanted.flag));
        else runTask(HabitsService::instance().updateHabit(id, wanted.text, today.year(), today.month()));
        break;
    case Kind::Exam:
        for (const ExamCountdown& e : ExamsService::instance().getCached())
            if (e.id == id) {
                runTask(ExamsService::instance().update(id, wanted.text, e.examDate, e.isPrimary));
                break;
            }
        break;
    // change sends neither kind here: a session is made or deleted, and the checklist has
    // changeChecklist.
    case Kind::Session:
    case Kind::Checklist:
        break;
    }
}

// The record of tag when given (if the device shows it), else one the user picks.
void World::removeOne(Kind kind, const QString& tag) {
    Intent* intent = nullptr;
    // A given tag has to be on the device; if it is not shown, or already deleted, nothing
    // happens. Without a tag the user picks, and if there is nothing to pick a record is made.
    if (!tag.isEmpty()) {
        for (const Shown& s : deviceRecords(kind))
            if (tagOf(s.text) == tag)
                for (Intent& candidate : _intents)
                    if (candidate.tag == tag && !candidate.deleted) intent = &candidate;
        if (!intent) return;
    } else {
        intent = pick(kind, true);
    }
    if (!intent) {
        create(kind);
        return;
    }
    // The id is read before the service is called, since the stored list it is found in may lose
    // the record during the call. The model counts the record as deleted from here on, whatever
    // becomes of the request.
    const QString id = deviceIdOf(kind, intent->tag);
    intent->deleted = true;
    const QDate today = Clock::current().now().date();
    switch (kind) {
    case Kind::Todo: runTask(DashboardService::instance().deleteTodo(id)); break;
    case Kind::Goal: runTask(GoalsService::instance().remove(id)); break;
    case Kind::Session: runTask(FocusTimerService::instance().deleteSession(id)); break;
    case Kind::Note: runTask(NotesService::instance().deleteNote(id)); break;
    case Kind::Habit: runTask(HabitsService::instance().deleteHabit(id, today.year(), today.month())); break;
    case Kind::Exam: runTask(ExamsService::instance().remove(id)); break;
    case Kind::Checklist: break;
    }
}

// Several sessions at once: a few picked from the history (the one of tag among them when given), or the whole
// history cleared.
void World::removeSeveral(const QString& tag, std::optional<bool> everything) {
    const Device& device = *_devices[size_t(_active)];
    const QList<Shown> held = deviceRecords(Kind::Session);
    // Without an order from the caller, one time in three the whole history goes.
    const bool all = everything ? *everything : std::uniform_int_distribution<int>(0, 2)(_rng) == 0;
    QStringList ids;
    for (Intent& intent : _intents) {
        if (intent.account != device.account || intent.kind != Kind::Session || intent.deleted) continue;
        const bool shown = std::any_of(held.begin(), held.end(), [&](const Shown& s) { return tagOf(s.text) == intent.tag; });
        if (!shown) continue;
        // The session of tag always goes along; every other one shown goes with a chance of one
        // half. Without a tag nothing matches here, so the choice is by chance alone and can come
        // out empty, in which case nothing is sent or noted.
        if (!all && intent.tag != tag && std::uniform_int_distribution<int>(0, 1)(_rng) == 0) continue;
        intent.deleted = true;
        ids << deviceIdOf(Kind::Session, intent.tag);
    }
    if (all) {
        // What the history holds goes, also sessions of this account made elsewhere and fetched here.
        note("delete all sessions");
        // Runs also when ids is empty. Only the sessions the device showed were marked as deleted
        // above: one made elsewhere and not yet fetched here is still expected to live.
        runTask(FocusTimerService::instance().clearAllSessions());
    } else if (!ids.isEmpty()) {
        note("delete several sessions");
        runTask(FocusTimerService::instance().bulkDeleteSessions(ids));
    }
}

void World::changeChecklist() {
    const Device& device = *_devices[size_t(_active)];
    ExamChecklistService& checklist = ExamChecklistService::instance();
    const QString exam = QString::fromLatin1(kExam);
    QList<ChecklistTopic> topics = checklist.getCached(exam);
    // While the user's last save waits, the page holds that save: the change is made on it, never on less.
    if (const auto saved = _checklistSaved.constFind(device.account);
        _checklistWaiting.contains(device.account) && saved != _checklistSaved.constEnd() && checklistText(topics) != *saved)
        fail(QStringLiteral("%1's checklist on %2 is changed from [%3] while the user's last save [%4] waits")
                 .arg(device.account, device.name, checklistText(topics), *saved));
    // An empty list can only grow. Otherwise one change in three adds a topic and two tick or
    // untick one. Names stay as they were made, so the text after a topic's tag is always ".v0".
    if (topics.isEmpty() || std::uniform_int_distribution<int>(0, 2)(_rng) == 0) {
        ChecklistTopic topic;
        topic.name = accountLetter(device.account) + QStringLiteral(":C") + QString::number(_nextNumber++) + QStringLiteral(".v0");
        topics.append(topic);
        note("checklist add");
    } else {
        ChecklistTopic& topic = topics[qsizetype(std::uniform_int_distribution<size_t>(0, size_t(topics.size()) - 1)(_rng))];
        topic.isCompleted = !topic.isCompleted;
        note("checklist tick");
    }
    // The list is saved as a whole, so the model needs just one text per account: the last one. It
    // is written before the save is sent, because a refusal during the send takes it out again.
    _checklistSaved.insert(device.account, checklistText(topics));
    _checklistLeftDevice.remove(device.account);
    // While the network is down the save can only wait, and until it has gone openPage accepts
    // nothing but this list on the first device.
    if (_down) _checklistWaiting.insert(device.account);
    else _checklistWaiting.remove(device.account);
    // As the page does: the change is stored at once, its save follows.
    checklist.saveLocal(exam, topics);
    runTask(checklist.save(exam, topics));
}

void World::change(Kind kind) {
    if (kind == Kind::Checklist) {
        changeChecklist();
        return;
    }
    const int roll = std::uniform_int_distribution<int>(0, 9)(_rng);
    if (roll < 4) {
        note(std::string("create ") + kindName(kind));
        create(kind);
    } else if (roll < 6 && kind != Kind::Session && kind != Kind::Goal) {
        note(std::string("edit ") + kindName(kind));
        edit(kind, false);
    } else if (roll < 8 && kind != Kind::Session && kind != Kind::Exam) {
        note(std::string("tick ") + kindName(kind));
        edit(kind, true);
    } else if (roll == 8 && kind == Kind::Session) {
        removeSeveral();
    } else {
        note(std::string("delete ") + kindName(kind));
        removeOne(kind);
    }
}

void World::openPage(Kind kind, bool checkShown) {
    if (kind == Kind::Checklist) {
        note("open checklist page");
        const Device& device = *_devices[size_t(_active)];
        const QString shown = deviceChecklist(true);
        // The second device does not change the checklist and may show an older one, so its page
        // is opened but not judged.
        if (!checkShown || _active != 0) return;
        // Another account's sign-in takes the list off the device; until a fetch brings it back an empty page is
        // what the device holds. A waiting save, or a fetch that went through, shows the user's last save.
        const bool online = !_down && _faults.empty();
        const bool emptyAllowed = !online && _checklistLeftDevice.contains(device.account) && shown.isEmpty() &&
                                  !_checklistWaiting.contains(device.account);
        if (const auto saved = _checklistSaved.constFind(device.account); saved != _checklistSaved.constEnd() &&
                                                                         shown != *saved && !emptyAllowed)
            fail(QStringLiteral("%1's checklist page on %2 shows [%3], the user's last save is [%4]")
                     .arg(device.account, device.name, shown, *saved));
        if (shown.contains(device.account == kAlice ? QStringLiteral("b:") : QStringLiteral("a:")))
            fail(QStringLiteral("the checklist page of %1 shows another account's topics: %2").arg(device.account, shown));
        return;
    }
    note(std::string("open page ") + kindName(kind));
    // Has to be asked before the fetch, which uses up queued faults. Asked afterwards, a page
    // filled from the store after a fault would be judged as if the server had answered.
    const bool online = !_down && _faults.empty();
    const QList<Shown> shown = fetchPage(kind);
    if (checkShown) checkPage(kind, shown, online);
}

// Judges one page against the model. Another account's record or the same tag twice is a failure
// in any state of the network; a record that is absent or has an old value counts only when online
// was true.
void World::checkPage(Kind kind, const QList<Shown>& shown, bool online) {
    const Device& device = *_devices[size_t(_active)];
    const QString other = device.account == kAlice ? QStringLiteral("b:") : QStringLiteral("a:");
    QSet<QString> seen;
    for (const Shown& s : shown) {
        const QString tag = tagOf(s.text);
        if (tag.startsWith(other))
            fail(QStringLiteral("%1's %2 page on %3 shows another account's record %4")
                     .arg(device.account, kindName(kind), device.name, s.text));
        if (seen.contains(tag))
            fail(QStringLiteral("%1's %2 page on %3 shows %4 twice: %5")
                     .arg(device.account, kindName(kind), device.name, tag, describe(shown)));
        seen.insert(tag);
    }
    for (const Intent& intent : _intents) {
        if (intent.account != device.account || intent.kind != kind || intent.uncertain) continue;
        const bool isShown = seen.contains(intent.tag);
        if (intent.deleted) {
            // Only the device that made the record is held to the deletion, since deletions are
            // made there. The other may show the record until it hears of it.
            if (isShown && intent.madeOn == device.name)
                fail(QStringLiteral("%1's %2 page on %3 shows %4, deleted by the user")
                         .arg(device.account, kindName(kind), device.name, intent.tag));
            continue;
        }
        // Offline, a page may lack records. Records made on the other device are not demanded
        // either, as they may still wait in its outbox.
        if (!online || intent.madeOn != device.name) continue;
        if (!isShown) {
            fail(QStringLiteral("%1's %2 page on %3 does not show %4, which the user made there: %5")
                     .arg(device.account, kindName(kind), device.name, intent.tag, describe(shown)));
            continue;
        }
        // An exact value is demanded only while a single device has written to the record. After a
        // second one the right value depends on which change reached the server last.
        if (intent.lastBy.size() == 1 && !intent.sharedEdit)
            for (const Shown& s : shown)
                if (tagOf(s.text) == intent.tag && !(s == intent.lastBy.first()))
                    fail(QStringLiteral("%1's %2 page on %3 shows %4%5, the user's last change made it %6%7")
                             .arg(device.account, kindName(kind), device.name, s.text,
                                  s.flag ? QStringLiteral("[x]") : QString(), intent.lastBy.first().text,
                                  intent.lastBy.first().flag ? QStringLiteral("[x]") : QString()));
    }
}

void World::quitDuringSend() {
    // A change whose first try is on its way when the app ends: the next start sends it from the outbox.
    note("quit during a send");
    Device& device = *_devices[size_t(_active)];
    // Draws from the first six entries of kKinds. The checklist would have nothing to send here.
    const Kind kind = kKinds[std::uniform_int_distribution<size_t>(0, 5)(_rng)];
    const int before = _server->requestCount();
    const QDateTime now = Clock::current().now();
    Intent intent;
    intent.account = device.account;
    intent.kind = kind;
    intent.tag = newTag(kind);
    intent.madeOn = device.name;
    const QString text = intent.tag + QStringLiteral(".v0");
    intent.lastBy.insert(device.name, Shown{text, false});
    // In the model before the send starts, as in create, though the app ends before it hears an
    // answer. The next start has to bring the record to the server.
    _intents.push_back(intent);
    switch (kind) {
    case Kind::Todo:
        // Started without waiting for it, unlike the calls in create, so that the app can end
        // while the request is under way.
        async::startDetached(DashboardService::instance().addTodo(text, TodoPriority::low, std::nullopt, now), QStringLiteral("sim"));
        break;
    case Kind::Goal:
        async::startDetached(GoalsService::instance().create(text, QStringLiteral("CUSTOM"), 2, QStringLiteral("chapters"),
                                                             QStringLiteral("DAILY")),
                             QStringLiteral("sim"));
        break;
    case Kind::Session: {
        StudySessionModel session;
        session.id = QStringLiteral("s_") + QString::number(now.toMSecsSinceEpoch());
        session.subject = text;
        session.topic = QStringLiteral("Revolts");
        session.durationMinutes = 10;
        session.durationSeconds = 600;
        session.type = QStringLiteral("TIMED");
        session.completedAt = now;
        session.createdAt = now.addSecs(-600);
        async::startDetached(FocusTimerService::instance().logSession(session), QStringLiteral("sim"));
        break;
    }
    case Kind::Note: {
        NoteDraft draft;
        draft.title = text;
        draft.content = QStringLiteral("Left open");
        async::startDetached(NotesService::instance().save(draft), QStringLiteral("sim"));
        break;
    }
    case Kind::Habit:
        async::startDetached(HabitsService::instance().createHabit(text, qRgb(10, 160, 90), now.date().year(), now.date().month()),
                             QStringLiteral("sim"));
        break;
    case Kind::Exam:
        async::startDetached(ExamsService::instance().create(text, now.addYears(6), qRgb(90, 60, 200), false, {}),
                             QStringLiteral("sim"));
        break;
    case Kind::Checklist:
        break;
    }
    // Goes on as soon as the server has got a request, or after 300 ms if none comes. Quitting
    // earlier could end the app before the change was on its way.
    waitUntil([&] { return _server->requestCount() > before; }, 300);
    // shutDown sets _active to -1, so the number is kept in order to start the same device again.
    const int index = _active;
    shutDown(true);
    use(index);
    // The user often deletes what was just made, its first try sent but never answered.
    if (std::uniform_int_distribution<int>(0, 1)(_rng) == 0) _deleteNext = _intents.back().tag;
}

// The record just made goes again: a session alone, among several, or with the whole history.
void World::deleteJustMade() {
    // The tag is taken out first, so the plan is used up even when the record turns out to be
    // gone, deleted or another account's, and step does not come back to it.
    const QString tag = std::exchange(_deleteNext, QString());
    const auto made = std::find_if(_intents.begin(), _intents.end(), [&](const Intent& i) { return i.tag == tag; });
    if (made == _intents.end() || made->deleted || made->account != currentAccount()) return;
    const Kind kind = made->kind;
    if (kind == Kind::Session) {
        // A session goes by each of three ways with equal chance: alone, with some others, or with
        // the whole history. These are different calls in the service.
        const int how = std::uniform_int_distribution<int>(0, 2)(_rng);
        if (how == 1) return removeSeveral(tag, false);
        if (how == 2) return removeSeveral(tag, true);
    }
    note(std::string("delete the ") + kindName(kind) + " just made");
    removeOne(kind, tag);
}

// A checklist change while offline, another account's sign-in on the device and back, the page opened and changed
// again, all before the first change could go.
void World::checklistAway(int stage) {
    const Device& device = *_devices[size_t(_active)];
    switch (stage) {
    case 5:
        _down = true;
        note("network down");
        changeChecklist();
        break;
    case 4:
        note("sign-in of the other account");
        signIn(device.account == kAlice ? kBob : kAlice, true);
        break;
    case 3:
        note("sign-in back");
        signIn(device.account == kAlice ? kBob : kAlice, true);
        break;
    case 2: openPage(Kind::Checklist, true); break;
    default: changeChecklist(); break;
    }
}

void World::syncNow() {
    note("sync now");
    runTask(SyncService::instance().syncNow());
    settle();
}

// Does one thing the user does. What was planned by an earlier step comes first, and only then is
// something new drawn. Each draw from _rng is part of what a seed means: one added, dropped or
// moved gives every seed a different run, and a noted seed no longer shows its failure.
void World::step() {
    const auto anyKind = [this] { return kKinds[std::uniform_int_distribution<size_t>(0, std::size(kKinds) - 1)(_rng)]; };
    // Online, the first device may have sent any checklist save that waited.
    if (!_down && _active == 0) _checklistWaiting.remove(currentAccount());
    if (!_deleteNext.isEmpty()) {
        deleteJustMade();
        advance(1000);
        return;
    }
    if (_createThenDelete) {
        const Kind kind = *std::exchange(_createThenDelete, std::nullopt);
        note(std::string("create ") + kindName(kind));
        create(kind);
        // Read at once, while the record just made is still the last in the list, so that the next
        // step deletes that one.
        _deleteNext = _intents.back().tag;
        advance(1000);
        return;
    }
    if (_checklistPlan > 0) {
        // The sequence belongs to the first device. If the other one is running, the plan is given
        // up, not put off.
        if (_active == 0) checklistAway(_checklistPlan--);
        else _checklistPlan = 0;
        advance(1000);
        return;
    }
    // After a fault the user often changes a record and opens its page again while that change still waits.
    if (_plan > 0 && _plannedKind) {
        if (_plan-- == 2) {
            Kind kind = *_plannedKind;
            if (kind == Kind::Checklist && _active != 0) kind = Kind::Todo;
            _plannedKind = kind;
            change(kind);
        } else {
            openPage(*_plannedKind, true);
        }
        advance(1000);
        return;
    }
    // Shares in a hundred: 42 changes, 12 pages, 6 network switches, 8 faults, 4 syncs, 4
    // restarts, 3 quits during a send, 7 account changes, 7 device changes and 7 waits. The bounds
    // add up, so a new action has to move those after it.
    const int roll = std::uniform_int_distribution<int>(0, 99)(_rng);
    Device& device = *_devices[size_t(_active)];
    if (roll < 42) {
        // A user often goes on with the record just changed (a create, then its edit or its deletion).
        Kind kind = _lastKind && std::uniform_int_distribution<int>(0, 1)(_rng) == 0 ? *_lastKind : anyKind();
        if (kind == Kind::Checklist && _active != 0) kind = Kind::Todo; // the second device leaves the checklist be
        _lastKind = kind;
        change(kind);
    } else if (roll < 54) {
        openPage(anyKind(), true);
    } else if (roll < 60) {
        _down = !_down;
        note(_down ? "network down" : "network up");
    } else if (roll < 68) {
        const Fault fault = Fault(std::uniform_int_distribution<int>(0, 4)(_rng));
        const int count = std::uniform_int_distribution<int>(1, 2)(_rng);
        for (int i = 0; i < count; ++i) _faults.push_back(fault);
        note(std::string("fault ") + faultName(fault));
        // Half of the faults are followed by a change and its page. Of the rest, a lost or late
        // answer leads to a create and its deletion, the case in which the app does not know
        // whether the server has the record.
        if (std::uniform_int_distribution<int>(0, 1)(_rng) == 0) {
            _plan = 2;
            _plannedKind = anyKind();
        } else if (fault == Fault::AnswerLost || fault == Fault::Timeout) {
            // The server may hold what the next create sends; the user deletes it before anything else goes.
            _createThenDelete = kKinds[std::uniform_int_distribution<size_t>(0, 5)(_rng)];
        }
    } else if (roll < 72) {
        syncNow();
    } else if (roll < 76) {
        note("restart");
        const int index = _active;
        shutDown(false);
        use(index);
    } else if (roll < 79) {
        quitDuringSend();
    } else if (roll < 86) {
        // On the first device, one account change in three starts the longer checklist sequence,
        // and its stage 5 runs at once. The other device signs in alice only, so bob's records are
        // made on the first.
        if (_active == 0 && std::uniform_int_distribution<int>(0, 2)(_rng) == 0) {
            _checklistPlan = 5;
            checklistAway(_checklistPlan--);
        } else if (_active == 0) {
            const QString other = device.account == kAlice ? kBob : kAlice;
            note(other == kBob ? "sign-in of the other account" : "sign-in back");
            signIn(other);
        } else {
            note("sign-out and back");
            signOut();
            signIn(kAlice);
        }
    } else if (roll < 93) {
        const int other = 1 - _active;
        note(other == 0 ? "to the first device" : "to the second device");
        use(other);
        if (_devices[size_t(other)]->account.isEmpty()) signIn(kAlice);
    } else {
        note("time passes");
        // With the second added below, ten seconds pass: more than any request limit set here.
        advance(9000);
    }
    advance(1000);
}

// Works in three passes: every device sends what it holds, then each page is compared with the
// server, then the server with the model. The order matters, since a comparison before both
// outboxes are empty would find differences that are only delays.
void World::closingChecks() {
    note("closing: network up, every outbox sent, every list fetched");
    _down = false;
    _faults.clear();
    const Kind listKinds[] = {Kind::Todo, Kind::Goal, Kind::Session, Kind::Note, Kind::Habit, Kind::Exam};
    // Syncs until the outbox holds nothing of this account, at most eight times with nine seconds
    // between, which gives 72 seconds of the run's time for changes that wait before a new try.
    // Actions of other accounts do not keep it going.
    const auto drain = [this](const QString& account) {
        for (int i = 0; i < 8; ++i) {
            runTask(SyncService::instance().syncNow());
            settle();
            const auto outbox = LocalStorageService::instance().getOutbox();
            if (std::none_of(outbox.begin(), outbox.end(), [&](const SyncAction& a) { return a.userId.value_or(QString()) == account; }))
                return;
            advance(9000);
        }
    };
    const auto fetchAll = [&] {
        for (Kind kind : listKinds) (void)fetchPage(kind);
        (void)deviceChecklist(true);
    };
    // Each device sends what waits under each account that used it, the account signed in now last.
    for (int index : {1, 0}) {
        Device& device = use(index);
        // The account signed in now goes last, which spares signing in twice. A device used by
        // both, with bob on it, takes alice, then bob, and after the loop alice again.
        QStringList order;
        for (const QString& account : {kBob, kAlice})
            if (device.accountsUsed.contains(account) && account != device.account) order << account;
        if (!device.account.isEmpty()) order << device.account;
        for (const QString& account : order) {
            signIn(account);
            drain(account);
            fetchAll();
        }
        if (device.account != kAlice && device.accountsUsed.contains(kAlice)) {
            signIn(kAlice);
            drain(kAlice);
        }
        // Every account that used the device has had its turn, so an action still waiting here
        // would not be sent by any later sync of this run.
        const auto outbox = LocalStorageService::instance().getOutbox();
        for (const SyncAction& a : outbox)
            fail(QStringLiteral("%1's outbox still holds %2 %3 of %4 after the closing runs")
                     .arg(device.name, a.method, a.endpoint, a.userId.value_or(QStringLiteral("nobody"))));
    }
    // The second device again, now that the first has sent everything: both show the server's.
    for (int index : {1, 0}) {
        Device& device = use(index);
        for (const QString& account : {kAlice, kBob}) {
            if (!device.accountsUsed.contains(account)) continue;
            signIn(account);
            drain(account);
            for (Kind kind : listKinds) {
                // A record the server was made to refuse may stay or go, as its kind decides: left out here.
                QSet<QString> uncertain;
                for (const Intent& intent : _intents)
                    if (intent.uncertain) uncertain.insert(intent.tag);
                const auto certain = [&uncertain](QList<Shown> list) {
                    list.removeIf([&uncertain](const Shown& s) { return uncertain.contains(tagOf(s.text)); });
                    return list;
                };
                // Refused records are taken out of both lists alike. Left in one of them, they
                // would show as a difference though either outcome is allowed.
                const QList<Shown> page = certain(fetchPage(kind));
                const QList<Shown> server = certain(serverRecords(account, kind));
                if (sorted(page) != sorted(server))
                    fail(QStringLiteral("%1's %2 page on %3 shows %4, the server holds %5")
                             .arg(account, kindName(kind), device.name, describe(page), describe(server)));
                checkPage(kind, page, true);
                const QString other = account == kAlice ? QStringLiteral("b:") : QStringLiteral("a:");
                // The pages are clean of other accounts by now or have failed above; this looks at
                // the stored records, where a leftover could lie without being shown.
                for (const Shown& s : deviceRecords(kind))
                    if (s.text.startsWith(other))
                        fail(QStringLiteral("%1's store on %2 holds another account's %3 %4")
                                 .arg(account, device.name, kindName(kind), s.text));
            }
            if (index == 0) {
                const QString shown = deviceChecklist(true);
                if (shown != serverChecklist(account))
                    fail(QStringLiteral("%1's checklist page on %2 shows [%3], the server holds [%4]")
                             .arg(account, device.name, shown, serverChecklist(account)));
            }
        }
    }
    // The server holds exactly what each user meant.
    for (const QString& account : {kAlice, kBob}) {
        for (Kind kind : listKinds) {
            const QList<Shown> server = serverRecords(account, kind);
            // Counts by tag and not by text, so a record doubled by a repeated create is found
            // even if one copy was renamed since.
            QHash<QString, int> count;
            for (const Shown& s : server) {
                ++count[tagOf(s.text)];
                if (!s.text.startsWith(accountLetter(account) + u':'))
                    fail(QStringLiteral("the server holds %1 among %2's %3s").arg(s.text, account, kindName(kind)));
            }
            for (auto it = count.constBegin(); it != count.constEnd(); ++it)
                if (it.value() > 1)
                    fail(QStringLiteral("the server holds %1 %2 times for %3: %4")
                             .arg(it.key()).arg(it.value()).arg(account, describe(server)));
            for (const Intent& intent : _intents) {
                if (intent.account != account || intent.kind != kind || intent.uncertain) continue;
                const auto held = std::find_if(server.begin(), server.end(), [&](const Shown& s) { return tagOf(s.text) == intent.tag; });
                if (intent.deleted) {
                    if (held != server.end())
                        fail(QStringLiteral("the server still holds %1's %2 %3, which the user deleted")
                                 .arg(account, kindName(kind), held->text));
                    continue;
                }
                if (held == server.end()) {
                    fail(QStringLiteral("the server lacks %1's %2 %3 (made on %4)")
                             .arg(account, kindName(kind), intent.tag, intent.madeOn));
                    continue;
                }
                bool textOk = false, flagOk = false;
                // Text and flag are compared apart, each with the last wish of any device that
                // wrote. If the laptop left v0[x] and the desktop v9 without a mark, the server
                // may hold v9[x], since both changes were kept. With one writer this demands
                // exactly its value.
                for (const Shown& last : intent.lastBy) {
                    textOk = textOk || last.text == held->text;
                    flagOk = flagOk || last.flag == held->flag;
                }
                if (!textOk || !flagOk)
                    fail(QStringLiteral("the server holds %1%2 for %3's %4, the user's last change made it %5%6")
                             .arg(held->text, held->flag ? QStringLiteral("[x]") : QString(), account, kindName(kind),
                                  intent.text(), intent.lastBy.last().flag ? QStringLiteral("[x]") : QString()));
            }
        }
        if (const auto saved = _checklistSaved.constFind(account); saved != _checklistSaved.constEnd() &&
                                                                 serverChecklist(account) != *saved)
            fail(QStringLiteral("the server holds %1's checklist as [%2], the user's last save is [%3]")
                     .arg(account, serverChecklist(account), *saved));
    }
    // Without a refusal from the server the user must not have been told of one. With some, fewer
    // messages than refusals are accepted, but not more, as one refusal must not be told twice.
    if (_rejectedInjected == 0 && !_refusalsTold.isEmpty())
        fail(QStringLiteral("a change was told as refused though the server refused none: ") + _refusalsTold.join(QStringLiteral(" | ")));
    if (_refusalsTold.size() > _rejectedInjected && _rejectedInjected > 0)
        fail(QStringLiteral("%1 refusals were told for %2 refused changes: %3")
                 .arg(_refusalsTold.size()).arg(_rejectedInjected).arg(_refusalsTold.join(QStringLiteral(" | "))));
}

Report World::run() {
    _report = Report();
    try {
        use(0);
        signIn(kAlice);
        // Stops at the first step that failed, as what follows would mostly repeat the same fault.
        // The closing checks run only after steps that all passed.
        for (int i = 0; i < _options.steps && _report.passed; ++i) step();
        if (_report.passed) closingChecks();
    } catch (const std::exception& e) {
        fail(QStringLiteral("an exception escaped: ") + QString::fromUtf8(e.what()));
    }
    return _report;
}

// ---- replay ----

Replay replayFromEnvironment() {
    Replay replay;
    bool ok = false;
    const unsigned seed = qEnvironmentVariable("STRIVORA_SIM_SEED").toUInt(&ok);
    // A variable that is unset or not a number leaves the default in place. The step count must
    // also be above zero.
    if (ok) replay.seed = seed;
    const int steps = qEnvironmentVariable("STRIVORA_SIM_STEPS").toInt(&ok);
    if (ok && steps > 0) replay.steps = steps;
    replay.mistaken = qEnvironmentVariableIntValue("STRIVORA_SIM_MISTAKEN") != 0;
    const QStringList range = qEnvironmentVariable("STRIVORA_SIM_SEEDS").split(u'-');
    // "100-200" gives seeds from 100 to 200. A value without exactly one dash leaves the range as
    // it was; a side that is not a number is read as 0.
    if (range.size() == 2) {
        replay.seedFrom = range[0].toUInt();
        replay.seedTo = range[1].toUInt();
    }
    return replay;
}

Report runAndExplain(const Options& options, const std::string& testName) {
    // The World lives for this statement only, so its server and services are gone before the
    // search below builds the next one.
    Report report = World(options).run();
    if (report.passed) return report;
    // The shortest prefix that still fails: each shorter run is a run of its own from the same seed.
    int shortest = options.steps;
    Report shortestReport = report;
    // A verbose run prints its requests: the search would print every shorter run too.
    const bool verbose = qEnvironmentVariableIntValue("STRIVORA_SIM_VERBOSE") != 0;
    // Halves the range of step counts. If 60 steps fail and every run from 20 steps on does, it
    // tries 30, 15, 22, 18, 20 and 19 and keeps 20. A shorter run ends with its own closing
    // checks, so failing is not certain to grow with the steps, and the result is the shortest
    // found, not proven the shortest.
    for (int lo = 1, hi = verbose ? 0 : options.steps - 1; lo <= hi;) {
        const int mid = (lo + hi) / 2;
        Options shorter = options;
        shorter.steps = mid;
        Report tried = World(shorter).run();
        if (!tried.passed) {
            shortest = mid;
            shortestReport = tried;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    std::ostringstream out;
    out << "Simulated days failed: seed " << options.seed << (options.mistakenServer ? " (mistaken server)" : "")
        << ", " << options.steps << " steps; the shortest failing run found has " << shortest << " steps:\n";
    for (int i = 0; i < shortestReport.steps.size(); ++i)
        out << "  " << (i + 1) << ". " << shortestReport.steps[i].toStdString() << "\n";
    for (const QString& failure : shortestReport.failures) out << "  FAILED " << failure.toStdString() << "\n";
    out << "Run it again:\n  STRIVORA_SIM_SEED=" << options.seed << " STRIVORA_SIM_STEPS=" << shortest
        << (options.mistakenServer ? " STRIVORA_SIM_MISTAKEN=1" : "")
        << (options.mistakenSessions ? " STRIVORA_SIM_MISTAKEN_SESSIONS=1" : "")
        << " QT_QPA_PLATFORM=offscreen build/bin/strivora-tests --gtest_filter='SimulatedDaysTest.Replay'"
        << "  (found by " << testName << ")\n";
    std::cout << out.str() << std::flush;
    // The report returned is that of the full run, with the explanation of the shorter one put in
    // front of its failures.
    report.failures.prepend(QString::fromStdString(out.str()));
    return report;
}

} // namespace simulation
