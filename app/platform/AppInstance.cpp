#include "platform/AppInstance.h"

#include "core/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a refused start sends down the channel.
constexpr char kActivate[] = "activate\n";
// How long a refused start waits for the running app's channel; it is about to exit either way.
constexpr int kChannelWaitMs = 1000;

// The folder made when missing, owner-only as the store makes it (the store checks and restricts it further).
// Empty when it is there, else why not.
QString ensureFolder(const QString& folder) {
    if (QFileInfo(folder).isDir()) return {};
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return QStringLiteral("the folder cannot be made");
    return {};
}

// Asks the app listening on the folder's channel to come to the front; whether the request went out.
bool askToActivate(const QString& folder) {
    QLocalSocket socket;
    socket.connectToServer(AppInstance::channelName(folder));
    if (!socket.waitForConnected(kChannelWaitMs)) return false;
    socket.write(kActivate, qint64(std::strlen(kActivate)));
    const bool sent = socket.waitForBytesWritten(kChannelWaitMs);
    socket.disconnectFromServer();
    return sent;
}

QString lockErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

AppInstance::AppInstance(QString folder, DataFolderLock lock) : _folder(std::move(folder)), _lock(std::move(lock)) {}

AppInstance::~AppInstance() = default;

QString AppInstance::channelName(const QString& folder) {
    // Two spellings of one folder (a symbolic link, a trailing slash) are one folder.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray key = QByteArray::number(qulonglong(::getuid())) + '\n' +
                           QFile::encodeName(canonical.isEmpty() ? QDir(folder).absolutePath() : canonical);
    return QStringLiteral("strivora-%1-%2")
        .arg(::getuid())
        .arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)));
}

QString AppInstance::unguardedWarning() {
    return QStringLiteral("This data folder cannot be locked, so a second copy of Strivora opened on it would not "
                          "be stopped. Keep to one copy at a time.");
}

std::unique_ptr<AppInstance> AppInstance::claim(const QString& folderPath) {
    const QString folder = QDir(folderPath).absolutePath();
    DataFolderLock lock;
    DataFolderLock::Outcome outcome = DataFolderLock::Outcome::Unavailable;
    QString unavailable = ensureFolder(folder);
    if (unavailable.isEmpty()) {
        outcome = lock.tryTake(DataFolderLock::nativePath(folder).constData());
        if (outcome == DataFolderLock::Outcome::Unavailable)
            unavailable = QStringLiteral("the folder: %1; its lock file: %2")
                              .arg(lockErrorText(lock.folderError()), lockErrorText(lock.fileError()));
    }

    if (outcome == DataFolderLock::Outcome::HeldByAnother) {
        const bool raised = askToActivate(folder);
        QString sentence = QStringLiteral("Strivora is already running with the data folder %1").arg(folder);
        sentence += raised ? QStringLiteral("; its window has been brought to the front.") : QStringLiteral(".");
        throw AlreadyRunning(sentence.toStdString());
    }

    std::unique_ptr<AppInstance> instance(new AppInstance(folder, std::move(lock)));
    if (outcome == DataFolderLock::Outcome::Unavailable) {
        logx::warn(lcPlatform(), QStringLiteral("The data folder %1 cannot be locked (%2); a second app on it "
                                                "would not be stopped.")
                                     .arg(folder, unavailable));
        return instance;
    }
    // One lock alone still stops a second app on this machine; the log says what the missing one would stop.
    if (!instance->_lock.holdsFile())
        logx::warn(lcPlatform(), QStringLiteral("The lock file in %1 cannot be locked (%2); an app on another "
                                                "machine sharing the folder would not be stopped.")
                                     .arg(folder, lockErrorText(instance->_lock.fileError())));
    else if (!instance->_lock.holdsFolder())
        logx::warn(lcPlatform(), QStringLiteral("The data folder %1 cannot be locked itself (%2); only its lock "
                                                "file, which a delete would undo, stops a second app.")
                                     .arg(folder, lockErrorText(instance->_lock.folderError())));
    instance->listen();
    return instance;
}

void AppInstance::listen() {
    const QString name = channelName(_folder);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &AppInstance::onConnection);
    // Only the folder's holder listens, so a channel still there was left by a holder that was killed.
    QLocalServer::removeServer(name);
    if (!_server->listen(name))
        logx::warn(lcPlatform(), QStringLiteral("A later start on %1 cannot reach this app's window: %2")
                                     .arg(_folder, _server->errorString()));
}

void AppInstance::onConnection() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            const QByteArray line = socket->readLine();
            socket->disconnectFromServer();
            if (line == kActivate) Q_EMIT activationRequested();
        });
    }
}
