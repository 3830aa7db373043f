/*
 * Asks the theme for its colour at every paint, keeping no copy.
 */
#include "widgets/common/PageBackground.h"

#include "theme/AppColors.h"

#include <QPainter>

void PageBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColors::getBg(this));
}
