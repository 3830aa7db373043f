#pragma once
// The habit tracker's two dialogs: adding a habit with an accent colour, and renaming or deleting one. Both are
// built fresh at each opening and hold their own input; a tap outside closes them and discards it.
#include "widgets/navigation/OverlayCard.h"

#include <QAbstractButton>
#include <QList>
#include <QPair>
#include <QRgb>

class QLineEdit;

// One round colour swatch; a radio button among its row.
class HabitColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    HabitColorSwatch(QRgb color, const QString& name, QWidget* parent = nullptr);
    [[nodiscard]] QRgb color() const { return _color; }
    [[nodiscard]] QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRgb _color;
};

// Closes with a QVariantList {name (trimmed), colour (uint)} for "Add Habit".
class AddHabitDialog : public OverlayCard {
    Q_OBJECT
public:
    // The accent colours on offer, in order; the first is chosen at first.
    static const QList<QPair<QRgb, QString>>& accentColors();
    explicit AddHabitDialog(QWidget* parent = nullptr);
    [[nodiscard]] QRgb chosenColor() const { return _color; }

private:
    void _submit();
    QLineEdit* _name;
    QRgb _color;
};

// Closes with {"action": "save", "name": trimmed} or {"action": "delete"} once the deletion is confirmed.
class EditHabitDialog : public OverlayCard {
    Q_OBJECT
public:
    explicit EditHabitDialog(const QString& habitName, QWidget* parent = nullptr);

private:
    void _submit();
    QCoro::Task<> _confirmDelete();
    QString _habitName;
    QLineEdit* _name;
};
