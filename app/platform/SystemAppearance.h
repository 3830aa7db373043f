#pragma once
// Whether the desktop prefers a dark look (Qt 6.4 has no colour-scheme API). The default implementation asks
// the desktop portal and follows its changes (PortalAppearance); tests install a fake through the registry.
#include <QObject>
#include <memory>

class SystemAppearance : public QObject {
    Q_OBJECT
public:
    static SystemAppearance& instance();
    static std::unique_ptr<SystemAppearance> createDefault();

    [[nodiscard]] virtual bool isDark() const = 0;

Q_SIGNALS:
    // Only on a real change.
    void darkChanged(bool dark);

protected:
    using QObject::QObject;
};
