#pragma once
// The timetable screen's building blocks: its cards, texts, pills and buttons in the page's look, the hour
// matrix's slot cell and the countdown tile of an exam.
#include "screens/timetable/TimetableFigures.h"

#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QRgb>
#include <QString>

class QLabel;
class QWidget;

namespace timetable_parts {

QFrame* card(const char* name, QWidget* parent);
// frame::label's text in its role, measured once per text and look (a week step builds the same hours, subjects
// and times again).
QLabel* text(const QString& text, int size, int weight, const QString& role, QWidget* parent, const char* name = nullptr);
QLabel* pill(const QString& text, QRgb color, QWidget* parent, const char* name);
// A label in a colour of the item's own (set through the palette, as it changes per item).
QLabel* tinted(QLabel* label, QRgb color);
QPushButton* button(const QString& text, const QString& icon, const char* name, const QString& style, QWidget* parent);
QWidget* examTile(const TimetableExamEntry& exam, QWidget* parent);
QString overnightPill(const TimetableClassEntry& e);

// A slot's cell in the hour matrix: a border in the slot's colour (solid while it runs) with a thicker bar
// down its left edge. The colour is the user's, so it is painted, not put in a style sheet.
class EntryButton final : public QPushButton {
public:
    EntryButton(QRgb color, bool running, QWidget* parent) : QPushButton(parent), _color(QColor::fromRgba(color)), _running(running) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor _color;
    bool _running;
};

// A card framed by the style sheet that, while its slot runs, also carries a ring in the slot's colour.
class RingCard final : public QFrame {
public:
    using QFrame::QFrame;
    void setRing(QRgb color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _ring;
};

} // namespace timetable_parts
