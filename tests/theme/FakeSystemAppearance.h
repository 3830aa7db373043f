#pragma once
// The desktop's brightness as a test sets it.
#include "platform/SystemAppearance.h"

class FakeSystemAppearance final : public SystemAppearance {
public:
    explicit FakeSystemAppearance(bool dark = false) : _dark(dark) {}
    bool isDark() const override { return _dark; }
    void setDark(bool dark) {
        if (dark == _dark) return;
        _dark = dark;
        Q_EMIT darkChanged(dark);
    }

private:
    bool _dark;
};
