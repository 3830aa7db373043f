/*
 * Matches a list's path, compared as written, to the store keys of its records; only for habits
 * are the stored keys themselves searched, so that answer can be empty.
 */
#include "services/sync/RecordStores.h"

#include "constants/StoreKeys.h"
#include "store/Preferences.h"

QStringList RecordStores::keysOf(const Preferences& prefs, const QString& list) {
    if (list == u"/habits") {
        // One list per month shown.
        QStringList out;
        for (const QString& key : prefs.keys())
            if (key.startsWith(StoreKeys::cachedHabitsPrefix)) out << key;
        return out;
    }
    if (list == u"/todos") return {StoreKeys::todos};
    if (list == u"/study-goals") return {StoreKeys::goals};
    if (list == u"/notes") return {StoreKeys::notes};
    if (list == u"/exams") return {StoreKeys::cachedExams};
    // The slots of all timetables share one key, so the timetable's id in the path is not looked
    // at.
    if (list.startsWith(u"/timetables/") && list.endsWith(u"/slots")) return {StoreKeys::timetables};
    if (list == u"/revision-tracker") return {StoreKeys::revision};
    if (list == u"/doubts") return {StoreKeys::doubts};
    if (list == u"/mocks") return {StoreKeys::mocks};
    if (list == u"/study-sessions") return {StoreKeys::cachedStudySessions};
    return {};
}
