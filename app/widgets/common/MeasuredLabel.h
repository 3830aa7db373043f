#pragma once
// A plain label that remembers the heights it was asked for: a word-wrapped label lays its text out again on every
// height-for-width question, and a layout asks each label many times per pass, which on a page of cards is most of
// the time a paint takes. The heights are forgotten when the text, the wrapping, the font, the style or the
// margins change. A first paint asks at up to six widths in turn (the passes before the page has its width, with
// and without the scroll bar): fewer remembered widths than that would forget each height just before it is asked
// again.
#include "widgets/navigation/FrameStyle.h"

#include <QEvent>
#include <QLabel>
#include <iterator>

class MeasuredLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The look of frame::label (plain text, pixel size, weight, text role), with the heights remembered.
    static MeasuredLabel* plain(const QString& text, int px, int weight, const QString& role, QWidget* parent) {
        auto* l = new MeasuredLabel(parent);
        frame::dressLabel(l, text, px, weight, role);
        return l;
    }

    [[nodiscard]] int heightForWidth(int width) const override {
        const QString shown = text();
        if (shown != _measured || wordWrap() != _measuredWrap) {
            for (Height& h : _heights) h = Height{};
            _measured = shown;
            _measuredWrap = wordWrap();
        }
        for (const Height& h : _heights)
            if (h.width == width) return h.height;
        const int height = QLabel::heightForWidth(width);
        _heights[_next] = Height{width, height};
        _next = (_next + 1) % int(std::size(_heights));
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
            for (Height& h : _heights) h = Height{};
            break;
        default:
            break;
        }
        QLabel::changeEvent(event);
    }

private:
    struct Height {
        int width = -1;
        int height = 0;
    };
    mutable QString _measured; // the text the heights below are for
    mutable bool _measuredWrap = false;
    mutable Height _heights[8];
    mutable int _next = 0;
};
