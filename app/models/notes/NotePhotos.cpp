/*
 * Swaps inline picture addresses in a note's attachments for short references named by content,
 * and swaps them back. takeOut splits each address with fromAddress, names it with nameOf, stores
 * the photo in the caller's map and writes the reference into the record; putBack looks the name
 * up in such a map and rebuilds the address with addressOf. The scans share one walker,
 * forEachUrl, and keep nothing between calls, so the caller must hold on to the photos for as long
 * as references to them are to be put back.
 */
#include "models/notes/NotePhotos.h"

#include <QCryptographicHash>

namespace note_photos {

namespace {

// Longer heads are not a picture's: "data:" with a media type and its parameters.
constexpr size_t kMaxHead = 200;
constexpr std::string_view kBase64Mark = ";base64,";

// Lowercase digits only, which is what toHex gives in nameOf; the same hash in capitals is not a
// name.
bool isHex64(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Visits every attachment object's "url" member at any depth of value.
template <typename Value, typename Visit> void forEachUrl(Value& value, Visit&& visit) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The elements of such a list are visited but not searched any deeper. An
            // "attachments" member that is an object takes the branch below and is walked like any
            // other member.
            if (it.key() == "attachments" && it.value().is_array()) {
                for (auto& attachment : it.value()) {
                    if (!attachment.is_object()) continue;
                    const auto url = attachment.find("url");
                    if (url != attachment.end() && url->is_string()) visit(*url);
                }
            } else if (it.value().is_structured()) {
                forEachUrl(it.value(), visit);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value)
            if (element.is_structured()) forEachUrl(element, visit);
    }
}

// The result is a view into url's own text, so callers copy it before they change that text. Empty
// means no reference.
std::string_view refName(std::string_view url) {
    if (url.substr(0, kRefPrefix.size()) != kRefPrefix) return {};
    const std::string_view name = url.substr(kRefPrefix.size());
    return isHex64(name) ? name : std::string_view();
}

} // namespace

MissingPhoto::MissingPhoto(const QString& name)
    : std::runtime_error("The photo " + name.left(12).toStdString() + " is no longer on this device"), _name(name) {}

QString nameOf(const QByteArray& head, const QByteArray& bytes) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(head);
    // The line break marks where the head ends and the bytes begin. It is part of what is hashed,
    // so changing it would give the same photo a new name and existing references would no longer
    // match.
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(bytes);
    return QString::fromLatin1(hash.result().toHex());
}

QString refTo(const QString& name) { return QString::fromLatin1(kRefPrefix.data(), qsizetype(kRefPrefix.size())) + name; }

QString nameIn(const QString& url) {
    if (!isRef(url)) return {};
    return url.mid(qsizetype(kRefPrefix.size()));
}

bool isRef(const QString& url) {
    // The length is compared first (6 + 64 = 70), so a long inline address is turned down without
    // being converted to UTF-8.
    return url.size() == qsizetype(kRefPrefix.size()) + 64 && !refName(url.toStdString()).empty();
}

std::optional<Photo> fromAddress(std::string_view address) {
    if (address.substr(0, 11) != "data:image/") return std::nullopt;
    // The whole mark must lie in the first 200 characters. In "data:image/jpeg;base64," it is
    // found at 15, so the head ends at 15 + 8 = 23 and the Base64 text starts there.
    const size_t mark = address.substr(0, kMaxHead).find(kBase64Mark);
    if (mark == std::string_view::npos) return std::nullopt;
    const size_t headEnd = mark + kBase64Mark.size();
    const std::string_view encoded = address.substr(headEnd);
    if (encoded.empty()) return std::nullopt;
    // Wraps the caller's characters without copying them; the photo returned below owns its own
    // head and bytes.
    const QByteArray text = QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size()));
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    // Kept only when it reads back to the same text: a request puts back exactly what came in.
    const QByteArray again = decoded.decoded.toBase64();
    // Unpadded "QQ", for example, would come back as "QQ==", so such an address is refused and
    // stays inline.
    if (again.size() != text.size() || again != text) return std::nullopt;
    return Photo{QByteArray(address.data(), qsizetype(headEnd)), std::move(decoded.decoded)};
}

std::optional<Photo> fromAddress(const QString& address) {
    if (!address.startsWith(QLatin1String("data:image/"))) return std::nullopt;
    const QByteArray utf8 = address.toUtf8();
    return fromAddress(std::string_view(utf8.constData(), size_t(utf8.size())));
}

QByteArray addressOf(const Photo& photo) { return photo.head + photo.bytes.toBase64(); }

int takeOut(Json& value, Photos& into) {
    int taken = 0;
    forEachUrl(value, [&](Json& url) {
        const std::string& text = url.get_ref<const std::string&>();
        std::optional<Photo> photo = fromAddress(std::string_view(text));
        if (!photo) return;
        const QString name = nameOf(photo->head, photo->bytes);
        // The map grows by distinct photo while the count grows by attachment: one photo attached
        // twice adds one entry and counts 2.
        if (!into.contains(name)) into.insert(name, std::move(*photo));
        url = json::toStd(refTo(name));
        ++taken;
    });
    return taken;
}

bool holdsInline(const Json& value) {
    bool found = false;
    forEachUrl(value, [&](const Json& url) {
        const std::string& text = url.get_ref<const std::string&>();
        // Looks at the prefix only, without decoding, so it also answers true for an address that
        // takeOut would leave inline.
        if (text.rfind("data:image/", 0) == 0) found = true;
    });
    return found;
}

QSet<QString> namesIn(const Json& value) {
    QSet<QString> names;
    forEachUrl(value, [&](const Json& url) {
        const std::string_view name = refName(url.get_ref<const std::string&>());
        if (!name.empty()) names.insert(QString::fromLatin1(name.data(), qsizetype(name.size())));
    });
    return names;
}

QHash<QString, int> refCounts(const Json& value) {
    QHash<QString, int> counts;
    forEachUrl(value, [&](const Json& url) {
        const std::string_view name = refName(url.get_ref<const std::string&>());
        if (!name.empty()) ++counts[QString::fromLatin1(name.data(), qsizetype(name.size()))];
    });
    return counts;
}

void putBack(Json& value, const Photos& photos) {
    forEachUrl(value, [&](Json& url) {
        const std::string_view name = refName(url.get_ref<const std::string&>());
        if (name.empty()) return;
        const QString key = QString::fromLatin1(name.data(), qsizetype(name.size()));
        const auto it = photos.constFind(key);
        // Empty bytes count as missing too. The throw ends the walk, and attachments visited
        // before it are already inline in value.
        if (it == photos.constEnd() || it->bytes.isEmpty()) throw MissingPhoto(key);
        const QByteArray address = addressOf(*it);
        url = std::string(address.constData(), size_t(address.size()));
    });
}

} // namespace note_photos
