#pragma once
// A process's hold on a data folder: two advisory locks (flock), one on the folder itself and one on the file
// "strivora.lock" in it. The folder's lock cannot be taken away or replaced by a delete inside the folder; the
// file's lock reaches other machines on a network file system (NFS, CIFS, 9p keep a folder's lock on the machine
// that took it) and meets an app of an earlier build, which held only the file. Either lock held elsewhere means
// the folder is another app's. The file is made owner-only when missing and is never deleted: a delete would let
// a later start lock a new file beside a holder of the old one.
// The system drops both locks when the holder ends, however it ends, so a killed app never leaves behind a lock
// that blocks the next start.
// tryTake uses plain system calls only, so a forked child process can hold the lock the way a running app does.
#include <QByteArray>
#include <QString>

class DataFolderLock {
public:
    enum class Outcome {
        Taken,         // at least one of the two locks is held, and neither is another's
        HeldByAnother, // another holds one of them; this one holds neither
        Unavailable    // neither can be taken (folderError() and fileError() say why)
    };

    // The lock file's name in the folder.
    static constexpr char fileName[] = "strivora.lock";

    DataFolderLock() = default;
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();

    // A folder's path, encoded for the system.
    [[nodiscard]] static QByteArray nativePath(const QString& folder);

    // Takes both locks of the folder at path, which must exist, without waiting. Another open of the folder or
    // of its lock file holds them too, in this process or another. The lock file is made when missing.
    Outcome tryTake(const char* path);
    [[nodiscard]] bool held() const { return _folderFd >= 0 || _fileFd >= 0; }
    [[nodiscard]] bool holdsFolder() const { return _folderFd >= 0; }
    [[nodiscard]] bool holdsFile() const { return _fileFd >= 0; }
    // Why the folder's or the file's lock was not taken (an errno value), 0 when it was.
    [[nodiscard]] int folderError() const { return _folderError; }
    [[nodiscard]] int fileError() const { return _fileError; }

    // While on, every lock fails as on a file system without locks (ENOLCK), for the start on such a folder.
    static void setNoLocksForTesting(bool on);

private:
    void release();

    int _folderFd = -1;
    int _fileFd = -1;
    int _folderError = 0;
    int _fileError = 0;
};
