/*
 * Matches the text against one pattern, then builds the date, the time and the zone from its
 * groups, giving an invalid QDateTime as soon as one step fails.
 */
#include "core/IsoTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace isotime {

QDateTime parseLenient(const QString& text) {
    static const QRegularExpression iso(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[Tt ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?\\s?([zZ]|[-+]\\d\\d(?::?\\d\\d)?)?)?$"));
    const QRegularExpressionMatch m = iso.match(text.trimmed());
    if (!m.hasMatch()) return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return {};
    int ms = 0;
    // Padding makes the fraction count as thousandths: "5" becomes "500", and "123456" is cut to
    // "123".
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt(); // finer digits than milliseconds are dropped
    // Groups that did not match read as 0, so a date alone means midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid()) return {};
    const QString zone = m.captured(8);
    if (zone.isEmpty()) return QDateTime(date, time); // no designator: local wall-clock time
    if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) return QDateTime(date, time, Qt::UTC);
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    const QString digits = zone.mid(1).remove(QLatin1Char(':'));
    // For "+05:30" the digits are "0530", giving 5 * 3600 + 30 * 60 = 19800 seconds; "+05" has no
    // minutes to add.
    const int offset = sign * (digits.left(2).toInt() * 3600 + (digits.size() > 2 ? digits.mid(2, 2).toInt() * 60 : 0));
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

} // namespace isotime
