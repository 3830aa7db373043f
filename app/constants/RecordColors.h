#pragma once
// The colours that records carry where the user chose none, and the colours of records the app writes on the
// user's behalf. They are part of what is stored and sent: a record written with one must read the same later,
// whatever the theme paints an item that has no colour of its own with. Models and services read a missing or
// unreadable colour as none; only writing falls back to these.
#include <QRgb>

#include <array>

namespace recordcolor {

// An exam countdown read without "color" is written back with this one.
inline constexpr QRgb kExamUnset = 0xFFEF4444u;
// A habit the server sends without "color" is stored with this one.
inline constexpr QRgb kHabitUnset = 0xFF38BDF8u;
// A timetable slot made or read without "color" is stored and sent with this one.
inline constexpr QRgb kTimetableSlotUnset = 0xFF3B82F6u;
// The pen a new drawing pad starts with, and so the colour its first strokes are stored with; the first of
// the pad's pen choices.
inline constexpr QRgb kPenStart = 0xFFEAB308u;
// A drawn stroke without a readable colour is written back with this one.
inline constexpr QRgb kStrokeUnset = 0xFF38BDF8u;
// The starter habits' colours, in the starters' order; sent when the user first ticks one.
inline constexpr std::array<QRgb, 4> kStarterHabits{0xFF38BDF8u, 0xFF10B981u, 0xFFF59E0Bu, 0xFF818CF8u};

} // namespace recordcolor
