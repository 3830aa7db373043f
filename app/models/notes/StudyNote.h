#pragma once
// One study note as the server, the store "svo_store_notes" and the screens exchange it. Everything written in
// the note travels in `content`, in the note content format (NoteContent); the drawings also travel beside it
// in `drawingData`.
#include "core/Json.h"
#include "models/notes/NoteAttachment.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QList>
#include <optional>

struct StudyNote {
    QString id;
    QString title;
    QString content;
    std::optional<QString> plainText;
    std::optional<QString> subject;
    std::optional<QString> examTag;
    std::optional<QString> folder;
    QStringList tags;
    bool isPinned = false;
    bool isArchived = false;
    std::optional<QString> color;
    std::optional<QString> coverImage;
    std::optional<QString> drawingData;
    QList<NoteAttachment> attachments;
    int wordCount = 0;
    int readingTime = 1;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Raises json::ReadError when "tags" is present and not a list, or a flag is present and not a boolean.
    static StudyNote fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;

    struct Changes {
        std::optional<std::optional<QString>> drawingData;
        std::optional<bool> isArchived;
        std::optional<bool> isPinned;
        std::optional<QDateTime> updatedAt;
    };
    [[nodiscard]] StudyNote copyWith(const Changes& changes) const;

    static std::optional<QString> extractDrawingDataFromContent(const QString& content);
    static QString formatRawContent(const QString& content);

    // The folder trimmed; "Uncategorized" when absent or blank.
    [[nodiscard]] QString displayFolder() const;
    // The subject trimmed; "" when absent or blank.
    [[nodiscard]] QString displaySubject() const;
    // A one-line plain preview without markers, markdown signs or runs of white space.
    [[nodiscard]] QString snippet() const;
    // The first attachment that is a picture, if any.
    [[nodiscard]] const NoteAttachment* firstImage() const;
};
