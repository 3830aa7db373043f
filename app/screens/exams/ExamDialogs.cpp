/*
 * Builds the two dialogs for adding and editing a target exam and connects them to ExamsService
 * and to the screen's callbacks. Saving closes a dialog with a result: a map for an add, a list
 * for an edit. The keeper set on the card passes that result to the service, and the handler of
 * closed() then tells the screen, telling the kinds of ending apart by the result's type. Cancel
 * gives no result of its own, and a delete gives a plain string, so neither is taken for a save.
 * The callers supply the callbacks that change the rows; the dialogs do not touch the page
 * directly.
 */
#include "screens/exams/ExamDialogs.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "models/dashboard/RecordText.h"
#include "widgets/common/DatePicker.h"
#include "screens/profile/FlowLayout.h"
#include "services/exams/ExamsService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace examdialogs {

namespace {

// The calendar's limits in both dialogs. They let a day already past be picked, and the dialogs do
// not stop it; a refused add is explained by addRefusalText().
const QDate kFirstPickable(2020, 1, 1);
const QDate kLastPickable(2035, 1, 1);

void examDialogSnack(const QString& text) {
    if (Navigator* n = NavigationService::instance().navigator()) n->showSnackBar(text, SnackKind::Neutral, 4000);
}

QLabel* examFieldLabel(const QString& text, QWidget* parent) {
    return frame::label(text, 12, 700, QStringLiteral("secondary"), parent);
}

QLineEdit* examField(const QString& label, const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    // The placeholder disappears once something is typed, so the field carries its name for
    // assistive tools separately.
    field->setAccessibleName(label);
    field->setPlaceholderText(hint);
    return field;
}

// kind: the frame's button look ("outlined", "accent").
QPushButton* examButton(const QString& text, const char* name, QWidget* parent, const char* kind = "outlined") {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    b->setProperty("frameButton", QString::fromLatin1(kind));
    b->setMinimumHeight(40);
    return b;
}

// Both dialogs' card: 22 px inside the rounded box.
void examDialogFrame(OverlayCard* card) {
    card->setCardWidthLimit(440);
    card->setClosesWithFrame(true);
    card->body()->setContentsMargins(22, 22, 22, 22);
    card->body()->setSpacing(14);
}

// The "Exam Date" row: the chosen day, which opens the calendar.
class ExamDateRow : public QWidget {
public:
    ExamDateRow(const QDateTime& initial, QWidget* parent) : QWidget(parent), _date(initial) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(6);
        col->addWidget(examFieldLabel(QStringLiteral("Exam Date"), this));
        _button = new QPushButton(this);
        _button->setObjectName(QStringLiteral("examDateButton"));
        _button->setProperty("frameButton", QStringLiteral("outlined"));
        _button->setMinimumHeight(44);
        _button->setIcon(Icon::icon(QStringLiteral("calendar_today"), 18, AppColors::skyBlue()));
        col->addWidget(_button);
        connect(_button, &QPushButton::clicked, this, [this] {
            // A click handler cannot wait for the calendar, so the wait runs as a detached task.
            async::startDetached(pick(), QStringLiteral("exam date picker"));
        });
        // Comes after the button is made, because it writes the date onto it.
        show_();
    }
    [[nodiscard]] QDateTime date() const { return _date; }

private:
    void show_() {
        const QString text = examfigures::dateText(_date);
        _button->setText(text);
        _button->setAccessibleName(QStringLiteral("Exam Date: ") + text);
    }
    QCoro::Task<> pick() {
        // The dialog can be closed while the calendar is open, and this row goes with it; the
        // pointer tells whether there is still a row to update.
        QPointer<ExamDateRow> self(this);
        // The calendar starts on the user's own day, not the stored zone's: 20:00 UTC on 1 March
        // is 01:30 on 2 March at UTC+5:30, so 2 March is passed on.
        const QDate shown = _date.toLocalTime().date();
        const QDate first = kFirstPickable;
        const QDate last = kLastPickable;
        const QString help = QStringLiteral("Exam Date");
        const std::optional<QDate> picked = co_await DatePicker::pickDate(shown, first, last, help);
        // No day picked leaves the date as it was, its time of day included.
        if (!self || !picked) co_return;
        // A picked day replaces the whole value, so the time of day held until now is lost even
        // when the same day is picked again.
        _date = record::localMidnight(*picked);
        show_();
    }

    QDateTime _date;
    QPushButton* _button = nullptr;
};

QCheckBox* examSwitch(const QString& title, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(QStringLiteral("examPrimarySwitch"));
    box->setAccessibleName(title);
    return box;
}

QHBoxLayout* examDialogTitle(const QString& icon, const QString& title, QWidget* parent) {
    // Returned without a parent so the caller can place it, or first add to its end as the edit
    // dialog does with its bin. The heading takes the spare width, which pushes such an extra to
    // the right.
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* glyph = new QLabel(parent);
    glyph->setPixmap(Icon::pixmap(icon, 24, AppColors::skyBlue()));
    row->addWidget(glyph);
    auto* heading = frame::label(title, 18, 800, QStringLiteral("primary"), parent);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    row->addWidget(heading, 1);
    return row;
}

// The add dialog's request: the exam the service made, kept for the screen once the dialog closes. A refusal
// is told here and brings the dialog back with what was typed, as a change the device cannot keep does.
QCoro::Task<bool> keepAddedExam(std::shared_ptr<std::optional<ExamCountdown>> created, QVariantMap values) {
    // Both parameters are taken by value, so the shared slot and the typed values live as long as
    // the coroutine, whatever happens to the dialog while the service is working.
    auto& service = ExamsService::instance();
    std::optional<ExamCountdown> exam;
    try {
        exam = co_await service.create(values.value(QStringLiteral("name")).toString(),
                                       values.value(QStringLiteral("date")).toDateTime(),
                                       QRgb(values.value(QStringLiteral("color")).toUInt()),
                                       values.value(QStringLiteral("primary")).toBool(),
                                       values.value(QStringLiteral("subjects")).toStringList());
    } catch (const LocalSaveError&) {
        co_return false; // already told
    }
    if (!exam) {
        // Read straight after the failed create, with no wait in between, so that another request
        // has no chance to replace it.
        const ExamsService::Rejection r = service.lastRejection();
        examDialogSnack(addRefusalText(r.status, r.message));
        co_return false;
    }
    *created = exam;
    co_return true;
}

class AddExamDialog : public OverlayCard {
public:
    // Follows an add through three steps: save() closes with the typed values, keepAddedExam() has
    // the service create the exam and puts it in a shared slot, and the closed() handler gives it
    // to _onAdded. The screen thus receives the exam the service made, with its id, and not the
    // typed values.
    explicit AddExamDialog(std::function<bool(const ExamCountdown&)> onAdded) : _onAdded(std::move(onAdded)) {
        setObjectName(QStringLiteral("addExamDialog"));
        setAccessibleName(QStringLiteral("Add Exam Countdown"));
        examDialogFrame(this);
        QVBoxLayout* col = body();
        col->addLayout(examDialogTitle(QStringLiteral("school"), QStringLiteral("Add Exam Countdown"), this));
        col->addWidget(examFieldLabel(QStringLiteral("Exam Name"), this));
        _name = examField(QStringLiteral("Exam Name"), QStringLiteral("e.g. UPSC CSE, GATE 2027, SBI Clerk..."), this);
        _name->setObjectName(QStringLiteral("examNameField"));
        col->addWidget(_name);
        // 30 days of 24 hours from now, keeping the time of day.
        _date = new ExamDateRow(Clock::current().now().addSecs(2'592'000), this);
        col->addWidget(_date);
        _primary = examSwitch(QStringLiteral("Mark as Primary Target Exam"), this);
        col->addWidget(_primary);
        col->addWidget(frame::label(QStringLiteral("Highlights countdown on Hub dashboard"), 11, 500,
                                    QStringLiteral("muted"), this));
        col->addWidget(examFieldLabel(QStringLiteral("Included Subjects"), this));
        _chips = new QWidget(this);
        _chips->setObjectName(QStringLiteral("examSubjectChips"));
        _chipFlow = new FlowLayout(_chips, 6);
        col->addWidget(_chips);
        auto* subjectRow = new QHBoxLayout();
        _subject = examField(QStringLiteral("Add subject"), QStringLiteral("Add subject (e.g. Reasoning)..."), this);
        _subject->setObjectName(QStringLiteral("examSubjectField"));
        subjectRow->addWidget(_subject, 1);
        auto* addSubject = examButton(QStringLiteral("Add"), "examAddSubjectButton", this);
        // Replaces the name that examButton() took from the caption, since "Add" alone does not
        // say what is added.
        addSubject->setAccessibleName(QStringLiteral("Add subject"));
        connect(addSubject, &QPushButton::clicked, this, [this] { addSubjectFromField(); });
        subjectRow->addWidget(addSubject);
        col->addLayout(subjectRow);

        auto* buttons = new QHBoxLayout();
        auto* cancel = examButton(QStringLiteral("Cancel"), "cancelButton", this);
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
        _save = new BusyButton(QStringLiteral("Save Exam"), this);
        _save->setObjectName(QStringLiteral("saveExamButton"));
        _save->setAccessibleName(QStringLiteral("Save Exam"));
        _save->setFill(AppColors::skyBlue());
        _save->setTextColor(AppColors::onSky());
        _save->setButtonHeight(40);
        _save->setFocusPolicy(Qt::StrongFocus);
        connect(_save, &QAbstractButton::clicked, this, [this] { save(); });
        buttons->addWidget(cancel, 1);
        buttons->addWidget(_save, 2);
        col->addLayout(buttons);
        setInitialFocus(_name);
        // It steps aside when saved and closes once the service has made the exam.
        auto created = std::make_shared<std::optional<ExamCountdown>>();
        // The keeper and the closed() handler each hold the shared slot, which is how the exam
        // gets from one to the other: the close result carries just what was typed.
        setKeeper([created](const QVariant& result) { return keepAddedExam(created, result.toMap()); });
        connect(this, &OverlayCard::closed, this, [this, created](const QVariant& result) {
            // The order of the tests matters: the type check sorts out a cancelled dialog, the
            // second makes sure the slot is filled before it is read, and the last one adds the
            // row. If the screen is gone it answers false and no message appears.
            if (result.typeId() != QMetaType::QVariantMap || !*created || !_onAdded(**created)) return;
            examDialogSnack(QStringLiteral("Added \"") + result.toMap().value(QStringLiteral("name")).toString() +
                            QStringLiteral("\" countdown \u2713"));
        });
    }

    [[nodiscard]] QStringList subjects() const { return _subjects; }

private:
    void addSubjectFromField() {
        const QString text = _subject->text().trimmed();
        // Blank text and a subject already listed are ignored, and the text stays in the field.
        // The comparison minds case, so "Maths" and "maths" count as two subjects.
        if (text.isEmpty() || _subjects.contains(text)) return;
        _subjects.append(text);
        _subject->clear();
        renderChips();
    }

    void renderChips() {
        while (QLayoutItem* item = _chipFlow->takeAt(0)) {
            // Put off to the event loop because clicking a chip runs this method from that chip's
            // own handler; deleting it at once would destroy the handler while it runs.
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        for (const QString& s : std::as_const(_subjects)) {
            auto* chip = new QPushButton(s + QStringLiteral("  \u2715"), _chips);
            chip->setObjectName(QStringLiteral("examSubjectChip"));
            chip->setAccessibleName(QStringLiteral("Remove ") + s);
            chip->setProperty("pill", true);
            // Keeps its own copy of the text. The loop's reference points into _subjects, the very
            // list that the click changes and that may move its elements.
            connect(chip, &QPushButton::clicked, this, [this, s] {
                _subjects.removeAll(s);
                renderChips();
            });
            _chipFlow->addWidget(chip);
        }
        // The chips may now fill more or fewer lines, which changes the height the card needs.
        relayout();
    }

    void save() {
        const QString name = _name->text().trimmed();
        // A name of nothing but spaces does nothing: the dialog stays open and no message is
        // shown.
        if (name.isEmpty()) return;
        const QDateTime date = _date->date();
        // Worked out once from the days left at the time of saving and sent with the exam. The
        // cards do not depend on it, as refreshExamCard() works out their colour afresh.
        const QRgb color = examfigures::urgencyColor(examfigures::daysUntil(date, Clock::current().now()));
        // The keys must match those keepAddedExam() reads: a differing one would give an empty
        // value there without an error. The colour travels as a uint because it is read back with
        // toUInt().
        close(QVariantMap{{QStringLiteral("name"), name},
                          {QStringLiteral("date"), date},
                          {QStringLiteral("color"), uint(color)},
                          {QStringLiteral("primary"), _primary->isChecked()},
                          {QStringLiteral("subjects"), _subjects}});
    }

    std::function<bool(const ExamCountdown&)> _onAdded;
    QLineEdit* _name = nullptr;
    ExamDateRow* _date = nullptr;
    QCheckBox* _primary = nullptr;
    QWidget* _chips = nullptr;
    FlowLayout* _chipFlow = nullptr;
    QLineEdit* _subject = nullptr;
    BusyButton* _save = nullptr;
    QStringList _subjects;
};

class EditExamDialog : public OverlayCard {
public:
    // The row is copied, so the dialog keeps working on what it was opened with even if the
    // screen's rows are replaced underneath it. Nothing is written back to that copy; the edited
    // values leave through the close result.
    EditExamDialog(const ExamRow& row, std::function<void(const QString&, const QDateTime&, bool)> onSaved,
                   std::function<void()> onDeleted)
        : _row(row), _onSaved(std::move(onSaved)), _onDeleted(std::move(onDeleted)) {
        setObjectName(QStringLiteral("editExamDialog"));
        setAccessibleName(QStringLiteral("Edit Exam Countdown"));
        examDialogFrame(this);
        QVBoxLayout* col = body();
        QHBoxLayout* top = examDialogTitle(QStringLiteral("edit_calendar"), QStringLiteral("Edit Exam Countdown"), this);
        auto* bin = frame::iconButton(QStringLiteral("delete"), QStringLiteral("Delete exam"), AppColors::error(), this);
        bin->setObjectName(QStringLiteral("editExamDeleteButton"));
        bin->setFocusPolicy(Qt::StrongFocus);
        connect(bin, &QToolButton::clicked, this, [this] {
            async::startDetached(confirmDelete(), QStringLiteral("delete exam"));
        });
        top->addWidget(bin);
        col->addLayout(top);
        col->addWidget(examFieldLabel(QStringLiteral("Exam Title"), this));
        _name = examField(QStringLiteral("Exam Title"), QString(), this);
        _name->setObjectName(QStringLiteral("examNameField"));
        _name->setText(row.title);
        col->addWidget(_name);
        _date = new ExamDateRow(row.date, this);
        col->addWidget(_date);
        _primary = examSwitch(QStringLiteral("Primary Target Exam"), this);
        _primary->setChecked(row.isPrimary);
        col->addWidget(_primary);
        auto* buttons = new QHBoxLayout();
        auto* cancel = examButton(QStringLiteral("Cancel"), "cancelButton", this);
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
        auto* save = examButton(QStringLiteral("Save Changes"), "saveExamButton", this, "accent");
        save->setDefault(true);
        connect(save, &QPushButton::clicked, this, [this] { saveChanges(); });
        buttons->addWidget(cancel, 1);
        buttons->addWidget(save, 2);
        col->addLayout(buttons);
        setInitialFocus(_name);
        // The id is copied into the keeper, so it does not have to reach back into the dialog
        // while the update runs.
        setKeeper([id = _row.id](const QVariant& result) {
            return LocalSave::keptHere(
                [](QString id, QVariantList values) -> QCoro::Task<> {
                    // The id and values are parameters and not captures on purpose: a coroutine
                    // copies its parameters into its own frame, while captures would vanish with
                    // this temporary lambda at the first wait. An empty list means that nothing
                    // was saved, and no update is made.
                    if (!values.isEmpty())
                        co_await ExamsService::instance().update(id, values.value(0).toString(), values.value(1).toDateTime(),
                                                                 values.value(2).toBool());
                }(id, result.toList()),
                QStringLiteral("ExamsService.update"));
        });
        connect(this, &OverlayCard::closed, this, [this](const QVariant& result) {
            // Lets a saved change through and nothing else: a cancelled dialog, or the "deleted"
            // string from confirmDelete(), must not write old values back to the row.
            if (result.typeId() != QMetaType::QVariantList) return;
            const QVariantList values = result.toList();
            _onSaved(values.value(0).toString(), values.value(1).toDateTime(), values.value(2).toBool());
            examDialogSnack(QStringLiteral("Exam details updated \u2713"));
        });
    }

private:
    // Closes once the change is kept on this device.
    void saveChanges() {
        const QString name = _name->text().trimmed();
        if (name.isEmpty()) return;
        // The order title, date, primary is relied on by position in both the keeper and the
        // closed() handler; change the three together.
        close(QVariantList{name, _date->date(), _primary->isChecked()});
    }

    QCoro::Task<> confirmDelete() {
        // The dialog may be gone by the time the question is answered; in that case, or on a
        // refusal, nothing is deleted.
        QPointer<EditExamDialog> self(this);
        const QString label = QStringLiteral("Exam \"") + _row.title + u'"';
        const QString message = QStringLiteral("Are you sure you want to delete this exam countdown?");
        const bool confirmed = co_await showConfirmDeleteDialog(this, label, message);
        if (!confirmed || !self) co_return;
        // Copied before close(), because closing may end the dialog's life and its members with
        // it. From there on the coroutine uses nothing but these local copies.
        const ExamRow row = _row;
        const auto onDeleted = _onDeleted;
        // A string instead of a list, so the closed() handler does not take this ending for a
        // save.
        close(QStringLiteral("deleted"));
        // The screen drops its card first; the service's delete then runs on its own and the
        // message does not wait for it.
        onDeleted();
        async::startDetached(ExamsService::instance().remove(row.id), QStringLiteral("ExamsService.delete"));
        examDialogSnack(QStringLiteral("Deleted \"") + row.title + QStringLiteral("\" \u2713"));
    }

    ExamRow _row;
    std::function<void(const QString&, const QDateTime&, bool)> _onSaved;
    std::function<void()> _onDeleted;
    QLineEdit* _name = nullptr;
    ExamDateRow* _date = nullptr;
    QCheckBox* _primary = nullptr;
};

// Takes over the card: it is either opened on the navigator found for the context or deleted here,
// so callers can pass a fresh dialog and forget it.
void openExamCard(QWidget* context, OverlayCard* card) {
    Navigator* nav = OverlayCard::navigatorFor(context);
    if (!nav) {
        delete card;
        return;
    }
    card->openOn(*nav);
}

} // namespace

QString addRefusalText(int status, const QString& message) {
    // These statuses and a blank message get the sentence about the date; other refusals pass the
    // service's own words on. Status 409 with "Name taken" gives "Could not add exam. Name taken",
    // while 409 with just spaces falls back to the date sentence.
    if (status == 0 || status == 400 || status == 422 || message.trimmed().isEmpty())
        return QStringLiteral("Could not add exam. The date must be in the future.");
    return QStringLiteral("Could not add exam. ") + message;
}

void openAddExam(QWidget* context, std::function<bool(const ExamCountdown&)> onAdded) {
    // The callback's answer decides whether the "Added" message is shown, so it should return true
    // just when the row was really added.
    openExamCard(context, new AddExamDialog(std::move(onAdded)));
}

void openEditExam(QWidget* context, const ExamRow& row,
                  std::function<void(const QString&, const QDateTime&, bool)> onSaved, std::function<void()> onDeleted) {
    // The dialog copies the row, so the caller's reference need not outlast this call. One of the
    // two callbacks runs at most: onSaved after a saved change, onDeleted after a confirmed
    // delete.
    openExamCard(context, new EditExamDialog(row, std::move(onSaved), std::move(onDeleted)));
}

} // namespace examdialogs
