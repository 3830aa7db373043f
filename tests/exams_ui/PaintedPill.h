#pragma once
// What a pill looks like once painted under the application's style sheet: the colour of its back (read in its
// left margin, beside the text) against the page around it, and whether any of its text is drawn in the colour
// it was given.
#include "theme/styles/AppStyleSheet.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cmath>

namespace painted_pill {

class StyleSheetScope {
public:
    explicit StyleSheetScope(bool dark) : _old(qApp->styleSheet()) { qApp->setStyleSheet(AppStyleSheet::render(dark)); }
    ~StyleSheetScope() { qApp->setStyleSheet(_old); }

private:
    QString _old;
};

[[nodiscard]] inline int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

struct Look {
    QColor back;    // inside the pill, in its left margin
    QColor outside; // just left of the pill
    int textPixelsInColour = 0;
};

// Painted as part of the whole window, so what shows through a transparent back is what a user sees.
[[nodiscard]] inline Look look(QWidget* pill, const QColor& textColour) {
    QWidget* top = pill->window();
    const QImage shot = top->grab().toImage();
    const QRect r(pill->mapTo(top, QPoint(0, 0)), pill->size());
    Look out;
    out.back = shot.pixelColor(r.left() + 4, r.center().y());
    out.outside = shot.pixelColor(r.left() - 2, r.center().y());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (distance(shot.pixelColor(x, y), textColour) < 40) ++out.textPixelsInColour;
    return out;
}

} // namespace painted_pill
