#pragma once
// The installed app's version text and build number text. The version comes from the build (STRIVORA_VERSION),
// the build number from the build setting STRIVORA_BUILD_NUMBER when one is given, else "1".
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

    // Test seam: fixed texts (nullopt restores the build's), or a query that fails.
    void setForTesting(const std::optional<Info>& info, bool failing = false);

private:
    std::optional<Info> _override;
    bool _failing = false;
};
