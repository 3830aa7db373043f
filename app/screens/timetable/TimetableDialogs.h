#pragma once
// The timetable's dialogs: scheduling a weekly class slot, editing or deleting one, and adding a target exam.
// Each is built fresh at every opening and holds its own input until its button hands it to the screen.
#include "models/timetable/TimetableSlot.h"
#include "theme/AppColors.h"
#include "widgets/navigation/OverlayCard.h"

#include <QDate>
#include <QRgb>
#include <QTime>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The date box and the start and end boxes that both slot dialogs share, with the overnight badge and note.
class TimetableTimingFields : public QObject {
    Q_OBJECT
public:
    TimetableTimingFields(OverlayCard* dialog, QDate date, QTime start, QTime end, QString startText, QString endText);
    [[nodiscard]] QDate date() const { return _date; }
    [[nodiscard]] QString startText() const { return _startText; }
    [[nodiscard]] QString endText() const { return _endText; }
    [[nodiscard]] bool isOvernight() const;
    [[nodiscard]] QTime start() const { return _start; }
    [[nodiscard]] QTime end() const { return _end; }
    // Placed below "Class Timing" by the dialog (the add dialog puts its duration pill beside it).
    void addDateBox(QLayout* column);
    void addTimeBoxes(QLayout* column);
    // The edit dialog's pickers open at these times rather than at the boxes' own.
    void setPickerStarts(QTime start, QTime end) { _pickerStarts = {start, end}; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _pickDate();
    QCoro::Task<> _pickTime(bool start);
    void _refresh();

    OverlayCard* _dialog;
    QDate _date;
    QTime _start, _end;
    QString _startText, _endText;
    QPushButton* _dateBox = nullptr;
    QPushButton* _startBox = nullptr;
    QPushButton* _endBox = nullptr;
    QLabel* _badge = nullptr;
    QLabel* _note = nullptr;
    std::optional<std::pair<QTime, QTime>> _pickerStarts;
};

// What "Save Class Slot" hands over.
struct TimetableNewSlot {
    QString subject;
    QString description;
    QString room;
    QRgb color = AppColors::Choices::timetableSlot.front();
    QDate date;
    QString startText;
    QString endText;
};

// Closes with its TimetableNewSlot (the values saved) once the subject is given.
class AddSlotDialog : public OverlayCard {
    Q_OBJECT
public:
    static const QList<QRgb>& colorChoices();
    AddSlotDialog(QDate date, std::optional<int> defaultStartHour, QWidget* parent = nullptr);

    [[nodiscard]] QString subject() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString room() const;
    [[nodiscard]] QRgb color() const { return _color; }
    [[nodiscard]] TimetableTimingFields* timing() const { return _timing; }

private:
    void _submit();
    QLineEdit* _subject;
    QLineEdit* _description;
    QLineEdit* _teacher;
    QLineEdit* _room;
    QLabel* _duration;
    QRgb _color = AppColors::Choices::timetableSlot.front();
    TimetableTimingFields* _timing;
};

// Opened on a slot (at the day it was tapped); closes with the edited TimetableSlot or, once the deletion is
// confirmed, "delete".
class EditSlotDialog : public OverlayCard {
    Q_OBJECT
public:
    EditSlotDialog(const TimetableSlot& slot, QDate date, QWidget* parent = nullptr);
    // The slot with the dialog's values; a changed date moves a weekly slot's weekday or a one-time slot's date.
    [[nodiscard]] TimetableSlot editedSlot() const;
    [[nodiscard]] static QString confirmationLabel(const QString& subject);

private:
    void _submit();
    QCoro::Task<> _confirmDelete();
    TimetableSlot _slot;
    QDate _openedDate;
    QLineEdit* _subject;
    QLineEdit* _description;
    QLineEdit* _teacher;
    QLineEdit* _room;
    TimetableTimingFields* _timing;
};

// Closes with {trimmed name, days} once the name is given.
class AddExamTargetDialog : public OverlayCard {
    Q_OBJECT
public:
    explicit AddExamTargetDialog(QWidget* parent = nullptr);
    [[nodiscard]] QString name() const;
    [[nodiscard]] int days() const;

private:
    void _submit();
    QLineEdit* _name;
    QSlider* _days;
    QLabel* _daysLabel;
};

Q_DECLARE_METATYPE(TimetableNewSlot)
