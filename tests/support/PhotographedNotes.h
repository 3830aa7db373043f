#pragma once
// Notes as a heavy user's account holds them: each with photos picked in the editor, which travel inside the note
// as "data:image/jpeg;base64," addresses. A photo taken down to the editor's 1600 px is some 0.6 to 0.9 MB of that
// text; its bytes here are random-ish, so the base64 is as long as a real photo's.
#include "core/Json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace testing_support {

// The address of one photo of about textBytes characters. Made once per caller: it is large.
inline std::string photoAddress(qsizetype textBytes = 900 * 1000) {
    QByteArray jpeg(textBytes / 4 * 3, Qt::Uninitialized);
    std::uint32_t state = 0x9e3779b9u;
    for (char& byte : jpeg) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return "data:image/jpeg;base64," + jpeg.toBase64().toStdString();
}

// A note as the server lists it, with `photos` photo attachments of the given address.
inline Json photographedNote(const QString& id, int photos, const std::string& address) {
    Json attachments = Json::array();
    for (int i = 0; i < photos; ++i)
        attachments.push_back(Json{{"id", "att_" + std::to_string(i)},
                                   {"name", "Page " + std::to_string(i + 1)},
                                   {"url", address},
                                   {"type", "image"},
                                   {"size", address.size() / 4 * 3},
                                   {"mimeType", "image/jpeg"},
                                   {"createdAt", "2026-03-01T10:00:00.000Z"}});
    return Json{{"id", json::toStd(id)},
                {"title", "Photographed pages " + json::toStd(id)},
                {"content", "Pages of the chapter, photographed."},
                {"plainText", "Pages of the chapter, photographed."},
                {"wordCount", 5},
                {"readingTime", 1},
                {"isPinned", false},
                {"isArchived", false},
                {"tags", Json::array({"photos"})},
                {"attachments", std::move(attachments)},
                {"createdAt", "2026-03-01T10:00:00.000Z"},
                {"updatedAt", "2026-03-01T10:00:00.000Z"}};
}

// GET "/notes" as the server answers it: {"notes": [...]} of `count` notes of one photo each.
inline QByteArray photographedNotesList(int count, const std::string& address) {
    Json notes = Json::array();
    for (int i = 0; i < count; ++i) notes.push_back(photographedNote(QStringLiteral("srv_%1").arg(i), 1, address));
    return json::dumpBytes(Json{{"notes", std::move(notes)}});
}

} // namespace testing_support
