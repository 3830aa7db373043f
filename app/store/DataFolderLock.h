#pragma once
// A process's hold on a data folder: an advisory lock (flock) on the folder itself, which no delete inside it can
// take away or replace. The system drops it when the holder ends, however it ends, so a killed app never leaves
// behind a lock that blocks the next start.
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

    // A folder's path, encoded for the system.
    [[nodiscard]] static QByteArray nativePath(const QString& folder);

    // Takes the lock on the folder at path, which must exist, without waiting. Another open of the folder holds
    // it too, in this process or another. Unavailable: the folder cannot be opened or its file system has no
    // locks (error() says why).
    Outcome tryTake(const char* path);
    [[nodiscard]] bool held() const { return _fd >= 0; }
    [[nodiscard]] int error() const { return _error; }

private:
    int _fd = -1;
    int _error = 0;
};
