#pragma once
// A named plain-text label in a font and one of the style sheet's text tones (the "tone" property).
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

QLabel* toneLabel(const QString& objectName, const QString& text, const QFont& font, const QString& tone,
                  QWidget* parent = nullptr);
