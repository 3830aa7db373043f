/*
 * Asks for the path to save a PDF under, starting in the documents folder, unless a preset answer
 * is waiting.
 */
#include "widgets/common/FileDialogs.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace FileDialogs {

std::optional<std::optional<QString>> nextPdfFile;

std::optional<QString> pickPdfFile(QWidget* parent, const QString& suggestedName) {
    if (nextPdfFile) {
        std::optional<QString> answer = *nextPdfFile;
        // Cleared before returning, so the following call opens the dialog again.
        nextPdfFile.reset();
        return answer;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save PDF"), folder + u'/' + suggestedName,
                                                QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) return std::nullopt;
    // The check ignores case: "plan.PDF" stays as it is, "plan" becomes "plan.pdf".
    if (!path.endsWith(u".pdf", Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    return path;
}

} // namespace FileDialogs
