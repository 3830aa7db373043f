#pragma once
// A label of plain text measured once per text and look for the whole program (CachedHintLabel) whose text is
// drawn from a kept picture. Pages built again and again from the same few short texts (names, percents, headings)
// otherwise lay each text out and shape it anew on every paint, and a colour emoji among them is decoded again
// each time.
#include "widgets/common/CachedHintLabel.h"
#include "widgets/navigation/FrameStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QString>
#include <iterator>

// The text is drawn as QLabel draws a plain text (the style's item text in the label's layout rect), once per
// text, font, colour and size into a pixmap kept by the toolkit's pixmap cache, then copied. The frame is drawn
// as before; any other kind of label (rich, selectable, with a buddy, disabled, right to left) is QLabel's.
class KeptTextLabel : public CachedHintLabel {
public:
    using CachedHintLabel::CachedHintLabel;

    // The look of frame::label (plain text, pixel size, weight, text role).
    static KeptTextLabel* plain(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent) {
        auto* l = new KeptTextLabel(parent);
        frame::dressLabel(l, text, pixelSize, weight, role);
        return l;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        constexpr auto selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
        const QString& shown = text();
        if (shown.isEmpty() || textFormat() != Qt::PlainText || (textInteractionFlags() & selectable) || buddy() ||
            !pixmap().isNull() || !isEnabled() || layoutDirection() != Qt::LeftToRight || shown.isRightToLeft()) {
            QLabel::paintEvent(event);
            return;
        }
        QStyleOption opt;
        opt.initFrom(this);
        const QBrush brush = opt.palette.brush(foregroundRole());
        if (brush.style() != Qt::SolidPattern) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        drawFrame(&p);
        // QLabel's layout rect of a plain text: the contents less the margin and the indent on the aligned sides.
        QRect cr = contentsRect();
        cr.adjust(margin(), margin(), -margin(), -margin());
        const int align = int(QStyle::visualAlignment(Qt::LeftToRight, alignment()));
        int indentBy = indent();
        if (indentBy < 0 && frameWidth()) indentBy = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
        if (indentBy > 0) {
            if (align & Qt::AlignLeft) cr.setLeft(cr.left() + indentBy);
            if (align & Qt::AlignRight) cr.setRight(cr.right() - indentBy);
            if (align & Qt::AlignTop) cr.setTop(cr.top() + indentBy);
            if (align & Qt::AlignBottom) cr.setBottom(cr.bottom() - indentBy);
        }
        if (cr.isEmpty()) return;
        const int flags = align | (wordWrap() ? int(Qt::TextWordWrap) : 0) | int(Qt::TextForceLeftToRight);
        const qreal ratio = devicePixelRatioF();
        const quint32 numbers[] = {quint32(cr.width()), quint32(cr.height()), quint32(flags), brush.color().rgba(),
                                   quint32(qRound(ratio * 100)), quint32(CachedHintLabel::fontGeneration())};
        QString key = QStringLiteral("keptText") + shown + QChar(0) + CachedHintLabel::fontKey(font());
        key += QString(reinterpret_cast<const QChar*>(numbers), qsizetype(std::size(numbers) * 2));
        QPixmap look;
        if (!QPixmapCache::find(key, &look)) {
            look = QPixmap(cr.size() * ratio);
            look.setDevicePixelRatio(ratio);
            look.fill(Qt::transparent);
            QPainter painter(&look);
            painter.setFont(font());
            painter.setPen(brush.color());
            style()->drawItemText(&painter, QRect(QPoint(0, 0), cr.size()), flags, opt.palette, true, shown, foregroundRole());
            painter.end();
            QPixmapCache::insert(key, look);
        }
        p.drawPixmap(cr.topLeft(), look);
    }
};
