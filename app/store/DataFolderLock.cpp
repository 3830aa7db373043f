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

QByteArray DataFolderLock::filePath(const QString& folder) {
    return QFile::encodeName(folder + QStringLiteral("/strivora.lock"));
}

DataFolderLock::Outcome DataFolderLock::tryTake(const char* path) {
    if (_fd >= 0) return Outcome::Taken;
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A lock file someone made read-only still locks; it only cannot name its holder.
    if (fd < 0 && errno == EACCES) fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        _error = errno;
        return Outcome::Unavailable;
    }
    // flock, not fcntl locks: those belong to the process, so a second open in this process would take them
    // again, and closing any descriptor of the file would drop them.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Outcome::HeldByAnother;
        _error = error;
        return Outcome::Unavailable;
    }
    // The holder's process id, written by hand (no formatting library after a fork).
    char text[24];
    char* end = text + sizeof text;
    char* at = end;
    *--at = '\n';
    for (unsigned long pid = static_cast<unsigned long>(::getpid()); at == end - 1 || pid > 0; pid /= 10)
        *--at = char('0' + pid % 10);
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, at, size_t(end - at), 0);
        (void)written; // the id is for people; the lock is what counts
    }
    _fd = fd;
    _error = 0;
    return Outcome::Taken;
}
