/*
 * Turns the date and number fields of JSON records into Qt and C++ values, and date-times back
 * into text. parseIso first reads the common fixed layout by position and hands everything it
 * cannot settle to Qt's parsers, so the fast path may give up but never rejects a text itself.
 * Number reads all go through numberValue, which tells absent from wrong, and every cut to int
 * goes through clampToInt. The functions that take an object and keys only find the value and pass
 * it to their ...Value counterpart.
 */
#include "models/dashboard/RecordText.h"
#include "models/dashboard/RecordValue.h"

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
    // Ten characters is the length of a bare yyyy-MM-dd, so nothing shorter can be a full date.
    if (text.size() < 10) return std::nullopt;
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        return localMidnight(date);
    }
    // The common form written by this app and its server, read without the general parser:
    // yyyy-MM-ddTHH:mm:ss[.zzz][Z]
    {
        const QChar* c = text.constData();
        const qsizetype n = text.size();
        // Reads exactly count digits starting at at. It checks the bound before each character, so
        // a text that ends early gives false instead of a read past the end.
        auto digits = [&](qsizetype at, int count, int& out) {
            out = 0;
            for (int i = 0; i < count; ++i) {
                if (at + i >= n || !c[at + i].isDigit()) return false;
                out = out * 10 + c[at + i].digitValue();
            }
            return true;
        };
        int y, mo, d, h, mi, se, ms = 0;
        qsizetype end = 19;
        // The length test must stay first: it makes the fixed positions up to 18 readable.
        if (n >= 19 && c[4] == u'-' && c[7] == u'-' && c[10] == u'T' && c[13] == u':' && c[16] == u':' &&
            digits(0, 4, y) && digits(5, 2, mo) && digits(8, 2, d) && digits(11, 2, h) && digits(14, 2, mi) &&
            digits(17, 2, se)) {
            bool ok = true;
            if (n > 19 && c[19] == u'.') {
                // Exactly three fraction digits are required here, so ".5" goes on to the general
                // parser. Further digits are skipped: ".123456" gives ms 123 and moves end to 26.
                ok = digits(20, 3, ms);
                end = 23;
                while (ok && end < n && c[end].isDigit()) ++end;
            }
            // A text that stops at end is local and one closing with a single Z is UTC. Anything
            // else, such as "+05:30", is left to the general parser. The position is compared
            // before c[end] is read, which keeps the index inside the text.
            const bool utc = ok && end == n - 1 && c[end] == u'Z';
            if (ok && (end == n || utc)) {
                const QDate date(y, mo, d);
                const QTime clock(h, mi, se, ms);
                if (date.isValid() && clock.isValid()) {
                    QDateTime fast(date, clock, utc ? Qt::UTC : Qt::LocalTime);
                    // An impossible date or clock value, or a local time that Qt finds invalid,
                    // falls through to the parsers below.
                    if (fast.isValid()) return fast;
                }
            }
        }
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        // Fractions longer than milliseconds (server clocks write microseconds): keep the first three digits.
        static const QRegularExpression longFraction(QStringLiteral("^(.*T\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\d+(.*)$"));
        const auto m = longFraction.match(text);
        // Joins the text up to the third fraction digit with whatever follows the digits:
        // "10:00:00.123456+05:30" is retried as "10:00:00.123+05:30".
        if (m.hasMatch()) time = QDateTime::fromString(m.captured(1) + m.captured(2), Qt::ISODateWithMs);
    }
    if (!time.isValid()) return std::nullopt;
    // Offsets are folded into UTC, so 10:00+05:30 comes back as 04:30 UTC and callers meet only
    // local or UTC times.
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

std::optional<double> numberValue(const Json* v) {
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) throw std::invalid_argument("a number field holds " + std::string(v->type_name()));
    const double d = v->get<double>();
    // Keeps infinities and NaN out of the records; std::trunc in integerValue therefore gets a
    // finite number.
    if (!std::isfinite(d)) throw std::invalid_argument("a number field is not finite");
    return d;
}

std::optional<double> number(const Json& object, json::Keys keys) { return numberValue(json::find(object, keys)); }

// The limits are tested while the value is still a double, because converting an out-of-range
// double to int is undefined. 3e9 gives 2147483647. NaN, which can arrive through rounded, gives
// 0.
static int clampToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(d);
}

std::optional<int> integerValue(const Json* value) {
    const auto d = numberValue(value);
    if (!d) return std::nullopt;
    return clampToInt(std::trunc(*d));
}

std::optional<int> integer(const Json& object, json::Keys keys) { return integerValue(json::find(object, keys)); }

std::optional<QString> textValue(const Json* v) {
    if (!v || v->is_null()) return std::nullopt;
    return json::textForm(*v);
}

std::optional<QString> text(const Json& object, json::Keys keys) { return textValue(json::find(object, keys)); }

int rounded(double value) { return clampToInt(std::round(value)); }

} // namespace record
