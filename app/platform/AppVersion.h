#pragma once
// The installed app's version text and build number text. Both come from the build settings STRIVORA_VERSION
// (the project's version unless a packager sets it) and STRIVORA_BUILD_NUMBER ("1" unless set): one source for
// what the version check sends and what the update dialogs show.
#include <QString>
#include <optional>

class AppVersion {
public:
    struct Info {
        QString version;
        QString buildNumber;
    };

    static AppVersion& instance();

    // Throws std::runtime_error when the platform cannot tell (only reachable through the test seam).
    [[nodiscard]] Info query() const;
    // The version text as the version check reports it: the installed version, or "1.0.2" when the platform
    // gives none or cannot tell. Never fails.
    [[nodiscard]] QString reportedVersion() const;
    static constexpr const char* fallbackVersion = "1.0.2";

    // Test seam: fixed texts (nullopt restores the build's), or a query that fails.
    void setForTesting(const std::optional<Info>& info, bool failing = false);

private:
    std::optional<Info> _override;
    bool _failing = false;
};
