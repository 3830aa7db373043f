// strivora-devserver: the API endpoints the app calls, in memory, on 127.0.0.1, with a request log on stdout.
#include "DevRoutes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

namespace {

// The query as logged: values of items that carry credentials are replaced, everything else is kept as sent.
QString loggedQuery(const QString& query) {
    if (query.isEmpty()) return {};
    QStringList parts;
    for (const QString& item : query.split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding((eq < 0 ? item : item.left(eq)).toUtf8()).toLower();
        const bool secret = key.contains(QLatin1String("token")) || key.contains(QLatin1String("password")) ||
                            key.contains(QLatin1String("secret"));
        parts.append(secret && eq >= 0 ? item.left(eq + 1) + QStringLiteral("***") : item);
    }
    return QLatin1Char('?') + parts.join(QLatin1Char('&'));
}

// The state file as a whole, replaced in one step so a stop mid-write never leaves half a file.
bool saveDevState(const DevState& state, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const std::string text = devStateToJson(state).dump();
    file.write(text.data(), qint64(text.size()));
    return file.commit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("strivora-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local, in-memory Strivora API server on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default 8787)."),
                                        QStringLiteral("N"), QStringLiteral("8787"));
    const QCommandLineOption seedOption(QStringLiteral("seed-demo"),
                                        QStringLiteral("Add the demo account demo@strivora.app / demo1234."));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keep the state in this file: read at start, written after each change, so the server can be "
                       "stopped and started again."),
        QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(seedOption);
    parser.addOption(stateOption);
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "strivora-devserver: --port needs a number from 0 to 65535, not \"" << parser.value(portOption)
            << "\"\n";
        return 2;
    }

    DevState state;
    const QString statePath = parser.value(stateOption);
    if (!statePath.isEmpty() && QFile::exists(statePath)) {
        QFile file(statePath);
        const Json doc = file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json()) : Json();
        if (!devStateFromJson(doc, state)) {
            // Kept aside rather than written over: it may be worth a look.
            const QString aside = statePath + QStringLiteral(".unreadable");
            QFile::remove(aside);
            QFile::rename(statePath, aside);
            err << "strivora-devserver: " << statePath << " is not a state this server wrote; moved to " << aside
                << ", starting empty\n";
            err.flush();
        }
    }
    if (parser.isSet(seedOption)) seedDemoAccount(state);

    testing_support::TestServer server;
    // Installed in name order, so the result never depends on the order the linker put the area files in.
    auto installers = devRouteInstallers();
    std::sort(installers.begin(), installers.end(),
              [](const auto& a, const auto& b) { return qstrcmp(a.first, b.first) < 0; });
    for (const auto& [name, install] : installers) install(server, state);
    devInstallRequestReplay(server, state);

    QTextStream out(stdout);
    // Written shortly after the last request of a burst, not after each one.
    QTimer saveTimer;
    saveTimer.setSingleShot(true);
    saveTimer.setInterval(200);
    QObject::connect(&saveTimer, &QTimer::timeout, &saveTimer, [&state, &statePath, &err] {
        if (!saveDevState(state, statePath)) {
            err << "strivora-devserver: cannot write " << statePath << "\n";
            err.flush();
        }
    });
    // Method, path, query and status only: headers (Authorization) and bodies (passwords, tokens) never.
    QObject::connect(&server, &testing_support::TestServer::requestAnswered, &server,
                     [&out, &server, &saveTimer, &statePath](const testing_support::RecordedRequest& request,
                                                              int status) {
                         out << request.method << ' ' << request.rawPath << loggedQuery(request.query) << ' '
                             << (status == 0 ? QStringLiteral("dropped") : QString::number(status)) << Qt::endl;
                         // Nothing here reads the record back: keep a long session's memory flat.
                         server.clearRequests();
                         if (!statePath.isEmpty()) saveTimer.start();
                     });

    if (!server.start(quint16(port))) {
        err << "strivora-devserver: cannot listen on 127.0.0.1:" << port << " (is the port in use?)\n";
        return 1;
    }
    if (!statePath.isEmpty() && !saveDevState(state, statePath)) {
        err << "strivora-devserver: cannot write " << statePath << "\n";
        return 1;
    }
    out << "strivora-devserver listening on " << server.apiBase() << Qt::endl;
    return app.exec();
}
