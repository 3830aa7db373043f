/*
 * Reads a timer action out of a link by checking its parts one after another, and cuts a link down
 * for logging.
 */
#include "platform/DeepLinks.h"

#include <QUrl>

namespace DeepLinks {

QString channelName() { return channelPrefix + QStringLiteral("/deeplink"); }

std::optional<TimerLinkAction> parseTimerLink(const QString& link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(scheme, Qt::CaseInsensitive) != 0) return std::nullopt;
    if (url.host().compare(QLatin1String("timer"), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (!url.userInfo().isEmpty() || url.port() != -1) return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    // Just one slash goes: "/Pause/" ends up as "/pause", but "/pause//" keeps one and matches no
    // action.
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    path = path.toLower();
    if (path == QLatin1String("/pause")) return TimerLinkAction::Pause;
    if (path == QLatin1String("/resume")) return TimerLinkAction::Resume;
    if (path == QLatin1String("/stop")) return TimerLinkAction::Stop;
    if (path == QLatin1String("/toggle")) return TimerLinkAction::Toggle;
    return std::nullopt;
}

QString loggable(const QString& link) {
    // Parsed in the default tolerant mode, so a link that parseTimerLink's strict mode refuses may
    // still be described.
    const QUrl url(link.trimmed());
    if (!url.isValid() || url.scheme().isEmpty()) return QStringLiteral("(not a link)");
    QString text = url.scheme() + QLatin1Char(':');
    if (!url.host().isEmpty()) text += QStringLiteral("//") + url.host();
    return text + url.path(QUrl::FullyEncoded);
}

} // namespace DeepLinks
