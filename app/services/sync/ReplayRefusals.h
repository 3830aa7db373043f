#pragma once
// The changes the server refused for good (400, 404, 422) in one replay run, gathered so the run tells them once,
// in one message in the user's words: what was refused (a record's name where the change carries one, else the
// area it belongs to) and the server's reason. Beside them, in a message of their own, the changes that stay
// queued but cannot be sent: each names a note photo that is no longer on this device.
#include "models/sync/SyncAction.h"
#include "services/infra/Refusal.h"

#include <QString>
#include <QStringList>

class ReplayRefusals {
public:
    void add(const SyncAction& action, const Refusal& refusal);
    [[nodiscard]] bool empty() const { return _told.isEmpty(); }
    // One message for all of them (empty when none): "Could not save the habit "Run": Name taken", or for several
    // "Could not save 2 changes: the habit "Run" (Name taken); a journal entry (Too long)". Past kMaxNamed, the
    // rest are counted: "...; and 4 more".
    [[nodiscard]] QString message() const;
    static constexpr qsizetype kMaxNamed = 3;

    void addUnsendable(const SyncAction& action);
    // One message for those (empty when none): "Could not send the note "X": a photo in it is no longer on this
    // device. The change is kept here; remove the photo from the note to send it.", or for several "Could not send
    // 2 changes: a photo in each is no longer on this device (the note "X"; the note "Y"). They are kept here;
    // remove the photos from the notes to send them." Past kMaxNamed, the rest are counted.
    [[nodiscard]] QString unsendableMessage() const;

    // What a change is about, in the user's words: "the habit "Run"", "the class "Maths"", "a journal entry".
    [[nodiscard]] static QString describe(const SyncAction& action);

private:
    QStringList _told;    // describe() of each
    QStringList _reasons; // the server's message of each
    QStringList _unsendable; // describe() of each
};
