/*
 * Turns a stored notification into what the two views display and where a tap leads. The sheet
 * goes through fromApi, which builds a complete row record from type, link and age; the page calls
 * the age, icon and link helpers one by one. Both views share the web link test and the browser
 * launch. The page's link table and the sheet's link chain are separate, so a new keyword has to
 * be added to each view that should follow it.
 */
#include "screens/notifications/NotificationPresentation.h"
#include "core/Async.h"
#include "core/Log.h"
#include "platform/LinkOpener.h"
#include "theme/AppColors.h"

#include <stdexcept>

#include <utility>

namespace notification_view {

// A refusal is thrown as an exception so that it meets real exceptions in one handler: both are
// logged with the tag and reported as false, and the caller picks its own fallback.
bool openWebLink(const QString& link, const QString& logTag) {
    try {
        if (LinkOpener::instance().open(link)) return true;
        throw std::runtime_error("The link could not be opened");
    } catch (const std::exception& error) {
        logx::line(lcNotifications(), logTag + async::errorText(error));
    }
    return false;
}

// Whole units are cut off, not rounded, and the first limit that holds decides. An age of 47 hours
// gives "Yesterday", 50 hours gives "2d ago", and "1d ago" cannot occur. A creation time ahead of
// now has a negative age and reads "Just now".
QString relativeTime(const QDateTime& created, const QDateTime& now) {
    const qint64 ageMs = now.toMSecsSinceEpoch() - created.toMSecsSinceEpoch();
    const qint64 minutes = ageMs / 60000;
    const qint64 hours = ageMs / 3600000;
    const qint64 days = ageMs / 86400000;
    if (ageMs < 60000) return QStringLiteral("Just now");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
    if (hours < 24) return QString::number(hours) + QStringLiteral("h ago");
    // Means 24 to 47 full hours back, not the previous calendar day.
    if (hours < 48) return QStringLiteral("Yesterday");
    if (days < 7) return QString::number(days) + QStringLiteral("d ago");
    const QDate date = created.date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

int mapUrlToTabIndex(const QString& link) {
    // Order matters, because the first keyword found anywhere in the link wins: "weak-subject"
    // gives 19 for "weak" before "subject" is tried, and "syllabus/notes" gives 4, not 16.
    static const std::pair<const char*, int> table[] = {
        {"mock", 17},     {"error", 18},   {"weak", 19},     {"flashcard", 20}, {"formula", 21},
        {"affair", 22},   {"doubt", 23},   {"exam-notification", 24},           {"alert", 24},
        {"wallet", 26},   {"referral", 26}, {"leaderboard", 13}, {"revision", 5}, {"analytics", 6},
        {"stat", 6},      {"profile", 7},  {"timer", 1},     {"timetable", 2},  {"ai", 3},
        {"chat", 3},      {"syllabus", 4}, {"subject", 4},   {"journal", 10},   {"habit", 11},
        {"tutorial", 12}, {"note", 16},
    };
    const QString lower = link.toLower();
    for (const auto& [keyword, index] : table)
        if (lower.contains(QLatin1String(keyword))) return index;
    return 0;
}

// Independent of the sheet's icons in fromApi: a BADGE has its own icon here but the general one
// there.
QString iconFor(const QString& type) {
    const QString upper = type.toUpper();
    if (upper == u"STREAK") return QStringLiteral("local_fire_department");
    if (upper == u"BADGE" || upper == u"ACHIEVEMENT") return QStringLiteral("military_tech");
    if (upper == u"REMINDER") return QStringLiteral("alarm");
    if (upper == u"EXAM" || upper == u"MOCK") return QStringLiteral("assignment");
    if (upper == u"REVISION") return QStringLiteral("refresh");
    return QStringLiteral("notifications");
}

// Leading spaces would make the test fail, which is why the callers trim first.
bool isWebLink(const QString& trimmedLink) {
    return trimmedLink.startsWith(QLatin1String("http://")) || trimmedLink.startsWith(QLatin1String("https://"));
}

} // namespace notification_view

// Works in two steps: the type sets category, page, label, colour and icon, then a link may
// override page and label. A STREAK whose link contains "wallet" opens page 26 with "Open Wallet"
// but keeps its orange colour and stays under "Streaks".
NotificationItem NotificationItem::fromApi(const AppNotification& n, const QDateTime& now) {
    NotificationItem item;
    item.id = n.id;
    item.title = n.title;
    item.message = n.body;
    item.isRead = n.isRead;
    item.timeText = notification_view::relativeTime(n.createdAt, now);
    const QString type = n.type.toUpper();
    if (type == u"STREAK") {
        item.category = QStringLiteral("streak");
        item.targetPage = 6;
        item.actionLabel = QStringLiteral("View Analytics");
        item.color = QColor(AppColors::Shade::orange500);
        item.icon = QStringLiteral("local_fire_department");
    } else if (type == u"LEADERBOARD") {
        item.category = QStringLiteral("leaderboard");
        item.targetPage = 13;
        item.actionLabel = QStringLiteral("Check Leaderboard");
        item.color = QColor(AppColors::Shade::yellow400);
        item.icon = QStringLiteral("emoji_events");
    } else if (type == u"EXAM" || type == u"MOCK") {
        item.category = QStringLiteral("exam");
        item.targetPage = 9;
        item.actionLabel = QStringLiteral("View Exams");
        item.color = QColor(AppColors::Shade::violet500);
        item.icon = QStringLiteral("assignment");
    } else if (type == u"REVISION") {
        item.category = QStringLiteral("system");
        item.targetPage = 5;
        item.actionLabel = QStringLiteral("Start Revision");
        item.color = QColor(AppColors::Shade::emerald500);
        item.icon = QStringLiteral("refresh");
    } else {
        item.category = QStringLiteral("system");
        item.targetPage = 14;
        item.actionLabel = QStringLiteral("Open");
        item.color = QColor(AppColors::Shade::sky400);
        item.icon = QStringLiteral("notifications");
    }
    const QString link = n.link.value_or(QString()).trimmed();
    if (!link.isEmpty()) {
        // Set for a non-blank link only, so an item without one holds no value rather than an
        // empty string.
        item.link = link;
        const QString lower = link.toLower();
        auto set = [&](int page, const char* label) {
            item.targetPage = page;
            item.actionLabel = QString::fromUtf8(label);
        };
        // The first match wins, and the two type tests sit between the keywords: a PEER_CONNECT
        // link with "mock" goes to 17, one with "wallet" to 23. A link that matches nothing keeps
        // the type's page, and a plain http link changes just the label.
        if (lower.contains(u"mock")) set(17, "Take Mock");
        else if (lower.contains(u"error")) set(18, "Error Matrix");
        else if (lower.contains(u"weak")) set(19, "Weak Topics");
        else if (lower.contains(u"flashcard")) set(20, "Flashcards");
        else if (lower.contains(u"formula")) set(21, "Formulas");
        else if (lower.contains(u"affair")) set(22, "Current Affairs");
        else if (lower.contains(u"doubt")) set(23, "Open Doubt");
        else if (type == u"INSTRUCTOR_DOUBT_REQUEST") set(23, "Open Doubt");
        else if (type == u"PEER_CONNECT") set(23, "Open Doubt");
        else if (lower.contains(u"exam-notification")) set(24, "Exam Notice");
        else if (lower.contains(u"alert")) set(24, "Exam Notice");
        else if (lower.contains(u"wallet")) set(26, "Open Wallet");
        else if (lower.startsWith(u"http")) item.actionLabel = QStringLiteral("Open Link");
    }
    return item;
}
