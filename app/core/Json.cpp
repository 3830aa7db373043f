#include "core/Json.h"

#include "core/JsonKeyIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace json {

std::string toStd(const QString& s) { return s.toStdString(); }
QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// Measured on the text before anything is built, with a loop rather than recursion, so that no text however deep
// can exhaust the stack here and no text of countless tiny values costs memory here. Brackets inside strings are
// text, not nesting; a backslash there escapes the next character, so \" does not end the string. Values are
// counted as the parser builds them: each array and object, and each element or member of one (the first one
// found after its opening bracket, each further one after a comma), so an element that is itself an array or
// object counts twice, as the place it takes and as what it holds. Whatever else is wrong with the text is
// the parser's to find.
static bool pastLimits(std::string_view text) {
    int depth = 0;
    qint64 values = 0;
    bool inString = false;
    bool awaitingFirst = false; // just after an opening bracket: whatever comes next, unless it closes, is a value
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (awaitingFirst) {
            awaitingFirst = false;
            if (c != ']' && c != '}') ++values;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > kMaxDepth) return true;
            ++values;
            awaitingFirst = true;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        case ',':
            ++values;
            break;
        default:
            continue;
        }
        if (values > kMaxValues) return true;
    }
    return false;
}

namespace {
// Builds the value of a text as the parser reads it. Each member goes to the end of its object's list of members;
// a key already there (a duplicate) takes the place of the first one, the last value winning. An object of a
// few members finds a duplicate by looking at each; past that it keeps an index of its keys, so that a text of
// one object of countless distinct keys costs time in proportion to its size rather than to the square of it.
class ValueBuilder {
public:
    explicit ValueBuilder(Json& root) : _root(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
    // The reader clears its buffer before its next token: the text is taken, not copied.
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(Json::binary_t& v) { return put(std::move(v)); }
    bool start_object(std::size_t) {
        Json* object = place(Json::value_t::object);
        _open.push_back({object, JsonKeyIndex(*object->get_ptr<Json::object_t*>())});
        return true;
    }
    bool end_object() {
        _open.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        _open.push_back({place(Json::value_t::array), std::nullopt});
        return true;
    }
    bool end_array() {
        _open.pop_back();
        return true;
    }
    bool key(std::string& k) {
        Open& object = _open.back();
        auto& members = *object.value->get_ptr<Json::object_t*>();
        if (const std::optional<std::size_t> at = object.keys->find(k)) {
            _member = &(members.begin() + std::ptrdiff_t(*at))->second;
            return true;
        }
        members.emplace_back(std::move(k), nullptr);
        object.keys->addLast();
        _member = &members.back().second;
        return true;
    }
    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception&) { return false; }

private:
    // Where the next value goes: the root, the end of the open array, or the open object's member just named.
    Json* place(Json&& value) {
        if (_open.empty()) {
            _root = std::move(value);
            return &_root;
        }
        Json& container = *_open.back().value;
        if (container.is_array()) {
            auto& elements = *container.get_ptr<Json::array_t*>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *_member = std::move(value);
        return _member;
    }
    template <class T> bool put(T&& value) {
        place(Json(std::forward<T>(value)));
        return true;
    }

    struct Open {
        Json* value;
        std::optional<JsonKeyIndex> keys; // an object's
    };

    Json& _root;
    std::vector<Open> _open;
    Json* _member = nullptr;
};
} // namespace

std::optional<Json> parse(std::string_view text) {
    if (pastLimits(text)) return std::nullopt;
    Json value;
    ValueBuilder builder(value);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return value;
}
std::optional<Json> parse(const QByteArray& text) { return parse(std::string_view(text.constData(), size_t(text.size()))); }
std::optional<Json> parse(const QString& text) { return parse(text.toUtf8()); }

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
QByteArray dumpBytes(const Json& value) {
    const std::string s = dump(value);
    return QByteArray(s.data(), qsizetype(s.size()));
}

namespace {
// Counts what a dump would write, keeping none of it.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    void write_character(char) override { ++count; }
    void write_characters(const char*, std::size_t length) override { count += qint64(length); }
    qint64 count = 0;
};
} // namespace

qint64 dumpedSize(const Json& value) {
    auto output = std::make_shared<CountingOutput>();
    nlohmann::detail::serializer<Json> writer(output, ' ', Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    return output->count;
}

const Json* find(const Json& object, Keys keys) {
    if (!object.is_object()) return nullptr;
    for (auto key : keys) {
        auto it = object.find(key);
        if (it != object.end() && !it->is_null()) return &*it;
    }
    return nullptr;
}

bool has(const Json& object, std::string_view key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

static QString numberText(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.007199254740992e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 17);
}

QString textForm(const Json& value) {
    if (value.is_string()) return fromStd(value.get_ref<const std::string&>());
    if (value.is_number_integer()) return value.is_number_unsigned() ? QString::number(value.get<quint64>())
                                                                      : QString::number(value.get<qint64>());
    if (value.is_number_float()) return numberText(value.get<double>());
    if (value.is_null()) return QStringLiteral("null");
    return fromStd(dump(value));
}

QString idText(const Json& value) {
    if (value.is_null()) return {};
    return textForm(value);
}

bool idEquals(const Json& value, const QString& id) { return !value.is_null() && idText(value) == id; }

std::optional<double> asNumber(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double d = fromStd(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

std::optional<bool> asBool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        const QString s = fromStd(value.get_ref<const std::string&>()).trimmed().toLower();
        if (s == u"true" || s == u"1") return true;
        if (s == u"false" || s == u"0") return false;
    }
    return std::nullopt;
}

QString str(const Json& object, Keys keys, const QString& fallback) {
    const Json* v = find(object, keys);
    if (!v || v->is_object() || v->is_array()) return fallback;
    return textForm(*v);
}

std::optional<QString> optStr(const Json& object, Keys keys) {
    const Json* v = find(object, keys);
    if (!v || v->is_object() || v->is_array()) return std::nullopt;
    return textForm(*v);
}

double num(const Json& object, Keys keys, double fallback) {
    const Json* v = find(object, keys);
    if (!v) return fallback;
    return asNumber(*v).value_or(fallback);
}

qint64 integer(const Json& object, Keys keys, qint64 fallback) {
    const Json* v = find(object, keys);
    if (!v) return fallback;
    if (v->is_number_integer()) return v->get<qint64>();
    auto d = asNumber(*v);
    return d && std::isfinite(*d) ? qint64(std::trunc(*d)) : fallback;
}

bool boolean(const Json& object, Keys keys, bool fallback) {
    const Json* v = find(object, keys);
    if (!v) return fallback;
    return asBool(*v).value_or(fallback);
}

QStringList strList(const Json& object, Keys keys) {
    QStringList out;
    const Json* v = find(object, keys);
    if (!v || !v->is_array()) return out;
    for (const auto& item : *v)
        if (!item.is_null() && !item.is_object() && !item.is_array()) out << textForm(item);
    return out;
}

JsonList list(const Json& value, Keys keys) {
    if (value.is_array()) return JsonList(value.begin(), value.end());
    const Json* v = find(value, keys);
    if (v && v->is_array()) return JsonList(v->begin(), v->end());
    return {};
}

const Json& unwrap(const Json& reply, Keys keys) {
    const Json* cur = &reply;
    if (const Json* d = find(*cur, {"data"}); d && (d->is_object() || d->is_array())) cur = d;
    if (keys.size() > 0)
        if (const Json* k = find(*cur, keys); k && (k->is_object() || k->is_array())) cur = k;
    return *cur;
}

} // namespace json
