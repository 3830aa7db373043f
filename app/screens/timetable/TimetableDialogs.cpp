/*
 * Builds the overlay cards for adding a class slot, editing or deleting one, and adding an exam
 * countdown, plus the date and time boxes that the two slot cards share. Each constructor lays out
 * its captioned fields, and the confirm button and Return in the first field both lead to the
 * card's _submit. A submit with a blank name is ignored; otherwise the card closes with its result
 * in a QVariant, whose type depends on the card. The chosen date and times live in
 * TimetableTimingFields, which opens the pickers as coroutines and emits changed after each
 * refresh so that dependent text can follow.
 */
#include "screens/timetable/TimetableDialogs.h"

#include "core/Async.h"
#include "screens/timetable/TimetableFigures.h"
#include "services/timetable/TimetableService.h"
#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/DatePicker.h"
#include "widgets/common/FormDialogParts.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/TimePicker.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kTimetableDialogWidth = 460;
// Bounds of the date picker for both slot dialogs. They limit only what can be picked: a date
// handed to a dialog is not checked against them here.
const QDate kTimetableFirstDate(2020, 1, 1);
const QDate kTimetableLastDate(2035, 1, 1);

void prepareTimetableDialog(OverlayCard* dialog, const QString& title) {
    form_dialog::prepare(dialog, title, kTimetableDialogWidth);
}

QHBoxLayout* timetableDialogTitle(const QString& icon, const QString& text, QWidget* parent) {
    return form_dialog::titleRow(icon, text, parent);
}

// The caption and its field get a small box of their own, so the pair counts as one item in the
// target layout. That lets the same helper fill the dialog's vertical column or a horizontal row,
// as with the teacher and room fields.
QLineEdit* timetableDialogField(const QString& label, const QString& hint, const QString& text, const char* name,
                                QBoxLayout* column, QWidget* parent) {
    auto* box = new QVBoxLayout();
    box->setSpacing(4);
    QLineEdit* field = form_dialog::captionedField(label, hint, text, QString::fromLatin1(name), box, parent);
    column->addLayout(box);
    return field;
}

// Returns only the confirm button, which the caller must connect to its own submit. The dialog is
// passed on to the shared row helper, and no caller here touches the cancel button.
QPushButton* timetableDialogButtons(const QString& confirmText, const char* confirmName, QVBoxLayout* column,
                                    OverlayCard* dialog, QWidget* parent) {
    const form_dialog::Buttons buttons =
        form_dialog::cancelConfirmRow(confirmText, confirmName, "timetableDialogCancel", column, dialog, parent);
    buttons.cancel->setAccessibleName(QStringLiteral("Cancel"));
    buttons.confirm->setProperty("frameButton", QStringLiteral("primary"));
    buttons.confirm->setAccessibleName(confirmText);
    return buttons.confirm;
}

// The accessible name set here is just a starting value: TimetableTimingFields::_refresh replaces
// it with one that includes the chosen date or time.
QPushButton* timetableBoxButton(const QString& name, const char* objectName, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setProperty("frameButton", QStringLiteral("outlined"));
    b->setAccessibleName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(38);
    return b;
}

// One round colour swatch among its row, named by its colour (its code as the description).
class TimetableColorSwatch final : public QAbstractButton {
    // The switch compares the whole QRgb, alpha byte included, so a known shade with another alpha
    // also ends in the default branch. That branch reads out the hex code, for example #1A2B3C for
    // red 1A, green 2B and blue 3C.
    static QString swatchName(QRgb color) {
        switch (color) {
        case AppColors::Shade::sky400: return QStringLiteral("Sky blue");
        case AppColors::Shade::violet500: return QStringLiteral("Violet");
        case AppColors::Shade::emerald500: return QStringLiteral("Green");
        case AppColors::Shade::amber500: return QStringLiteral("Amber");
        case AppColors::Shade::red500: return QStringLiteral("Red");
        default: return QColor(color).name(QColor::HexRgb).toUpper();
        }
    }

public:
    TimetableColorSwatch(QRgb color, QWidget* parent) : QAbstractButton(parent), _color(color) {
        setObjectName(QStringLiteral("timetableColorSwatch"));
        setCheckable(true);
        // Exclusivity works among checkable siblings with the same parent widget, so all swatches
        // of one choice must share a parent and no other auto-exclusive buttons may be put there.
        // Clicking the checked swatch leaves it checked, so a choice once made cannot be cleared.
        setAutoExclusive(true);
        setAccessibleName(swatchName(color));
        setAccessibleDescription(QColor(color).name(QColor::HexRgb).toUpper());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 36);
        // The swatch is a plain QAbstractButton, so the role is set by hand to announce it as one
        // option out of a group.
        frame::setAccessibleRole(this, QAccessible::RadioButton);
    }
    [[nodiscard]] QRgb color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The disc is inset by 4 pixels and the glow by 1. In the 36-pixel widget that makes a
        // 28-pixel disc inside a 34-pixel glow, which leaves a 3-pixel halo. The glow must be
        // painted first, or it would tint the disc.
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (isChecked()) {
            QColor glow(_color);
            glow.setAlphaF(0.35);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        form_dialog::paintSwatchDisc(p, QRectF(rect()), r, QColor(_color), isChecked(), FocusRing::shown(this));
    }

private:
    QRgb _color;
};

} // namespace

// ---- shared date and time boxes ----

TimetableTimingFields::TimetableTimingFields(OverlayCard* dialog, QDate date, QTime start, QTime end, QString startText,
                                             QString endText)
    : QObject(dialog), _dialog(dialog), _date(date), _start(start), _end(end), _startText(std::move(startText)),
      _endText(std::move(endText)) {}

// Compares the display texts, not the QTime values, so both texts must stay in a form
// parseTimeToMinutes can read. A start at 22:00 and an end at 06:00 gives 1320 >= 360, hence
// overnight. Equal times count as overnight too, because of the >=.
bool TimetableTimingFields::isOvernight() const {
    return TimetableFigures::parseTimeToMinutes(_startText) >= TimetableFigures::parseTimeToMinutes(_endText);
}

// Can be called before the time boxes exist, since _refresh skips whatever has not been built. It
// ends in _refresh, so it already emits changed while the dialog is still being put together.
void TimetableTimingFields::addDateBox(QLayout* column) {
    QWidget* parent = _dialog->scrollPage()->column();
    column->addWidget(frame::label(QStringLiteral("Scheduled Date"), 12, 700, QStringLiteral("secondary"), parent));
    _dateBox = timetableBoxButton(QStringLiteral("Scheduled Date"), "timetableDateBox", parent);
    _dateBox->setIcon(Icon::icon(QStringLiteral("calendar_today"), 16, AppColors::skyBlue()));
    connect(_dateBox, &QPushButton::clicked, this, [this] { async::startDetached(_pickDate(), QStringLiteral("slot date")); });
    column->addWidget(_dateBox);
    _refresh();
}

// Creates both boxes, the badge and the note before calling _refresh, which takes the start box as
// the sign that all four are there.
void TimetableTimingFields::addTimeBoxes(QLayout* column) {
    QWidget* parent = _dialog->scrollPage()->column();
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    _startBox = timetableBoxButton(QStringLiteral("Start Time"), "timetableStartBox", parent);
    _endBox = timetableBoxButton(QStringLiteral("End Time"), "timetableEndBox", parent);
    connect(_startBox, &QPushButton::clicked, this, [this] { async::startDetached(_pickTime(true), QStringLiteral("slot start")); });
    connect(_endBox, &QPushButton::clicked, this, [this] { async::startDetached(_pickTime(false), QStringLiteral("slot end")); });
    row->addWidget(_startBox, 1);
    row->addWidget(_endBox, 1);
    _badge = frame::label(QStringLiteral("+1d"), 11, 800, QStringLiteral("secondary"), parent);
    _badge->setObjectName(QStringLiteral("timetableOvernightBadge"));
    row->addWidget(_badge);
    // The column comes in as a plain QLayout, which offers addItem but not addLayout. The boxes
    // and the badge received their parent widget when they were created, so they do not depend on
    // this call for it.
    column->addItem(row);
    _note = frame::label(QString(), 12, 500, QStringLiteral("secondary"), parent);
    _note->setObjectName(QStringLiteral("timetableOvernightNote"));
    _note->setWordWrap(true);
    column->addWidget(_note);
    _refresh();
}

void TimetableTimingFields::_refresh() {
    if (_dateBox) {
        // Read out with its date, as the time boxes are: the name alone would hide which day is chosen.
        _dateBox->setText(TimetableFigures::formatDateFull(_date) + QStringLiteral("    Change Date ❯"));
        _dateBox->setAccessibleName(QStringLiteral("Scheduled Date ") + TimetableFigures::formatDateFull(_date));
    }
    // Only the start box is tested, yet the end box, badge and note are used as well. Anyone
    // splitting addTimeBoxes has to keep the four together or test each one.
    if (_startBox) {
        _startBox->setText(QStringLiteral("Start Time: ") + _startText);
        _startBox->setAccessibleName(QStringLiteral("Start Time ") + _startText);
        _endBox->setText(QStringLiteral("End Time: ") + _endText);
        _endBox->setAccessibleName(QStringLiteral("End Time ") + _endText);
        // Worked out again on every refresh, so the badge and note appear or vanish as soon as
        // either time moves past the other.
        const bool overnight = isOvernight();
        _badge->setVisible(overnight);
        _note->setVisible(overnight);
        _note->setText(QStringLiteral("🌙 Overnight session: starts ") + _startText + QStringLiteral(" today and ends tomorrow at ") +
                       _endText + QStringLiteral(". Appears across both days in your schedule matrix."));
    }
    // Sent on every refresh, even when no value differs, so a listener should do nothing that is
    // wrong to repeat.
    Q_EMIT changed();
}

// The dialog, and this object with it, may be destroyed while the picker is open. The QPointer is
// therefore taken before the co_await and tested before any member is touched. A picker left
// without a choice keeps the old date and emits nothing.
QCoro::Task<> TimetableTimingFields::_pickDate() {
    QPointer<TimetableTimingFields> self(this);
    const auto picked = co_await DatePicker::pickDate(_date, kTimetableFirstDate, kTimetableLastDate, QStringLiteral("Scheduled Date"));
    if (!self || !picked) co_return;
    _date = *picked;
    _refresh();
}

QCoro::Task<> TimetableTimingFields::_pickTime(bool start) {
    QPointer<TimetableTimingFields> self(this);
    // When picker starts are set, they win over the current times, even after an earlier pick.
    // With 9:00 and 10:30 set, a slot that starts at 14:00 still opens its start picker at 9:00.
    // Without them the picker opens at the current value.
    const QTime initial = _pickerStarts ? (start ? _pickerStarts->first : _pickerStarts->second) : (start ? _start : _end);
    const auto picked = co_await TimePicker::pickTime(initial, start ? QStringLiteral("Start Time") : QStringLiteral("End Time"));
    // Past this check the time and its text are written together. They must not drift apart: the
    // overnight test reads the texts, while the add dialog's duration is calculated from the
    // times.
    if (!self || !picked) co_return;
    (start ? _start : _end) = *picked;
    (start ? _startText : _endText) = TimetableFigures::formatTimeOfDay(*picked);
    _refresh();
}

// ---- add slot ----

const QList<QRgb>& AddSlotDialog::colorChoices() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QList<QRgb> kChoices(AppColors::Choices::timetableSlot.begin(), AppColors::Choices::timetableSlot.end());
    return kChoices;
}

AddSlotDialog::AddSlotDialog(QDate date, std::optional<int> defaultStartHour, QWidget* parent)
    : OverlayCard(Shape::Card, parent) {
    setObjectName(QStringLiteral("addSlotDialog"));
    prepareTimetableDialog(this, QStringLiteral("Schedule Class Slot"));
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    auto* title = timetableDialogTitle(QStringLiteral("add"), QStringLiteral("Schedule Class Slot"), content);
    auto* closeButton = frame::iconButton(QStringLiteral("close"), QStringLiteral("Close"), ThemeColor::TextSecondary, content);
    closeButton->setObjectName(QStringLiteral("timetableDialogClose"));
    // Closes without a value, unlike _submit, which passes the new slot.
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    title->addWidget(closeButton);
    column->addLayout(title);
    _subject = timetableDialogField(QStringLiteral("Subject Name"), QStringLiteral("e.g. Quantitative Aptitude, English..."),
                                    QString(), "timetableSubjectField", column, content);
    _description = timetableDialogField(QStringLiteral("Topic / Chapter Description"),
                                        QStringLiteral("e.g. Puzzles & Seating Arrangement"), QString(),
                                        "timetableDescriptionField", column, content);
    // An hour outside the day is pulled to the nearest valid one, so 30 becomes 23. With no hour
    // given, the slot runs from 9:00 to 10:30.
    const int startHour = defaultStartHour ? std::clamp(*defaultStartHour, 0, 23) : 9;
    const QTime start(startHour, 0);
    // A given hour yields a one-hour slot. The modulo matters at 23, where 24 would make an
    // invalid QTime; it gives 0 instead, so the slot runs from 23:00 to midnight and counts as
    // overnight.
    const QTime end = defaultStartHour ? QTime((startHour + 1) % 24, 0) : QTime(10, 30);
    // The two texts come from different formatters, and isOvernight has to be able to parse both.
    _timing = new TimetableTimingFields(this, date, start, end, TimetableFigures::formatMatrixHour(startHour),
                                        TimetableService::to12Hour(end.toString(QStringLiteral("HH:mm"))));
    _timing->addDateBox(column);
    auto* timingRow = new QHBoxLayout();
    timingRow->addWidget(frame::label(QStringLiteral("Class Timing"), 12, 700, QStringLiteral("secondary"), content), 1);
    _duration = frame::label(QString(), 12, 700, QStringLiteral("accent"), content);
    _duration->setObjectName(QStringLiteral("timetableDurationPill"));
    timingRow->addWidget(_duration);
    column->addLayout(timingRow);
    _timing->addTimeBoxes(column);
    auto refreshDuration = [this] {
        _duration->setText(QStringLiteral("Duration: ") + TimetableFigures::calculateDuration(_timing->start(), _timing->end()));
    };
    // Connected only after both add calls, so the changed signals they emitted went unheard. The
    // direct call below fills the label for the first time.
    connect(_timing, &TimetableTimingFields::changed, this, refreshDuration);
    refreshDuration();
    auto* pair = new QHBoxLayout();
    pair->setSpacing(10);
    _teacher = timetableDialogField(QStringLiteral("Teacher / Instructor"), QString(), QString(), "timetableTeacherField", pair, content);
    _room = timetableDialogField(QStringLiteral("Room / Platform"), QString(), QString(), "timetableRoomField", pair, content);
    column->addLayout(pair);
    column->addWidget(frame::label(QStringLiteral("Color Accent"), 12, 700, QStringLiteral("secondary"), content));
    auto* swatches = new QWidget(content);
    swatches->setAccessibleName(QStringLiteral("Color Accent"));
    auto* swatchRow = new QHBoxLayout(swatches);
    swatchRow->setContentsMargins(0, 0, 0, 0);
    swatchRow->setSpacing(8);
    for (QRgb rgb : colorChoices()) {
        auto* swatch = new TimetableColorSwatch(rgb, swatches);
        // Checking in code does not emit clicked, so this preselection leaves _color alone. If
        // _color matches none of the choices, no swatch starts checked and _color is still what
        // gets saved until one is clicked.
        swatch->setChecked(rgb == _color);
        connect(swatch, &QAbstractButton::clicked, this, [this, rgb] { _color = rgb; });
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch();
    column->addWidget(swatches);
    auto* save = timetableDialogButtons(QStringLiteral("Save Class Slot"), "timetableSaveSlot", column, this, content);
    connect(save, &QPushButton::clicked, this, &AddSlotDialog::_submit);
    connect(_subject, &QLineEdit::returnPressed, this, &AddSlotDialog::_submit);
    setInitialFocus(_subject);
}

QString AddSlotDialog::subject() const { return _subject->text().trimmed(); }
QString AddSlotDialog::description() const { return _description->text().trimmed(); }
QString AddSlotDialog::room() const { return _room->text().trimmed(); }

void AddSlotDialog::_submit() {
    // The text is trimmed, so a subject made of spaces counts as empty and the dialog stays open.
    if (subject().isEmpty()) return;
    // The times leave as the display texts shown in the boxes. Unlike EditSlotDialog::editedSlot,
    // nothing here converts them to the 24-hour form, so the receiver has to expect that.
    close(QVariant::fromValue(TimetableNewSlot{subject(), description(), room(), _color, _timing->date(),
                                               _timing->startText(), _timing->endText()}));
}

// ---- edit slot ----

EditSlotDialog::EditSlotDialog(const TimetableSlot& slot, QDate date, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _slot(slot), _openedDate(date) {
    setObjectName(QStringLiteral("editSlotDialog"));
    prepareTimetableDialog(this, QStringLiteral("Edit Timetable Slot"));
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    auto* title = timetableDialogTitle(QStringLiteral("edit_calendar"), QStringLiteral("Edit Timetable Slot"), content);
    auto* remove = frame::iconButton(QStringLiteral("delete"), QStringLiteral("Delete slot"), QColor::fromRgba(AppColors::Shade::red500), content);
    remove->setObjectName(QStringLiteral("timetableDeleteSlot"));
    // Deleting asks first, so the click only starts the coroutine; the dialog stays open until the
    // answer arrives.
    connect(remove, &QToolButton::clicked, this, [this] { async::startDetached(_confirmDelete(), QStringLiteral("slot delete")); });
    title->addWidget(remove);
    column->addLayout(title);
    _subject = timetableDialogField(QStringLiteral("Subject Name"), QString(), slot.subject, "timetableSubjectField", column, content);
    _description = timetableDialogField(QStringLiteral("Topic Description"), QString(), slot.notes, "timetableDescriptionField", column, content);
    // The stored time goes through the 12-hour text before it becomes a QTime, so the time and the
    // text handed to the timing fields below have the same source.
    const QTime start = TimetableFigures::timeOf12Hour(TimetableService::to12Hour(slot.startTime));
    const QTime end = TimetableFigures::timeOf12Hour(TimetableService::to12Hour(slot.endTime));
    _timing = new TimetableTimingFields(this, date, start, end, TimetableService::to12Hour(slot.startTime),
                                        TimetableService::to12Hour(slot.endTime));
    // Makes the time pickers open at these fixed times rather than at the slot's own; the boxes
    // still show the slot's times.
    _timing->setPickerStarts(QTime(9, 0), QTime(10, 30));
    _timing->addDateBox(column);
    column->addWidget(frame::label(QStringLiteral("Class Timing"), 12, 700, QStringLiteral("secondary"), content));
    _timing->addTimeBoxes(column);
    auto* pair = new QHBoxLayout();
    pair->setSpacing(10);
    _teacher = timetableDialogField(QStringLiteral("Teacher"), QString(), QString(), "timetableTeacherField", pair, content);
    _room = timetableDialogField(QStringLiteral("Room / Platform"), QString(), slot.location, "timetableRoomField", pair, content);
    column->addLayout(pair);
    auto* save = timetableDialogButtons(QStringLiteral("Save Changes"), "timetableSaveChanges", column, this, content);
    connect(save, &QPushButton::clicked, this, &EditSlotDialog::_submit);
    connect(_subject, &QLineEdit::returnPressed, this, &EditSlotDialog::_submit);
    setInitialFocus(_subject);
}

// Puts the subject in quotes for the delete question: Algebra becomes Class Slot "Algebra".
QString EditSlotDialog::confirmationLabel(const QString& subject) {
    return QStringLiteral("Class Slot \"") + subject + u'"';
}

// Starts from the slot the dialog was opened with, so whatever is not assigned here is carried
// over unchanged. The times are converted back from display text to the stored 24-hour form.
TimetableSlot EditSlotDialog::editedSlot() const {
    TimetableSlot s = _slot;
    s.subject = _subject->text().trimmed();
    s.notes = _description->text().trimmed();
    s.location = _room->text().trimmed();
    s.startTime = TimetableService::to24Hour(_timing->startText());
    s.endTime = TimetableService::to24Hour(_timing->endText());
    const QDate date = _timing->date();
    // The day is touched only if the user chose another date, so editing just the text never moves
    // a slot.
    if (date != _openedDate) {
        // A one-off slot takes the new date. A weekly slot, or one that has no date of its own,
        // moves only by its weekday.
        if (!s.repeatWeekly && s.oneTimeDate) s.oneTimeDate = date;
        // Qt numbers the days from 1 for Monday to 7 for Sunday, while the slot counts from 0. A
        // Wednesday is 3 in Qt and is stored as 2.
        s.dayOfWeek = date.dayOfWeek() - 1;
    }
    return s;
}

void EditSlotDialog::_submit() {
    if (_subject->text().trimmed().isEmpty()) return;
    close(QVariant::fromValue(editedSlot()));
}

QCoro::Task<> EditSlotDialog::_confirmDelete() {
    QPointer<EditSlotDialog> self(this);
    // The question names the subject as it was when the dialog opened, not what has since been
    // typed in the field.
    const bool yes = co_await showConfirmDeleteDialog(this, confirmationLabel(_slot.subject),
                                                      QStringLiteral("Are you sure you want to remove this scheduled class?"));
    // While the question was open, the dialog may have been destroyed or closed in another way.
    // The isClosed test prevents a second close with a different result.
    if (!self || !yes || isClosed()) co_return;
    // The result is a plain string here but a TimetableSlot after saving, so the caller must check
    // which one it got.
    close(QStringLiteral("delete"));
}

// ---- add exam target ----

AddExamTargetDialog::AddExamTargetDialog(QWidget* parent) : OverlayCard(Shape::Card, parent) {
    setObjectName(QStringLiteral("addExamTargetDialog"));
    prepareTimetableDialog(this, QStringLiteral("Add Target Exam Countdown"));
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->addLayout(timetableDialogTitle(QStringLiteral("alarm"), QStringLiteral("Add Target Exam Countdown"), content));
    _name = timetableDialogField(QStringLiteral("Exam / Milestone Name"), QStringLiteral("e.g. SBI PO Mains, Mock Test 5..."),
                                 QString(), "timetableExamNameField", column, content);
    auto* row = new QHBoxLayout();
    row->addWidget(frame::label(QStringLiteral("Days Remaining"), 12, 700, QStringLiteral("secondary"), content), 1);
    _daysLabel = frame::label(QString(), 13, 800, QStringLiteral("accent"), content);
    _daysLabel->setObjectName(QStringLiteral("timetableExamDays"));
    row->addWidget(_daysLabel);
    column->addLayout(row);
    _days = new QSlider(Qt::Horizontal, content);
    _days->setObjectName(QStringLiteral("timetableExamDaysSlider"));
    _days->setAccessibleName(QStringLiteral("Days Remaining"));
    // The range keeps days() between 1 and 180, so _submit needs no check of its own for the
    // number.
    _days->setRange(1, 180);
    _days->setValue(30);
    auto refresh = [this] { _daysLabel->setText(QString::number(_days->value()) + QStringLiteral(" Days")); };
    // The start value was set before this connection, so its valueChanged reached nobody and the
    // label needs the direct call that follows.
    connect(_days, &QSlider::valueChanged, this, refresh);
    refresh();
    column->addWidget(_days);
    auto* add = timetableDialogButtons(QStringLiteral("Add Target"), "timetableAddTarget", column, this, content);
    connect(add, &QPushButton::clicked, this, &AddExamTargetDialog::_submit);
    connect(_name, &QLineEdit::returnPressed, this, &AddExamTargetDialog::_submit);
    setInitialFocus(_name);
}

QString AddExamTargetDialog::name() const { return _name->text().trimmed(); }
int AddExamTargetDialog::days() const { return _days->value(); }

void AddExamTargetDialog::_submit() {
    if (name().isEmpty()) return;
    // The receiver reads this list by position: the trimmed name first, then the days as an int.
    close(QVariantList{name(), days()});
}
