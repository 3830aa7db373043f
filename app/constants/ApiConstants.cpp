#include "constants/ApiConstants.h"

#include <QUrl>

QString ApiConstants::popupVote(const QString& id) {
    return QStringLiteral("/popups/") + segment(id) + QStringLiteral("/vote");
}

QString ApiConstants::popupDismiss(const QString& id) {
    return QStringLiteral("/popups/") + segment(id) + QStringLiteral("/dismiss");
}

QString ApiConstants::segment(const QString& id) {
    // "." and ".." would be read as dot segments and move the request to another path, and no encoding keeps
    // them: URLs read "%2E" as "." and the transport removes dot segments before sending. They are sent as the
    // text "%2E" instead, which names no record, so the request fails where it was aimed.
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        return QString(id).replace(QLatin1Char('.'), QLatin1String("%252E"));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}
