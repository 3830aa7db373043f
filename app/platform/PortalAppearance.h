#pragma once
// The desktop's dark preference from the freedesktop portal: Settings.Read("org.freedesktop.appearance",
// "color-scheme") (1 prefers dark, 2 prefers light, 0 no preference), and its SettingChanged signal for live
// switching. Until the portal answers, when it has no preference, or when no portal (or no session bus) is
// there, the application palette as the process first saw it decides (a dark window colour means dark).
// Construction never waits: the read is asynchronous with a short time limit.
#include "platform/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QPalette>
#include <QVariant>
#include <optional>

class PortalAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit PortalAppearance(QDBusConnection bus, int timeoutMs = 1500);
    ~PortalAppearance() override;

    [[nodiscard]] bool isDark() const override { return _dark; }
    // The first read has ended (answered, failed or timed out), or there was no bus to ask.
    [[nodiscard]] bool settled() const { return _settled; }
    [[nodiscard]] bool portalAnswered() const { return _portalValue.has_value(); }

    [[nodiscard]] static bool paletteIsDark(const QPalette& palette);
    // The portal's "color-scheme" value, unwrapped from any variant nesting: 1 -> dark, 2 -> light, else
    // nullopt.
    [[nodiscard]] static std::optional<bool> fromColorScheme(const QVariant& value);

private Q_SLOTS:
    // QtDBus offers signal subscriptions only through a slot signature.
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void update();

    QDBusConnection _bus;
    bool _paletteDark = false;
    std::optional<bool> _portalValue;
    bool _dark = false;
    bool _settled = false;
    bool _subscribed = false;
};
