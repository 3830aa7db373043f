#pragma once
// The note editor's texts and choices that need no widget: the header's date, the shared text, the save-state
// label's order, the option sheet's fixed choices and the attachment a picked photo becomes.
#include "models/notes/NoteAttachment.h"

#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <optional>

namespace NoteEditorRules {

// "March 5, 2025 at 9:07 PM": full month name, day and year unpadded, 12-hour clock, two-digit minutes.
[[nodiscard]] QString formatNoteDate(const QDateTime& date);

// The clipboard text of "Share Note": the title, the subject and folder lines (empty without them), a rule of
// forty hyphens, the note as markdown and a final line feed.
[[nodiscard]] QString shareText(const QString& title, const std::optional<QString>& subject,
                                const std::optional<QString>& folder, const QString& markdown);

enum class SaveLabel { None, Saving, Unsaved, Saved };
// The first that applies: saving (an autosave, or a save that is not closing the page), unsaved, nothing before
// the first save, saved.
[[nodiscard]] SaveLabel saveLabel(bool isAutoSaving, bool isSaving, bool isClosing, bool isDirty, bool everSaved);
[[nodiscard]] QString saveLabelText(SaveLabel label);

// "<words> words • <minutes> min".
[[nodiscard]] QString countsText(int words, int minutes);

[[nodiscard]] const QStringList& folderChoices();
[[nodiscard]] const QStringList& subjectChoices();
struct ColorSwatch {
    QString key;
    QRgb color;
};
[[nodiscard]] const QList<ColorSwatch>& colorSwatches();

// A picked photo as an inline attachment: "att_" + ms, the file's name ("Photo Note" when the last part of its
// path is empty), a "data:image/jpeg;base64," address, type "image", its size and MIME type.
[[nodiscard]] NoteAttachment photoAttachment(const QByteArray& jpeg, const QString& fileName, qint64 nowMs,
                                             const QDateTime& now);

} // namespace NoteEditorRules
