#pragma once
// Small pieces the mock insight pages draw: a tinted panel, a pill, a thin progress bar, an empty card.
#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace mock_cards {
QWidget* tintBox(const QColor& color, double fill, QWidget* parent);
QLabel* pill(const QString& text, const QColor& color, QWidget* parent);
QLabel* samplePill(QWidget* parent);
// A 5 px rounded bar filled to fraction (0-1) on the card-border track.
QWidget* bar(double fraction, const QColor& color, QWidget* parent);
QWidget* emptyCard(const QString& icon, const QColor& iconColor, const QString& title, const QString& line, QWidget* parent);
QLabel* coloured(const QString& text, int px, int weight, const QColor& color, QWidget* parent);
} // namespace mock_cards
