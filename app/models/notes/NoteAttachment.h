#pragma once
// One file attached to a note: a web address, or for a photo picked in the editor an inline "data:" address.
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <optional>

struct NoteAttachment {
    QString id;
    QString name = QStringLiteral("Attachment");
    QString url;
    std::optional<QString> fileKey;
    QString type = QStringLiteral("other"); // "image", "drawing", "pdf" or "other" in memory
    std::optional<qint64> size;
    std::optional<QString> mimeType;
    QDateTime createdAt;

    // Never fails for an object: unreadable members take their defaults.
    static NoteAttachment fromJson(const Json& map);
    // "drawing" is written as "image"; anything but "image" and "pdf" as "other".
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] bool isImage() const { return type == u"image" || type == u"drawing"; }
};
