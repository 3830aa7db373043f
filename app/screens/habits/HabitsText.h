#pragma once
// The habit tracker's one-line texts: the look of frame::label, with their sizes measured once per text and look
// for the whole program. The tracker is built again on every month, range and tick, from the same few texts
// (habit names, percents, headings), and measuring each text anew was much of the time its page took to appear.
#include "widgets/common/CachedHintLabel.h"
#include "widgets/navigation/FrameStyle.h"

#include <QString>

namespace habits_text {
inline QLabel* label(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent) {
    auto* l = new CachedHintLabel(parent);
    frame::dressLabel(l, text, pixelSize, weight, role);
    return l;
}
} // namespace habits_text
