#pragma once
// Where the device keeps the records of each list the outbox declares (RecordNames): the store keys holding them.
// Whatever reads the device's copies of a list by its path (the ids a pull finds held, the records an account's
// waiting changes name) asks here, so a list moved to another key is moved once.
#include <QString>
#include <QStringList>

class Preferences;

class RecordStores {
public:
    // The keys holding the records of the list at `list` (a declared list's path as a change writes it, "*"
    // filled in); none for a list the device keeps no records of by id.
    [[nodiscard]] static QStringList keysOf(const Preferences& prefs, const QString& list);
};
