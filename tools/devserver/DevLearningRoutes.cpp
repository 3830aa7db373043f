// Learning content: "/flashcards", "/formula-sheets", "/tutorials/playlists", "/current-affairs" (and its quiz)
// and "/doubts". The lists are the same for
// every account (read-only content); the sync pull carries the first two as "flashcardDecks" and
// "formulaSheets" through DevState::content.
#include "DevRoutes.h"

#include <QDateTime>
#include <cstdlib>
#include <memory>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// The cards come in two shapes on purpose of variety in the data: some use front, back and
// category, others question, answer and subject. One has a numeric id and no subject, and only
// some have a mnemonic. A reader of this list has to cope with all of these.
Json learningFlashcards() {
    return Json::array({
        Json{{"id", "fc_101"}, {"front", "Simple interest formula"}, {"back", "SI = P × R × T / 100"},
             {"category", "QUANT"}, {"mnemonic", "PRT over a hundred"}},
        Json{{"id", "fc_102"}, {"question", "Meaning of \"Ubiquitous\""}, {"answer", "Present everywhere."},
             {"subject", "VOCAB"}},
        Json{{"id", "fc_103"}, {"front", "Headquarters of the central bank"}, {"back", "Mumbai"},
             {"category", "general awareness"}},
        Json{{"id", "fc_104"}, {"question", "Blood relation: A is B's father's only son's son. A is B's?"},
             {"answer", "Nephew (or son, when B is the only son)"}, {"subject", "REASONING"}},
        Json{{"id", "fc_105"}, {"front", "Successive discounts of 20% and 10%"}, {"back", "Net discount 28%"},
             {"category", "QUANT"}, {"mnemonic", "a + b - ab/100"}},
        Json{{"id", "fc_106"}, {"front", "Antonym of \"Candid\""}, {"back", "Evasive"}, {"category", "VOCAB"}},
        Json{{"id", 107}, {"question", "Repo rate is the rate at which…"},
             {"answer", "The central bank lends to commercial banks."}},
        Json{{"id", "fc_108"}, {"front", "Syllogism: Only a few A are B"},
             {"back", "Some A are B, and some A are not B."}, {"category", "REASONING"}},
    });
}

// Optional fields vary from sheet to sheet: description and example are often absent, and "fs_6"
// has no subject. The subject's case varies too ("Algebra" and "ALGEBRA"), so grouping by exact
// text would split one subject in two. The formula of "fs_2" holds a line break.
Json learningFormulas() {
    return Json::array({
        Json{{"id", "fs_1"}, {"title", "Perfect square"}, {"formula", "(a + b)² = a² + 2ab + b²"},
             {"subject", "Algebra"}, {"description", "Expand before you factor."}},
        Json{{"id", "fs_2"}, {"title", "Circle area and circumference"}, {"formula", "A = πr²\nC = 2πr"},
             {"subject", "MENSURATION"}, {"example", "r = 7 => A = 154"}},
        Json{{"id", "fs_3"}, {"title", "Profit percentage"}, {"formula", "Profit % = (SP - CP) / CP × 100"},
             {"subject", "ARITHMETIC"}},
        Json{{"id", "fs_4"}, {"title", "tan of a sum"}, {"formula", "tan(A + B) = (tan A + tan B) / (1 - tan A tan B)"},
             {"subject", "TRIGONOMETRY"}},
        Json{{"id", "fs_5"}, {"title", "Distance between two points"},
             {"formula", "d = √((x₂ - x₁)² + (y₂ - y₁)²)"}, {"subject", "GEOMETRY"}},
        Json{{"id", "fs_6"}, {"title", "Average speed for equal distances"}, {"formula", "2xy / (x + y)"}},
        Json{{"id", "fs_7"}, {"title", "Quadratic roots"}, {"formula", "x = (-b ± √(b² - 4ac)) / 2a"},
             {"subject", "ALGEBRA"}, {"description", "Discriminant decides the nature of roots."}},
        Json{{"id", "fs_8"}, {"title", "Hemisphere volume"}, {"formula", "V = (2/3)πr³"}, {"subject", "MENSURATION"}},
    });
}

// Keeps the lesson objects of the playlists in one shape. The length is in seconds and is a
// double, since one lesson lasts 240.5; reading it as an integer would lose the half second.
Json learningLesson(const char* title, double seconds, const char* video, const char* description) {
    return Json{{"title", title}, {"durationSecs", seconds}, {"videoUrl", video}, {"description", description}};
}

// Two playlists share the category "Exam Preparation & Strategy", so a category does not identify
// a playlist; the id does. The last one has no "videos" key at all, which is different from an
// empty array, and readers must allow for it.
Json learningPlaylists() {
    return Json::array({
        Json{{"id", "pl_1"}, {"title", "Getting started with Strivora"}, {"targetExamCategory", "Sign In & Create Account"},
             {"videos", Json::array({learningLesson("Create your account", 185, "https://video.example.org/watch?v=start1",
                                                     "Sign up with email or Google in a minute."),
                                      learningLesson("Set your target exam", 240.5, "https://video.example.org/watch?v=start2",
                                                     "Pick the exam that shapes your dashboard.")})}},
        Json{{"id", "pl_2"}, {"title", "Focus timer deep dive"}, {"targetExamCategory", "Study Tools - Features"},
             {"videos", Json::array({learningLesson("Pomodoro basics", 300, "https://video.example.org/watch?v=timer1",
                                                     "Cycles, breaks and the floating timer."),
                                      learningLesson("Reading your analytics", 420, "https://video.example.org/watch?v=timer2",
                                                     "Streaks, heatmaps and weekly trends.")})}},
        Json{{"id", "pl_3"}, {"title", "Mock test strategy"}, {"targetExamCategory", "Exam Preparation & Strategy"},
             {"videos", Json::array({learningLesson("Attempt order", 610, "https://video.example.org/watch?v=mock1",
                                                     "Which section to open first and why."),
                                      learningLesson("Error notebook", 95, "https://video.example.org/watch?v=mock2",
                                                     "Turn every mistake into a revision card.")})}},
        Json{{"id", "pl_4"}, {"title", "Asking the AI coach well"}, {"targetExamCategory", "AI Study Assistant Tips"},
             {"videos", Json::array({learningLesson("Personas explained", 150, "https://video.example.org/watch?v=ai1",
                                                     "Strategist, solver, revision coach and planner.")})}},
        Json{{"id", "pl_5"}, {"title", "Coming soon: live classes"}, {"targetExamCategory", "Exam Preparation & Strategy"}},
    });
}

// News dated over the last days by the server's clock: one with "content" and no "summary", one without a
// category, one "National".
Json learningNews() {
    const QDate today = QDate::currentDate();
    // Gives 08:30 local time on the day that many days back, as ISO text. With today at 10 March,
    // day(0) is the 10th and day(3) the 7th, so the list runs from newest to oldest whenever it is
    // built.
    const auto day = [&](int back) { return json::toStd(QDateTime(today.addDays(-back), QTime(8, 30)).toString(Qt::ISODate)); };
    return Json::array({
        Json{{"id", "ca_1"}, {"title", "Central bank announces a new digital payments framework"},
             {"summary", "The framework sets common rules for app-based payments and raises limits for small merchants."},
             {"category", "Banking & Economy"}, {"date", day(0)}},
        Json{{"id", "ca_2"}, {"title", "National sports awards list announced"},
             {"content", "Twelve athletes were named for the year's highest sporting honour."}, {"category", "SPORTS"},
             {"date", day(1)}},
        Json{{"id", "ca_3"}, {"title", "New research station opens in the Himalayas"},
             {"summary", "The high-altitude station will study glaciers and weather patterns."}, {"date", day(2)}},
        Json{{"id", "ca_4"}, {"title", "Cabinet approves a nationwide skilling mission"},
             {"summary", "The mission targets two million trainees over three years."}, {"category", "National"},
             {"date", day(3)}},
        Json{{"id", "ca_5"}, {"title", "Indigenous satellite placed in orbit"},
             {"summary", "The earth-observation satellite will support crop and disaster monitoring."},
             {"category", "SCIENCE & DEFENCE"}, {"date", day(4)}},
    });
}

// Five questions picked from the pool by the day.
Json learningQuizToday() {
    // Each row is the question, four options, the index of the right option as text, and the
    // explanation. The index counts from 0 within the options: "1" in the first row means
    // "Monetary Policy Committee". A new row must keep all seven columns in this order.
    static const char* pool[][7] = {
        {"Which body sets the policy repo rate?", "Finance Ministry", "Monetary Policy Committee", "NITI Aayog", "SEBI", "1",
         "The Monetary Policy Committee of the central bank decides the repo rate."},
        {"What does GDP measure?", "Government debt", "Total output of an economy", "Population growth", "Exports only", "1",
         "Gross Domestic Product is the value of all final goods and services produced."},
        {"Which organ filters blood?", "Heart", "Lungs", "Kidneys", "Liver", "2", "Kidneys filter waste from the blood."},
        {"How many players are in a cricket team on the field?", "9", "10", "11", "12", "2", "Eleven players field at a time."},
        {"Which gas do plants absorb?", "Oxygen", "Nitrogen", "Carbon dioxide", "Helium", "2",
         "Plants take in carbon dioxide for photosynthesis."},
        {"What is the capital of Australia?", "Sydney", "Canberra", "Melbourne", "Perth", "1", "Canberra is the capital."},
        {"Which planet is the largest?", "Earth", "Mars", "Jupiter", "Venus", "2", "Jupiter is the largest planet."},
    };
    // Counted from the array itself, so adding rows needs no other change. The pool must hold at
    // least the five questions asked for, or the wrap below would repeat some.
    constexpr int poolSize = int(sizeof(pool) / sizeof(pool[0]));
    // The Julian day number grows by one each day, so the starting row moves on by one and every
    // request on the same date gets the same questions.
    const int start = int(QDate::currentDate().toJulianDay() % poolSize);
    Json questions = Json::array();
    for (int i = 0; i < 5; ++i) {
        // Wraps at the end of the pool. With 7 rows and a start of 5 the rows are 5, 6, 0, 1 and
        // 2; the next day starts at 6 and shares four of them.
        const auto& q = pool[(start + i) % poolSize];
        // The right answer leaves as a number, so atoi turns the text column into the index the
        // "options" array is counted by.
        questions.push_back(Json{{"q", q[0]}, {"options", Json::array({q[1], q[2], q[3], q[4]})},
                                 {"correct", std::atoi(q[5])}, {"explanation", q[6]}});
    }
    return questions;
}

Json learningSeedDoubts() {
    // The creation times are offsets from the present, so the seeded doubts are five hours and two
    // days old whenever the list is built, rather than ageing with the running server.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return Json::array({
        Json{{"id", "dbt_seed_1"}, {"title", "Best way to revise static GK in the last week?"},
             {"description", "I keep forgetting dams and national parks. Any list-based method?"},
             {"subject", "GENERAL AWARENESS"}, {"user", {{"name", "Meera T."}}}, {"upvotes", 9}, {"answersCount", 4},
             {"isResolved", true}, {"createdAt", json::toStd(now.addSecs(-5 * 3600).toString(Qt::ISODate))}},
        Json{{"id", "dbt_seed_2"}, {"title", "Data sufficiency: when is statement II alone enough?"},
             {"description", "Confused by questions where both statements look necessary."}, {"subject", "REASONING"},
             {"user", {{"name", "Arjun P."}}}, {"upvotes", 6}, {"answersCount", 2}, {"isResolved", false},
             {"createdAt", json::toStd(now.addDays(-2).toString(Qt::ISODate))}},
    });
}

// Each list goes two ways: a copy is put into the state's content for the sync pull, and a GET
// route builds the list anew for every request. A change to a list's data belongs in its builder
// function, so that both ways show it. The handlers refer to the state, which must outlive the
// server.
void installLearningRoutes(TestServer& server, DevState& state) {
    state.content.insert(QStringLiteral("flashcardDecks"), learningFlashcards());
    state.content.insert(QStringLiteral("formulaSheets"), learningFormulas());
    // Checks only that the request belongs to an account, as these lists don't differ between
    // users. The handlers copy this lambda, so it may go out of scope here, but each copy still
    // refers to the same state.
    const auto authorized = [&state](const RecordedRequest& r) { return !state.userFor(r).isEmpty(); };
    server.route("GET", "/flashcards", [authorized](const RecordedRequest& r) {
        if (!authorized(r)) return ScriptedResponse::json(401, {{"message", "Unauthorized"}});
        return ScriptedResponse::json(200, {{"cards", learningFlashcards()}});
    });
    server.route("GET", "/formula-sheets", [authorized](const RecordedRequest& r) {
        if (!authorized(r)) return ScriptedResponse::json(401, {{"message", "Unauthorized"}});
        return ScriptedResponse::json(200, {{"sheets", learningFormulas()}});
    });
    // The copy in the content keeps the dates it got at installation, while the route below works
    // out the dates again on each request.
    state.content.insert(QStringLiteral("currentAffairs"), learningNews());
    server.route("GET", "/current-affairs", [authorized](const RecordedRequest& r) {
        if (!authorized(r)) return ScriptedResponse::json(401, {{"message", "Unauthorized"}});
        return ScriptedResponse::json(200, {{"items", learningNews()}});
    });
    server.route("GET", "/current-affairs/quiz/today", [authorized](const RecordedRequest& r) {
        if (!authorized(r)) return ScriptedResponse::json(401, {{"message", "Unauthorized"}});
        return ScriptedResponse::json(200, {{"questions", learningQuizToday()}});
    });
    // Every doubt any account posted, newest first, then the seeded ones.
    auto posted = std::make_shared<Json>(Json::array());
    // Builds the full list afresh on each call. Doubts are stored in the order they were posted,
    // so walking backwards puts the newest first: after posting A and then B, the result is B, A
    // and the two seeded ones.
    const auto board = [posted] {
        Json all = Json::array();
        for (auto it = posted->rbegin(); it != posted->rend(); ++it) all.push_back(*it);
        for (const Json& d : learningSeedDoubts()) all.push_back(d);
        return all;
    };
    // Puts the seeded doubts into the content from the start, before anyone has posted.
    state.content.insert(QStringLiteral("doubts"), board());
    server.route("GET", "/doubts", [authorized, board](const RecordedRequest& r) {
        if (!authorized(r)) return ScriptedResponse::json(401, {{"message", "Unauthorized"}});
        return ScriptedResponse::json(200, {{"doubts", board()}});
    });
    server.route("POST", "/doubts", [&state, posted, board](const RecordedRequest& r) {
        // Needs the user's id and not just a yes or no, so it asks the state directly instead of
        // using the authorized check.
        const QString userId = state.userFor(r);
        if (userId.isEmpty()) return ScriptedResponse::json(401, {{"message", "Unauthorized"}});
        const Json body = r.json();
        // Trimmed before the test, so a title of blanks only is refused like a missing one.
        const QString title = json::str(body, {"title"}).trimmed();
        if (title.isEmpty()) return ScriptedResponse::json(400, {{"message", "A title is required"}});
        QString name = QStringLiteral("Aspirant");
        // Accounts are keyed by email while only the id is known here, so all of them are
        // searched. The current name is passed as the fallback, which keeps "Aspirant" for a
        // profile without a name.
        for (const DevAccount& account : std::as_const(state.accountsByEmail))
            if (account.id == userId) name = json::str(account.profile, {"name"}, name);
        // The request and the stored record use different names: "content" becomes "description"
        // and "category" becomes "subject", to match the seeded doubts. The counters and the
        // resolved flag are set here, so values sent for them have no effect.
        Json doubt{{"id", json::toStd(state.newId(QStringLiteral("dbt_")))},
                   {"title", json::toStd(title)},
                   {"description", json::toStd(json::str(body, {"content"}))},
                   {"subject", json::toStd(json::str(body, {"category"}, QStringLiteral("QUANT")))},
                   {"user", {{"name", json::toStd(name)}}},
                   {"upvotes", 0},
                   {"answersCount", 0},
                   {"isResolved", false},
                   {"createdAt", json::toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))}};
        // The push must come before the content is rebuilt, since board() reads this list; the
        // other way round, the sync copy would lack the newest doubt until the next post.
        posted->push_back(doubt);
        // The content holds a finished copy and does not follow the list, so it has to be replaced
        // after each post.
        state.content.insert(QStringLiteral("doubts"), board());
        return ScriptedResponse::json(201, {{"doubt", doubt}});
    });
    // Playlists are served by this route only and are not put into the content, unlike the other
    // lists that are.
    server.route("GET", "/tutorials/playlists", [authorized](const RecordedRequest& r) {
        if (!authorized(r)) return ScriptedResponse::json(401, {{"message", "Unauthorized"}});
        return ScriptedResponse::json(200, {{"playlists", learningPlaylists()}});
    });
}

} // namespace

STRIVORA_DEV_ROUTES(learning, installLearningRoutes);
