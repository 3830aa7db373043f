#include "DevRoutes.h"
#include <QUrl>

std::vector<std::pair<const char*, DevRouteInstaller>>& devRouteInstallers() {
    // A function-local list: area files register from their static initialisers, in any order.
    static std::vector<std::pair<const char*, DevRouteInstaller>> installers;
    return installers;
}

QString DevState::userFor(const testing_support::RecordedRequest& request) const {
    const QByteArray authorization = request.header("Authorization").value_or(QByteArray()).trimmed();
    if (authorization.left(7).toLower() != "bearer ") return {};
    const QString token = QString::fromUtf8(authorization.mid(7).trimmed());
    return token.isEmpty() ? QString() : userIdByAccessToken.value(token);
}

void seedDemoAccount(DevState& state) {
    DevAccount account;
    account.id = QStringLiteral("u_demo");
    account.email = QStringLiteral("demo@strivora.app");
    account.password = QStringLiteral("demo1234");
    account.profile = Json{{"id", "u_demo"},
                           {"name", "Demo Student"},
                           {"email", "demo@strivora.app"},
                           {"targetExam", "SSC CGL"},
                           {"preparingExams", Json::array({"SSC CGL"})},
                           {"avatarUrl", ""},
                           {"role", "STUDENT"},
                           {"phone", ""},
                           {"bio", ""},
                           {"city", ""}};
    state.accountsByEmail.insert(account.email, account);
}

testing_support::ScriptedResponse devMessage(int status, const char* text) {
    return testing_support::ScriptedResponse::json(status, Json{{"message", text}});
}

testing_support::ScriptedResponse devUnauthorized() { return devMessage(401, "Unauthorized"); }

QStringList devSegmentsAfter(const testing_support::RecordedRequest& request, const QString& marker) {
    const qsizetype at = request.rawPath.indexOf(marker);
    if (at < 0) return {};
    QStringList out;
    for (const QString& raw : request.rawPath.mid(at + marker.size()).split(u'/'))
        out << QUrl::fromPercentEncoding(raw.toUtf8());
    return out;
}

std::string devTextOf(const Json& object, const char* key) {
    const auto it = object.is_object() ? object.find(key) : object.end();
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString devText(const Json& object, const char* key) {
    const Json* v = json::find(object, {key});
    return v && v->is_string() ? json::fromStd(v->get_ref<const std::string&>()) : QString();
}
