#pragma once
// A card that is one tap target as a whole: a button whose look is its own painting and whose size is that of
// the layout it holds, wrapping text and all (height for width).
#include <QAbstractButton>
#include <QLayout>

class LayoutButton : public QAbstractButton {
public:
    explicit LayoutButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};
