/*
 * Does the heavy part of bringing the server's mocks into the stored list, on plain values so that
 * it can run on a worker. read turns stored texts and the answer into mocks; the caller then
 * gathers the change clock's verdicts by id, and merge combines, sorts and makes the rows to
 * write. An unreadable stored entry is reported and dropped, while an unreadable served one throws
 * and ends the read.
 */
#include "services/mocks/MockListMerge.h"

#include "models/dashboard/RecordText.h"

#include <algorithm>
#include <exception>

namespace mock_merge {

namespace {
// MockTest::fromJson dates a mock without a readable date by the app's clock, which a worker does not read.
MockTest readDated(Json entry, const QDateTime& now) {
    if (entry.is_object()) {
        const std::optional<QString> text = record::text(entry, {"scheduledAt"});
        if (!text || !record::parseIso(*text)) entry["scheduledAt"] = json::toStd(record::isoText(now));
    }
    return MockTest::fromJson(entry);
}
} // namespace

Read read(const QStringList& storedTexts, const JsonList& answer, const QDateTime& now) {
    Read out;
    out.stored.reserve(storedTexts.size());
    for (std::optional<Json>& entry : entity_rows::decoded(storedTexts)) {
        if (!entry) continue;
        try {
            out.stored.append(readDated(std::move(*entry), now));
        } catch (const std::exception& e) {
            out.skipped << QString::fromUtf8(e.what());
        }
    }
    out.served.reserve(qsizetype(answer.size()));
    for (const Json& element : answer)
        if (element.is_object()) out.served.append(readDated(element, now));
    return out;
}

Merged merge(QList<MockTest> stored, const QList<MockTest>& served, const QHash<QString, ChangeClock::Copy>& copies,
             const QStringList& storedTexts) {
    using Copy = ChangeClock::Copy;
    Merged out;
    QList<MockTest>& merged = stored;
    QHash<QString, qsizetype> at;
    at.reserve(merged.size());
    // Walked backwards because insert overwrites: when an id is stored twice, the first one's
    // index stays.
    for (qsizetype i = merged.size(); i-- > 0;) at.insert(merged[i].id, i);
    for (const MockTest& server : served) {
        const auto same = at.constFind(server.id);
        const Copy copy = copies.value(server.id, Copy::Server);
        if (copy == Copy::Deleted || (copy == Copy::Device && same != at.constEnd())) continue;
        if (same != at.constEnd()) {
            merged[*same] = server;
        } else {
            // The size before the append is the new mock's index, so a repeat of its id in the
            // answer replaces it.
            at.insert(server.id, merged.size());
            merged.append(server);
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const MockTest& a, const MockTest& b) { return a.scheduledAt > b.scheduledAt; });
    std::vector<Json> records;
    records.reserve(size_t(merged.size()));
    for (const MockTest& m : merged) records.push_back(m.toJson());
    out.rows = entity_rows::of(std::move(records), storedTexts);
    bool same = out.rows.texts.size() == storedTexts.size();
    // Compares the addresses of the character data, not the characters: a row counts as unchanged
    // when it shares the stored string's buffer.
    for (qsizetype i = 0; same && i < storedTexts.size(); ++i)
        same = out.rows.texts[i].constData() == storedTexts[i].constData();
    out.unchanged = same;
    out.mocks = std::move(merged);
    return out;
}

} // namespace mock_merge
