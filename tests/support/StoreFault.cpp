/*
 * Breaks the store's database from outside and mends it again. StoreFault changes settings of the
 * store's own connection, found by its file path, and these end with that connection.
 * ListsUnreadable instead renames a table through a second connection, which changes the file
 * itself, so the name must be put back before the lists can be read again. Both keep an active
 * flag that makes clear() take effect once, whether a test or the destructor calls it.
 */
#include "StoreFault.h"

#include "store/Preferences.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <stdexcept>

namespace testing_support {

namespace {

// The paths are compared as text. Passing false keeps Qt from opening a closed connection merely
// because it is looked at.
QString connectionOf(const Preferences& prefs) {
    for (const QString& name : QSqlDatabase::connectionNames())
        if (QSqlDatabase::database(name, false).databaseName() == prefs.filePath()) return name;
    throw std::runtime_error("no open connection to the store file");
}

// Gives the first column of the first row, or an invalid QVariant when the statement returns no
// rows, as VACUUM does.
QVariant pragma(const QString& connection, const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!q.exec(sql)) throw std::runtime_error(("pragma failed: " + q.lastError().text()).toStdString());
    return q.next() ? q.value(0) : QVariant();
}

} // namespace

StoreFault::StoreFault(Preferences& prefs, Kind kind) : _connection(connectionOf(prefs)), _kind(kind) {
    if (kind == Kind::ReadOnly) {
        pragma(_connection, QStringLiteral("PRAGMA query_only = 1"));
    } else {
        // The limit is counted in pages: a file of 12 pages with none free is capped at 12, and a
        // write that needs a 13th fails.
        const qint64 pages = pragma(_connection, QStringLiteral("PRAGMA page_count")).toLongLong();
        // Pages freed by earlier writes would still take new data; none are left free.
        if (pragma(_connection, QStringLiteral("PRAGMA freelist_count")).toLongLong() > 0)
            pragma(_connection, QStringLiteral("VACUUM"));
        pragma(_connection, QStringLiteral("PRAGMA max_page_count = %1")
                                .arg(std::max(pages, pragma(_connection, QStringLiteral("PRAGMA page_count")).toLongLong())));
    }
    _active = true;
}

StoreFault::~StoreFault() {
    // An exception leaving a destructor would end the test process, so a failure to restore is
    // swallowed here; call clear() directly to see it.
    try {
        clear();
    } catch (...) {
    }
}

void StoreFault::clear() {
    if (!_active) return;
    _active = false;
    if (_kind == Kind::ReadOnly)
        pragma(_connection, QStringLiteral("PRAGMA query_only = 0"));
    else
        pragma(_connection, QStringLiteral("PRAGMA max_page_count = 1073741823"));
}

ListsUnreadable::ListsUnreadable(const Preferences& prefs) {
    static int counter = 0;
    // A fresh number for each object keeps the names apart; adding a connection under a name in
    // use would replace the older one.
    _connection = QStringLiteral("lists-unreadable-%1").arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
        db.setDatabaseName(prefs.filePath());
        if (!db.open()) throw std::runtime_error("cannot open a second connection to the store file");
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("ALTER TABLE list_items RENAME TO list_items_away")))
            throw std::runtime_error(("cannot take the lists away: " + q.lastError().text()).toStdString());
    }
    _active = true;
}

ListsUnreadable::~ListsUnreadable() {
    // The table goes back first, since that needs this connection. Only then is it closed and
    // removed, with no handle to it left in a variable, as Qt requires.
    try {
        clear();
    } catch (...) {
    }
    if (QSqlDatabase::contains(_connection)) {
        QSqlDatabase::database(_connection, false).close();
        QSqlDatabase::removeDatabase(_connection);
    }
}

void ListsUnreadable::clear() {
    if (!_active) return;
    _active = false;
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    if (!q.exec(QStringLiteral("ALTER TABLE list_items_away RENAME TO list_items")))
        throw std::runtime_error(("cannot give the lists back: " + q.lastError().text()).toStdString());
}

// Reads the first row only, so a damaged file yields the first problem reported.
QString StoreFault::integrityCheck(Preferences& prefs) {
    return pragma(connectionOf(prefs), QStringLiteral("PRAGMA integrity_check")).toString();
}

} // namespace testing_support
