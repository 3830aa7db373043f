#pragma once
// Counts what the store writes to its file, for tests that a change writes only what it changes.
#include "store/Preferences.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <stdexcept>

namespace testing_support {

// Counts what the store's own connection writes to the file from now on (until the store is opened again): the
// bytes of every value inserted or updated, in the records' rows and in the keys' entries alike.
class WrittenBytes {
public:
    explicit WrittenBytes(const Preferences& prefs) {
        for (const QString& name : QSqlDatabase::connectionNames())
            if (QSqlDatabase::database(name, false).databaseName() == prefs.filePath()) _connection = name;
        if (_connection.isEmpty()) throw std::runtime_error("no open connection to the store file");
        for (const char* sql : {
                 "CREATE TEMP TABLE IF NOT EXISTS written_bytes (n INTEGER NOT NULL)",
                 "DELETE FROM temp.written_bytes",
                 "CREATE TEMP TRIGGER IF NOT EXISTS written_item_insert AFTER INSERT ON main.list_items BEGIN "
                 "INSERT INTO written_bytes VALUES (length(new.value)); END",
                 "CREATE TEMP TRIGGER IF NOT EXISTS written_item_update AFTER UPDATE ON main.list_items BEGIN "
                 "INSERT INTO written_bytes VALUES (length(new.value)); END",
                 "CREATE TEMP TRIGGER IF NOT EXISTS written_entry_insert AFTER INSERT ON main.entries BEGIN "
                 "INSERT INTO written_bytes VALUES (coalesce(length(new.value), 0)); END",
                 "CREATE TEMP TRIGGER IF NOT EXISTS written_entry_update AFTER UPDATE ON main.entries BEGIN "
                 "INSERT INTO written_bytes VALUES (coalesce(length(new.value), 0)); END",
             })
            run(QString::fromLatin1(sql));
    }
    // How many values were written (each record's row, each key's entry).
    [[nodiscard]] qint64 values() const {
        QSqlQuery q(QSqlDatabase::database(_connection, false));
        if (!q.exec(QStringLiteral("SELECT count(*) FROM temp.written_bytes")) || !q.next())
            throw std::runtime_error(q.lastError().text().toStdString());
        return q.value(0).toLongLong();
    }
    [[nodiscard]] qint64 bytes() const {
        QSqlQuery q(QSqlDatabase::database(_connection, false));
        if (!q.exec(QStringLiteral("SELECT coalesce(sum(n), 0) FROM temp.written_bytes")) || !q.next())
            throw std::runtime_error(q.lastError().text().toStdString());
        return q.value(0).toLongLong();
    }

private:
    void run(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(_connection, false));
        if (!q.exec(sql)) throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
    }
    QString _connection;
};

} // namespace testing_support
