/*
 * Puts off loading two of the style's icons until a picture is needed. HostStyle::standardIcon
 * returns a QIcon around an engine that remembers the request, and the engine's drawing methods
 * all go through icon(), which asks the base style once and keeps the answer. Other icons are
 * fetched directly.
 */
#include "HostStyle.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

namespace {

// A standard icon of the base style, asked for on its first use.
class DeferredStandardIcon final : public QIconEngine {
public:
    DeferredStandardIcon(QStyle* style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
        : _style(style), _which(which), _direction(direction) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    // Asked while laying out: the size asked for, without reading the pictures.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    [[nodiscard]] QIconEngine* clone() const override {
        // Copies the loaded icon along with the flag, so a clone made after loading does not ask
        // the style again.
        auto* copy = new DeferredStandardIcon(_style, _which, _direction);
        copy->_icon = _icon;
        copy->_read = _read;
        return copy;
    }
    [[nodiscard]] QString key() const override { return QStringLiteral("DeferredStandardIcon"); }

private:
    QIcon& icon() {
        if (!_read) {
            // Set before the lookup and regardless of its result: if the style is already gone,
            // the icon stays empty and is not asked for again.
            _read = true;
            QStyleOption option;
            option.direction = _direction;
            if (_style) _icon = _style->standardIcon(_which, &option);
        }
        return _icon;
    }

    // A QPointer, since the style may be destroyed before the icon is first drawn.
    QPointer<QStyle> _style;
    QStyle::StandardPixmap _which;
    Qt::LayoutDirection _direction;
    QIcon _icon;
    bool _read = false;
};

} // namespace

HostStyle::HostStyle() = default;

QIcon HostStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const {
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton) {
        // Settled now, because the option and widget may be gone by the time the icon loads.
        const Qt::LayoutDirection direction = option ? option->direction
                                              : widget ? widget->layoutDirection()
                                                       : QGuiApplication::layoutDirection();
        // The engine gets the base style; asking this one would just return another deferred icon.
        // QIcon takes ownership of the engine.
        return QIcon(new DeferredStandardIcon(baseStyle(), which, direction));
    }
    return QProxyStyle::standardIcon(which, option, widget);
}
