#pragma once
// Makes the store's own SQLite connection fail its writes, as a full disk or a read-only store would, without a
// seam in the store: the connection is found by its file among Qt's named connections.
//   StoreFault fault(prefs(), StoreFault::Kind::ReadOnly);  // every write fails
//   ...
//   fault.clear();                                           // writes work again
// Full: the file may not grow by a page ("database or disk is full"); a write that fits in the pages it has
// still succeeds, so a test writes more than a page to see it. ReadOnly: every write fails ("attempt to write a
// readonly database"). The fault is cleared when the object goes.
#include <QString>

class Preferences;

namespace testing_support {

class StoreFault {
public:
    enum class Kind { Full, ReadOnly };
    StoreFault(Preferences& prefs, Kind kind);
    ~StoreFault();
    StoreFault(const StoreFault&) = delete;
    StoreFault& operator=(const StoreFault&) = delete;

    void clear();

    // "ok" for a sound file (the store's own connection runs SQLite's integrity check).
    static QString integrityCheck(Preferences& prefs);

private:
    QString _connection;
    Kind _kind;
    bool _active = false;
};

// A second connection to the store file that takes the lists' elements away from the store's own connection (it
// renames their table) until clear() or its end: the store's next read of a list fails, as a read of a file busy
// under another program, with an I/O error or a damaged page would. Scalars and keys still read.
//   ListsUnreadable away(prefs());
//   store().getOutbox();   // the read fails
//   away.clear();          // lists read again
class ListsUnreadable {
public:
    explicit ListsUnreadable(const Preferences& prefs);
    ~ListsUnreadable();
    ListsUnreadable(const ListsUnreadable&) = delete;
    ListsUnreadable& operator=(const ListsUnreadable&) = delete;

    void clear();

private:
    QString _connection;
    bool _active = false;
};

} // namespace testing_support
