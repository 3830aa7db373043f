#pragma once
// The habit tracker's one-line texts: the look of frame::label, with their sizes measured once per text and look
// for the whole program, and their text drawn from a kept picture. The tracker is built again on every month,
// range and tick, from the same few texts (habit names, percents, headings): measuring each text anew, and
// laying it out and shaping it again on every paint, was much of the time its page took to appear.
#include "widgets/common/KeptTextLabel.h"

namespace habits_text {

using KeptTextLabel = ::KeptTextLabel;

inline QLabel* label(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent) {
    auto* l = new KeptTextLabel(parent);
    frame::dressLabel(l, text, pixelSize, weight, role);
    return l;
}
} // namespace habits_text
