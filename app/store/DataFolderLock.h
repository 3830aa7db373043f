#pragma once
// A process's hold on a data folder: an advisory lock (flock) on the file "<folder>/strivora.lock". The system
// drops it when the holder ends, however it ends, so a killed app never leaves behind a lock that blocks the
// next start; the file itself stays and is simply taken again. The file names the holder's process id, for
// whoever looks.
// tryTake uses plain system calls only, so a forked child process can hold the lock the way a running app does.
#include <QByteArray>
#include <QString>

class DataFolderLock {
public:
    enum class Outcome { Taken, HeldByAnother, Unavailable };

    DataFolderLock() = default;
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();

    // The lock file of a folder, encoded for the system.
    [[nodiscard]] static QByteArray filePath(const QString& folder);

    // Takes the lock at path (the file made owner-only when missing) without waiting. Another open file on it
    // holds it too, in this process or another. Unavailable: the file cannot be opened or the file system
    // has no locks (error() says why).
    Outcome tryTake(const char* path);
    [[nodiscard]] bool held() const { return _fd >= 0; }
    [[nodiscard]] int error() const { return _error; }

private:
    int _fd = -1;
    int _error = 0;
};
