#include "theme/ThemeFollow.h"

#include "theme/ThemeApplier.h"
#include "widgets/common/Icon.h"

#include <QEvent>
#include <QLabel>

namespace ThemeFollow {

namespace {

QString linkName(const QString& name) {
    return QStringLiteral("themeFollow:") + name;
}

// Applies the colours again after each theme change and after each repolish of its owner. The style sheet's
// polish puts back the palette the widget had when it was polished before (for a theme change, the old theme's
// colours), so a link that keeps a palette role also answers each palette change.
class ThemeFollowLink final : public QObject {
public:
    ThemeFollowLink(QObject* owner, std::function<void()> apply, bool keepsPalette)
        : QObject(owner), _apply(std::move(apply)), _keepsPalette(keepsPalette) {
        owner->installEventFilter(this);
        connect(&ThemeApplier::instance(), &ThemeApplier::darkChanged, this, [this] { _apply(); });
    }
    void apply() const { _apply(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && (event->type() == QEvent::StyleChange ||
                                    (_keepsPalette && event->type() == QEvent::PaletteChange)))
            _apply();
        return false;
    }

private:
    std::function<void()> _apply;
    bool _keepsPalette;
};

void link(QObject* owner, const QString& name, std::function<void()> apply, bool applyNow, bool keepsPalette) {
    if (!owner) return;
    unbind(owner, name);
    // The link is a child of the owner, so it goes, and its connection and filter with it, when the owner goes.
    auto* link = new ThemeFollowLink(owner, std::move(apply), keepsPalette);
    link->setObjectName(linkName(name));
    if (applyNow) link->apply();
}

} // namespace

void unbind(QObject* owner, const QString& name) {
    if (!owner) return;
    delete owner->findChild<QObject*>(linkName(name), Qt::FindDirectChildrenOnly);
}

void bind(QObject* owner, const QString& name, std::function<void()> apply, bool applyNow) {
    link(owner, name, std::move(apply), applyNow, false);
}

void setColor(QWidget* widget, const ThemeColor& color, QPalette::ColorRole role) {
    if (!widget) return;
    const auto set = [widget, role](const QColor& wanted) {
        QPalette pal = widget->palette();
        pal.setColor(role, wanted);
        widget->setPalette(pal);
    };
    const QString name = QStringLiteral("palette:") + QString::number(int(role));
    set(color.resolve());
    if (!color.followsTheme()) {
        unbind(widget, name);
        return;
    }
    // Only the other theme's colour is taken back: that is this colour put back by a polish or left from before
    // the switch. Any other colour there is a style sheet rule's, which wins over the palette as it always does.
    link(widget, name, [widget, color, role, set] {
        const bool dark = ThemeApplier::instance().isDark();
        if (widget->palette().color(role) == color.resolve(!dark)) set(color.resolve(dark));
    }, false, true);
}

void setIconPicture(QLabel* label, const QString& icon, int size, const ThemeColor& color) {
    if (!label) return;
    const auto apply = [label, icon, size, color] {
        label->setPixmap(Icon::pixmap(icon, size, color.resolve(), label->devicePixelRatioF()));
    };
    if (color.followsTheme()) {
        bind(label, QStringLiteral("picture"), apply);
    } else {
        unbind(label, QStringLiteral("picture"));
        apply();
    }
}

} // namespace ThemeFollow
