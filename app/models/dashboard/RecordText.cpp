#include "models/dashboard/RecordText.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace record {

QString dayKey(const QDateTime& time) { return time.date().toString(QStringLiteral("yyyy-MM-dd")); }
QString dayKey(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

std::optional<QDateTime> parseIso(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.size() < 10) return std::nullopt;
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        return localMidnight(date);
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        // Fractions longer than milliseconds (server clocks write microseconds): keep the first three digits.
        static const QRegularExpression longFraction(QStringLiteral("^(.*T\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\d+(.*)$"));
        const auto m = longFraction.match(text);
        if (m.hasMatch()) time = QDateTime::fromString(m.captured(1) + m.captured(2), Qt::ISODateWithMs);
    }
    if (!time.isValid()) return std::nullopt;
    if (time.timeSpec() != Qt::LocalTime) time = time.toUTC();
    return time;
}

QString isoText(const QDateTime& time) {
    const QString body = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return time.timeSpec() == Qt::LocalTime ? body : time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

QDateTime localMidnight(const QDate& date) {
    QDateTime start(date, QTime(0, 0));
    if (start.isValid()) return start;
    return date.startOfDay();
}

std::optional<double> number(const Json& object, json::Keys keys) {
    const Json* v = json::find(object, keys);
    if (!v) return std::nullopt;
    if (!v->is_number()) throw std::invalid_argument("a number field holds " + std::string(v->type_name()));
    const double d = v->get<double>();
    if (!std::isfinite(d)) throw std::invalid_argument("a number field is not finite");
    return d;
}

static int clampToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(d);
}

std::optional<int> integer(const Json& object, json::Keys keys) {
    const auto d = number(object, keys);
    if (!d) return std::nullopt;
    return clampToInt(std::trunc(*d));
}

std::optional<QString> text(const Json& object, json::Keys keys) {
    const Json* v = json::find(object, keys);
    if (!v) return std::nullopt;
    return json::textForm(*v);
}

int rounded(double value) { return clampToInt(std::round(value)); }

} // namespace record
