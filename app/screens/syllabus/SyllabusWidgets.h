#pragma once
// Small views of the syllabus tracker: painted subject tiles and card headers (their colour is the subject's,
// so they paint it rather than take it from the style sheet), the thin progress bar, chips and labels.
#include "widgets/common/ArcSpinner.h"

#include "theme/ThemeColor.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVariantAnimation;

namespace syllabus_ui {

// An icon drawn in a colour, as a label.
QLabel* iconLabel(const QString& icon, const ThemeColor& color, int size, QWidget* parent);
// A field's caption above it.
QLabel* fieldLabel(const QString& text, QWidget* parent);
// A choice chip: a button with the role of a radio button, drawn sky blue when selected.
QPushButton* choiceChip(const QString& text, QWidget* parent);
void setChipSelected(QPushButton* chip, bool selected);
// A row that scrolls sideways when it is wider than its place.
QScrollArea* sideways(QWidget* row, const QString& name, QWidget* parent);
// A small badge: text in colour on the colour at 15 %.
QWidget* tintBadge(const QString& text, const QColor& color, QWidget* parent);

// A thin rounded bar: the ratio in colour on the theme's progress track.
class ProgressLine : public QWidget {
public:
    ProgressLine(double ratio, const QColor& color, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {60, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _ratio;
    QColor _color;
};

// One subject of the wide layout's list: dot, title, percentage, bar and "n of m topics mastered". Selecting
// it is a click; it reports itself as a selectable radio button.
class SubjectTile : public QAbstractButton {
    Q_OBJECT
public:
    SubjectTile(const QString& title, const QColor& color, int done, int total, bool selected, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool isSelectedTile() const { return _selected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QColor _color;
    int _done, _total;
    bool _selected;
};

// The header row of a narrow subject card: dot, title, percentage and the open/close arrow, over the bar.
class SubjectCardHeader : public QAbstractButton {
    Q_OBJECT
public:
    SubjectCardHeader(const QString& title, const QColor& color, int done, int total, bool expanded,
                      QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {240, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QColor _color;
    int _done, _total;
    bool _expanded;
};

} // namespace syllabus_ui

// A small spinning ring shown beside a label while its list loads.
class SyllabusSpinner : public ArcSpinner {
    Q_OBJECT
public:
    explicit SyllabusSpinner(QWidget* parent = nullptr);
    void setSpinning(bool spinning) { setVisible(spinning); }
};

namespace syllabus_ui {
// A button filled with a subject's colour: a white plus icon and white text.
class ColorButton : public QAbstractButton {
    Q_OBJECT
public:
    ColorButton(const QString& text, const QColor& color, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};
} // namespace syllabus_ui
