#pragma once
// A plain A4 report written with Qt's PDF writer: lines of text top to bottom, a new page when one is full.
// Text is drawn as text, never read as markup.
#include <QPainter>
#include <QPdfWriter>
#include <QString>

class PdfPage {
public:
    explicit PdfPage(const QString& path);
    // False when the file could not be opened for writing.
    [[nodiscard]] bool ok() const { return _ok; }
    void line(const QString& text, int size = 12, bool bold = false);
    void gap(int height = 10);
    // Ends the document; false when it could not be written.
    bool finish();

private:
    QPdfWriter _writer;
    QPainter _painter;
    bool _ok = false;
    int _y = 40;
};
