// The photos' rows of the store: one row of "photos" per photo, by name, with its head and its bytes. Photos are
// kept apart from the records that name them and read and written one at a time, never held in memory here, so
// a note's photos cost nothing until one is shown. A write inside a change belongs to it (inTransaction).
#include "store/PreferencesImpl.h"

void Preferences::putPhoto(const QString& name, const QByteArray& head, const QByteArray& bytes) {
    d->inTransaction(QStringLiteral("photos"), [&] {
        QSqlQuery q(d->db());
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO photos (name, head, bytes) VALUES (?, ?, ?)"));
        q.bindValue(0, name);
        q.bindValue(1, head);
        q.bindValue(2, bytes);
        d->exec(q, QStringLiteral("save a photo"));
    });
}

QSqlQuery Preferences::Impl::photoQuery(const QString& sql, const QString& name) const {
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(sql);
    q.bindValue(0, name);
    if (!q.exec())
        throw StoreError(QStringLiteral("Could not read a photo from the store file %1: %2.")
                             .arg(filePath, sqlErrorText(q.lastError()))
                             .toStdString());
    return q;
}

std::optional<Preferences::StoredPhoto> Preferences::photo(const QString& name) const {
    QSqlQuery q = d->photoQuery(QStringLiteral("SELECT head, bytes FROM photos WHERE name = ?"), name);
    if (!q.next()) return std::nullopt;
    return StoredPhoto{q.value(0).toByteArray(), q.value(1).toByteArray()};
}

bool Preferences::hasPhoto(const QString& name) const {
    QSqlQuery q = d->photoQuery(QStringLiteral("SELECT 1 FROM photos WHERE name = ?"), name);
    return q.next();
}

std::optional<std::pair<qint64, qint64>> Preferences::photoSizes(const QString& name) const {
    QSqlQuery q =
        d->photoQuery(QStringLiteral("SELECT length(head), length(bytes) FROM photos WHERE name = ?"), name);
    if (!q.next()) return std::nullopt;
    return std::pair<qint64, qint64>(q.value(0).toLongLong(), q.value(1).toLongLong());
}

void Preferences::removePhotos(const QStringList& names) {
    if (names.isEmpty()) return;
    d->inTransaction(QStringLiteral("photos"), [&] {
        QSqlQuery q(d->db());
        q.prepare(QStringLiteral("DELETE FROM photos WHERE name = ?"));
        for (const QString& name : names) {
            q.bindValue(0, name);
            d->exec(q, QStringLiteral("remove a photo"));
        }
    });
}

QStringList Preferences::photoNames() const {
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT name FROM photos")))
        throw StoreError(QStringLiteral("Could not read the photos of the store file %1: %2.")
                             .arg(d->filePath, Impl::sqlErrorText(q.lastError()))
                             .toStdString());
    QStringList names;
    while (q.next()) names.append(q.value(0).toString());
    return names;
}
