/*
 * Builds the version-check answer over the defaults declared in the struct and turns its release
 * notes into display lines. Update flags are read tolerantly, so a malformed one is just false,
 * whereas malformed texts and numbers throw. The result is therefore either complete or not
 * produced at all.
 */
#include "models/prompts/AppUpdateInfo.h"

#include "core/StrictRead.h"

namespace {
// Only the boolean true counts: a text "true" from a misconfigured server must not force anything.
bool isTrueFlag(const Json& map, std::string_view key) {
    const Json* v = strict::field(map, key);
    return v && v->is_boolean() && v->get<bool>();
}
} // namespace

AppUpdateInfo AppUpdateInfo::fromJson(const Json& map) {
    constexpr std::string_view record = "AppUpdateInfo";
    AppUpdateInfo info;
    info.updateAvailable = isTrueFlag(map, "updateAvailable");
    info.forceUpdate = isTrueFlag(map, "forceUpdate");
    // Each field passes its own current value as the fallback, so the initialisers in the struct
    // are the one place where defaults are set. Lower-casing makes "iOS" and the default "ios"
    // compare equal.
    info.platform = strict::text(map, record, "platform", info.platform).toLower();
    info.clientVersion = strict::text(map, record, "clientVersion", info.clientVersion);
    info.clientBuildNumber = strict::integer(map, record, "clientBuildNumber", info.clientBuildNumber);
    info.latestVersion = strict::text(map, record, "latestVersion", info.latestVersion);
    info.latestBuildNumber = strict::integer(map, record, "latestBuildNumber", info.latestBuildNumber);
    info.minVersion = strict::text(map, record, "minVersion", info.minVersion);
    info.minBuildNumber = strict::integer(map, record, "minBuildNumber", info.minBuildNumber);
    info.title = strict::text(map, record, "title", info.title);
    info.releaseNotes = strict::text(map, record, "releaseNotes", info.releaseNotes);
    info.storeUrl = strict::text(map, record, "storeUrl", info.storeUrl);
    // Has no default, so an absent address stays unset, and toJson() writes it as null.
    info.fallbackUrl = strict::optText(map, record, "fallbackUrl");
    return info;
}

Json AppUpdateInfo::toJson() const {
    Json out = Json::object();
    out["updateAvailable"] = updateAvailable;
    out["forceUpdate"] = forceUpdate;
    out["platform"] = json::toStd(platform);
    out["clientVersion"] = json::toStd(clientVersion);
    out["clientBuildNumber"] = clientBuildNumber;
    out["latestVersion"] = json::toStd(latestVersion);
    out["latestBuildNumber"] = latestBuildNumber;
    out["minVersion"] = json::toStd(minVersion);
    out["minBuildNumber"] = minBuildNumber;
    out["title"] = json::toStd(title);
    out["releaseNotes"] = json::toStd(releaseNotes);
    out["storeUrl"] = json::toStd(storeUrl);
    out["fallbackUrl"] = strict::optionalText(fallbackUrl);
    return out;
}

QStringList AppUpdateInfo::formattedBulletPoints() const {
    QStringList lines;
    // Notes made only of blanks give no lines at all; the default notes apply only when the field
    // is absent.
    if (releaseNotes.trimmed().isEmpty()) return lines;
    // Splitting on the line feed is enough for Windows line ends too, since trimming removes the
    // leftover carriage return.
    for (const QString& piece : releaseNotes.split(QLatin1Char('\n'))) {
        QString line = piece.trimmed();
        if (line.isEmpty()) continue;
        // Drops one marker and the blanks after it, because the lines are returned as bare text:
        // "- Faster start" becomes "Faster start", while "-- x" keeps its second dash and becomes
        // "- x".
        if (line.startsWith(QChar(0x2022)) || line.startsWith(QLatin1Char('-')) || line.startsWith(QLatin1Char('*')))
            line = line.mid(1).trimmed();
        lines << line;
    }
    return lines;
}
