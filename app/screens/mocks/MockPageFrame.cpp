/*
 * Gives the mock pages a common frame and a way to empty a layout before it is refilled. A page
 * first gets its column, then a bar filled from left to right with back button, title and refresh
 * button. The buttons come back unconnected, so each page attaches its own handlers.
 */
#include "screens/mocks/MockPageFrame.h"

#include "theme/AppColors.h"
#include "widgets/navigation/FrameStyle.h"
#include "theme/ThemeFollow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace mock_page {

// A plain child widget does not paint its palette's Window colour unless auto-fill is on, so both
// calls are needed.
void paintBackground(QWidget* page) {
    page->setAutoFillBackground(true);
    ThemeFollow::setColor(page, ThemeColor::Bg, QPalette::Window);
}

QVBoxLayout* column(QWidget* page, const QString& objectName, const QString& title) {
    page->setObjectName(objectName);
    page->setAccessibleName(title);
    paintBackground(page);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(12, 10, 12, 0);
    return outer;
}

QToolButton* addBackAndTitle(QHBoxLayout* bar, QWidget* page, const QString& title, const QString& backName) {
    QToolButton* back =
        frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, page, 22);
    back->setObjectName(backName);
    bar->addWidget(back);
    // The stretch of 1 lets the title take the spare width, which pushes whatever is added later
    // to the right edge.
    bar->addWidget(frame::label(title, 20, 800, QStringLiteral("primary"), page), 1);
    return back;
}

QToolButton* addRefresh(QHBoxLayout* bar, QWidget* page, const QString& name) {
    QToolButton* refresh =
        frame::iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), ThemeColor::TextPrimary, page, 22);
    refresh->setObjectName(name);
    bar->addWidget(refresh);
    return refresh;
}

void clear(QLayout* layout, bool withNested) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // A nested layout is its own item, so it has to be emptied before the delete below. The
        // inner call keeps withNested at false, so this goes one level down.
        if (QLayout* inner = item->layout(); inner && withNested) clear(inner);
        delete item;
    }
}

} // namespace mock_page
