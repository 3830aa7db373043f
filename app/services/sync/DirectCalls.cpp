#include "services/sync/DirectCalls.h"

#include "services/sync/RecordNames.h"

namespace {

QList<DirectCall> buildDirectCalls() {
    const auto call = [](const char* method, const char* path, const char* why) {
        return DirectCall{QString::fromLatin1(method), QString::fromLatin1(path), QString::fromUtf8(why)};
    };
    return {
        // Sign-in and tokens: they make or end a session, so no account's outbox can hold them.
        call("POST", "/auth/login", "a sign-in: its answer is the session"),
        call("POST", "/auth/register", "a new account: its answer is the session"),
        call("POST", "/auth/google", "a sign-in: its answer is the session"),
        call("POST", "/auth/logout", "ends the session whose token it carries; nothing to replay once it is gone"),
        call("POST", "/auth/refresh", "renews the tokens a request needs (made by the client itself)"),
        // One-time codes and the password: a person waits on the answer, and a late repeat would be wrong.
        call("POST", "/auth/forgot-password", "asks for a reset code now"),
        call("POST", "/auth/otp/verify", "a one-time code, valid for minutes"),
        call("POST", "/auth/reset-password", "uses a one-time code"),
        call("POST", "/auth/whatsapp/otp/send", "asks for a phone code now"),
        call("POST", "/auth/whatsapp/phone/attach", "uses a phone code"),
        call("POST", "/auth/change-password", "needs the current password now; never kept on the device"),
        // The device's push address: the device's, not the user's record; it is sent again at every start.
        call("POST", "/push/devices", "registers this device for push messages"),
        call("DELETE", "/push/devices", "stops push messages to this device at sign-out"),
        // Votes and dismissals of a prompt: counted by the server once, worthless later.
        call("POST", "/popups/*/vote", "a vote on a prompt shown now"),
        call("POST", "/popups/*/dismiss", "a prompt dismissed now"),
        // Reports and their replies keep their own request ids and their own retry (ReportsService).
        call("POST", "/reports", "a report, kept with its request id and sent again by its screen"),
        call("POST", "/reports/*/messages", "a reply, kept with its request id and sent again by its screen"),
        // Uploads: the bytes of a file; the record that names the file changes through the outbox.
        call("POST", "/uploads/presign", "asks where a file's bytes may go"),
        call("POST", "/uploads/confirm", "tells that a file's bytes arrived"),
        // The first timetable: the slot being added waits on its id, so it cannot wait in the outbox; its request id
        // is stored with its account until it is answered, so a repeat, after a restart too, makes no second one.
        call("POST", "/timetables", "the first timetable's create, under its stored request id"),
        // Questions that want their answer now.
        call("POST", "/assistant/chat", "the coach's answer to a question asked now"),
        call("POST", "/mocks/analyze-image", "reads a scorecard picture into numbers; changes no mock"),
        call("POST", "/beta/request", "asks to join the beta, told at once"),
    };
}

bool pathMatches(const QString& pattern, const QString& path) {
    const QStringList want = RecordNames::pathSegments(pattern);
    const QStringList have = RecordNames::pathSegments(path);
    if (want.size() != have.size()) return false;
    for (qsizetype i = 0; i < want.size(); ++i)
        if (want[i] == u"*" ? have[i].isEmpty() : want[i] != have[i]) return false;
    return true;
}

} // namespace

const QList<DirectCall>& DirectCalls::all() {
    static const QList<DirectCall> calls = buildDirectCalls();
    return calls;
}

bool DirectCalls::allows(const QString& method, const QString& path) {
    for (const DirectCall& call : all())
        if (call.method == method && pathMatches(call.path, path)) return true;
    return false;
}
