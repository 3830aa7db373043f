#include "store/DataFolderLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : _fd(std::exchange(other._fd, -1)), _error(other._error) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        if (_fd >= 0) ::close(_fd);
        _fd = std::exchange(other._fd, -1);
        _error = other._error;
    }
    return *this;
}

DataFolderLock::~DataFolderLock() {
    if (_fd >= 0) ::close(_fd);
}

QByteArray DataFolderLock::nativePath(const QString& folder) { return QFile::encodeName(folder); }

DataFolderLock::Outcome DataFolderLock::tryTake(const char* path) {
    if (_fd >= 0) return Outcome::Taken;
    // The folder, through a symbolic link too: every spelling of it is one folder and one lock.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        _error = errno;
        return Outcome::Unavailable;
    }
    // flock, not fcntl locks: those belong to the process, so a second open in this process would take them
    // again, and closing any descriptor of the folder would drop them. Neither kind meets the other, nor the
    // store's own locks on its file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Outcome::HeldByAnother;
        _error = error;
        return Outcome::Unavailable;
    }
    // Earlier the hold was a lock on the file "strivora.lock" in the folder; one left there locks nothing and
    // would only look like a lock left behind.
    (void)::unlinkat(fd, "strivora.lock", 0);
    _fd = fd;
    _error = 0;
    return Outcome::Taken;
}
