/*
 * Builds and paints the small views of the syllabus tracker. The painted classes take their title,
 * colour and counts in the constructor and offer no setters, so changed progress or a changed
 * selection needs a new widget. Their paint handlers share percentText and paintBar, which keeps
 * the figures and bars alike in the tile, the card header and the plain progress line. Theme
 * colours are looked up during painting, so a repaint picks up the current theme. The tint badges
 * share two caches, one for text sizes and one for drawn text.
 */
#include "screens/syllabus/SyllabusWidgets.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "theme/ThemeFollow.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVariantAnimation>
#include <algorithm>

namespace syllabus_ui {

namespace {
// Integer division rounds down, so 2 of 3 gives 66% and 199 of 200 gives 99%: 100% appears once
// done has reached total. A subject without topics shows 0% instead of dividing by zero.
QString percentText(int done, int total) { return QString::number(total > 0 ? done * 100 / total : 0) + u'%'; }

// Draws the track over the full width first and then the filled part on top of it. The ratio is
// clamped here, so callers may pass a value outside 0 to 1.
void paintBar(QPainter& p, const QRectF& r, double ratio, const QColor& color, const QColor& track) {
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const double w = r.width() * std::clamp(ratio, 0.0, 1.0);
    // Nothing done leaves the bare track; without this return the minimum width below would draw a
    // dot at zero progress.
    if (w <= 0) return;
    p.setBrush(color);
    // The fill is at least as wide as the bar is high, so its round ends keep their shape. On a
    // bar 192 wide and 5 high, a ratio of 0.01 gives 1.92, which is drawn 5 wide.
    p.drawRoundedRect(QRectF(r.left(), r.top(), std::max(w, r.height()), r.height()), r.height() / 2, r.height() / 2);
}
} // namespace

QLabel* iconLabel(const QString& icon, const ThemeColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    ThemeFollow::setIconPicture(l, icon, size, color);
    // The fixed size keeps a layout from stretching the label around its picture.
    l->setFixedSize(size, size);
    return l;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = frame::label(text, 13, 700, QStringLiteral("secondary"), parent);
    l->setObjectName(QStringLiteral("syllabusFieldLabel"));
    return l;
}

// The chip comes without a selection state or a weighted font; setChipSelected supplies both, so
// call it once for the unselected chips too.
QPushButton* choiceChip(const QString& text, QWidget* parent) {
    auto* chip = new QPushButton(text, parent);
    chip->setProperty("frameChip", true);
    chip->setAccessibleName(text);
    chip->setCursor(Qt::PointingHandCursor);
    frame::setAccessibleRole(chip, QAccessible::RadioButton);
    return chip;
}

void setChipSelected(QPushButton* chip, bool selected) {
    frame::setAccessibleSelected(chip, selected);
    chip->setFont(AppTheme::font(13, selected ? 800 : 600));
    // Qt matches style sheet rules on dynamic properties when a widget is polished. Taking the
    // style off and putting it on again makes it look anew, so this has to follow the change of
    // state above.
    chip->style()->unpolish(chip);
    chip->style()->polish(chip);
}

// Fill the row before calling this: its height is read once from the size hint, and a row that
// grows taller later would be cut off. The scroll area becomes the row's owner.
QScrollArea* sideways(QWidget* row, const QString& name, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setAccessibleName(name);
    area->setProperty("sideways", true);
    area->setProperty("frameScroll", true);
    area->setFrameShape(QFrame::NoFrame);
    // The area itself stays out of the Tab order, so the keyboard goes straight to the widgets in
    // the row.
    area->setFocusPolicy(Qt::NoFocus);
    // A row narrower than the viewport is widened to fill it; a row whose minimum is wider keeps
    // that width and scrolls.
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(row);
    // QScrollArea::setWidget switches the background fill of its widget on, so it can be switched
    // off only after that call.
    row->setAutoFillBackground(false);
    area->setFixedHeight(row->sizeHint().height() + 10);
    return area;
}

namespace {
// The badge paints its text from a drawing kept per text, colour and font: the yield labels carry emoji from a
// colour font whose glyphs are decoded again on every measurement, and a list holds hundreds of badges.
class SyllabusTintBadge final : public QWidget {
public:
    SyllabusTintBadge(const QString& text, const QColor& color, QWidget* parent)
        : QWidget(parent), _text(text), _color(color) {
        // The font is part of the cache keys and the base of the measurement, so it is set before
        // a layout asks for the size.
        setFont(AppTheme::font(10, 800));
        setAccessibleName(text);
        frame::setAccessibleRole(this, QAccessible::StaticText);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Leaves 6 pixels on the left and right of the text and 2 above and below: a text of 40 by 12
    // makes a badge of 52 by 16.
    [[nodiscard]] QSize sizeHint() const override { return textSize() + QSize(12, 4); }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(_color, 0.15));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QSize size = textSize();
        p.drawPixmap(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), textPixmap(size));
    }

private:
    [[nodiscard]] QString key() const { return font().key() + u'|' + _text; }
    [[nodiscard]] QSize textSize() const {
        // Shared by the badges and kept until the program ends, with one entry for each pair of
        // font and text. Widgets live on the GUI thread, so it needs no lock.
        static QHash<QString, QSize> sizes;
        auto it = sizes.constFind(key());
        if (it == sizes.constEnd()) it = sizes.insert(key(), fontMetrics().size(Qt::TextSingleLine, _text));
        return *it;
    }
    [[nodiscard]] QPixmap textPixmap(const QSize& size) const {
        const qreal ratio = devicePixelRatioF();
        // Colour and pixel ratio are baked into the drawing, so both belong in the key. A badge
        // moved to a screen with another scale gets a new drawing instead of a blurred one.
        const QString cacheKey = QStringLiteral("syllabusBadge:") + key() + u'|' + QString::number(_color.rgba(), 16) +
                                 u'|' + QString::number(ratio);
        QPixmap out;
        if (QPixmapCache::find(cacheKey, &out)) return out;
        // The pixmap is made in device pixels: 40 by 12 at a ratio of 2 becomes 80 by 24. With the
        // ratio set on it, the painter below still works in the logical 40 by 12.
        out = QPixmap(size * ratio);
        out.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, so it is cleared before the text goes on.
        out.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixmap is copied into the cache and
            // returned.
            QPainter p(&out);
            p.setFont(font());
            p.setPen(_color);
            p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, _text);
        }
        // The cache may drop entries when it is full; the next paint then misses and draws the
        // text again.
        QPixmapCache::insert(cacheKey, out);
        return out;
    }

    QString _text;
    QColor _color;
};
} // namespace

QWidget* tintBadge(const QString& text, const QColor& color, QWidget* parent) {
    return new SyllabusTintBadge(text, color, parent);
}

ProgressLine::ProgressLine(double ratio, const QColor& color, QWidget* parent)
    : QWidget(parent), _ratio(ratio), _color(color) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBar(p, QRectF(rect()), _ratio, _color, AppColors::getProgressTrack(this));
}

// The selected state is separate from the button's own checked state: a click emits clicked but
// does not change how this tile looks.
SubjectTile::SubjectTile(const QString& title, const QColor& color, int done, int total, bool selected, QWidget* parent)
    : QAbstractButton(parent), _title(title), _color(color), _done(done), _total(total), _selected(selected) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title + QStringLiteral(", ") + percentText(done, total));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    frame::setAccessibleRole(this, QAccessible::RadioButton);
    frame::setAccessibleSelected(this, selected);
}

QSize SubjectTile::sizeHint() const { return {220, 78}; }

void SubjectTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    frame::paintBox(p, size(), _selected ? frame::withAlpha(_color, 0.12) : AppColors::getCardSurfaceLight(this),
                    _selected ? _color : AppColors::getCardBorder(this), 14);
    const qreal left = 14, right = width() - 14.0;
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(QPointF(left + 4, 20), 4, 4);
    const QString percent = percentText(_done, _total);
    p.setFont(AppTheme::font(13, 800));
    // The percentage is measured first and the title gets what is left. At a width of 220 with a
    // 30 pixel percentage the title runs from 30 to 168, which is 138 pixels. The painter's font
    // must be set before each measurement.
    const int percentWidth = p.fontMetrics().horizontalAdvance(percent);
    p.setPen(_color);
    p.drawText(QRectF(right - percentWidth, 10, percentWidth, 20), Qt::AlignRight | Qt::AlignVCenter, percent);
    p.setFont(AppTheme::font(14, _selected ? 800 : 600));
    p.setPen(AppColors::getTextPrimary(this));
    const QRectF titleBox(left + 16, 10, right - percentWidth - 8 - (left + 16), 20);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(_title, Qt::ElideRight, int(titleBox.width())));
    // The bar uses the exact fraction, not the rounded-down percentage, and a total of zero gives
    // an empty bar.
    paintBar(p, QRectF(left, 38, right - left, 5), _total > 0 ? double(_done) / _total : 0.0, _color,
             AppColors::getProgressTrack(this));
    p.setFont(AppTheme::font(11, 600));
    p.setPen(AppColors::getTextMuted(this));
    p.drawText(QRectF(left, 50, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::number(_done) + QStringLiteral(" of ") + QString::number(_total) +
                   QStringLiteral(" topics mastered"));
    // Painted last so that it lies over the box, with the same corner radius of 14.
    FocusRing::paint(p, this, 14);
}

SubjectCardHeader::SubjectCardHeader(const QString& title, const QColor& color, int done, int total, bool expanded,
                                     QWidget* parent)
    : QAbstractButton(parent), _title(title), _color(color), _done(done), _total(total), _expanded(expanded) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title + QStringLiteral(", ") + percentText(done, total));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(52);
    frame::setAccessibleRole(this, QAccessible::Button);
    frame::setAccessibleExpanded(this, expanded);
}

void SubjectCardHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal left = 4, right = width() - 4.0;
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(QPointF(left + 5, 18), 5, 5);
    const QRectF arrow(right - 22, 7, 22, 22);
    Icon::paint(p, arrow, _expanded ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
                AppColors::getTextSecondary(this));
    const QString percent = percentText(_done, _total);
    p.setFont(AppTheme::font(13, 800));
    const int percentWidth = p.fontMetrics().horizontalAdvance(percent);
    p.setPen(_color);
    // Placed from the right: arrow, 8 pixels, percentage, 8 pixels, title. At a width of 240 the
    // arrow starts at 214, a 30 pixel percentage at 176, and the title fills 22 to 168.
    p.drawText(QRectF(arrow.left() - 8 - percentWidth, 8, percentWidth, 20), Qt::AlignRight | Qt::AlignVCenter, percent);
    p.setFont(AppTheme::font(15, 700));
    p.setPen(AppColors::getTextPrimary(this));
    const QRectF titleBox(left + 18, 8, arrow.left() - 16 - percentWidth - (left + 18), 20);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(_title, Qt::ElideRight, int(titleBox.width())));
    paintBar(p, QRectF(left, 38, right - left, 5), _total > 0 ? double(_done) / _total : 0.0, _color,
             AppColors::getProgressTrack(this));
    FocusRing::paint(p, this, 8);
}

} // namespace syllabus_ui

// An explicit hide keeps the ring hidden when its parent is shown; it appears once
// setSpinning(true) is called.
SyllabusSpinner::SyllabusSpinner(QWidget* parent) : ArcSpinner(14, AppColors::skyBlue(), 2, 2, parent) { hide(); }

namespace syllabus_ui {

ColorButton::ColorButton(const QString& text, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), _color(color) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(AppTheme::font(13, 800));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The text plus a 16 pixel icon, a 6 pixel gap and 28 pixels of padding, so a 60 pixel text gives
// 110. The paint handler uses the same figures: icon at 12, text at 34. Change them together.
QSize ColorButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 16 + 6 + 28, 36}; }

void ColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? _color.darker(115) : _color);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    Icon::paint(p, QRectF(12, (height() - 16) / 2.0, 16, 16), QStringLiteral("add"), Qt::white);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRectF(34, 0, width() - 40, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    FocusRing::paint(p, this, 10);
}

} // namespace syllabus_ui
