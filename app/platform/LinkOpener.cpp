#include "platform/LinkOpener.h"

#include "core/Log.h"
#include "core/ServiceRegistry.h"

#include <QDesktopServices>

namespace {
class DesktopLinkOpener final : public LinkOpener {
protected:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};
} // namespace

LinkOpener& LinkOpener::instance() { return ServiceRegistry::instance().get<LinkOpener>(); }

std::unique_ptr<LinkOpener> LinkOpener::createDefault() { return std::make_unique<DesktopLinkOpener>(); }

bool LinkOpener::isWebLink(const QUrl& url) {
    // QUrl lower-cases the scheme, so "HTTPS://x" is accepted here like the browser would.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool LinkOpener::open(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!isWebLink(parsed)) {
        // Only the scheme is logged: the rest of a link may carry personal data.
        logx::line(lcPlatform(), QStringLiteral("[LinkOpener] Ignored a link that is not http or https (scheme \"") +
                                     parsed.scheme() + QStringLiteral("\")"));
        return false;
    }
    return openUrl(parsed);
}
