// Sign-in, registration, Google (test credential "dev-google-token"), token refresh with rotation, sign-out,
// the profile, the password reset and the WhatsApp phone codes, plus "/flags" and "/branding", all in memory.
// One-time codes come back as "devCode" in the answers: this is the development server, with no mail or
// WhatsApp behind it.
#include "DevRoutes.h"

#include <QHash>
#include <QRandomGenerator>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// Handlers here are plain functions sharing one signature, and installAuthRoutes binds them to
// their paths through a single table. Accounts and live tokens sit in DevState, while codes and
// reset tokens wait in one process-wide AuthExtras. Every handler that opens or renews a session
// goes through sessionAnswer, which records the token pair that refresh and logout look up later.
// Two flows depend on call order: forgotPassword, verifyOtp, then resetPassword; and
// sendPhoneCode, then attachPhone with the same phone.
const QString kGoogleCredential = QStringLiteral("dev-google-token");
const QString kGoogleEmail = QStringLiteral("google.tester@strivora.app");

// What only these routes keep: the pairing of tokens, the pending codes and the reset tokens.
struct AuthExtras {
    // Access token to the refresh token issued with it. Logout receives only the access token and
    // needs this to drop the other half.
    QHash<QString, QString> refreshByAccess;
    // Keyed by the trimmed, lower-case address. A second request replaces the first, so just the
    // latest code matches.
    QHash<QString, QString> resetCodeByEmail;
    // An entry lives from a successful verifyOtp until a successful resetPassword.
    QHash<QString, QString> emailByResetToken;
    QHash<QString, QPair<QString, QString>> phoneCodeByUser; // user id -> (phone, code)
};

// The function-local static is built on the first call and lasts until the process ends, so its
// contents are shared by every DevState in that process.
AuthExtras& extras() {
    static AuthExtras e;
    return e;
}


// Gives two hex digits for each byte: randomHex(16) is 32 characters long.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    // The upper bound is exclusive, so each byte falls in 0 to 255. The loop must write all of
    // them because the array starts uninitialized.
    for (auto& c : raw) c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Draws 0 to 999999 and pads with zeros on the left, so 42 becomes "000042". Codes have to stay
// strings, or the leading zeros would be lost in comparisons.
QString sixDigits() { return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0')); }


// Accounts are keyed by e-mail but tokens lead to user ids, hence the scan. The pointer returned
// refers into accountsByEmail, so use it before accounts are added or removed.
DevAccount* authAccountById(DevState& state, const QString& id) {
    for (auto it = state.accountsByEmail.begin(); it != state.accountsByEmail.end(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

// Fills in every profile key from the start, mostly with empty values, so later updates overwrite
// a key that is already there.
Json profileFor(const QString& id, const QString& name, const QString& email) {
    return Json{{"id", json::toStd(id)},   {"name", json::toStd(name)}, {"email", json::toStd(email)},
                {"targetExam", ""},        {"preparingExams", Json::array()},
                {"avatarUrl", ""},         {"role", "STUDENT"},
                {"phone", ""},             {"bio", ""},
                {"city", ""}};
}

// Opens a new session beside existing ones: earlier tokens of the account are left alone, so one
// account can be signed in several times.
Json sessionAnswer(DevState& state, const DevAccount& account) {
    const QString access = QStringLiteral("dev-at-") + randomHex(16);
    const QString refresh = QStringLiteral("dev-rt-") + randomHex(16);
    state.userIdByAccessToken.insert(access, account.id);
    state.userIdByRefreshToken.insert(refresh, account.id);
    // Without this pairing, logout would leave the refresh token usable.
    extras().refreshByAccess.insert(access, refresh);
    return Json{{"accessToken", json::toStd(access)}, {"refreshToken", json::toStd(refresh)}, {"user", account.profile}};
}

ScriptedResponse login(DevState& state, const RecordedRequest& request) {
    const Json body = request.json();
    QString id = devText(body, "email");
    if (id.isEmpty()) id = devText(body, "username");
    // Registration stores addresses trimmed and in lower case, so the lookup has to use the same
    // form.
    id = id.trimmed().toLower();
    const auto it = state.accountsByEmail.constFind(id);
    // The end check must come before the iterator is read. The empty-password test matters for
    // accounts made by the Google route, which have none: an empty password in the body would
    // otherwise be equal to it.
    if (it == state.accountsByEmail.constEnd() || it->password.isEmpty() || it->password != devText(body, "password"))
        return devMessage(401, "Invalid email or password.");
    return ScriptedResponse::json(200, sessionAnswer(state, *it));
}

// All checks run before an id is drawn or anything is stored, so a refused registration leaves no
// trace.
ScriptedResponse registerAccount(DevState& state, const RecordedRequest& request) {
    const Json body = request.json();
    const QString email = devText(body, "email").trimmed().toLower();
    const QString password = devText(body, "password");
    if (!email.contains(QLatin1Char('@'))) return devMessage(400, "A valid e-mail address is required.");
    // The password is not trimmed, so spaces count: 7 characters are refused, 8 pass.
    if (password.size() < 8) return devMessage(400, "Password must be at least 8 characters.");
    // The insert below replaces an existing entry with the same key, so without this test a second
    // registration would overwrite the first account.
    if (state.accountsByEmail.contains(email)) return devMessage(409, "An account with this e-mail already exists.");
    DevAccount account;
    account.id = state.newId(QStringLiteral("u_"));
    account.email = email;
    account.password = password;
    const QString name = devText(body, "name").trimmed();
    account.profile = profileFor(account.id, name.isEmpty() ? QStringLiteral("Aspirant") : name, email);
    // This number is stored as typed, with no code asked for, unlike the one set by attachPhone.
    account.profile["phone"] = json::toStd(devText(body, "phone").trimmed());
    state.accountsByEmail.insert(email, account);
    return ScriptedResponse::json(201, sessionAnswer(state, account));
}

ScriptedResponse google(DevState& state, const RecordedRequest& request) {
    if (devText(request.json(), "credential") != kGoogleCredential) return devMessage(401, "Invalid Google credential.");
    // The account is created on the first sign-in and reused afterwards, so its id and edited
    // profile survive later sign-ins.
    if (!state.accountsByEmail.contains(kGoogleEmail)) {
        // No password is set, which makes login refuse this account until resetPassword gives it
        // one.
        DevAccount account;
        account.id = state.newId(QStringLiteral("u_"));
        account.email = kGoogleEmail;
        account.profile = profileFor(account.id, QStringLiteral("Google Tester"), kGoogleEmail);
        state.accountsByEmail.insert(kGoogleEmail, account);
    }
    return ScriptedResponse::json(200, sessionAnswer(state, state.accountsByEmail.value(kGoogleEmail)));
}

// Rotates both tokens: the refresh token presented is spent.
ScriptedResponse refresh(DevState& state, const RecordedRequest& request) {
    const QString old = devText(request.json(), "refreshToken");
    const QString userId = state.userIdByRefreshToken.value(old);
    // An unknown token yields an empty user id, which skips the scan and ends in the 401 below.
    DevAccount* account = userId.isEmpty() ? nullptr : authAccountById(state, userId);
    if (!account) return devMessage(401, "Invalid refresh token.");
    // A second call with the same token finds no user id and gets 401.
    state.userIdByRefreshToken.remove(old);
    Json answer = sessionAnswer(state, *account);
    // The answer carries just the new token pair; the profile is available from the profile route.
    answer.erase("user");
    return ScriptedResponse::json(200, answer);
}

// Answers success even for an unknown token, so signing out twice is no error for the app.
ScriptedResponse logout(DevState& state, const RecordedRequest& request) {
    const QByteArray authorization = request.header("Authorization").value_or(QByteArray()).trimmed();
    // Cuts the seven characters of "Bearer ". A missing or shorter header leaves an empty string,
    // which is not a token issued here.
    const QString access = QString::fromUtf8(authorization.mid(7).trimmed());
    // The pairing is taken out only if the access token was still live; take() reads and drops it
    // in one step.
    if (state.userIdByAccessToken.remove(access) > 0)
        state.userIdByRefreshToken.remove(extras().refreshByAccess.take(access));
    return ScriptedResponse::json(200, {{"success", true}});
}

ScriptedResponse me(DevState& state, const RecordedRequest& request) {
    DevAccount* account = authAccountById(state, state.userFor(request));
    if (!account) return devUnauthorized();
    return ScriptedResponse::json(200, {{"user", account->profile}});
}

// Edits the stored profile in place. Keys that are absent or of the wrong type are ignored without
// an error, and id, e-mail, role and phone cannot be changed this way.
ScriptedResponse patchProfile(DevState& state, const RecordedRequest& request) {
    DevAccount* account = authAccountById(state, state.userFor(request));
    if (!account) return devUnauthorized();
    const Json body = request.json();
    if (!body.is_object()) return devMessage(400, "A JSON object is required.");
    Json& profile = account->profile;
    for (const char* key : {"name", "bio", "city", "targetExam"})
        if (const Json* v = json::find(body, {key}); v && v->is_string()) profile[key] = *v;
    if (const Json* v = json::find(body, {"avatar", "avatarUrl"}); v && v->is_string()) profile["avatarUrl"] = *v;
    // {"avatar": null} removes the picture.
    if (body.contains("avatar") && body["avatar"].is_null()) profile["avatarUrl"] = "";
    // The list is replaced as a whole, not merged; items that are empty or not strings are
    // dropped.
    if (const Json* v = json::find(body, {"preparingExams"}); v && v->is_array()) {
        Json exams = Json::array();
        for (const auto& item : *v)
            if (item.is_string() && !item.get<std::string>().empty()) exams.push_back(item);
        profile["preparingExams"] = exams;
        // Runs after the loop above, so the first exam wins over a "targetExam" in the same
        // request: ["A", "B"] makes the target "A", and an empty list clears it.
        profile["targetExam"] = exams.empty() ? Json("") : exams.front();
    }
    return ScriptedResponse::json(200, {{"user", profile}});
}

ScriptedResponse forgotPassword(DevState& state, const RecordedRequest& request) {
    const QString email = devText(request.json(), "email").trimmed().toLower();
    // Known and unknown addresses get the same message; a code is stored and added just for a
    // known one.
    Json answer{{"message", "If an account exists for this e-mail, a code has been sent."}};
    if (state.accountsByEmail.contains(email)) {
        const QString code = sixDigits();
        extras().resetCodeByEmail.insert(email, code);
        answer["devCode"] = json::toStd(code);
    }
    return ScriptedResponse::json(200, answer);
}

// Exchanges the mailed code for a reset token, the only thing resetPassword accepts. The unnamed
// parameter keeps the signature the route table needs.
ScriptedResponse verifyOtp(DevState&, const RecordedRequest& request) {
    const Json body = request.json();
    const QString email = devText(body, "email").trimmed().toLower();
    const QString code = devText(body, "code").trimmed();
    // With no pending code, value() returns an empty string, so an empty code has to be refused
    // first or it would match.
    if (devText(body, "purpose") != QLatin1String("PASSWORD_RESET") || code.isEmpty() ||
        extras().resetCodeByEmail.value(email) != code)
        return devMessage(400, "Invalid or expired code.");
    // A code works once; a wrong guess, however, leaves it in place.
    extras().resetCodeByEmail.remove(email);
    const QString token = QStringLiteral("dev-reset-") + randomHex(16);
    extras().emailByResetToken.insert(token, email);
    return ScriptedResponse::json(200, {{"resetToken", json::toStd(token)}});
}

ScriptedResponse resetPassword(DevState& state, const RecordedRequest& request) {
    const Json body = request.json();
    const QString email = extras().emailByResetToken.value(devText(body, "resetToken"));
    // The account test also protects the operator[] below, which would create an account for an
    // unknown address.
    if (email.isEmpty() || !state.accountsByEmail.contains(email)) return devMessage(400, "This reset link has expired.");
    const QString password = devText(body, "newPassword");
    if (password.size() < 8) return devMessage(400, "Password must be at least 8 characters.");
    // Spent only after the password passed its length check, so a user who typed a short one can
    // try again with the same token.
    extras().emailByResetToken.remove(devText(body, "resetToken"));
    state.accountsByEmail[email].password = password;
    return ScriptedResponse::json(200, {{"message", "Your password has been reset."}});
}

ScriptedResponse sendPhoneCode(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    const QString phone = devText(request.json(), "phone").trimmed();
    if (phone.isEmpty()) return devMessage(400, "A phone number is required.");
    const QString code = sixDigits();
    // Each user has one pending pair, so asking again, even for another number, replaces the
    // earlier code.
    extras().phoneCodeByUser.insert(userId, {phone, code});
    return ScriptedResponse::json(200, {{"success", true},
                                        {"message", "Code sent on WhatsApp."},
                                        {"expiresInSeconds", 300},
                                        {"devCode", json::toStd(code)}});
}

ScriptedResponse attachPhone(DevState& state, const RecordedRequest& request) {
    DevAccount* account = authAccountById(state, state.userFor(request));
    if (!account) return devUnauthorized();
    const Json body = request.json();
    const auto pending = extras().phoneCodeByUser.value(account->id);
    const QString phone = devText(body, "phone").trimmed();
    // The phone must be the one the code was sent to, or a code for one number could attach
    // another. The empty test covers a user with nothing pending, for whom value() gives a pair of
    // empty strings.
    if (pending.second.isEmpty() || pending.first != phone || pending.second != devText(body, "code").trimmed())
        return devMessage(400, "Invalid or expired code.");
    extras().phoneCodeByUser.remove(account->id);
    account->profile["phone"] = json::toStd(phone);
    return ScriptedResponse::json(200, {{"success", true}, {"user", account->profile}});
}

ScriptedResponse flags(DevState& state, const RecordedRequest&) {
    // Anything but an object is answered as {}, so the app can rely on the shape.
    return ScriptedResponse::json(200, state.flags.is_object() ? state.flags : Json::object());
}

ScriptedResponse branding(DevState& state, const RecordedRequest&) {
    Json inner = state.branding;
    // The stored branding may be bare or already wrapped in "branding". Unwrapping it here keeps
    // the answer from nesting the key twice.
    if (const Json* wrapped = json::find(state.branding, {"branding"}); wrapped && wrapped->is_object()) inner = *wrapped;
    // An empty or non-object value falls back to this built-in set.
    if (!inner.is_object() || inner.empty())
        inner = Json{{"appName", "Strivora"},
                     {"logoLightUrl", ""},
                     {"logoDarkUrl", ""},
                     {"activeLauncherPreset", "default"},
                     {"version", 1}};
    return ScriptedResponse::json(200, {{"branding", inner}});
}

void installAuthRoutes(TestServer& server, DevState& state) {
    using Route = ScriptedResponse (*)(DevState&, const RecordedRequest&);
    const std::pair<const char*, std::pair<const char*, Route>> routes[] = {
        {"POST", {"/auth/login", login}},
        {"POST", {"/auth/register", registerAccount}},
        {"POST", {"/auth/google", google}},
        {"POST", {"/auth/refresh", refresh}},
        {"POST", {"/auth/logout", logout}},
        {"GET", {"/auth/me", me}},
        {"GET", {"/user/profile", me}},
        {"PATCH", {"/user/profile", patchProfile}},
        {"POST", {"/auth/forgot-password", forgotPassword}},
        {"POST", {"/auth/otp/verify", verifyOtp}},
        {"POST", {"/auth/reset-password", resetPassword}},
        {"POST", {"/auth/whatsapp/otp/send", sendPhoneCode}},
        {"POST", {"/auth/whatsapp/phone/attach", attachPhone}},
        {"GET", {"/flags", flags}},
        {"GET", {"/branding", branding}},
    };
    for (const auto& [method, route] : routes) {
        // The table is local to this function, so the lambda keeps its own copy of the function
        // pointer. State is held by reference and must outlive the server's routes.
        const Route handler = route.second;
        server.route(method, QString::fromLatin1(route.first),
                     [&state, handler](const RecordedRequest& request) { return handler(state, request); });
    }
}

} // namespace

STRIVORA_DEV_ROUTES(auth, installAuthRoutes);
