/*
 * Reads a finished study session from JSON of several shapes, writes it back in one fixed shape,
 * and builds the texts shown for it. fromJson settles the completion time first, then the length,
 * then subject and topic, because later defaults draw on earlier results: the id and creation time
 * on completedAt, the topic on the subject, the XP on the minutes. The anonymous helpers hold the
 * fallback rules for numbers and names. The display methods work on the stored members alone and
 * change nothing.
 */
#include "models/sessions/StudySessionModel.h"

#include "core/Clock.h"
#include "core/IsoTime.h"
#include "core/StrictRead.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace {

constexpr std::string_view kRecord = "study session";
const QString kGeneralStudy = QStringLiteral("General Study");

// Out-of-range values stop at the nearest int limit, where a plain cast would not keep the value.
int clampInt(qint64 value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(value);
}

// Halves away from zero, kept within int.
int roundedDiv60(qint64 seconds) { return clampInt(qint64(std::llround(double(seconds) / 60.0))); }

// A value under a numeric key: absent (or null) gives nullptr; anything but a number is refused.
const Json* numberAt(const Json& map, std::string_view key) {
    const Json* v = strict::field(map, key);
    if (v && !v->is_number()) strict::fail(kRecord, key, "a number");
    return v;
}

// Accepts null, so callers can pass the result of a lookup straight in. Text made only of spaces
// counts as missing.
bool isNonBlankText(const Json* v) {
    return v && v->is_string() && !json::fromStd(v->get_ref<const std::string&>()).trimmed().isEmpty();
}

// The caller must have checked that v holds a string, because get_ref throws for another kind.
QString trimmedText(const Json& v) { return json::fromStd(v.get_ref<const std::string&>()).trimmed(); }

// The first present member of an object among keys, as text; nullopt when none is present.
std::optional<QString> firstSessionText(const Json& object, json::Keys keys) {
    if (const Json* v = json::find(object, keys)) return json::textForm(*v);
    return std::nullopt;
}

// Blank text in "subject" does not end the search: a blank subject with the title "Physics" gives
// "Physics". An object does end it, so one without a usable name yields "General Study" even when
// the record has a title.
QString readSubject(const Json& map) {
    const Json* subject = strict::field(map, "subject");
    if (isNonBlankText(subject)) return trimmedText(*subject);
    if (subject && subject->is_object()) return firstSessionText(*subject, {"name", "title", "subject"}).value_or(kGeneralStudy);
    for (const char* key : {"title", "subjectName", "name"}) {
        const Json* v = strict::field(map, key);
        if (isNonBlankText(v)) return trimmedText(*v);
    }
    return kGeneralStudy;
}

// A string under "topic" is final even when empty, so the other keys are then not tried. The title
// comes last and is dropped when it equals the subject: a record with only the title "Physics"
// gets that as its subject and an empty topic.
QString readTopic(const Json& map, const QString& subject) {
    const Json* topic = strict::field(map, "topic");
    if (topic && topic->is_string()) return trimmedText(*topic);
    if (topic && topic->is_object()) return firstSessionText(*topic, {"name", "title"}).value_or(QString());
    const Json* topicName = strict::field(map, "topicName");
    if (topicName && topicName->is_string()) return trimmedText(*topicName);
    const Json* title = strict::field(map, "title");
    if (title && title->is_string()) {
        const QString raw = json::fromStd(title->get_ref<const std::string&>());
        return raw == subject ? QString() : raw.trimmed();
    }
    return {};
}

} // namespace

// Widened to 64 bits before multiplying, so that large minute counts do not overflow int.
qint64 StudySessionModel::effectiveSeconds() const {
    return durationSeconds >= 1 ? qint64(durationSeconds) : qint64(durationMinutes) * 60;
}

QDateTime StudySessionModel::parseIsoLocal(const QString& text) {
    const QDateTime parsed = isotime::parseLenient(text);
    return parsed.isValid() ? parsed.toLocalTime() : parsed;
}

QString StudySessionModel::localIsoText(const QDateTime& time) {
    if (!time.isValid()) return {};
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

StudySessionModel StudySessionModel::fromJson(const Json& map) {
    StudySessionModel s;

    // The first present time key decides, even when it does not parse.
    QDateTime completed;
    if (const Json* v = json::find(map, {"endedAt", "completedAt", "createdAt", "startedAt", "date"}))
        completed = parseIsoLocal(json::textForm(*v));
    // Must be settled before the id and createdAt below, which fall back on it.
    s.completedAt = completed.isValid() ? completed : Clock::current().now();

    bool haveDuration = false;
    // These keys all count seconds, "duration" included. A value of zero or less passes the turn
    // to the next key, so durationSeconds 0 with duration 1500 gives 1500 seconds and 25 minutes.
    // Keys after the chosen one are not looked at, so a wrong kind there does not fail the record.
    for (const char* key : {"durationSeconds", "totalSeconds", "seconds", "actualDuration", "durationSec", "duration"}) {
        const Json* v = numberAt(map, key);
        if (!v || v->get<double>() <= 0) continue;
        s.durationSeconds = strict::truncated(*v);
        // The minutes are rounded, not cut: 90 seconds become 2 minutes, while durationSeconds
        // keeps the exact length.
        s.durationMinutes = roundedDiv60(s.durationSeconds);
        haveDuration = true;
        break;
    }
    if (!haveDuration) {
        // Reached only when no seconds key held a positive number. Here 25 minutes become 1500
        // seconds.
        for (const char* key : {"durationMinutes", "actualDurationMinutes"}) {
            const Json* v = numberAt(map, key);
            if (!v || v->get<double>() <= 0) continue;
            s.durationMinutes = strict::truncated(*v);
            s.durationSeconds = clampInt(qint64(s.durationMinutes) * 60);
            break;
        }
    }
    // The last resort is the span between start and end, used only while no length of at least a
    // second is known.
    if (s.durationSeconds < 1) {
        const Json* start = strict::field(map, "startTime");
        const Json* end = strict::field(map, "endTime");
        if (start && end) {
            const QDateTime from = parseIsoLocal(json::textForm(*start));
            const QDateTime to = parseIsoLocal(json::textForm(*end));
            // An end before its start is no length at all.
            if (from.isValid() && to.isValid() && from.msecsTo(to) >= 1000) {
                // The check for 1000 ms means at least one whole second is stored. A span of 90500
                // ms gives 90 seconds, which round to 2 minutes.
                s.durationSeconds = clampInt(from.msecsTo(to) / 1000);
                s.durationMinutes = roundedDiv60(s.durationSeconds);
            }
        }
    }

    s.subject = readSubject(map);
    s.topic = readTopic(map, s.subject);

    // "id" wins over "_id". Without either, the id is built from the completion time in epoch
    // milliseconds.
    if (const auto id = strict::anyText(map, "id"))
        s.id = *id;
    else if (const auto altId = strict::anyText(map, "_id"))
        s.id = *altId;
    else
        s.id = QStringLiteral("s_") + QString::number(s.completedAt.toMSecsSinceEpoch());

    s.type = strict::anyText(map, "type").value_or(QStringLiteral("POMODORO")).toUpper();
    s.notes = strict::anyText(map, "notes").value_or(QString());
    s.mood = strict::anyText(map, "mood").value_or(QStringLiteral("GREAT"));

    const Json* distractions = numberAt(map, "distractions");
    s.distractions = distractions ? strict::truncated(*distractions) : 0;

    QDateTime created;
    // "createdAt" may already have served as the completion time above when "endedAt" and
    // "completedAt" were absent; here it is read for its own sake.
    if (const Json* v = strict::field(map, "createdAt")) created = parseIsoLocal(json::textForm(*v));
    s.createdAt = created.isValid() ? created : s.completedAt;

    const Json* xp = numberAt(map, "xpEarned");
    // A given value is kept, 0 included. Otherwise each minute earns 2 XP, so 25 minutes give 50;
    // the length must be known by now.
    s.xpEarned = xp ? strict::truncated(*xp) : clampInt(qint64(s.durationMinutes) * 2);
    return s;
}

Json StudySessionModel::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["subject"] = json::toStd(subject);
    out["topic"] = json::toStd(topic);
    // Written in seconds because fromJson reads "duration" as seconds. A session with 25 minutes
    // and durationSeconds 0 writes 1500 here, and reading it back skips the zero and takes this
    // value.
    out["duration"] = effectiveSeconds();
    out["durationMinutes"] = durationMinutes;
    out["durationSeconds"] = durationSeconds;
    out["type"] = json::toStd(type);
    out["notes"] = json::toStd(notes);
    out["mood"] = json::toStd(mood);
    out["distractions"] = distractions;
    out["completedAt"] = json::toStd(localIsoText(completedAt));
    out["createdAt"] = json::toStd(localIsoText(createdAt));
    out["xpEarned"] = xpEarned;
    return out;
}

// Matches by fragment, and the first hit wins, so a type holding both "pomo" and "time" is
// "Pomodoro". An empty type also counts as "Pomodoro".
QString StudySessionModel::formattedMode() const {
    // Compared without a lower-cased copy: a long history asks this of every stored session.
    if (type.contains(QLatin1String("pomo"), Qt::CaseInsensitive)) return QStringLiteral("Pomodoro");
    if (type.contains(QLatin1String("stop"), Qt::CaseInsensitive)) return QStringLiteral("Stopwatch");
    if (type.contains(QLatin1String("time"), Qt::CaseInsensitive)) return QStringLiteral("Timed");
    if (type.contains(QLatin1String("manu"), Qt::CaseInsensitive)) return QStringLiteral("Manual");
    if (!type.isEmpty()) {
        const QString t = type.toLower();
        return t.left(1).toUpper() + t.mid(1);
    }
    return QStringLiteral("Pomodoro");
}

// A topic that differs from the subject only in case is not repeated after it.
QString StudySessionModel::title() const {
    if (!subject.isEmpty() && !topic.isEmpty() && subject.compare(topic, Qt::CaseInsensitive) != 0)
        return subject + QStringLiteral(" \u2022 ") + topic;
    // The general subject says little, so it gives way to the topic and then the notes: with no
    // topic and the notes "Mock test", the title is "Mock test".
    if (!subject.isEmpty() && subject != kGeneralStudy) return subject;
    if (!topic.isEmpty()) return topic;
    if (!notes.isEmpty()) return notes;
    return subject.isEmpty() ? QStringLiteral("Study Session") : subject;
}

QString StudySessionModel::formattedDuration() const {
    const qint64 s = effectiveSeconds();
    if (s < 1) return QStringLiteral("0s");
    if (s < 60) return QString::number(s) + u's';
    const qint64 h = s / 3600, m = (s % 3600) / 60, r = s % 60;
    const QString minutesAndSeconds = QString::number(m) + QStringLiteral("m ") + QString::number(r) + u's';
    // Hours appear only from 3600 seconds on, and the smaller units then stay even at zero: 3600
    // gives "1h 0m 0s".
    if (h == 0) return minutesAndSeconds;
    return QString::number(h) + QStringLiteral("h ") + minutesAndSeconds;
}
