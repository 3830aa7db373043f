/*
 * Builds the cards in which a revision tracker is created and its topics and subtopics are added
 * or edited, and hands the input to callbacks instead of changing a tracker itself. The
 * constructors assemble their content from shared helpers for the frame, title, captioned fields
 * and button row. Confirming leads to the dialog's submit(), which trims the texts, does nothing
 * while a required one is empty, and closes the card only when the callback returns true, so a
 * refusal keeps the input on screen. A chip's selection lives in its dynamic property "selected",
 * and each change of it is followed by a repolish.
 */
#include "screens/revision/RevisionDialogs.h"

#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Re-reads the style sheet after a dynamic property changed.
void revisionRepolish(QWidget* w) {
    // Qt does not match property selectors again when a property changes, so the style has to be
    // removed and applied once more. Set the property before calling this; otherwise the old look
    // is computed again.
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

// Fills the caller's row with an optional icon and the title. An empty icon name leaves the icon
// out, as the subtopic and edit dialogs do. The label is returned so that a caller can still name
// it.
QLabel* revisionTitle(const QString& icon, const QString& text, QWidget* parent, QHBoxLayout* row) {
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(parent);
        // The pixmap is rendered for the parent's pixel ratio, so it stays sharp on scaled
        // displays.
        glyph->setPixmap(Icon::pixmap(icon, 22, QColor(AppColors::Shade::violet500), parent->devicePixelRatioF()));
        glyph->setFixedSize(24, 24);
        row->addWidget(glyph);
    }
    auto* title = frame::label(text, 18, 800, QStringLiteral("primary"), parent);
    title->setWordWrap(true);
    // The title takes the spare width, which pushes a widget added to the row afterwards, such as
    // the delete button, to the far end.
    row->addWidget(title, 1);
    return title;
}

// A caption over an input; the caption is the input's accessible name.
QLineEdit* revisionField(const QString& caption, const QString& hint, const QString& objectName, QWidget* parent,
                         QVBoxLayout* column) {
    // Created without a parent: addLayout() below hands it to the column. The widgets get their
    // parent explicitly.
    auto* box = new QVBoxLayout();
    box->setSpacing(6);
    box->addWidget(frame::label(caption, 12, 700, QStringLiteral("secondary"), parent));
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setProperty("revisionField", true);
    field->setPlaceholderText(hint);
    field->setAccessibleName(caption);
    field->setMinimumHeight(40);
    box->addWidget(field);
    column->addLayout(box);
    return field;
}

// The chip is not checkable. Whoever owns a group of chips sets "selected" on each of them and
// repolishes, and the tone only picks the style sheet's colour. The radio button role is given
// explicitly because a push button would otherwise be announced as a plain button.
QPushButton* revisionChip(const QString& text, const QString& tone, QWidget* parent) {
    auto* chip = new QPushButton(text, parent);
    chip->setProperty("revisionChip", tone);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setAccessibleName(text);
    frame::setAccessibleRole(chip, QAccessible::RadioButton);
    return chip;
}

// "Cancel" and the confirming button (twice as wide when wideConfirm).
QPushButton* revisionButtons(OverlayCard* card, const QString& confirmText, const QString& prefix, bool wideConfirm,
                             QVBoxLayout* column) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    // The object names come from the prefix: "addTopic" gives "addTopicCancel" and
    // "addTopicConfirm".
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), card);
    cancel->setObjectName(prefix + QStringLiteral("Cancel"));
    cancel->setProperty("frameButton", QStringLiteral("outlined"));
    auto* confirm = new QPushButton(confirmText, card);
    confirm->setObjectName(prefix + QStringLiteral("Confirm"));
    confirm->setProperty("frameButton", QStringLiteral("accent"));
    confirm->setDefault(false);
    if (wideConfirm) {
        // The stretch factors share the width 1 to 2: in a row 310 wide, 10 goes to the spacing,
        // about 100 to Cancel and 200 to the confirming button.
        row->addWidget(cancel, 1);
        row->addWidget(confirm, 2);
    } else {
        // Without wideConfirm the leading stretch takes the spare width, so both buttons keep
        // their natural size at the right end.
        row->addStretch(1);
        row->addWidget(cancel);
        row->addWidget(confirm);
    }
    column->addSpacing(4);
    column->addLayout(row);
    // Cancelling is wired here for every dialog; the confirming button is returned unconnected,
    // and the caller must connect it to its own submit().
    QObject::connect(cancel, &QPushButton::clicked, card, [card] { card->close(); });
    return confirm;
}

// Applies the shell the dialogs share: names, role, width limit and the body's spacing. The title
// doubles as the card's accessible name, so it should match the one shown.
void revisionDialogFrame(OverlayCard* card, const QString& objectName, const QString& title, int width) {
    card->setObjectName(objectName);
    card->setAccessibleName(title);
    frame::setAccessibleRole(card, QAccessible::Dialog);
    card->setCardWidthLimit(width);
    card->setClosesWithFrame(true);
    card->body()->setContentsMargins(22, 20, 22, 20);
    card->body()->setSpacing(14);
}

// A row that wraps its chips onto further lines as the width requires.
class RevisionChipFlow final : public QWidget {
public:
    explicit RevisionChipFlow(QWidget* parent) : QWidget(parent) {}
    // Replaces the list rather than adding to it. Chips already created as children of this widget
    // are left alone by setParent(). The height depends on the chips, so the enclosing layout is
    // told to ask for it again.
    void setChips(const QList<QPushButton*>& chips) {
        _chips = chips;
        for (QPushButton* c : chips) c->setParent(this);
        updateGeometry();
    }
    // Lets the enclosing layout ask heightForWidth(), so the row grows taller when a narrow card
    // makes the chips wrap.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return place(width, false); }
    // The preferred width is a fixed 200, and the height is the one the chips need at the current
    // width, or at 400 while the width is still 0.
    [[nodiscard]] QSize sizeHint() const override { return QSize(200, place(width() > 0 ? width() : 400, false)); }

protected:
    // Chips are moved only here, so they should be set before the widget receives its size, as the
    // new tracker dialog does.
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Walks the chips from left to right and returns the total height; with apply false it only
    // measures, so both uses share the same line breaks. Example: width 200, chips 90, 80 and 60
    // wide and 30 high. The first two sit at x 0 and 98, the third would end at 186 + 60 = 246 and
    // moves to y 38, and the result is 68. An empty list gives 0.
    int place(int width, bool apply) const {
        int x = 0, y = 0, line = 0;
        for (QPushButton* c : _chips) {
            const QSize s = c->sizeHint();
            // The test for x > 0 keeps a chip wider than the whole row on the line it starts,
            // instead of leaving an empty line above it; its width is then cut to the row's.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                // The next line starts 8 below the tallest chip of the line just finished.
                y += line + 8;
                line = 0;
            }
            if (apply) c->setGeometry(x, y, qMin(s.width(), width), s.height());
            x += s.width() + 8;
            line = qMax(line, s.height());
        }
        return y + line;
    }
    QList<QPushButton*> _chips;
};

} // namespace

// ---- confidence chips ----

RevisionConfidenceChips::RevisionConfidenceChips(const QString& initial, QWidget* parent)
    : QWidget(parent), _value(initial) {
    setObjectName(QStringLiteral("revisionConfidenceChips"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The first text is the stored value and the second is only shown. The labels hold non-ASCII
    // characters, so they are read as UTF-8.
    const std::pair<const char*, const char*> levels[] = {
        {"low", "⭐ Low"}, {"medium", "⭐⭐ Med"}, {"high", "⭐⭐⭐ High"}};
    for (const auto& [value, label] : levels) {
        QPushButton* chip = _buildConfidenceChip(QString::fromLatin1(value), QString::fromUtf8(label));
        row->addWidget(chip, 1);
        _chips.append(chip);
    }
    // Has to come after the loop, because select() marks the chips found in the list.
    select(initial);
}

// The value is written into the object name, which select() later compares, so the two must keep
// the same "confidence_" prefix. Any value other than high or medium gets the red tone.
QPushButton* RevisionConfidenceChips::_buildConfidenceChip(const QString& value, const QString& label) {
    const QString tone = value == u"high" ? QStringLiteral("green")
                         : value == u"medium" ? QStringLiteral("amber")
                                              : QStringLiteral("red");
    QPushButton* chip = revisionChip(label, tone, this);
    chip->setObjectName(QStringLiteral("confidence_") + value);
    chip->setMinimumHeight(36);
    connect(chip, &QPushButton::clicked, this, [this, value] { select(value); });
    return chip;
}

// Stores the value and marks the matching chip: "high" marks confidence_high and clears the other
// two. A value without a chip is stored all the same and leaves none marked.
void RevisionConfidenceChips::select(const QString& value) {
    _value = value;
    for (QPushButton* chip : _chips) {
        const bool selected = chip->objectName() == QStringLiteral("confidence_") + value;
        chip->setProperty("selected", selected);
        frame::setAccessibleSelected(chip, selected);
        revisionRepolish(chip);
    }
}

// ---- new tracker ----

RevisionNewTrackerDialog::RevisionNewTrackerDialog(const QStringList& suggestions, const QString& initialExam,
                                                   OnCreate onCreate, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _onCreate(std::move(onCreate)) {
    revisionDialogFrame(this, QStringLiteral("revisionNewTrackerDialog"), QStringLiteral("New Subject Revision Tracker"), 480);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    auto* titleRow = new QHBoxLayout();
    revisionTitle(QStringLiteral("create_new_folder"), QStringLiteral("New Subject Revision Tracker"), content, titleRow);
    column->addLayout(titleRow);

    _exam = revisionField(QStringLiteral("Exam Name"), QStringLiteral("e.g. UPSC, SSC CGL, Bank PO, NEET..."),
                          QStringLiteral("newTrackerExam"), content, column);
    // The text is set before textChanged is connected, which is why the chips are brought up to
    // date by a direct call further down.
    _exam->setText(initialExam);
    if (!suggestions.isEmpty()) {
        auto* flow = new RevisionChipFlow(content);
        flow->setObjectName(QStringLiteral("newTrackerExamChips"));
        for (const QString& exam : suggestions) {
            QPushButton* chip = revisionChip(exam, QStringLiteral("violet"), flow);
            chip->setObjectName(QStringLiteral("newTrackerExamChip"));
            // A click only fills in the field; the field's textChanged signal then moves the
            // highlight, so typing and clicking take the same path.
            connect(chip, &QPushButton::clicked, this, [this, exam] { _exam->setText(exam); });
            _chips.append(chip);
        }
        flow->setChips(_chips);
        column->addWidget(flow);
        connect(_exam, &QLineEdit::textChanged, this, &RevisionNewTrackerDialog::updateChips);
        updateChips();
    }

    auto* pair = new QHBoxLayout();
    pair->setSpacing(10);
    auto* left = new QVBoxLayout();
    auto* right = new QVBoxLayout();
    _parent = revisionField(QStringLiteral("Parent / Group (Optional)"), QStringLiteral("e.g. General Studies, Physics"),
                            QStringLiteral("newTrackerParent"), content, left);
    _subject = revisionField(QStringLiteral("Subject *"), QStringLiteral("e.g. Indian Polity, Mechanics"),
                             QStringLiteral("newTrackerSubject"), content, right);
    pair->addLayout(left, 1);
    pair->addLayout(right, 1);
    column->addLayout(pair);

    column->addWidget(frame::label(QStringLiteral("Topics (one per line)"), 12, 700, QStringLiteral("secondary"), content));
    _topics = new QPlainTextEdit(content);
    _topics->setObjectName(QStringLiteral("newTrackerTopics"));
    _topics->setProperty("revisionField", true);
    _topics->setAccessibleName(QStringLiteral("Topics (one per line)"));
    _topics->setPlaceholderText(QStringLiteral("Fundamental Rights\nPreamble & Citizenship\nDirective Principles"));
    // Tab leaves the field, as in every other field of the dialog.
    _topics->setTabChangesFocus(true);
    // Room for four lines of text plus 20 pixels: with a line spacing of 17 the height is 4 * 17 +
    // 20 = 88.
    _topics->setFixedHeight(_topics->fontMetrics().lineSpacing() * 4 + 20);
    column->addWidget(_topics);

    QPushButton* create = revisionButtons(this, QStringLiteral("Create Tracker"), QStringLiteral("newTracker"), true, column);
    connect(create, &QPushButton::clicked, this, &RevisionNewTrackerDialog::submit);
    setInitialFocus(_exam);
}

// Compares without regard to case or outer spaces, so typing " ssc cgl " highlights a chip reading
// "SSC CGL". Text that matches no suggestion clears the highlight and is still accepted by
// submit().
void RevisionNewTrackerDialog::updateChips() {
    const QString typed = _exam->text().trimmed().toLower();
    for (QPushButton* chip : _chips) {
        const bool selected = chip->text().trimmed().toLower() == typed;
        chip->setProperty("selected", selected);
        frame::setAccessibleSelected(chip, selected);
        revisionRepolish(chip);
    }
}

QStringList RevisionNewTrackerDialog::chipTexts() const {
    QStringList out;
    for (const QPushButton* chip : _chips) out << chip->text();
    return out;
}

// Reads the property left by the last updateChips(). Returns the first marked chip's text, or an
// empty string when none is marked.
QString RevisionNewTrackerDialog::highlightedChip() const {
    for (const QPushButton* chip : _chips)
        if (chip->property("selected").toBool()) return chip->text();
    return {};
}

// Exam and subject are required; the group and the topics may be empty.
void RevisionNewTrackerDialog::submit() {
    const QString exam = _exam->text().trimmed();
    const QString subject = _subject->text().trimmed();
    if (exam.isEmpty() || subject.isEmpty()) return;
    QStringList topics;
    // One topic per line, trimmed, with blank lines dropped: "A", an empty line and "  B " give A
    // and B. Order and duplicates are kept.
    for (const QString& line : _topics->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty()) topics << line.trimmed();
    if (_onCreate && _onCreate(exam, _parent->text().trimmed(), subject, topics)) close(true);
}

// ---- add topic ----

RevisionAddTopicDialog::RevisionAddTopicDialog(const QString& title, const Target& initial, bool fixedSubject,
                                               const QStringList& subjectChoices,
                                               std::function<Target(const QString&)> pickSubject, OnAdd onAdd,
                                               QWidget* parent)
    : OverlayCard(Shape::Card, parent), _onAdd(std::move(onAdd)), _pickSubject(std::move(pickSubject)),
      _target(initial) {
    // The target starts as the caller's initial one. With a fixed subject no chips are built, so
    // submit() passes that target on unchanged.
    revisionDialogFrame(this, QStringLiteral("revisionAddTopicDialog"), title, 440);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    auto* titleRow = new QHBoxLayout();
    revisionTitle(QStringLiteral("add_task"), title, content, titleRow)->setObjectName(QStringLiteral("addTopicTitle"));
    column->addLayout(titleRow);
    _name = revisionField(QStringLiteral("Topic Name"), QStringLiteral("e.g. Center-State Relations, Thermodynamics..."),
                          QStringLiteral("addTopicName"), content, column);
    connect(_name, &QLineEdit::returnPressed, this, &RevisionAddTopicDialog::submit);

    if (!fixedSubject) {
        column->addWidget(frame::label(QStringLiteral("Subject"), 12, 700, QStringLiteral("secondary"), content));
        if (!subjectChoices.isEmpty()) {
            auto* strip = new QScrollArea(content);
            strip->setObjectName(QStringLiteral("addTopicSubjects"));
            strip->setFrameShape(QFrame::NoFrame);
            // The inner widget is stretched to the strip's width when the chips are narrower, and
            // the strip scrolls sideways when they are wider.
            strip->setWidgetResizable(true);
            strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            strip->setProperty("slimScrollBars", true);
            strip->setFocusPolicy(Qt::NoFocus);
            auto* inner = new QWidget(strip);
            auto* row = new QHBoxLayout(inner);
            row->setContentsMargins(0, 0, 0, 4);
            row->setSpacing(8);
            for (const QString& subject : subjectChoices) {
                QPushButton* chip = revisionChip(subject, QStringLiteral("violet"), inner);
                chip->setObjectName(QStringLiteral("addTopicSubjectChip"));
                connect(chip, &QPushButton::clicked, this, [this, subject] {
                    // Only a chip not yet chosen changes the target; choosing again keeps it.
                    if (_target.subject == subject) return;
                    // The callback supplies the whole target for the new subject. The subject is
                    // then set explicitly, so the target and the highlighted chip agree whatever
                    // the callback returned; without a callback only the subject changes.
                    if (_pickSubject) _target = _pickSubject(subject);
                    _target.subject = subject;
                    updateSubjectChips();
                });
                row->addWidget(chip);
                _subjectChips.append(chip);
            }
            row->addStretch(1);
            strip->setWidget(inner);
            // The height is taken once the chips are in place, since the hint depends on them. The
            // extra 10 leaves space for the horizontal scroll bar, which takes its height from the
            // strip.
            strip->setFixedHeight(inner->sizeHint().height() + 10);
            column->addWidget(strip);
            // Marks the initial target's subject, if it is among the choices.
            updateSubjectChips();
        }
    }

    column->addWidget(frame::label(QStringLiteral("Initial Confidence"), 12, 700, QStringLiteral("secondary"), content));
    _confidence = new RevisionConfidenceChips(QStringLiteral("medium"), content);
    column->addWidget(_confidence);
    QPushButton* add = revisionButtons(this, QStringLiteral("Add Topic"), QStringLiteral("addTopic"), false, column);
    connect(add, &QPushButton::clicked, this, &RevisionAddTopicDialog::submit);
    setInitialFocus(_name);
}

// Matches the exact text, unlike the exam chips, because the subject comes from the choices
// themselves and is not typed.
void RevisionAddTopicDialog::updateSubjectChips() {
    for (QPushButton* chip : _subjectChips) {
        const bool selected = chip->text() == _target.subject;
        chip->setProperty("selected", selected);
        frame::setAccessibleSelected(chip, selected);
        revisionRepolish(chip);
    }
}

// Reached from both the Return key and the button. The confidence and the current target go to the
// callback along with the name.
void RevisionAddTopicDialog::submit() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) return;
    if (_onAdd && _onAdd(name, _confidence->value(), _target)) close(true);
}

// ---- add subtopic ----

RevisionAddSubtopicDialog::RevisionAddSubtopicDialog(const QString& topicName, std::function<bool(const QString&)> onAdd,
                                                     QWidget* parent)
    : OverlayCard(Shape::Card, parent), _onAdd(std::move(onAdd)) {
    revisionDialogFrame(this, QStringLiteral("revisionAddSubtopicDialog"), QStringLiteral("Add Subtopic"), 400);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    auto* titleRow = new QHBoxLayout();
    revisionTitle(QString(), QStringLiteral("Add Subtopic"), content, titleRow);
    column->addLayout(titleRow);
    auto* under = frame::label(QStringLiteral("Under \"") + topicName + u'"', 13, 500, QStringLiteral("muted"), content);
    under->setObjectName(QStringLiteral("addSubtopicUnder"));
    // The topic name can be of any length, so the line wraps instead of widening the card.
    under->setWordWrap(true);
    column->addWidget(under);
    _name = revisionField(QStringLiteral("Subtopic Name"), QStringLiteral("e.g. Key Amendments, Exceptions..."),
                          QStringLiteral("addSubtopicName"), content, column);
    connect(_name, &QLineEdit::returnPressed, this, &RevisionAddSubtopicDialog::submit);
    QPushButton* add = revisionButtons(this, QStringLiteral("Add Subtopic"), QStringLiteral("addSubtopic"), false, column);
    connect(add, &QPushButton::clicked, this, &RevisionAddSubtopicDialog::submit);
    setInitialFocus(_name);
}

// Passes on only the trimmed name; the callback has to know which topic it belongs to.
void RevisionAddSubtopicDialog::submit() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) return;
    if (_onAdd && _onAdd(name)) close(true);
}

// ---- edit topic ----

RevisionEditTopicDialog::RevisionEditTopicDialog(const QString& name, const QString& confidence,
                                                 std::function<bool(const QString&, const QString&)> onSave,
                                                 std::function<void()> onDelete, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _onSave(std::move(onSave)) {
    revisionDialogFrame(this, QStringLiteral("revisionEditTopicDialog"), QStringLiteral("Edit Topic"), 420);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    auto* titleRow = new QHBoxLayout();
    revisionTitle(QString(), QStringLiteral("Edit Topic"), content, titleRow);
    QToolButton* remove = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete Topic"),
                                            AppColors::error(), content);
    remove->setObjectName(QStringLiteral("editTopicDelete"));
    // The callback is moved into the connection, which keeps it for as long as the button exists.
    // Nothing here asks for confirmation or closes the card; both are left to the callback.
    connect(remove, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete) onDelete();
    });
    titleRow->addWidget(remove);
    column->addLayout(titleRow);
    _name = revisionField(QStringLiteral("Topic Name"), QString(), QStringLiteral("editTopicName"), content, column);
    _name->setText(name);
    connect(_name, &QLineEdit::returnPressed, this, &RevisionEditTopicDialog::submit);
    column->addWidget(frame::label(QStringLiteral("Confidence Level"), 12, 700, QStringLiteral("secondary"), content));
    // The chips start from the topic's present confidence, where the add dialog starts from
    // medium.
    _confidence = new RevisionConfidenceChips(confidence, content);
    column->addWidget(_confidence);
    QPushButton* save = revisionButtons(this, QStringLiteral("Save Changes"), QStringLiteral("editTopic"), false, column);
    connect(save, &QPushButton::clicked, this, &RevisionEditTopicDialog::submit);
    setInitialFocus(_name);
}

// Name and confidence are handed over together, even if neither was changed, so the callback must
// accept the topic's own present name.
void RevisionEditTopicDialog::submit() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) return;
    if (_onSave && _onSave(name, _confidence->value())) close(true);
}
