#include "store/DataFolderLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace {

bool noLocksForTesting = false;

// The lock without waiting; errno says why not. flock, not fcntl locks: those belong to the process, so a
// second open in this process would take them again, and closing any descriptor of the file would drop them.
// Neither kind meets the other, nor the store's own locks on its file.
int lockNow(int fd) {
    if (noLocksForTesting) {
        errno = ENOLCK;
        return -1;
    }
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

// The holder's process id in the lock file, for whoever looks; the lock is what counts. Written by hand (no
// formatting library after a fork).
void nameHolder(int fd) {
    char text[24];
    char* end = text + sizeof text;
    char* at = end;
    *--at = '\n';
    for (unsigned long pid = static_cast<unsigned long>(::getpid()); at == end - 1 || pid > 0; pid /= 10)
        *--at = char('0' + pid % 10);
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, at, size_t(end - at), 0);
        (void)written;
    }
}

} // namespace

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : _folderFd(std::exchange(other._folderFd, -1)), _fileFd(std::exchange(other._fileFd, -1)),
      _folderError(other._folderError), _fileError(other._fileError) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        release();
        _folderFd = std::exchange(other._folderFd, -1);
        _fileFd = std::exchange(other._fileFd, -1);
        _folderError = other._folderError;
        _fileError = other._fileError;
    }
    return *this;
}

DataFolderLock::~DataFolderLock() { release(); }

void DataFolderLock::release() {
    if (_folderFd >= 0) ::close(std::exchange(_folderFd, -1));
    if (_fileFd >= 0) ::close(std::exchange(_fileFd, -1));
}

QByteArray DataFolderLock::nativePath(const QString& folder) { return QFile::encodeName(folder); }

void DataFolderLock::setNoLocksForTesting(bool on) { noLocksForTesting = on; }

DataFolderLock::Outcome DataFolderLock::tryTake(const char* path) {
    if (held()) return Outcome::Taken;
    _folderError = 0;
    _fileError = 0;

    // The folder, through a symbolic link too: every spelling of it is one folder and one lock.
    int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool folderLocked = false;
    if (folder < 0) {
        _folderError = errno;
        // A folder that cannot be read may still hold a lock file that can.
        folder = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else if (lockNow(folder) == 0) {
        folderLocked = true;
    } else {
        _folderError = errno;
        if (_folderError == EWOULDBLOCK) {
            ::close(folder);
            return Outcome::HeldByAnother;
        }
    }

    // The file in the folder just opened, whatever its path names by now.
    int file = -1;
    if (folder < 0) {
        _fileError = errno;
    } else {
        file = ::openat(folder, fileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        const bool writable = file >= 0;
        // A lock file someone made read-only still locks; it only cannot name its holder.
        if (file < 0 && errno == EACCES) file = ::openat(folder, fileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (file < 0) {
            _fileError = errno;
        } else if (lockNow(file) != 0) {
            _fileError = errno;
            ::close(file);
            file = -1;
        } else if (writable) {
            nameHolder(file);
        }
    }

    if (!folderLocked && folder >= 0) {
        ::close(folder);
        folder = -1;
    }
    // An app of an earlier build holds the file alone; the folder taken a moment ago is not this app's either.
    if (_fileError == EWOULDBLOCK) {
        if (folder >= 0) ::close(folder);
        return Outcome::HeldByAnother;
    }
    _folderFd = folder;
    _fileFd = file;
    return held() ? Outcome::Taken : Outcome::Unavailable;
}
