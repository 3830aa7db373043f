#pragma once
// The server's answer to the version check: whether an update exists, whether it is required, and what to show.
#include "core/Json.h"

#include <QString>
#include <QStringList>
#include <optional>

struct AppUpdateInfo {
    bool updateAvailable = false;
    bool forceUpdate = false;
    QString platform = QStringLiteral("ios");
    QString clientVersion = QStringLiteral("0.0.0");
    int clientBuildNumber = 0;
    QString latestVersion = QStringLiteral("1.0.0");
    int latestBuildNumber = 1;
    QString minVersion = QStringLiteral("1.0.0");
    int minBuildNumber = 1;
    QString title = QStringLiteral("Update Available");
    QString releaseNotes = QStringLiteral("This update includes important performance improvements and bug fixes.");
    QString storeUrl;
    std::optional<QString> fallbackUrl;

    // Throws std::invalid_argument when a text field holds a non-text or a number field a non-number.
    // The two flags are true only for the boolean true. Null counts as absent.
    static AppUpdateInfo fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;

    // The release notes as bullet lines: one per non-blank line, trimmed, without one leading "•", "-" or "*".
    [[nodiscard]] QStringList formattedBulletPoints() const;

    bool operator==(const AppUpdateInfo&) const = default;
};
