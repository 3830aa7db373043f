#pragma once
// The program's widget style: the platform's own, except that the icons of a menu bar's overflow button are read
// only when that button is first drawn. The main window's menu bar makes the button (hidden unless the window is
// too narrow for its entries) as it is made, and reading its pictures then found the image format of each through
// every image plug-in, a large share of a cold start before the first frame.
#include <QProxyStyle>

class HostStyle : public QProxyStyle {
    Q_OBJECT
public:
    HostStyle();
    [[nodiscard]] QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                                     const QWidget* widget = nullptr) const override;
};
