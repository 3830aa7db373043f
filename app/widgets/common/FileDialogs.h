#pragma once
// The native file pickers the screens use, each behind a "next answer" seam: a test sets the answer the next
// call gives, and no dialog opens.
#include <QString>
#include <optional>

class QWidget;

namespace FileDialogs {

// A PDF file to write (".pdf" added when missing); none when cancelled.
std::optional<QString> pickPdfFile(QWidget* parent, const QString& suggestedName);

// Seam for tests.
extern std::optional<std::optional<QString>> nextPdfFile;

} // namespace FileDialogs
