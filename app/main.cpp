#include "main.h"

#include <QLabel>
#include <QVBoxLayout>

namespace strivora {
QWidget* createRootView() {
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(root);
    auto* label = new QLabel(QStringLiteral("Strivora"), root);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return root;
}
} // namespace strivora
