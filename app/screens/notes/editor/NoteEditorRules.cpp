/*
 * Turns plain values handed in by the note editor page into display text, share text, fixed choice
 * lists and a photo attachment. The functions read no clock and keep no editor state, so the page
 * passes in times and flags itself. The choice lists are built once and shared by reference.
 */
#include "screens/notes/editor/NoteEditorRules.h"

#include "core/Formatting.h"
#include "theme/AppColors.h"

namespace NoteEditorRules {

QString formatNoteDate(const QDateTime& date) {
    // The quotes keep "at" literal; unquoted, its "a" would be read as the AM/PM field.
    return formatting::formatDate(date, QStringLiteral("MMMM d, y 'at' h:mm a"));
}

QString shareText(const QString& title, const std::optional<QString>& subject, const std::optional<QString>& folder,
                  const QString& markdown) {
    // The line feeds stand outside the conditions, so with single-line values the hyphen rule
    // stays on the fourth line even without subject or folder.
    QString text = title.trimmed() + u'\n';
    if (subject && !subject->isEmpty()) text += QStringLiteral("Subject: ") + *subject;
    text += u'\n';
    if (folder && !folder->isEmpty()) text += QStringLiteral("Folder: ") + *folder;
    text += u'\n' + QString(40, u'-') + u'\n';
    text += markdown + u'\n';
    return text;
}

SaveLabel saveLabel(bool isAutoSaving, bool isSaving, bool isClosing, bool isDirty, bool everSaved) {
    // A closing save of a changed note falls through to Unsaved, while an autosave shows Saving
    // even during a close.
    if (isAutoSaving || (isSaving && !isClosing)) return SaveLabel::Saving;
    if (isDirty) return SaveLabel::Unsaved;
    if (!everSaved) return SaveLabel::None;
    return SaveLabel::Saved;
}

QString saveLabelText(SaveLabel label) {
    switch (label) {
    case SaveLabel::Saving: return QStringLiteral("Saving...");
    case SaveLabel::Unsaved: return QStringLiteral("Unsaved");
    case SaveLabel::Saved: return QStringLiteral("Saved");
    case SaveLabel::None: break;
    }
    return {};
}

QString countsText(int words, int minutes) {
    return QString::number(words) + QStringLiteral(" words • ") + QString::number(minutes) + QStringLiteral(" min");
}

const QStringList& folderChoices() {
    static const QStringList choices{QStringLiteral("General"), QStringLiteral("Physics"), QStringLiteral("Maths"),
                                     QStringLiteral("Chemistry"), QStringLiteral("Current Affairs")};
    return choices;
}

const QStringList& subjectChoices() {
    static const QStringList choices{
        QStringLiteral("General Studies"), QStringLiteral("Physics"), QStringLiteral("Chemistry"),
        QStringLiteral("Mathematics"),     QStringLiteral("Polity"),  QStringLiteral("History"),
        QStringLiteral("Geography"),       QStringLiteral("Economy"), QStringLiteral("Biology"),
        QStringLiteral("Current Affairs")};
    return choices;
}

const QList<ColorSwatch>& colorSwatches() {
    // The page puts the key, not the color, into the saved draft and falls back to "default", so
    // renaming a key affects existing notes.
    static const QList<ColorSwatch> swatches{
        {QStringLiteral("default"), AppColors::Shade::slate500}, {QStringLiteral("amber"), AppColors::Shade::yellow500},
        {QStringLiteral("emerald"), AppColors::Shade::emerald500}, {QStringLiteral("blue"), AppColors::Shade::sky400},
        {QStringLiteral("purple"), AppColors::Shade::violet500},  {QStringLiteral("rose"), AppColors::Shade::rose500}};
    return swatches;
}

NoteAttachment photoAttachment(const QByteArray& jpeg, const QString& fileName, qint64 nowMs, const QDateTime& now) {
    NoteAttachment a;
    // After a save the page matches attachments by this id, so photos in one note need different
    // milliseconds.
    a.id = QStringLiteral("att_") + QString::number(nowMs);
    const QString lastPart = fileName.section(u'/', -1);
    a.name = lastPart.isEmpty() ? QStringLiteral("Photo Note") : fileName;
    // The page recognizes a photo not yet swapped for a stored reference by the "data:" prefix.
    a.url = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
    a.type = QStringLiteral("image");
    // Counts the raw JPEG bytes: 3000 here are 4000 base64 characters in the address.
    a.size = jpeg.size();
    a.mimeType = QStringLiteral("image/jpeg");
    a.createdAt = now;
    return a;
}

} // namespace NoteEditorRules
