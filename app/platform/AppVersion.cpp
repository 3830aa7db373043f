/*
 * Answers version queries from the build settings unless a test has set other texts or a failure
 * on the instance. A set failure wins over set texts, and reportedVersion builds on query, turning
 * an exception or an empty version into the fallback.
 */
#include "platform/AppVersion.h"

#include "core/ServiceRegistry.h"

#include <stdexcept>

#ifndef STRIVORA_VERSION
// Empty rather than a made-up number, so that reportedVersion uses its fallback.
#define STRIVORA_VERSION ""
#endif
#ifndef STRIVORA_BUILD_NUMBER
#define STRIVORA_BUILD_NUMBER "1"
#endif

AppVersion& AppVersion::instance() { return ServiceRegistry::instance().get<AppVersion>(); }

AppVersion::Info AppVersion::query() const {
    if (_failing) throw std::runtime_error("the installed version cannot be read");
    if (_override) return *_override;
    return Info{QStringLiteral(STRIVORA_VERSION), QStringLiteral(STRIVORA_BUILD_NUMBER)};
}

void AppVersion::setForTesting(const std::optional<Info>& info, bool failing) {
    _override = info;
    _failing = failing;
}

QString AppVersion::reportedVersion() const {
    try {
        const QString version = query().version;
        if (!version.isEmpty()) return version;
    } catch (...) {
        // Not readable: the fallback below, as the version check does.
    }
    return QString::fromLatin1(fallbackVersion);
}
