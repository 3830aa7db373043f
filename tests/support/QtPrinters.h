#pragma once
// How GoogleTest prints Qt values in a failure message: a QString as its text in quotes.
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
