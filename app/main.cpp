#include "main.h"

#include "core/Fonts.h"
#include "theme/ThemeApplier.h"
#include "widgets/Wordmark.h"

#include <QVBoxLayout>

namespace strivora {
QWidget* createRootView() {
    Fonts::instance().ensureLoaded();
    ThemeApplier::instance().applyToApplication();

    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("rootView"));
    // The page background is the palette's window colour, which the theme sets and blends on a change.
    root->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(root);
    layout->addStretch(1);
    layout->addWidget(new Wordmark(40, root), 0, Qt::AlignCenter);
    layout->addStretch(1);
    return root;
}
} // namespace strivora
