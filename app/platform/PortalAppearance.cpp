/*
 * Decides whether the desktop looks dark by combining the portal's setting with the palette first
 * seen. The constructor takes the palette's answer at once, subscribes to changes and sends an
 * asynchronous read. Both the reply and later signals pass through fromColorScheme into
 * _portalValue, and update() then works out the result and emits darkChanged if it differs.
 */
#include "platform/PortalAppearance.h"

#include "core/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The application palette once the theme is applied is our own, so the desktop's is the one seen first.
bool desktopPaletteDark() {
    // Stays empty until a QGuiApplication exists; the first palette read after that is kept for
    // the life of the process.
    static std::optional<bool> seen;
    if (!seen && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        seen = PortalAppearance::paletteIsDark(QGuiApplication::palette());
    return seen.value_or(false);
}
} // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus, int timeoutMs) : _bus(std::move(bus)) {
    _paletteDark = desktopPaletteDark();
    _dark = _paletteDark;
    if (!_bus.isConnected()) {
        _settled = true;
        logx::line(lcPlatform(), QStringLiteral("[SystemAppearance] no session bus; following the palette"));
        return;
    }
    // QtDBus resolves the slot's parameter types by name, so QDBusVariant must be known by then.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the read is sent, so a change made between the two is not missed.
    _subscribed = _bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                               SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    if (!_subscribed)
        logx::line(lcPlatform(), QStringLiteral("[SystemAppearance] cannot follow the portal's changes: ") +
                                     _bus.lastError().message());
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // Parented to this object, so destroying it also drops a pending reply and its callback.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(read, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // Set for a failed read as well, since the palette's answer then stands.
        _settled = true;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            logx::line(lcPlatform(),
                       QStringLiteral("[SystemAppearance] no portal answer; following the palette: ") +
                           reply.errorMessage());
            return;
        }
        _portalValue = fromColorScheme(reply.arguments().constFirst());
        update();
    });
}

PortalAppearance::~PortalAppearance() {
    if (_subscribed)
        _bus.disconnect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

bool PortalAppearance::paletteIsDark(const QPalette& palette) {
    // Lightness runs from 0 to 255: a window colour of #202020 gives 32 and counts as dark, white
    // gives 255 and does not.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

std::optional<bool> PortalAppearance::fromColorScheme(const QVariant& value) {
    QVariant inner = value;
    // Read() answers a variant holding the variant of the setting; a QDBusArgument may wrap either.
    for (int depth = 0; depth < 4; ++depth) {
        // Each pass removes one layer. A variant in a variant around uint 1 takes two passes, the
        // third finds a plain uint and breaks, and the result is true. The limit of four bounds
        // the loop for deeper nesting.
        if (inner.userType() == qMetaTypeId<QDBusVariant>()) {
            inner = inner.value<QDBusVariant>().variant();
        } else if (inner.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument arg = inner.value<QDBusArgument>();
            if (arg.currentType() != QDBusArgument::VariantType) break;
            inner = arg.asVariant();
        } else {
            break;
        }
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

void PortalAppearance::onSettingChanged(const QString& nameSpace, const QString& key,
                                        const QDBusVariant& value) {
    // The signal reports changes of other settings too.
    if (nameSpace != kNamespace || key != kKey) return;
    _portalValue = fromColorScheme(value.variant());
    update();
}

void PortalAppearance::update() {
    // With a dark palette, portal value 2 gives false and emits; a later 0 clears the preference,
    // falls back to the palette and emits true.
    const bool dark = _portalValue.value_or(_paletteDark);
    if (dark == _dark) return;
    _dark = dark;
    Q_EMIT darkChanged(dark);
}
