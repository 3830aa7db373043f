#pragma once
// A label of one plain line whose size hints are measured once per text and look, for the whole program. QLabel
// lays its text out three times for a label's hints (preferred, one-line and narrowest sizes, which are all the
// same for one unwrapped line) and again after every setText; pages that build many labels of the same few texts
// (a week step, every visit of a screen) then pay for the text layouts of each label over and over. The hints are
// QLabel's own, kept under everything they depend on; wrapped, rich, selectable and pixmap labels are measured
// by QLabel as before.
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <utility>

class CachedHintLabel : public QLabel {
public:
    using QLabel::QLabel;

    [[nodiscard]] QSize sizeHint() const override { return hints().first; }
    [[nodiscard]] QSize minimumSizeHint() const override { return hints().second; }

private:
    [[nodiscard]] std::pair<QSize, QSize> hints() const {
        ensurePolished(); // a style sheet may still change the font or the margins
        constexpr auto selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
        if (wordWrap() || textFormat() != Qt::PlainText || (textInteractionFlags() & selectable) || buddy() ||
            !pixmap().isNull())
            return {QLabel::sizeHint(), QLabel::minimumSizeHint()};
        const QMargins m = contentsMargins();
        QString key = text();
        key += QChar(0);
        key += font().key();
        for (const int n : {int(alignment()), int(layoutDirection()), indent(), margin(), frameWidth(), m.left(), m.top(),
                            m.right(), m.bottom(), minimumWidth(), minimumHeight(), logicalDpiY()}) {
            key += u',';
            key += QString::number(n);
        }
        static QHash<QString, std::pair<QSize, QSize>> measured;
        if (const auto found = measured.constFind(key); found != measured.cend()) return *found;
        if (measured.size() > 4000) measured.clear();
        const std::pair<QSize, QSize> h{QLabel::sizeHint(), QLabel::minimumSizeHint()};
        measured.insert(key, h);
        return h;
    }
};
