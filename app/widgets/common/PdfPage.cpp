/*
 * Writes text down the page from a running vertical position, which line() and gap() advance;
 * finish() closes the document.
 */
#include "widgets/common/PdfPage.h"

#include <QFont>
#include <QPageSize>

PdfPage::PdfPage(const QString& path) : _writer(path) {
    _writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots an inch one unit is one point, so font sizes and positions share a scale.
    _writer.setResolution(72);
    _writer.setTitle(QStringLiteral("Strivora"));
    _ok = _painter.begin(&_writer);
}

void PdfPage::line(const QString& text, int size, bool bold) {
    if (!_ok) return;
    QFont font(QStringLiteral("Sans Serif"), size);
    font.setBold(bold);
    _painter.setFont(font);
    const int height = size * 2;
    if (_y + height > _writer.height() - 40) {
        _writer.newPage();
        _y = 40;
    }
    _painter.drawText(QRect(40, _y, _writer.width() - 80, height), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    _y += height;
}

// Never starts a page itself; the next line() checks the room left.
void PdfPage::gap(int height) { _y += height; }

bool PdfPage::finish() { return _ok && _painter.end(); }
