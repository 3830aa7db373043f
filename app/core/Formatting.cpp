#include "core/Formatting.h"

#include <QLocale>
#include <cmath>

#include "core/Log.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

namespace formatting {

namespace {

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// Building an ICU formatter parses the pattern and loads locale data, which costs far more than formatting;
// screens format the same few patterns over and over, so each pattern is built once. The UI runs on one
// thread, but a thread_local cache keeps any other thread safe too.
icu::SimpleDateFormat* dateFormatter(const QString& pattern) {
    thread_local std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> cache;
    auto it = cache.find(pattern);
    if (it != cache.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), icu::Locale::getUS(), status);
    if (U_FAILURE(status)) {
        logx::line(lcCore(), QStringLiteral("[Formatting] bad date pattern ") + pattern +
                                 QStringLiteral(": ") + QString::fromLatin1(u_errorName(status)));
        made.reset();
    }
    return cache.emplace(pattern, std::move(made)).first->second.get();
}

icu::DecimalFormat* numberFormatter(const QString& pattern) {
    thread_local std::map<QString, std::unique_ptr<icu::DecimalFormat>> cache;
    auto it = cache.find(pattern);
    if (it != cache.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    auto symbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale::getUS(), status);
    std::unique_ptr<icu::DecimalFormat> made;
    if (U_SUCCESS(status))
        made = std::make_unique<icu::DecimalFormat>(toIcu(pattern), symbols.release(), status);
    if (U_FAILURE(status) || !made) {
        logx::line(lcCore(), QStringLiteral("[Formatting] bad number pattern ") + pattern +
                                 QStringLiteral(": ") + QString::fromLatin1(u_errorName(status)));
        made.reset();
    } else {
        made->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
    }
    return cache.emplace(pattern, std::move(made)).first->second.get();
}

QString formatInstant(qint64 msSinceEpoch, int offsetSeconds, const QString& pattern) {
    icu::SimpleDateFormat* format = dateFormatter(pattern);
    if (!format) return {};
    // The zone is the date-time's own offset at that instant, so the text shows exactly the wall-clock time
    // Qt shows for the same value (ICU's idea of the local zone could differ from Qt's).
    format->adoptTimeZone(
        new icu::SimpleTimeZone(offsetSeconds * 1000, icu::UnicodeString(u"Strivora/Local")));
    icu::UnicodeString out;
    format->format(UDate(double(msSinceEpoch)), out);
    return fromIcu(out);
}

} // namespace

QString formatDate(const QDateTime& dateTime, const QString& pattern) {
    if (!dateTime.isValid()) return {};
    return formatInstant(dateTime.toMSecsSinceEpoch(), dateTime.offsetFromUtc(), pattern);
}

QString formatDate(const QDate& date, const QString& pattern) {
    if (!date.isValid()) return {};
    const QDateTime noon(date, QTime(12, 0), Qt::UTC);
    return formatInstant(noon.toMSecsSinceEpoch(), 0, pattern);
}

QString formatNumber(double value, const QString& pattern) {
    icu::DecimalFormat* format = numberFormatter(pattern);
    if (!format) return QString::number(value);
    icu::UnicodeString out;
    format->format(value, out);
    return fromIcu(out);
}

QString shortestDecimal(double value) {
    if (!std::isfinite(value)) return QString::number(value);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.')) text += QStringLiteral(".0");
    return text;
}

QString dayKey(const QDate& date) {
    if (!date.isValid()) return {};
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::optional<QDate> parseDayKey(const QString& text) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    const QDate date(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    if (!date.isValid()) return std::nullopt;
    return date;
}

} // namespace formatting
