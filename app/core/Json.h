#pragma once
// JSON values are nlohmann::ordered_json everywhere: member order is kept as written.
// Two readers: the tolerant one here (a field may sit under several alternative keys, numbers may arrive as
// text and text as numbers, and ids compare "as text": 5 equals "5"), and the strict one in core/StrictRead.h
// for records whose fields must have one JSON type. A record that cannot be read raises json::ReadError.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

using Json = nlohmann::ordered_json;
using JsonList = std::vector<Json>;

namespace json {

// A record that cannot be read (a field of the wrong kind, not an object): the one exception of the readers.
class ReadError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

using Keys = std::initializer_list<std::string_view>;

std::string toStd(const QString& s);
QString fromStd(const std::string& s);

// The deepest nesting of arrays and objects a text may have to be read: far above any real answer or stored
// value, far below what building, copying, dumping or destroying a value (each recursing once per level) can
// take on the stack.
inline constexpr int kMaxDepth = 512;
// The most values (each array and object, and each element or member of one) a text may hold to be read. Each
// costs some 16 to 65 bytes once built, whatever its text's size, so a short text of millions of tiny values ("{},"
// is three bytes) would cost gigabytes. The largest answer of the app, a notes list of three hundred photographed
// notes, is some twenty thousand values (a photo is one long string); a drawing of an hour's strokes (four values
// a point) a few hundred thousand. At the cap a parse costs some 65 MB at most, a few times the bound of an
// ordinary answer.
inline constexpr qint64 kMaxValues = 1'000'000;

// Parses text; nullopt when it is not valid JSON, nests deeper than kMaxDepth or holds more than kMaxValues
// values (both measured before anything is built). Never throws.
std::optional<Json> parse(std::string_view text);
std::optional<Json> parse(const QByteArray& text);
std::optional<Json> parse(const QString& text);
// Compact text; invalid UTF-8 in strings is replaced rather than thrown.
std::string dump(const Json& value);
QByteArray dumpBytes(const Json& value);
// The size in bytes of dump(value), counted without building the text.
qint64 dumpedSize(const Json& value);

// The first member among `keys` that is present and not null; nullptr otherwise (also for non-objects).
const Json* find(const Json& object, Keys keys);
bool has(const Json& object, std::string_view key); // present and not null

// The text form of any value: strings as they are, integers without decimals, other values as compact JSON.
QString textForm(const Json& value);
// An id read "as text": 5 and "5" give "5", 5.0 gives "5"; null or absent gives an empty string.
QString idText(const Json& value);
bool idEquals(const Json& value, const QString& id);

// A number, or text holding a number. nullopt otherwise.
std::optional<double> asNumber(const Json& value);
// true/false, "true"/"false" (any case), or a number (non-zero is true). nullopt otherwise.
std::optional<bool> asBool(const Json& value);

// Field readers with alternative keys and a default.
QString str(const Json& object, Keys keys, const QString& fallback = {});
std::optional<QString> optStr(const Json& object, Keys keys);
double num(const Json& object, Keys keys, double fallback = 0);
qint64 integer(const Json& object, Keys keys, qint64 fallback = 0);
bool boolean(const Json& object, Keys keys, bool fallback = false);
QStringList strList(const Json& object, Keys keys);
// A list under any of `keys` (or the value itself when it is an array); empty otherwise.
JsonList list(const Json& value, Keys keys);
// Unwraps a reply that may be bare or wrapped in "data" (and then in one of `keys`).
const Json& unwrap(const Json& reply, Keys keys = {});

} // namespace json
