// String lists kept as rows of "list_items", one row per element ordered by a sparse sequence number: reading a
// list left in the file, the diff that writes only the elements that changed, the sequence numbers given to new
// elements, and the row-at-a-time reads and replacements of long lists (the outbox). The list in memory and its
// rollback belong to the key-value core (Preferences.cpp); what is here keeps the rows on disk matching it.
#include "store/PreferencesImpl.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// Spacing of 1048576 between fresh neighbours, so an element can later go between two rows without
// renumbering the others. Inserting one at a time directly after the same row halves the gap each
// time: 20 inserts fit, and the 21st finds no number free.
constexpr qint64 seqGap = qint64(1) << 20;
// Bound for numbers given out at either end, far enough below the qint64 maximum that the sums
// made with them do not overflow. A list that reaches it is renumbered from 0.
constexpr qint64 seqLimit = qint64(1) << 61;

// Unchanged elements usually share their data with the stored copy; comparing pointers first keeps the
// comparison of a long list cheap.
bool sameText(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

// Loads the rows in sequence order into two parallel lists, texts and row numbers, and puts them
// in place only after the whole read succeeded. On an error the stored value, its numbers and the
// unread mark stay as they were.
const Preferences::Value* Preferences::Impl::readItems(const QString& key, QHash<QString, Value>::iterator it,
                                                     QString* readError) {
    selectItems->bindValue(0, key);
    if (!selectItems->exec()) {
        const QString reason = sqlErrorText(selectItems->lastError());
        selectItems->finish();
        return unreadable(key, reason, readError);
    }
    QStringList list;
    std::vector<qint64> itemSeqs;
    while (selectItems->next()) {
        itemSeqs.push_back(selectItems->value(0).toLongLong());
        list.append(selectItems->value(1).toString());
    }
    // next() returns false at the last row and on an error alike, so the error is checked here;
    // otherwise a list cut short would pass for a complete one.
    const QSqlError itemsError = selectItems->lastError();
    selectItems->finish();
    if (itemsError.isValid()) return unreadable(key, sqlErrorText(itemsError), readError);
    unreadTexts.remove(key);
    *it = std::move(list);
    seqs.insert(key, std::move(itemSeqs));
    return &*it;
}

void Preferences::Impl::removeItems(const QString& key) {
    deleteItems->bindValue(0, key);
    exec(*deleteItems, QStringLiteral("save \"%1\"").arg(key));
}

// The two offsets differ because the numbers may cover only part of the list: with an unchanged
// head of 3, the middle's element 2 is list[5] but itemSeqs[2].
void Preferences::Impl::insertItems(const QString& key, const QStringList& list, qsizetype from,
                                    const std::vector<qint64>& itemSeqs, qsizetype seqFrom, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
        insertItem->bindValue(0, key);
        insertItem->bindValue(1, itemSeqs[size_t(seqFrom + i)]);
        insertItem->bindValue(2, nonNull(list[from + i]));
        exec(*insertItem, QStringLiteral("save \"%1\"").arg(key));
    }
}

// Puts the new list in memory first, then writes the difference in one transaction; a StoreError
// puts the old value back and is passed on. The key has no row numbers while the write runs, and
// gets them again only once it has succeeded.
void Preferences::setStringList(const QString& key, const QStringList& list) {
    QString readError;
    d->find(key, &readError); // a list still in the file: its rows are known, and only what changes is written
    if (d->unreadTexts.contains(key)) d->refuseUnread(key, readError);
    d->note(key);
    std::optional<QStringList> old;
    std::vector<qint64> oldSeqs;
    if (auto it = d->values.find(key); it != d->values.end()) {
        // The diff needs both the old texts and their row numbers. Without either, as with a new
        // key or a value of another type, old stays empty and all rows are rewritten.
        if (const auto* stored = std::get_if<QStringList>(&*it); stored && d->seqs.contains(key)) {
            old = *stored;
            oldSeqs = d->seqs.take(key);
        }
    }
    Impl::Before before = d->remember(key);
    d->values.insert(key, list);
    d->unreadTexts.remove(key);
    d->seqs.remove(key); // until the rows on disk match again

    std::vector<qint64> newSeqs;
    // Numbers the elements 0, 1048576, 2097152 and so on. The old rows go first, because key and
    // number together are the primary key and the new numbers may repeat old ones.
    const auto fullRewrite = [&] {
        newSeqs.clear();
        newSeqs.reserve(size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            newSeqs.push_back(qint64(i) * seqGap);
        d->removeItems(key);
        d->insertItems(key, list, 0, newSeqs, 0, list.size());
    };

    try {
    d->inTransaction(key, [&] {
        // The entry holds just the type, with no value, since the texts are in list_items. An
        // empty list therefore still differs from a key that does not exist.
        d->writeEntry(key, Impl::Type::StringList, QVariant());
        if (!old) {
            fullRewrite();
            return;
        }
        // The unchanged head and tail are passed over; in the part between, an element that is the very text
        // stored (shared, as when a caller rebuilds a list of records from the stored texts) keeps its row, so
        // only elements added, changed or gone are written.
        const qsizetype n = old->size();
        const qsizetype m = list.size();
        qsizetype p = 0;
        while (p < n && p < m && sameText((*old)[p], list[p]))
            ++p;
        // The tail stops where the head ended, so no element is counted twice. From [a, a] to [a]
        // the head takes one, the tail none, and old index 1 is left to be deleted.
        qsizetype s = 0;
        while (s < n - p && s < m - p && sameText((*old)[n - 1 - s], list[m - 1 - s]))
            ++s;

        // Old index kept by each new element of the middle (-1: written anew), found in order.
        std::vector<qsizetype> keptFrom(size_t(m - p - s), -1);
        if (n - s > p && m - s > p) {
            // Old positions by the address of their text, in ascending order as the search below
            // needs. The copy in old keeps those texts alive, so an address cannot pass to another
            // string meanwhile. Empty texts are left out and always written anew.
            QHash<const QChar*, std::vector<qsizetype>> stored;
            for (qsizetype i = p; i < n - s; ++i)
                if (!(*old)[i].isEmpty()) stored[(*old)[i].constData()].push_back(i);
            qsizetype next = p;
            for (qsizetype j = p; j < m - s; ++j) {
                if (list[j].isEmpty()) continue;
                const auto found = stored.constFind(list[j].constData());
                if (found == stored.constEnd()) continue;
                // Kept rows must stay in ascending order, so only old positions from next onwards
                // count. From [A, B, C] to [C, A, B], C keeps its row and next becomes 3; A and B
                // then find nothing and are written anew after it.
                const auto at = std::lower_bound(found->begin(), found->end(), next);
                if (at == found->end() || (*old)[*at].size() != list[j].size()) continue;
                keptFrom[size_t(j - p)] = *at;
                next = *at + 1;
            }
        }

        // Sequence numbers of the middle: kept ones as stored, new ones spread between their kept neighbours.
        std::vector<qint64> middle(keptFrom.size());
        bool room = true;
        for (size_t j = 0; room && j < keptFrom.size();) {
            if (keptFrom[j] >= 0) {
                middle[j] = oldSeqs[size_t(keptFrom[j])];
                ++j;
                continue;
            }
            // A run of new elements is numbered as a whole, between the number before it (already
            // settled in middle, or the head's last) and the one after it (the next kept row, or
            // the tail's first).
            size_t end = j;
            while (end < keptFrom.size() && keptFrom[end] < 0)
                ++end;
            const qint64 k = qint64(end - j);
            const bool hasLeft = j > 0 || p > 0;
            const bool hasRight = end < keptFrom.size() || s > 0;
            const qint64 left = j > 0 ? middle[j - 1] : p > 0 ? oldSeqs[size_t(p - 1)] : 0;
            const qint64 right = end < keptFrom.size() ? oldSeqs[size_t(keptFrom[end])]
                                 : s > 0               ? oldSeqs[size_t(n - s)]
                                                       : 0;
            if (hasLeft && hasRight) {
                // This makes the step at least 1 and keeps the last new number below right.
                // Between 0 and 1048576, three elements get 262144, 524288 and 786432; between 10
                // and 12, two do not fit and the list is renumbered.
                room = right - left - 1 >= k;
                const qint64 step = room ? (right - left) / (k + 1) : 0;
                for (qint64 i = 0; room && i < k; ++i)
                    middle[j + size_t(i)] = left + (i + 1) * step;
            } else if (hasLeft) {
                room = left + k * seqGap < seqLimit;
                for (qint64 i = 0; room && i < k; ++i)
                    middle[j + size_t(i)] = left + (i + 1) * seqGap;
            } else if (hasRight) {
                // Numbers before the first row go negative: two elements put ahead of row 0 get
                // -2097152 and -1048576.
                room = right - k * seqGap > -seqLimit;
                for (qint64 i = 0; room && i < k; ++i)
                    middle[j + size_t(i)] = right - (k - i) * seqGap;
            } else {
                // Nothing of the old list is kept, so numbering starts again at 0; any old rows
                // with these numbers are deleted below before the inserts.
                for (qint64 i = 0; i < k; ++i)
                    middle[j + size_t(i)] = i * seqGap;
            }
            j = end;
        }
        if (!room) {
            fullRewrite();
            return;
        }

        // Rows of the old middle that no element keeps go, a run of them at a time.
        std::vector<bool> kept(size_t(std::max<qsizetype>(n - s - p, 0)), false);
        for (const qsizetype from : keptFrom)
            if (from >= 0) kept[size_t(from - p)] = true;
        const QString what = QStringLiteral("save \"%1\"").arg(key);
        // Deletes must come before the inserts, as a new number can equal a deleted one: replacing
        // the middle of rows 0, 1048576 and 2097152 yields 1048576 again. Old numbers ascend, so a
        // range from the first to the last row of a run cannot touch a kept row.
        for (qsizetype i = p; i < n - s;) {
            if (kept[size_t(i - p)]) {
                ++i;
                continue;
            }
            qsizetype last = i;
            while (last + 1 < n - s && !kept[size_t(last + 1 - p)])
                ++last;
            d->deleteItemRange->bindValue(0, key);
            d->deleteItemRange->bindValue(1, oldSeqs[size_t(i)]);
            d->deleteItemRange->bindValue(2, oldSeqs[size_t(last)]);
            d->exec(*d->deleteItemRange, what);
            i = last + 1;
        }
        for (size_t j = 0; j < keptFrom.size(); ++j)
            if (keptFrom[j] < 0) d->insertItems(key, list, p + qsizetype(j), middle, qsizetype(j), 1);
        // Head, middle and tail numbers joined give one per element of the new list, in the same
        // order.
        newSeqs.reserve(size_t(m));
        newSeqs.insert(newSeqs.end(), oldSeqs.begin(), oldSeqs.begin() + p);
        newSeqs.insert(newSeqs.end(), middle.begin(), middle.end());
        newSeqs.insert(newSeqs.end(), oldSeqs.begin() + (n - s), oldSeqs.end());
    });
    } catch (const StoreError&) {
        d->restore(key, std::move(before));
        throw;
    }
    d->seqs.insert(key, std::move(newSeqs));
    Q_EMIT changed(key);
}

// All indexes refer to the list as it was before the change. Removing 1, replacing 3 with x and
// appending e turns [a, b, c, d] into [a, c, x, e]. Everything is checked before memory or rows
// are touched, and a bad index throws std::out_of_range.
void Preferences::changeStringList(const QString& key, const ListChange& change) {
    QString readError;
    d->find(key, &readError);
    if (d->unreadTexts.contains(key)) d->refuseUnread(key, readError);
    d->note(key);
    auto it = d->values.find(key);
    const bool isList = it != d->values.end() && std::holds_alternative<QStringList>(*it);
    // A missing key or a value of another type counts as an empty list: appending works, while any
    // index to remove or replace is out of range.
    const qsizetype size = isList ? std::get<QStringList>(*it).size() : 0;
    // Indexes must rise strictly, which rules out duplicates and, as previous starts at -1,
    // negative ones. The binary search and the back-to-front removals below rely on this order.
    const auto checkIndexes = [size](const auto& indexes, auto indexOf) {
        qsizetype previous = -1;
        for (const auto& entry : indexes) {
            const qsizetype index = indexOf(entry);
            if (index <= previous || index >= size)
                throw std::out_of_range("string list index out of range or out of order");
            previous = index;
        }
    };
    checkIndexes(change.remove, [](qsizetype i) { return i; });
    checkIndexes(change.replace, [](const std::pair<qsizetype, QString>& r) { return r.first; });
    for (const auto& r : change.replace)
        if (std::binary_search(change.remove.begin(), change.remove.end(), r.first))
            throw std::out_of_range("string list element both removed and replaced");

    // Rows on disk of unknown layout (a failed write, or not a list yet): write the whole changed list.
    std::vector<qint64>* knownSeqs = isList && d->seqs.contains(key) ? &d->seqs[key] : nullptr;
    const qint64 lastSeq = knownSeqs && !knownSeqs->empty() ? knownSeqs->back() : -seqGap;
    // Appending close to the limit also goes through setStringList(), which can renumber the list.
    if (!knownSeqs || lastSeq + qint64(change.append.size() + 1) * seqGap >= seqLimit) {
        QStringList list = isList ? std::get<QStringList>(*it) : QStringList();
        for (const auto& r : change.replace)
            list[r.first] = r.second;
        for (auto i = change.remove.rbegin(); i != change.remove.rend(); ++i)
            list.removeAt(*i);
        list.append(change.append);
        setStringList(key, list);
        return;
    }

    // Memory first, in place; what the change overwrites is kept until the commit is known to have succeeded.
    std::vector<qint64> seqs = std::move(*knownSeqs);
    d->seqs.remove(key); // until the commit succeeds
    QStringList& list = std::get<QStringList>(*it);
    std::vector<qint64> removedSeqs;
    removedSeqs.reserve(change.remove.size());
    std::vector<qint64> replacedSeqs;
    replacedSeqs.reserve(change.replace.size());
    QStringList replacedTexts;
    replacedTexts.reserve(qsizetype(change.replace.size()));
    QStringList removedTexts;
    removedTexts.reserve(qsizetype(change.remove.size()));
    // Replacements come before removals, while the indexes still fit both the texts and the row
    // numbers.
    for (const auto& r : change.replace) {
        replacedTexts.append(list[r.first]);
        list[r.first] = r.second;
        replacedSeqs.push_back(seqs[size_t(r.first)]);
    }
    // Going from the back leaves the remaining indexes valid. Prepending keeps removedTexts in the
    // order of change.remove, as undo needs; removedSeqs ends up reversed, which does not matter
    // since each row is deleted by itself.
    for (auto i = change.remove.rbegin(); i != change.remove.rend(); ++i) {
        removedTexts.prepend(list.takeAt(*i));
        removedSeqs.push_back(seqs[size_t(*i)]);
        seqs.erase(seqs.begin() + *i);
    }
    // Taken after the removals, so an appended element may get the number of a removed last row.
    // With nothing left, the first one gets 0.
    const qint64 base = seqs.empty() ? -seqGap : seqs.back();
    for (qsizetype i = 0; i < change.append.size(); ++i) {
        list.append(change.append[i]);
        seqs.push_back(base + (i + 1) * seqGap);
    }
    // Reverses the steps in opposite order. After removing 1 and 3 from [a, b, c, d], b goes back
    // at 1 and then d at 3, each at its old index. The row numbers are not put back, so the next
    // change writes the whole list.
    const auto undo = [&] {
        list.remove(list.size() - change.append.size(), change.append.size());
        for (size_t i = 0; i < change.remove.size(); ++i)
            list.insert(change.remove[i], removedTexts[qsizetype(i)]);
        for (size_t i = 0; i < change.replace.size(); ++i)
            list[change.replace[i].first] = replacedTexts[qsizetype(i)];
    };

    try {
    d->inTransaction(key, [&] {
        const QString what = QStringLiteral("save \"%1\"").arg(key);
        for (size_t i = 0; i < change.replace.size(); ++i) {
            d->updateItem->bindValue(0, Impl::nonNull(change.replace[i].second));
            d->updateItem->bindValue(1, key);
            d->updateItem->bindValue(2, replacedSeqs[i]);
            d->exec(*d->updateItem, what);
        }
        // Removed rows go before the appended ones are inserted, since their numbers may be
        // reused; both ends of the range are the same row.
        for (const qint64 seq : removedSeqs) {
            d->deleteItemRange->bindValue(0, key);
            d->deleteItemRange->bindValue(1, seq);
            d->deleteItemRange->bindValue(2, seq);
            d->exec(*d->deleteItemRange, what);
        }
        const std::vector<qint64> appendedSeqs(seqs.end() - change.append.size(), seqs.end());
        d->insertItems(key, change.append, 0, appendedSeqs, 0, change.append.size());
    });
    } catch (const StoreError&) {
        undo();
        throw;
    }
    d->seqs.insert(key, std::move(seqs));
    Q_EMIT changed(key);
}

// Reads one page from the file, not from memory. Passing the last row's seq as afterSeq gives the
// next page, and rows added or removed in between do not shift it as they would an offset.
std::vector<Preferences::ListRow> Preferences::readListRows(const QString& key, qint64 afterSeq, int limit) const {
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT seq, value FROM list_items WHERE key = ? AND seq > ? ORDER BY seq LIMIT ?"));
    q.bindValue(0, key);
    q.bindValue(1, afterSeq);
    q.bindValue(2, limit);
    if (!q.exec())
        throw StoreError(QStringLiteral("Could not read \"%1\" from the store file %2: %3.")
                             .arg(key, d->filePath, Impl::sqlErrorText(q.lastError()))
                             .toStdString());
    std::vector<ListRow> rows;
    while (q.next()) rows.push_back(ListRow{q.value(0).toLongLong(), q.value(1).toString()});
    return rows;
}

std::optional<QStringList> Preferences::listHead(const QString& key, int count) const {
    const auto it = d->values.constFind(key);
    if (it == d->values.constEnd() || !std::holds_alternative<QStringList>(*it)) return std::nullopt;
    if (!d->unreadTexts.contains(key)) return std::get<QStringList>(*it).mid(0, std::max(count, 0));
    QStringList head;
    // Starts at the lowest number because elements put in front have negative ones. The count is
    // kept from going below zero, as SQLite takes a negative LIMIT as no limit.
    for (ListRow& row : readListRows(key, std::numeric_limits<qint64>::min(), std::max(count, 0)))
        head.append(std::move(row.text));
    return head;
}

// Replaces one row only if it still holds the expected text, and returns false if the row is gone
// or differs. A list not yet loaded is checked and changed in the file alone and stays unread.
bool Preferences::replaceListRow(const QString& key, qint64 seq, const QString& expected, const QString& text) {
    // Inside a change its rollback would not know this row.
    if (d->change) return false;
    auto it = d->values.find(key);
    if (it == d->values.end() || !std::holds_alternative<QStringList>(*it)) return false;
    const bool inMemory = !d->unreadTexts.contains(key);
    qsizetype index = -1;
    if (inMemory) {
        const auto seqs = d->seqs.constFind(key);
        if (seqs == d->seqs.constEnd()) return false; // memory may differ from the file: the row is left alone
        const auto at = std::find(seqs->begin(), seqs->end(), seq);
        if (at == seqs->end()) return false;
        index = qsizetype(at - seqs->begin());
        if (std::get<QStringList>(*it).at(index) != expected) return false;
    }
    bool replaced = false;
    d->inTransaction(key, [&] {
        QSqlQuery q(d->db());
        q.prepare(QStringLiteral("UPDATE list_items SET value = ? WHERE key = ? AND seq = ? AND value = ?"));
        q.bindValue(0, Impl::nonNull(text));
        q.bindValue(1, key);
        q.bindValue(2, seq);
        q.bindValue(3, Impl::nonNull(expected));
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            q.finish();
            d->fail(QStringLiteral("save \"%1\"").arg(key), error);
        }
        // Key and number identify at most one row, so 0 means that it is gone or no longer holds
        // the expected text.
        replaced = q.numRowsAffected() == 1;
        q.finish();
    });
    if (!replaced) return false;
    // Memory follows only after the file has taken the text, so a failed write needs no undo here.
    if (inMemory) {
        auto now = d->values.find(key);
        if (now != d->values.end() && std::holds_alternative<QStringList>(*now))
            std::get<QStringList>(*now)[index] = text;
    }
    Q_EMIT changed(key);
    return true;
}
