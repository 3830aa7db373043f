#pragma once
// A note's photos kept apart from its record. A photo picked in the editor travels inside its note as a "data:"
// address of some 0.6 to 0.9 MB of text; carried as text through every layer it costs its whole weight at every
// touch. Here such an address is taken out of its attachment and kept as its bytes, the attachment naming it by
// content ("photo:" and the SHA-256 of what it holds), so the same photo in two notes is one photo; a request
// gets it back inline, as the server expects it, just before it is sent.
//
// Only an address that reads back to the very same text is taken out (its Base64 in its canonical form), so what
// is put back is what came in. Everything here is plain data work, safe on any thread.
#include "core/Json.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace note_photos {

// What an attachment's "url" holds in place of a photo's address.
inline constexpr std::string_view kRefPrefix = "photo:";

// One photo: the head of its address ("data:image/jpeg;base64,") and its bytes.
struct Photo {
    QByteArray head;
    QByteArray bytes;
    [[nodiscard]] bool operator==(const Photo&) const = default;
};
// Photos by name.
using Photos = QHash<QString, Photo>;

// A named photo has no bytes to put back: a request built without it would send an empty picture.
class MissingPhoto : public std::runtime_error {
public:
    explicit MissingPhoto(const QString& name);
    [[nodiscard]] const QString& name() const { return _name; }

private:
    QString _name;
};

// The name of a photo: the SHA-256 of its head and bytes, in hex.
[[nodiscard]] QString nameOf(const QByteArray& head, const QByteArray& bytes);
// The reference an attachment holds, and the name a reference gives (empty when url is none).
[[nodiscard]] QString refTo(const QString& name);
[[nodiscard]] QString nameIn(const QString& url);
[[nodiscard]] bool isRef(const QString& url);
// The photo a "data:image/" address holds, when it can be kept as bytes and put back unchanged (so a reference
// always names a picture).
[[nodiscard]] std::optional<Photo> fromAddress(std::string_view address);
[[nodiscard]] std::optional<Photo> fromAddress(const QString& address);
// The address of a photo, as it arrived.
[[nodiscard]] QByteArray addressOf(const Photo& photo);

// Takes the photos out of every attachment (a member of an "attachments" list, at any depth of value): each
// address that can be kept becomes a reference, its photo added to `into`. Answers how many were taken out.
int takeOut(Json& value, Photos& into);
// Whether an attachment of value holds a "data:image/" address; cheap on a record without attachments.
[[nodiscard]] bool holdsInline(const Json& value);
// The names of the photos value's attachments refer to.
[[nodiscard]] QSet<QString> namesIn(const Json& value);
// How many times value's attachments refer to each photo.
[[nodiscard]] QHash<QString, int> refCounts(const Json& value);
// Puts each referenced photo back inline. Throws MissingPhoto when one of them is not in photos.
void putBack(Json& value, const Photos& photos);

} // namespace note_photos
