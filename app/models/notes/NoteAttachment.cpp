/*
 * Converts an attachment to and from its JSON object, filling defaults on reading and leaving out
 * absent optional members on writing.
 */
#include "models/notes/NoteAttachment.h"

#include "models/notes/NoteFields.h"

NoteAttachment NoteAttachment::fromJson(const Json& map) {
    NoteAttachment a;
    a.id = note_fields::text(map, "id").value_or(QString());
    a.name = note_fields::text(map, "name").value_or(QStringLiteral("Attachment"));
    a.url = note_fields::text(map, "url").value_or(QString());
    a.fileKey = note_fields::text(map, "fileKey");
    // The type is kept just as it was read; unknown values are narrowed only by toJson.
    a.type = note_fields::text(map, "type").value_or(QStringLiteral("other"));
    a.size = note_fields::count(map, "size");
    a.mimeType = note_fields::text(map, "mimeType");
    a.createdAt = note_fields::dateOrNow(map, "createdAt");
    return a;
}

Json NoteAttachment::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["name"] = json::toStd(name);
    out["url"] = json::toStd(url);
    if (fileKey) out["fileKey"] = json::toStd(*fileKey);
    // A drawing therefore does not survive a round trip as such: it comes back with type "image",
    // for which isImage gives the same answer.
    const char* written = (type == u"image" || type == u"drawing") ? "image" : type == u"pdf" ? "pdf" : "other";
    out["type"] = written;
    if (size) out["size"] = *size;
    if (mimeType) out["mimeType"] = json::toStd(*mimeType);
    out["createdAt"] = note_fields::isoText(createdAt);
    return out;
}
