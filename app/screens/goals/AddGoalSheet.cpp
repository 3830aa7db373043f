/*
 * Builds the sheet's fields and carries one create from the button to the service. Each edit is
 * copied into the form at once, so submitting reads the form and not the widgets. submit() starts
 * the _submit() coroutine, which asks the form for a request, awaits the service and hands the
 * answer back to the form. _showState() then mirrors the form's saving flag and error in the
 * button and the error label, so it has to run after each change of either.
 */
#include "screens/goals/AddGoalSheet.h"

#include "core/Async.h"
#include "services/goals/GoalsService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "widgets/common/BusyButton.h"
#include "widgets/navigation/FrameStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Each item shows the readable label and carries the raw value as its data; the raw value is what
// reaches the request.
QComboBox* goalChoiceBox(const QStringList& values, const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const QString& value : values) box->addItem(GoalLabels::labelFor(value), value);
    box->setAccessibleName(name);
    // Long labels are cut rather than widening the sheet.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    return box;
}

QLabel* goalFieldLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = frame::label(text, 12, 700, QStringLiteral("secondary"), parent);
    label->setBuddy(buddy);
    return label;
}
} // namespace

AddGoalSheet::AddGoalSheet(QWidget* parent) : OverlayCard(Shape::BottomSheet, parent) {
    setObjectName(QStringLiteral("addGoalSheet"));
    setAccessibleName(QStringLiteral("New study goal"));
    setClosesWithFrame(true);
    auto* col = body();
    col->setContentsMargins(20, 18, 20, 20);
    col->setSpacing(10);
    auto* heading = frame::label(QStringLiteral("New study goal"), 18, 800, QStringLiteral("primary"), this);
    heading->setObjectName(QStringLiteral("addGoalHeading"));
    col->addWidget(heading);

    _title = new QLineEdit(this);
    _title->setObjectName(QStringLiteral("goalTitleInput"));
    _title->setAccessibleName(QStringLiteral("Goal title"));
    _title->setPlaceholderText(QStringLiteral("Goal title"));
    col->addWidget(goalFieldLabel(QStringLiteral("Goal title"), _title, this));
    col->addWidget(_title);

    auto* row = new QHBoxLayout();
    auto* typeCol = new QVBoxLayout();
    _type = goalChoiceBox(GoalLabels::typeValues(), QStringLiteral("Type"), this);
    _type->setObjectName(QStringLiteral("goalTypeInput"));
    typeCol->addWidget(goalFieldLabel(QStringLiteral("Type"), _type, this));
    typeCol->addWidget(_type);
    row->addLayout(typeCol, 1);
    auto* targetCol = new QVBoxLayout();
    // Filled from the form's own default, because the textChanged connection is made later and
    // would not report this first text.
    _target = new QLineEdit(_form.targetText, this);
    _target->setObjectName(QStringLiteral("goalTargetInput"));
    _target->setAccessibleName(QStringLiteral("Target"));
    _target->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _target->setFixedWidth(90);
    targetCol->addWidget(goalFieldLabel(QStringLiteral("Target"), _target, this));
    targetCol->addWidget(_target);
    row->addLayout(targetCol);
    col->addLayout(row);

    _frequency = goalChoiceBox(GoalLabels::frequencyValues(), QStringLiteral("Frequency"), this);
    _frequency->setObjectName(QStringLiteral("goalFrequencyInput"));
    col->addWidget(goalFieldLabel(QStringLiteral("Frequency"), _frequency, this));
    col->addWidget(_frequency);

    _error = frame::label(QString(), 13, 600, QStringLiteral("danger"), this);
    _error->setObjectName(QStringLiteral("addGoalError"));
    _error->setWordWrap(true);
    _error->hide();
    col->addWidget(_error);

    _create = new BusyButton(QStringLiteral("Create goal"), this);
    _create->setObjectName(QStringLiteral("addGoalCreate"));
    _create->setAccessibleName(QStringLiteral("Create goal"));
    _create->setFill(AppColors::skyBlue());
    _create->setTextColor(AppColors::onSky());
    col->addWidget(_create);

    // Connected after the boxes are filled, so their first selection sends nothing to the form.
    // This works because the form's defaults, "DAILY_HOURS" and "DAILY", are the first entries of
    // the two value lists; keep them in step when reordering either.
    connect(_title, &QLineEdit::textChanged, this, [this](const QString& t) { _form.title = t; });
    connect(_target, &QLineEdit::textChanged, this, [this](const QString& t) { _form.targetText = t; });
    connect(_type, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) _form.type = _type->itemData(i).toString();
    });
    connect(_frequency, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) _form.frequency = _frequency->itemData(i).toString();
    });
    connect(_create, &QAbstractButton::clicked, this, &AddGoalSheet::submit);
    connect(_title, &QLineEdit::returnPressed, this, &AddGoalSheet::submit);
    connect(_target, &QLineEdit::returnPressed, this, &AddGoalSheet::submit);
    setInitialFocus(_title);
}

void AddGoalSheet::submit() {
    // The button and the Return key in both text fields lead here, so a second press during a save
    // has to be dropped.
    if (_form.isSaving()) return;
    async::startDetached(_submit(), QStringLiteral("create goal"));
}

QCoro::Task<> AddGoalSheet::_submit() {
    QPointer<AddGoalSheet> self(this);
    // begin() runs before the first co_await, so the saving flag is already set when control
    // returns to the event loop.
    const std::optional<GoalCreateRequest> request = _form.begin();
    _showState();
    if (!request) co_return;
    std::optional<StudyGoal> created;
    try {
        created = co_await GoalsService::instance().create(request->title, request->type, request->targetValue,
                                                           request->unit, request->frequency);
    } catch (const LocalSaveError&) {
        // The sheet may have been destroyed or closed during the wait. The pointer is tested
        // first, since isClosed() is a member call on this sheet.
        if (!self || isClosed()) co_return;
        // Only saving ends here: begin() cleared the error, so the sheet shows no second message
        // and keeps the typed text.
        _form.notKept();
        _showState();
        co_return;
    }
    if (!self || isClosed()) co_return;
    if (!_form.finish(created)) {
        _showState();
        co_return;
    }
    // finish() returned true, so created holds a goal. It is emitted before close() so listeners
    // get it while the sheet is still open.
    Q_EMIT goalCreated(*created);
    close();
}

void AddGoalSheet::_showState() {
    _create->setBusy(_form.isSaving());
    _error->setText(_form.error().value_or(QString()));
    _error->setVisible(_form.error().has_value());
    // Showing or hiding the error line changes the height the content needs.
    relayout();
}
