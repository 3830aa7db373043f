#pragma once
// The page behind a screen's cards, filled with the theme's background colour. Scroll areas over it stay
// transparent, so the page colour shows between the cards.
#include <QWidget>

class PageBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
