/*
 * Builds the card where a topic's title, notes and yield are entered, for a new topic or an
 * existing one. It saves nothing itself: the save button and the Return key call onSubmit, the bin
 * calls onDelete, and whoever set those callbacks reads the fields through input() and decides
 * whether to close. The chosen yield lives in _yield, and selectYield keeps it and the chips in
 * step.
 */
#include "screens/syllabus/SyllabusTopicDialog.h"

#include "screens/syllabus/SyllabusEntries.h"
#include "screens/syllabus/SyllabusWidgets.h"
#include "theme/AppColors.h"
#include "widgets/navigation/FrameStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// The initial values fill the fields in both modes, while the subject's title is used only in the
// heading for adding.
SyllabusTopicDialog::SyllabusTopicDialog(Mode mode, const QString& subjectTitle, const Input& initial, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _mode(mode), _yield(initial.yield) {
    const bool add = mode == Mode::Add;
    const QString heading = add ? QStringLiteral("Add Topic to ") + subjectTitle : QStringLiteral("Edit Topic");
    setObjectName(add ? QStringLiteral("syllabusAddTopicDialog") : QStringLiteral("syllabusEditTopicDialog"));
    setAccessibleName(heading);
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setCardWidthLimit(440);
    setClosesWithFrame(true);
    auto* col = body();
    col->setContentsMargins(22, 20, 22, 20);
    col->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(syllabus_ui::iconLabel(add ? QStringLiteral("add_task") : QStringLiteral("edit_note"),
                                          AppColors::skyBlue(), 22, this));
    auto* title = frame::label(heading, 17, 800, QStringLiteral("primary"), this);
    title->setObjectName(QStringLiteral("syllabusTopicDialogTitle"));
    // Together with the Ignored policy this lets the heading shrink below the width of its text,
    // so a long subject title does not force the card wider.
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(title, 1);
    // A topic being added does not exist yet, so only the edit mode offers the bin.
    if (!add) {
        auto* bin = frame::iconButton(QStringLiteral("delete"), QStringLiteral("Delete topic"),
                                      AppColors::error(), this, 22);
        bin->setObjectName(QStringLiteral("syllabusDeleteTopic"));
        connect(bin, &QAbstractButton::clicked, this, [this] {
            // Looked up at the click, so the callback can be set after construction; while it is
            // empty the click does nothing.
            if (onDelete) onDelete(this);
        });
        top->addWidget(bin);
    }
    col->addLayout(top);

    const QString titleLabel = QStringLiteral("Topic Title");
    col->addWidget(syllabus_ui::fieldLabel(titleLabel, this));
    _title = new QLineEdit(initial.title, this);
    _title->setObjectName(QStringLiteral("syllabusTopicTitleField"));
    _title->setProperty("syllabusField", true);
    _title->setAccessibleName(titleLabel);
    if (add) _title->setPlaceholderText(QStringLiteral("e.g. Syllogisms, Para Jumbles..."));
    col->addWidget(_title);

    const QString notesLabel = add ? QStringLiteral("Key Shortcuts & Revision Notes") : QStringLiteral("Shortcuts & Revision Notes");
    col->addWidget(syllabus_ui::fieldLabel(notesLabel, this));
    _notes = new QPlainTextEdit(this);
    _notes->setObjectName(QStringLiteral("syllabusTopicNotesField"));
    _notes->setProperty("syllabusField", true);
    _notes->setAccessibleName(notesLabel);
    _notes->setPlainText(initial.notes);
    // Tab moves on to the next control instead of typing a tab into the notes, so the keyboard can
    // leave the field.
    _notes->setTabChangesFocus(true);
    _notes->setFixedHeight(84);
    if (add) _notes->setPlaceholderText(QStringLiteral("e.g. Formula rules, Venn diagrams..."));
    col->addWidget(_notes);

    col->addWidget(syllabus_ui::fieldLabel(QStringLiteral("Exam Yield Priority"), this));
    auto* chipRow = new QWidget(this);
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    for (const QString& yield : SyllabusEntries::kYields) {
        auto* chip = syllabus_ui::choiceChip(yield, chipRow);
        chip->setObjectName(QStringLiteral("syllabusYieldChip"));
        connect(chip, &QPushButton::clicked, this, [this, yield] { selectYield(yield); });
        chips->addWidget(chip);
        // Kept so that selectYield can update every chip when one is clicked.
        _chips << chip;
    }
    chips->addStretch(1);
    col->addWidget(syllabus_ui::sideways(chipRow, QStringLiteral("Exam Yield Priority"), this));
    // Runs after the loop because it marks the chips, which must exist by then. A yield that
    // matches no chip leaves them all unselected but stays in _yield, so saving without a click
    // returns it unchanged.
    selectYield(_yield);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("syllabusTopicCancel"));
    cancel->setProperty("frameButton", QStringLiteral("outlined"));
    cancel->setAccessibleName(cancel->text());
    auto* save = new QPushButton(add ? QStringLiteral("Add Topic") : QStringLiteral("Save Changes"), this);
    save->setObjectName(QStringLiteral("syllabusTopicSubmit"));
    save->setProperty("frameButton", QStringLiteral("accent"));
    save->setAccessibleName(save->text());
    row->addWidget(cancel, 1);
    row->addWidget(save, 2);
    col->addLayout(row);
    // Closes without a result, whereas a successful submit closes with true.
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    // Shared by the save button and Return in the title field. It does not close the dialog, so
    // the callback can refuse the input and leave the card open for correction.
    const auto submit = [this] {
        if (onSubmit) onSubmit(this);
    };
    connect(save, &QPushButton::clicked, this, submit);
    connect(_title, &QLineEdit::returnPressed, this, submit);
    setInitialFocus(_title);
}

// Gives the texts exactly as typed; trimming and the check for a blank title are left to the
// caller.
SyllabusTopicDialog::Input SyllabusTopicDialog::input() const { return {_title->text(), _notes->toPlainText(), _yield}; }

// Stores the yield and selects the chip whose text equals it, clearing the others. A chip's text
// therefore doubles as its value, and changing the wording on the chip alone would break the
// match.
void SyllabusTopicDialog::selectYield(const QString& yield) {
    _yield = yield;
    for (QPushButton* chip : _chips) syllabus_ui::setChipSelected(chip, chip->text() == yield);
}
