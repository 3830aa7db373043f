#pragma once
// The sign-in screen's header: the logo in a circle with a sky-blue glow, the wordmark and the slogan. Compact
// windows get the smaller sizes and a tighter gap under it.
#include <QWidget>

class BrandSlogan;
class QVBoxLayout;
class Wordmark;

class AuthBrandHeader final : public QWidget {
public:
    explicit AuthBrandHeader(bool compact, QWidget* parent = nullptr);

    void setCompact(bool compact);

private:
    class Logo;

    QVBoxLayout* _layout = nullptr;
    Logo* _logo = nullptr;
    Wordmark* _wordmark = nullptr;
    BrandSlogan* _slogan = nullptr;
};
