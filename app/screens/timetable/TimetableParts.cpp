/*
 * Makes the small widgets that the timetable's cards are put together from, and paints the two
 * that carry a slot's own colour. The builders return a widget owned by the parent they are given;
 * examTile combines text, tinted and pill with a ShareBar. Looks that belong to the theme are
 * asked for through dynamic properties, while colours that come from the data go through the
 * palette or a painter.
 */
#include "screens/timetable/TimetableParts.h"

#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/AccentEdge.h"
#include "widgets/common/CachedHintLabel.h"
#include "widgets/common/ElidedTextLabel.h"
#include "widgets/common/Icon.h"
#include "widgets/common/ShareBar.h"
#include "widgets/common/TintedPill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace timetable_parts {

QFrame* card(const char* name, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setProperty("card", QStringLiteral("surface"));
    return card;
}

QLabel* text(const QString& text, int size, int weight, const QString& role, QWidget* parent, const char* name) {
    auto* l = new CachedHintLabel(parent);
    // Set before the text, so a topic or name that contains markup characters is shown as typed
    // and not read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPixelSize(size);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setProperty("textRole", role);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel* pill(const QString& text, QRgb color, QWidget* parent, const char* name) {
    auto* l = new TintedPill(text, QColor::fromRgba(color), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel* tinted(QLabel* label, QRgb color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(pal);
    return label;
}

QPushButton* button(const QString& text, const QString& icon, const char* name, const QString& style, QWidget* parent) {
    auto* b = new QPushButton(parent);
    if (!icon.isEmpty()) b->setIcon(Icon::icon(icon, 16, AppColors::skyBlue()));
    b->setText(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("frameButton", style);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QWidget* examTile(const TimetableExamEntry& exam, QWidget* parent) {
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("timetableExamTile"));
    tile->setProperty("card", QStringLiteral("inner"));
    tile->setAccessibleName(exam.title);
    auto* tc = new QVBoxLayout(tile);
    tc->setContentsMargins(12, 10, 12, 10);
    tc->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->addWidget(new ElidedTextLabel(exam.title, 13, 700, tile), 1);
    top->addWidget(pill(QString::number(exam.daysLeft) + QStringLiteral(" Days Left"), exam.color, tile, "timetableDaysLeft"));
    tc->addLayout(top);
    auto* bar = new ShareBar(5, tile);
    bar->set(exam.progress, exam.color);
    bar->setAccessibleName(exam.title + QStringLiteral(" preparation"));
    tc->addWidget(bar);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(text(QStringLiteral("Target Date: ") + exam.date, 11, 500, QStringLiteral("muted"), tile), 1);
    // The cast cuts off the fraction: a progress of 0.756 shows as 75% Prep.
    auto* prep = tinted(text(QString::number(int(exam.progress * 100)) + QStringLiteral("% Prep"), 11, 700, QString(), tile, "timetablePrep"), exam.color);
    bottom->addWidget(prep);
    tc->addLayout(bottom);
    return tile;
}

// Does not test isOvernight itself, so callers do; an ordinary entry would be labelled as ending
// tomorrow.
QString overnightPill(const TimetableClassEntry& e) {
    return e.isContinuation ? QStringLiteral("🌙 From Yesterday") : QStringLiteral("🌙 Ends Tomorrow");
}

// QPushButton's own painting is not called, so a text or icon set on the button would not appear;
// what the cell shows comes from child labels in its layout. The focus ring is painted last to lie
// over the edge.
void EntryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor outline = _color;
    outline.setAlphaF(_running ? 1.0 : 0.35);
    paintAccentEdge(p, QRectF(rect()), AccentEdge{8, 4, _color, QColor(), outline});
    FocusRing::paint(p, this, 8);
}

void RingCard::setRing(QRgb color) {
    _ring = QColor::fromRgba(color);
    update();
}

void RingCard::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // A default QColor is invalid, so a card that was given no ring colour keeps its plain frame.
    if (!_ring.isValid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_ring, 1.5));
    p.setBrush(Qt::NoBrush);
    // The inset is half the pen's width of 1.5; without it the outer half of the stroke would fall
    // outside the widget and be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
}

} // namespace timetable_parts
