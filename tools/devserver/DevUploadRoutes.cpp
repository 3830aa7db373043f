// Picture uploads, as the app's avatar change makes them:
//
//   POST /uploads/presign  {"purpose":"avatar","filename":"avatar_1.jpg","contentType":"image/jpeg","size":1234}
//        -> {"uploadUrl": "http://127.0.0.1:8787/dev-uploads/<key>", "key": "<key>"}   (signed in only)
//   PUT  /dev-uploads/<key>   the bytes (the loopback stand-in for a storage bucket; no credentials, as the app
//                             sends none). 200 once, 404 for a key never presigned, 413 past 10 MB.
//   GET  /uploads/file?key=<key>  the stored bytes with their content type, 404 while none are stored.
//
// Everything lives in memory for the server's lifetime.
#include "DevRoutes.h"

#include <QHash>
#include <QUrl>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

namespace {
constexpr qsizetype kMaxUploadBytes = 10 * 1024 * 1024;
const QString kUploadPrefix = QStringLiteral("/dev-uploads/");

struct Upload {
    QString userId;
    QString contentType;
    QByteArray bytes;
    bool stored = false;
};

QHash<QString, Upload>& uploads() {
    static QHash<QString, Upload> table;
    return table;
}

ScriptedResponse error(int status, const char* message) {
    return ScriptedResponse::json(status, Json{{"message", message}});
}

void installUploadRoutes(testing_support::TestServer& server, DevState& state) {
    server.route("POST", "/uploads/presign", [&state](const RecordedRequest& r) {
        const QString userId = state.userFor(r);
        if (userId.isEmpty()) return error(401, "Unauthorized");
        const Json body = r.json();
        const QString contentType = json::str(body, {"contentType"}, QStringLiteral("application/octet-stream"));
        if (!contentType.startsWith(QLatin1String("image/"))) return error(400, "Only pictures can be uploaded");
        if (json::num(body, {"size"}, 0) > kMaxUploadBytes) return error(413, "The picture is too large");
        const QString key = QStringLiteral("avatars/%1/%2").arg(userId, state.newId(QStringLiteral("up_")));
        uploads().insert(key, Upload{userId, contentType, {}, false});
        const QString host = QString::fromUtf8(r.header("Host").value_or(QByteArray("127.0.0.1:8787")));
        const QString uploadUrl = QStringLiteral("http://") + host + kUploadPrefix +
                                  QString::fromUtf8(QUrl::toPercentEncoding(key));
        return ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(uploadUrl)}, {"key", json::toStd(key)}});
    });

    server.route("PUT", kUploadPrefix + QStringLiteral("*"), [](const RecordedRequest& r) {
        const QString key = QUrl::fromPercentEncoding(r.rawPath.mid(kUploadPrefix.size()).toUtf8());
        auto it = uploads().find(key);
        if (it == uploads().end()) return error(404, "Unknown upload");
        if (r.body.size() > kMaxUploadBytes) return error(413, "The picture is too large");
        it->bytes = r.body;
        it->stored = true;
        const QByteArray type = r.header("Content-Type").value_or(QByteArray());
        if (!type.isEmpty()) it->contentType = QString::fromUtf8(type);
        return ScriptedResponse::empty(200);
    });

    server.route("GET", "/uploads/file", [](const RecordedRequest& r) {
        const QString key = r.queryItem(QStringLiteral("key"));
        const auto it = uploads().constFind(key);
        if (it == uploads().constEnd() || !it->stored) return error(404, "Not found");
        ScriptedResponse answer = ScriptedResponse::text(200, it->bytes);
        answer.contentType = it->contentType.toUtf8();
        return answer;
    });
}
} // namespace

STRIVORA_DEV_ROUTES(uploads, installUploadRoutes);
