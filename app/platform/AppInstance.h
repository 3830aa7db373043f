#pragma once
// One running app per data folder. The app that starts first on a folder holds the folder's DataFolderLock for as
// long as it runs and listens on a local channel named after the folder (and the user); a later start on the
// same folder is refused before it reads or writes anything, and on its way out it asks the running app to
// bring its window to the front. On a folder that cannot be locked at all the app still starts, unguarded.
#include "store/DataFolderLock.h"

#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>

class QLocalServer;

class AppInstance : public QObject {
    Q_OBJECT
public:
    // Another app holds the folder. what() is one sentence for the user.
    class AlreadyRunning : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Takes the folder (made owner-only when missing) for this app, or throws AlreadyRunning after asking the
    // app that holds it to come to the front. A folder that cannot be locked at all (it cannot be made, or its
    // file system has no locks) gives an unguarded instance; what is wrong with the folder itself is left to the
    // store, whose opening says so.
    static std::unique_ptr<AppInstance> claim(const QString& folder);

    ~AppInstance() override;

    // Whether a later start on this folder is stopped: false when neither of the folder's locks could be taken.
    [[nodiscard]] bool guarded() const { return _lock.held(); }
    // What the user is told, once, when the app runs unguarded.
    [[nodiscard]] static QString unguardedWarning();

    // The name of the folder's local channel (a socket in the system's temporary folder).
    [[nodiscard]] static QString channelName(const QString& folder);

Q_SIGNALS:
    // A later start on this folder was refused and asks for this app's window.
    void activationRequested();

private:
    AppInstance(QString folder, DataFolderLock lock);
    void listen();
    void onConnection();

    QString _folder;
    DataFolderLock _lock;
    QLocalServer* _server = nullptr;
};
