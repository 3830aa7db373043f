#include "DevRoutes.h"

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
