#pragma once
// The mocks' list fetched beside the stored one, with the work that grows with the lists done off the interface's
// thread: reading the stored texts and the answer (read), then merging, sorting and making the rows to write
// (merge). What the change clock says of each fetched mock is asked on the interface's thread between the two;
// nothing here touches a service or the store.
#include "models/mocks/MockTest.h"
#include "services/sync/ChangeClock.h"
#include "store/EntityRows.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace mock_merge {

struct Read {
    QList<MockTest> stored;
    QList<MockTest> served;
    // Why a stored entry could not be read, one line each.
    QStringList skipped;
};
// A mock without a readable date is dated `now` (as a read on the interface's thread dates it). Throws, as
// MockTest::fromJson does, for an answer's entry that cannot be read.
[[nodiscard]] Read read(const QStringList& storedTexts, const JsonList& answer, const QDateTime& now);

struct Merged {
    QList<MockTest> mocks;
    entity_rows::Rows rows;
    // The same texts in the same order as stored: nothing to write.
    bool unchanged = false;
};
// Each served mock replaces the stored one of its id, or is added, unless the clock keeps the device's (copies:
// by served id; a deleted one stays away, a changed one keeps the stored copy when there is one); newest first.
[[nodiscard]] Merged merge(QList<MockTest> stored, const QList<MockTest>& served,
                           const QHash<QString, ChangeClock::Copy>& copies, const QStringList& storedTexts);

} // namespace mock_merge
