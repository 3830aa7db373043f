#pragma once
// Opens web links in the system browser. Links come from the server (update store links, announcement buttons),
// so only http and https ever reach the platform: any other scheme (file:, javascript:, custom handlers) is
// ignored with a log line.
#include <QString>
#include <QUrl>
#include <memory>

class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    static LinkOpener& instance();
    // The desktop's handler (QDesktopServices::openUrl).
    static std::unique_ptr<LinkOpener> createDefault();

    // True when the platform opened the link. A link that is not a valid http(s) URL is not opened (false).
    // The platform may also throw; callers log that as a launch failure.
    [[nodiscard]] bool open(const QString& url);

    [[nodiscard]] static bool isWebLink(const QUrl& url);

protected:
    // Hands an already checked http(s) link to the platform.
    virtual bool openUrl(const QUrl& url) = 0;
};
