// The announcement pop-up ("/popups/...") and the version check ("/app-version/version-check"), so both prompts
// can be seen against the local server:
//   - one demo announcement with a picture, a poll and a call to action, pending for every signed-in account until
//     it is dismissed (a snooze hides it for the given days); votes are counted per account;
//   - an optional update to 1.1.0 for any installed version below it. STRIVORA_DEV_FORCE_UPDATE=1 makes it required.
// The picture and the store page are served by this server too, so nothing leaves the machine.
#include "DevRoutes.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QVersionNumber>
#include <algorithm>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

namespace {

const QString kDemoId = QStringLiteral("pop_demo_1");
const QStringList kOptions = {QStringLiteral("Flashcards"), QStringLiteral("Formula sheets"),
                              QStringLiteral("Daily quiz")};
// Clients are compared with this text, and it is also the minimum version when the update is
// forced. The build number 12 is written separately in versionCheck, so a new release means
// changing both.
const QString kLatestVersion = QStringLiteral("1.1.0");

// Lives in the memory of this process and not in DevState, so a restart forgets dismissals and
// votes.
struct PromptState {
    QHash<QString, qint64> hiddenUntilMs;   // user -> epoch ms until which the announcement is hidden (max: dismissed)
    QHash<QString, int> voteByUser;         // user -> option index
    // One entry for each of kOptions, in the same order. pollResults uses an index into this list
    // to read the option's text, so the two lists must have the same length.
    std::vector<int> seedCounts{14, 9, 6};  // votes of other students, so the results look alive
};

// Built on the first call and shared by the handlers; the reference lets them change it in place.
PromptState& promptState() {
    static PromptState state;
    return state;
}


// Counts afresh on each call from a copy of the seeds, so the seeds never grow and a changed vote
// moves instead of adding up. With no votes the total is 14 + 9 + 6 = 29. One vote for index 1
// gives 14, 10, 6, a total of 30, and 10 * 100.0 / 30 = 33.3 percent for that option.
Json pollResults() {
    const PromptState& s = promptState();
    std::vector<int> counts = s.seedCounts;
    // An index outside the counts is passed over, so a stored vote can never reach past the end of
    // the vector.
    for (auto it = s.voteByUser.cbegin(); it != s.voteByUser.cend(); ++it)
        if (it.value() >= 0 && size_t(it.value()) < counts.size()) ++counts[size_t(it.value())];
    int total = 0;
    for (int c : counts) total += c;
    Json results = Json::array();
    // The factor 100.0 makes the division a floating-point one, and the test on the total avoids
    // dividing by zero if the seeds are ever set to 0 with no votes cast.
    for (size_t i = 0; i < counts.size(); ++i)
        results.push_back({{"index", int(i)},
                           {"text", json::toStd(kOptions.at(qsizetype(i)))},
                           {"count", counts[i]},
                           {"percentage", total > 0 ? counts[i] * 100.0 / total : 0.0}});
    return {{"totalVotes", total}, {"results", results}};
}

// The announcement as one user sees it. The user's choice and the results are added only once that
// user has voted, so their absence tells the app that the poll is still open for them.
Json demoPopup(const QString& userId) {
    Json options = Json::array();
    for (const QString& option : kOptions) options.push_back(json::toStd(option));
    Json popup = {{"id", json::toStd(kDemoId)},
                  {"title", "New: study tools in one place"},
                  {"body", "Flashcards, formula sheets and the daily quiz now sit side by side. "
                           "Tell us which one you use most."},
                  {"kind", "feature"},
                  {"ctaLabel", "Open flashcards"},
                  {"ctaUrl", "/flashcards"},
                  {"imageUrl", "/popups/demo-banner.png"},
                  {"pollQuestion", "Which tool helps you most?"},
                  {"pollOptions", options},
                  {"pollHideAfterVote", false},
                  {"showEveryTime", false}};
    // A const lookup, so asking for the announcement never creates a vote entry for the user.
    const auto vote = promptState().voteByUser.constFind(userId);
    if (vote != promptState().voteByUser.cend()) {
        popup["userVotedOption"] = *vote;
        popup["pollResults"] = pollResults();
    }
    return popup;
}

// A banner drawn here (a gradient with a few soft circles), so the pop-up has a picture without any asset.
QByteArray bannerPng() {
    // The lambda runs on the first request only; later requests get the same encoded bytes without
    // drawing again.
    static const QByteArray png = [] {
        // A new QImage has undefined pixels. The gradient fill below covers all of it and has to
        // come before the half-transparent shapes, which blend with what is already there.
        QImage image(960, 540, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 960, 540);
        gradient.setColorAt(0, QColor(0xD9, 0x46, 0xEF));
        gradient.setColorAt(1, QColor(0x38, 0xBD, 0xF8));
        p.fillRect(image.rect(), gradient);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 46));
        p.drawEllipse(QPointF(760, 120), 220, 220);
        p.drawEllipse(QPointF(180, 470), 160, 160);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawRoundedRect(QRectF(300, 170, 360, 200), 28, 28);
        // Painting has to be finished before the image is read for encoding.
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

// A hidden announcement is a normal 200 answer with a null popup, so the app can tell it from a
// failure. A user without an entry gets 0, which lies in the past, and so sees the announcement.
ScriptedResponse pending(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    const qint64 hiddenUntil = promptState().hiddenUntilMs.value(userId, 0);
    // The comparison is strict: the announcement is back in the very millisecond the snooze ends.
    // A dismissal stores the largest qint64, which the clock does not reach.
    if (QDateTime::currentMSecsSinceEpoch() < hiddenUntil) return ScriptedResponse::json(200, {{"popup", nullptr}});
    return ScriptedResponse::json(200, {{"popup", demoPopup(userId)}});
}

// POST "/popups/<id>/vote" and "/popups/<id>/dismiss".
ScriptedResponse popupAction(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    // "/popups/pop_demo_1/vote" splits into popups, pop_demo_1 and vote. Empty parts are dropped,
    // so a trailing slash changes nothing.
    const QStringList parts = request.apiPath.split(QLatin1Char('/'), Qt::SkipEmptyParts); // popups, id, action
    if (parts.size() != 3 || parts.at(1) != kDemoId)
        return ScriptedResponse::json(404, {{"message", "Announcement not found"}});
    const Json body = request.json();
    if (parts.at(2) == u"vote") {
        const Json* index = json::find(body, {"optionIndex"});
        // The type is tested before the value is read, so a missing index, "1" or 1.5 gets 422.
        // With three options 0 to 2 pass. The range is checked in 64 bits, and only then is the
        // value narrowed to int.
        if (!index || !index->is_number_integer() || index->get<qint64>() < 0 || index->get<qint64>() >= kOptions.size())
            return ScriptedResponse::json(422, {{"message", "optionIndex must be one of the options"}});
        // Inserting replaces an earlier vote by the same user. It has to happen before pollResults
        // runs, so that the answer already includes this vote.
        promptState().voteByUser.insert(userId, int(index->get<qint64>()));
        return ScriptedResponse::json(200, {{"ok", true}, {"pollResults", pollResults()}});
    }
    if (parts.at(2) == u"dismiss") {
        const qint64 days = json::integer(body, {"snoozeDays"}, 0);
        // snoozeDays 2 hides it for 2 * 86,400,000 = 172,800,000 ms from now. Zero or a negative
        // number counts as a dismissal for good. The user's vote is kept in both cases.
        const qint64 until = days > 0 ? QDateTime::currentMSecsSinceEpoch() + days * 86'400'000
                                      : std::numeric_limits<qint64>::max();
        promptState().hiddenUntilMs.insert(userId, until);
        return ScriptedResponse::json(200, {{"ok", true}});
    }
    return ScriptedResponse::json(404, {{"message", "Not found"}});
}

// Needs no account, so a signed-out app can ask as well. The platform and the build are only
// echoed back; the version alone decides whether there is an update.
ScriptedResponse versionCheck(const RecordedRequest& request) {
    const QString platform = request.queryItem(QStringLiteral("platform")).toLower();
    const QString version = request.queryItem(QStringLiteral("version"));
    bool buildOk = false;
    const int build = request.queryItem(QStringLiteral("build")).toInt(&buildOk);
    // Compared number by number: 1.0.9 is older than 1.1.0, while 1.10.0 is newer. An empty or
    // unreadable version ranks below every release and so gets the update. The shorter "1.1" also
    // ranks below "1.1.0".
    const bool outdated = QVersionNumber::fromString(version) < QVersionNumber::fromString(kLatestVersion);
    // The variable is read on each request and matters only for an outdated client; one already on
    // 1.1.0 is never forced. When forced, the minimum version and build rise to the latest ones,
    // so the fields of the answer agree.
    const bool forced = outdated && qEnvironmentVariableIntValue("STRIVORA_DEV_FORCE_UPDATE") == 1;
    // The store link is built from the host the client itself used, so it also works when the
    // server is reached by another name or port.
    const QString host = QString::fromUtf8(request.header("Host").value_or(QByteArray("127.0.0.1:8787")));
    Json answer = {{"updateAvailable", outdated},
                   {"forceUpdate", forced},
                   {"platform", json::toStd(platform.isEmpty() ? QStringLiteral("macos") : platform)},
                   {"clientVersion", json::toStd(version.isEmpty() ? QStringLiteral("0.0.0") : version)},
                   {"clientBuildNumber", buildOk ? build : 0},
                   {"latestVersion", json::toStd(kLatestVersion)},
                   {"latestBuildNumber", 12},
                   {"minVersion", forced ? json::toStd(kLatestVersion) : "1.0.0"},
                   {"minBuildNumber", forced ? 12 : 1},
                   {"title", forced ? "Update Required" : "Strivora 1.1 is here"},
                   {"releaseNotes", "- Announcements with quick polls\n- Faster start-up on large stores\n"
                                    "- A calmer dark theme\n- Fixes for the focus timer after sleep"},
                   {"storeUrl", json::toStd(QStringLiteral("http://") + host + QStringLiteral("/download"))},
                   {"fallbackUrl", nullptr}};
    return ScriptedResponse::json(200, answer);
}

void installPromptRoutes(testing_support::TestServer& server, DevState& state) {
    // The lambdas copy this pointer, not the state, so the DevState has to outlive the server's
    // routes.
    DevState* s = &state;
    server.route("GET", "/popups/pending", [s](const RecordedRequest& r) { return pending(*s, r); });
    server.route("GET", "/popups/demo-banner.png", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.status = 200;
        response.contentType = "image/png";
        response.body = bannerPng();
        return response;
    });
    server.route("POST", "/popups/*", [s](const RecordedRequest& r) { return popupAction(*s, r); });
    server.route("GET", "/app-version/version-check", [](const RecordedRequest& r) { return versionCheck(r); });
    server.route("GET", "/download", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.status = 200;
        response.contentType = "text/html; charset=utf-8";
        response.body = "<!doctype html><title>Strivora download</title>"
                        "<p>This is where the Strivora installer would be downloaded.</p>";
        return response;
    });
}

} // namespace

STRIVORA_DEV_ROUTES(prompts, installPromptRoutes);
