#include "models/auth/UserProfile.h"

#include <stdexcept>

namespace {

// A text field that is present must hold text; anything else makes the record unreadable as a whole.
std::optional<QString> textField(const Json& json, json::Keys keys, const char* what) {
    const Json* v = json::find(json, keys);
    if (!v) return std::nullopt;
    if (!v->is_string())
        throw json::ReadError(std::string("UserProfile: \"") + what + "\" is not text");
    return json::fromStd(v->get_ref<const std::string&>());
}

QString itemText(const Json& item) { return item.is_null() ? QString() : json::textForm(item); }

const Json* examList(const Json& json) {
    const Json* v = json::find(json, {"preparingExams"});
    return v && v->is_array() ? v : nullptr;
}

QString readTargetExam(const Json& json) {
    if (const Json* list = examList(json); list && !list->empty()) {
        const QString first = itemText(list->front());
        if (!first.isEmpty()) return first;
    }
    return textField(json, {"targetExam"}, "targetExam")
        .value_or(textField(json, {"exam"}, "exam").value_or(QString()));
}

QStringList readPreparingExams(const Json& json) {
    QStringList out;
    if (const Json* list = examList(json)) {
        for (const auto& item : *list) {
            const QString text = itemText(item);
            if (!text.trimmed().isEmpty()) out << text; // kept as written, only blanks dropped
        }
        return out;
    }
    const QString target = readTargetExam(json);
    if (!target.isEmpty()) out << target;
    return out;
}

// The first character of a word, keeping a surrogate pair whole.
QString firstChar(const QString& word) {
    if (word.size() >= 2 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate()) return word.left(2);
    return word.left(1);
}

} // namespace

UserProfile UserProfile::fromJson(const Json& json) {
    if (!json.is_object()) throw json::ReadError("UserProfile: not an object");
    UserProfile p;
    if (const Json* id = json::find(json, {"id"})) p.id = json::idText(*id);
    p.name = textField(json, {"name", "fullName", "username"}, "name").value_or(QStringLiteral("Aspirant"));
    p.email = textField(json, {"email"}, "email").value_or(QString());
    p.preparingExams = readPreparingExams(json);
    p.targetExam = p.preparingExams.isEmpty() ? readTargetExam(json) : p.preparingExams.front();
    p.avatarUrl = textField(json, {"avatar", "avatarUrl"}, "avatar").value_or(QString());
    p.role = textField(json, {"role"}, "role").value_or(QStringLiteral("STUDENT"));
    p.phone = textField(json, {"phone"}, "phone").value_or(QString());
    p.bio = textField(json, {"bio"}, "bio").value_or(QString());
    p.city = textField(json, {"city"}, "city").value_or(QString());
    return p;
}

Json UserProfile::toJson() const {
    Json exams = Json::array();
    if (!preparingExams.isEmpty()) {
        for (const auto& e : preparingExams) exams.push_back(json::toStd(e));
    } else if (!targetExam.isEmpty()) {
        exams.push_back(json::toStd(targetExam));
    }
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["name"] = json::toStd(name);
    out["email"] = json::toStd(email);
    out["targetExam"] = json::toStd(targetExam);
    out["preparingExams"] = std::move(exams);
    out["avatarUrl"] = json::toStd(avatarUrl);
    out["role"] = json::toStd(role);
    out["phone"] = json::toStd(phone);
    out["bio"] = json::toStd(bio);
    out["city"] = json::toStd(city);
    return out;
}

UserProfile UserProfile::copyWith(const std::optional<QString>& name_, const std::optional<QString>& targetExam_,
                                  const std::optional<QStringList>& preparingExams_,
                                  const std::optional<QString>& avatarUrl_, const std::optional<QString>& bio_,
                                  const std::optional<QString>& city_) const {
    UserProfile p = *this;
    if (name_) p.name = *name_;
    if (targetExam_) p.targetExam = *targetExam_;
    if (preparingExams_) p.preparingExams = *preparingExams_;
    if (avatarUrl_) p.avatarUrl = *avatarUrl_;
    if (bio_) p.bio = *bio_;
    if (city_) p.city = *city_;
    return p;
}

QString UserProfile::initials() const {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("A");
    const QStringList parts = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out = firstChar(parts.at(0));
    if (parts.size() >= 2) out += firstChar(parts.at(1));
    return out.toUpper();
}

QString UserProfile::firstName() const {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Aspirant");
    return trimmed.section(QLatin1Char(' '), 0, 0);
}
