/*
 * Runs the add-subject dialog from its member state: a choice in a drop-down goes through its
 * _choose method to the matching on...Changed coroutine, which clears what depended on the old
 * choice, calls _refresh and then fetches from SyllabusService. The drop-downs, name fields and
 * spinners are redrawn by _refresh from the members, so state must be set before it is called.
 * After a wait, a coroutine checks that the wizard and the choice still stand before it touches
 * members. createTracker turns the state into a plan, stores it in _plan and closes; the keeper
 * set in the constructor passes that plan to _keepPlan.
 */
#include "screens/syllabus/AddSubjectWizard.h"

#include "core/Async.h"
#include "screens/syllabus/SyllabusWidgets.h"
#include "services/syllabus/SyllabusService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using AddSubjectPlan::kCustom;
using AddSubjectPlan::kNewName;
using AddSubjectPlan::kUserPrefix;

namespace {

QString wizardText(const Json& record, const char* key) {
    const auto it = record.find(key);
    return it == record.end() ? QString() : json::idText(*it);
}

QComboBox* wizardCombo(const char* name, const QString& accessible, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(accessible);
    box->setProperty("syllabusField", true);
    box->setMinimumHeight(38);
    // The size hint follows the minimum contents length of 12 characters, not the longest item, so
    // a long subject name cannot widen the card.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    return box;
}

QLineEdit* wizardField(const char* name, const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setProperty("syllabusField", true);
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setMinimumHeight(38);
    // Starts hidden; _refresh shows the field when the choices call for a typed name, and relies
    // on this explicit hide to see that the field is appearing and should get the focus.
    field->hide();
    return field;
}

// Fills a drop-down without announcing a choice: the values are the item data, the labels plain text.
void wizardFill(QComboBox* box, const QList<std::pair<QString, QString>>& items, const QString& value,
                const QString& customValue) {
    const QSignalBlocker block(box);
    box->clear();
    for (const auto& [itemValue, label] : items) {
        box->addItem(label, itemValue);
        if (itemValue == customValue) box->setItemData(box->count() - 1, AppColors::skyBlue(), Qt::ForegroundRole);
    }
    // findData gives -1 for a value that is not among the items, which leaves the box with nothing
    // selected. An empty value matches the "-- Select" row, whose data is an empty string.
    box->setCurrentIndex(box->findData(value));
}

QHBoxLayout* wizardLabelRow(QLabel* label, SyllabusSpinner* spinner) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(label);
    row->addWidget(spinner);
    row->addStretch(1);
    return row;
}

} // namespace

AddSubjectWizard::AddSubjectWizard(const QString& examFilter, Hooks hooks, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _hooks(std::move(hooks)) {
    _examName = AddSubjectPlan::wantedExam(examFilter);
    // _examName changes with each exam choice, while _wantedExam keeps the name to look up once
    // the catalogue has answered.
    _wantedExam = _examName;
    setObjectName(QStringLiteral("syllabusAddSubjectWizard"));
    setAccessibleName(QStringLiteral("Add a Subject"));
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setCardWidthLimit(480);
    setClosesWithFrame(true);
    // The lambda reads _plan when it is called, not here, so createTracker must store the plan
    // before it closes. The hook and the plan are passed on as copies and the wizard as a
    // QPointer, which lets _keepPlan finish even if the wizard is destroyed while it waits.
    setKeeper([this](const QVariant&) { return _keepPlan(QPointer<AddSubjectWizard>(this), _hooks.onCreate, _plan); });
    auto* col = body();
    col->setContentsMargins(22, 20, 22, 20);
    col->setSpacing(10);

    auto* top = new QHBoxLayout;
    auto* title = frame::label(QStringLiteral("Add a Subject"), 18, 800, QStringLiteral("primary"), this);
    title->setObjectName(QStringLiteral("syllabusWizardTitle"));
    top->addWidget(title, 1);
    auto* closeButton = frame::iconButton(QStringLiteral("close"), QStringLiteral("Close"), ThemeColor::TextSecondary, this);
    closeButton->setObjectName(QStringLiteral("syllabusWizardClose"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    top->addWidget(closeButton);
    col->addLayout(top);

    _subjectsSpinner = new SyllabusSpinner(this);
    _subsSpinner = new SyllabusSpinner(this);
    _topicsSpinner = new SyllabusSpinner(this);

    col->addWidget(syllabus_ui::fieldLabel(QStringLiteral("Exam"), this));
    _examBox = wizardCombo("syllabusWizardExam", QStringLiteral("Exam"), this);
    col->addWidget(_examBox);
    _newExam = wizardField("syllabusWizardNewExam", QStringLiteral("Enter exam name (e.g. NDA)"), this);
    col->addWidget(_newExam);

    col->addLayout(wizardLabelRow(syllabus_ui::fieldLabel(QStringLiteral("Subject"), this), _subjectsSpinner));
    _subjectBox = wizardCombo("syllabusWizardSubject", QStringLiteral("Subject"), this);
    col->addWidget(_subjectBox);
    _newSubject = wizardField("syllabusWizardNewSubject", QStringLiteral("Enter subject name (e.g. Mathematics)"), this);
    col->addWidget(_newSubject);

    auto* subLabel = syllabus_ui::fieldLabel(QStringLiteral("Sub-subject "), this);
    auto* subNote = frame::label(QStringLiteral("(optional — skip to track the whole subject)"), 11, 500,
                                 QStringLiteral("muted"), this);
    auto* subRow = wizardLabelRow(subLabel, _subsSpinner);
    subRow->insertWidget(1, subNote);
    col->addLayout(subRow);
    _subBox = wizardCombo("syllabusWizardSubSubject", QStringLiteral("Sub-subject"), this);
    col->addWidget(_subBox);
    _newSub = wizardField("syllabusWizardNewSubSubject", QStringLiteral("Enter sub-subject name"), this);
    col->addWidget(_newSub);

    _topicCount = frame::label(QString(), 13, 800, QStringLiteral("accent"), this);
    _topicCount->setObjectName(QStringLiteral("syllabusWizardTopicCount"));
    auto* topicsRow = wizardLabelRow(syllabus_ui::fieldLabel(QStringLiteral("Topics — one per line"), this), _topicsSpinner);
    topicsRow->insertWidget(1, _topicCount);
    col->addLayout(topicsRow);
    _topics = new QPlainTextEdit(this);
    _topics->setObjectName(QStringLiteral("syllabusWizardTopics"));
    _topics->setProperty("syllabusField", true);
    _topics->setAccessibleName(QStringLiteral("Topics — one per line"));
    _topics->setPlaceholderText(QStringLiteral("Number System\nAlgebra\nGeometry\nTrigonometry"));
    _topics->setTabChangesFocus(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    _topics->setFont(mono);
    _topics->setFixedHeight(QFontMetrics(mono).lineSpacing() * 6 + 20);
    col->addWidget(_topics);
    connect(_topics, &QPlainTextEdit::textChanged, this, [this] {
        const int n = AddSubjectPlan::topicCount(_topics->toPlainText());
        _topicCount->setText(n > 0 ? QStringLiteral("(") + QString::number(n) + u')' : QString());
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("syllabusWizardCancel"));
    cancel->setProperty("frameButton", QStringLiteral("outlined"));
    cancel->setAccessibleName(cancel->text());
    auto* create = new QPushButton(QStringLiteral("Create Tracker"), this);
    create->setObjectName(QStringLiteral("syllabusWizardCreate"));
    create->setProperty("frameButton", QStringLiteral("accent"));
    create->setAccessibleName(create->text());
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(create, &QPushButton::clicked, this, &AddSubjectWizard::createTracker);

    // activated comes only from a choice by the user, so the setCurrentIndex calls in _refresh do
    // not start a load. It also comes when the same item is picked again, which runs that step
    // anew.
    connect(_examBox, &QComboBox::activated, this, &AddSubjectWizard::_chooseExam);
    connect(_subjectBox, &QComboBox::activated, this, &AddSubjectWizard::_chooseSubject);
    connect(_subBox, &QComboBox::activated, this, &AddSubjectWizard::_chooseSubSubject);
    _refresh();
    setInitialFocus(_examBox);
    // Waits for the next turn of the event loop, so the constructor has returned before the load
    // begins. With this as the context, the call is dropped if the wizard is gone by then.
    QTimer::singleShot(0, this, [this] { async::startDetached(_loadCatalogue(), QStringLiteral("syllabus catalogue")); });
}

bool AddSubjectWizard::_isCatalogueExam() const { return _examId != kCustom && !_examId.startsWith(kUserPrefix); }

// The pointer leads into _masterSubjects and is invalid once that list is cleared or refilled, so
// a caller that waits must copy the entry first. Names are compared exactly; null means the name
// is not a catalogue subject, such as one of the user's own.
const AddSubjectWizard::CatalogueSubject* AddSubjectWizard::_masterSubject(const QString& name) const {
    for (const CatalogueSubject& s : _masterSubjects)
        if (s.name == name) return &s;
    return nullptr;
}

QCoro::Task<> AddSubjectWizard::_loadCatalogue() {
    QPointer<AddSubjectWizard> self(this);
    auto& service = SyllabusService::instance();
    // Remembered before the first wait: onExamChanged raises _examGen, so a different value
    // further down shows that an exam was chosen in the meantime.
    const int examGen = _examGen;
    const QList<Json> master = co_await service.fetchMasterExams();
    if (!self || self->isClosed()) co_return;
    const QStringList custom = co_await service.fetchCustomExams();
    if (!self || self->isClosed()) co_return;
    QList<AddSubjectPlan::Exam> exams;
    for (const Json& e : master) exams.append({wizardText(e, "id"), wizardText(e, "name")});
    if (!exams.isEmpty()) _exams = exams;
    _customExams = custom;
    _catalogueLoaded = true;
    // The user chose an exam while the catalogue loaded: that choice stands.
    if (examGen != _examGen) {
        _refresh();
        co_return;
    }
    const int index = AddSubjectPlan::indexOfWanted(_exams, _wantedExam);
    if (index < 0) {
        _refresh();
        co_return;
    }
    const QString id = _exams[index].id;
    const QString name = _exams[index].name;
    co_await onExamChanged(id, name);
}

// onExamChanged needs the bare name, which is not always the label: "__user__NDA" gives "NDA" once
// the prefix is cut, while its label reads "NDA (my exam)". A catalogue id is looked up in _exams,
// and a new exam has no name until createTracker reads its field.
void AddSubjectWizard::_chooseExam(int index) {
    const QString value = _examBox->itemData(index).toString();
    QString name;
    if (value == kCustom) {
        name.clear();
    } else if (value.startsWith(kUserPrefix)) {
        name = value.mid(kUserPrefix.size());
    } else {
        for (const auto& e : _exams)
            if (e.id == value) {
                name = e.name;
                break;
            }
    }
    async::startDetached(onExamChanged(value, name), QStringLiteral("syllabus exam choice"));
}

void AddSubjectWizard::_chooseSubject(int index) {
    const QString value = _subjectBox->itemData(index).toString();
    async::startDetached(onSubjectChanged(value), QStringLiteral("syllabus subject choice"));
}

void AddSubjectWizard::_chooseSubSubject(int index) {
    const QString value = _subBox->itemData(index).toString();
    async::startDetached(onSubSubjectChanged(value), QStringLiteral("syllabus sub-subject choice"));
}

QCoro::Task<> AddSubjectWizard::onExamChanged(QString id, QString name) {
    QPointer<AddSubjectWizard> self(this);
    // Raising the three generations together makes pending subject, sub-subject and topic answers
    // stale, since they belong to the exam being left.
    const int examGen = ++_examGen;
    ++_subjectGen;
    ++_subGen;
    _examId = id;
    _examName = name;
    _masterSubjects.clear();
    _customSubjects.clear();
    _masterSubs.clear();
    _subject.clear();
    _subSubject.clear();
    _newSubject->clear();
    _newSub->clear();
    _setTopicsText(QString());
    // A stale answer returns without touching its loading flag, so the flags of abandoned loads
    // are reset here; otherwise their spinners would keep turning and isBusy would stay true.
    _loadingSubs = false;
    _loadingTopics = false;
    _loadingSubjects = _isCatalogueExam();
    _refresh();
    if (id == kCustom) co_return;
    auto& service = SyllabusService::instance();
    if (id.startsWith(kUserPrefix)) {
        const QStringList custom = co_await service.fetchCustomSubjects(name);
        if (!self || self->isClosed() || examGen != self->_examGen) co_return;
        _customSubjects = custom;
        _loadingSubjects = false;
        _refresh();
        co_return;
    }
    const QList<Json> master = co_await service.fetchMasterSubjects(id);
    if (!self || self->isClosed() || examGen != self->_examGen) co_return;
    const QStringList custom = co_await service.fetchCustomSubjects(name);
    if (!self || self->isClosed() || examGen != self->_examGen) co_return;
    _masterSubjects.clear();
    for (const Json& s : master) {
        // Only a JSON true counts as having children. The type is tested first because get<bool>()
        // throws on a value that is not a boolean.
        const auto children = s.find("hasChildren");
        _masterSubjects.append({wizardText(s, "id"), wizardText(s, "name"),
                                children != s.end() && children->is_boolean() && children->get<bool>()});
    }
    _customSubjects = custom;
    _loadingSubjects = false;
    _refresh();
}

QCoro::Task<> AddSubjectWizard::onSubjectChanged(QString value) {
    QPointer<AddSubjectWizard> self(this);
    const int examGen = _examGen;
    const int subjectGen = ++_subjectGen;
    // The sub-subject generation is raised too, so topics still loading for an earlier choice
    // cannot fill the field that is emptied below.
    const int subGen = ++_subGen;
    _subject = value;
    _masterSubs.clear();
    _subSubject.clear();
    _newSub->clear();
    _setTopicsText(QString());
    _loadingSubs = false;
    _loadingTopics = false;
    _refresh();
    if (value.isEmpty() || value == kNewName) co_return;
    const CatalogueSubject* found = _masterSubject(value);
    if (!found || !_isCatalogueExam()) co_return;
    // Copied because the pointer leads into _masterSubjects, which an exam change during the wait
    // clears.
    const CatalogueSubject subject = *found;
    if (subject.hasChildren) {
        _loadingSubs = true;
        _refresh();
        const QString examId = _examId;
        const QList<Json> children = co_await SyllabusService::instance().fetchMasterSubSubjects(examId, subject.id);
        if (!self || self->isClosed() || examGen != self->_examGen || subjectGen != self->_subjectGen) co_return;
        _masterSubs.clear();
        for (const Json& c : children) _masterSubs.append({wizardText(c, "id"), wizardText(c, "name"), false});
        _loadingSubs = false;
        _refresh();
    }
    // The subject's own topics load even when it has sub-subjects, because picking a sub-subject
    // is optional.
    co_await _loadTopics(subject.id, examGen, subjectGen, subGen);
}

QCoro::Task<> AddSubjectWizard::onSubSubjectChanged(QString value) {
    const int examGen = _examGen;
    const int subjectGen = _subjectGen;
    const int subGen = ++_subGen;
    _subSubject = value;
    _setTopicsText(QString());
    _loadingTopics = false;
    _refresh();
    if (value == kNewName || !_isCatalogueExam()) co_return;
    // Going back to the empty row brings back the topics of the whole subject. With the subject
    // "Maths", an empty value looks up "Maths" among the subjects, while "Algebra" is looked up
    // among the sub-subjects. The reference into a member list is used only before the wait.
    const QList<CatalogueSubject>& pool = value.isEmpty() ? _masterSubjects : _masterSubs;
    const QString name = value.isEmpty() ? _subject : value;
    QString id;
    bool found = false;
    for (const CatalogueSubject& s : pool)
        if (s.name == name) {
            id = s.id;
            found = true;
            break;
        }
    if (!found) co_return;
    co_await _loadTopics(id, examGen, subjectGen, subGen);
}

QCoro::Task<> AddSubjectWizard::_loadTopics(QString subjectId, int examGen, int subjectGen, int subGen) {
    QPointer<AddSubjectWizard> self(this);
    _loadingTopics = true;
    _refresh();
    const QString examId = _examId;
    const QStringList names = co_await SyllabusService::instance().fetchMasterTopics(examId, subjectId);
    if (!self || self->isClosed()) co_return;
    // A later choice in any of the three drop-downs owns the topics now.
    if (examGen != _examGen || subjectGen != _subjectGen || subGen != _subGen) co_return;
    // An empty answer leaves the field alone, so lines typed during the wait stay.
    if (!names.isEmpty()) _setTopicsText(names.join(u'\n'));
    _loadingTopics = false;
    _refresh();
}

void AddSubjectWizard::_setTopicsText(const QString& text) {
    // setPlainText resets the cursor and the undo history even for the same text, so an unchanged
    // text is not set again.
    if (_topics->toPlainText() != text) _topics->setPlainText(text);
}

void AddSubjectWizard::_refresh() {
    QList<std::pair<QString, QString>> exams;
    for (const auto& e : _exams) exams.append({e.id, e.name});
    for (const QString& name : _customExams) {
        // A custom exam that is also in _exams is left out whatever its case: with "GATE" listed,
        // a stored "gate" adds no second row.
        const bool listed = std::any_of(_exams.begin(), _exams.end(), [&](const AddSubjectPlan::Exam& e) {
            return e.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!listed) exams.append({kUserPrefix + name, name + QStringLiteral(" (my exam)")});
    }
    exams.append({kCustom, QStringLiteral("+ New custom exam")});
    wizardFill(_examBox, exams, _examId, kCustom);

    QList<std::pair<QString, QString>> subjects{{QString(), QStringLiteral("-- Select a subject --")}};
    // The arrow is only in the label; the item data stays the bare name that onSubjectChanged
    // stores and _masterSubject compares.
    for (const auto& s : _masterSubjects) subjects.append({s.name, s.hasChildren ? s.name + QStringLiteral(" ›") : s.name});
    for (const QString& name : _customSubjects) {
        const bool listed = std::any_of(_masterSubjects.begin(), _masterSubjects.end(), [&](const CatalogueSubject& s) {
            return s.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!listed) subjects.append({name, name + QStringLiteral(" (my subject)")});
    }
    subjects.append({kNewName, QStringLiteral("+ New custom subject")});
    wizardFill(_subjectBox, subjects, _subject, kNewName);
    _subjectBox->setProperty("placeholderShown", _subject.isEmpty());
    // Qt style sheets do not re-evaluate property selectors on their own, so the box is polished
    // again to take on the changed placeholderShown.
    _subjectBox->style()->unpolish(_subjectBox);
    _subjectBox->style()->polish(_subjectBox);

    QList<std::pair<QString, QString>> subs{{QString(), QStringLiteral("-- Select a sub-subject --")}};
    for (const auto& s : _masterSubs) subs.append({s.name, s.name});
    subs.append({kNewName, QStringLiteral("+ New custom sub-subject")});
    wizardFill(_subBox, subs, _subSubject, kNewName);

    const auto showField = [](QLineEdit* field, bool shown) {
        // isHidden is the field's own hidden state, not whether it is on screen, so the test also
        // works before the wizard is shown. The focus moves only as a field appears; later
        // refreshes leave it where the user is typing.
        const bool appearing = shown && field->isHidden();
        field->setVisible(shown);
        if (appearing) field->setFocus();
    };
    showField(_newExam, _examId == kCustom);
    // A new exam has no catalogue subjects, so the name field shows without "+ New custom subject"
    // being picked; plan() reads that same field when no subject is chosen.
    showField(_newSubject, _subject == kNewName || (_examId == kCustom && _masterSubjects.isEmpty()));
    showField(_newSub, _subSubject == kNewName);
    _subjectsSpinner->setSpinning(_loadingSubjects);
    _subsSpinner->setSpinning(_loadingSubs);
    _topicsSpinner->setSpinning(_loadingTopics);
    relayout();
}

void AddSubjectWizard::_snack(const QString& message, bool error) {
    _lastMessage = message;
    if (Navigator* nav = NavigationService::instance().navigator())
        nav->showSnackBar(message, error ? SnackKind::Error : SnackKind::Success, 4000);
}

void AddSubjectWizard::createTracker() {
    AddSubjectPlan::Choices c;
    c.examId = _examId;
    c.examName = _examName;
    c.newExam = _newExam->text();
    c.subject = _subject;
    c.newSubject = _newSubject->text();
    c.subSubject = _subSubject;
    c.newSubSubject = _newSub->text();
    c.topicsText = _topics->toPlainText();
    const AddSubjectPlan::Plan plan = AddSubjectPlan::plan(c);
    if (!plan.ok()) {
        _snack(plan.message, true);
        return;
    }
    // The server keeps one record per exam, subject and parent: a second one would reset the first's ticks.
    if (_hooks.isTracked && _hooks.isTracked(plan.exam, plan.name, plan.parent)) {
        _snack(QStringLiteral("Subject \"") + plan.name + QStringLiteral("\" is already tracked for ") + plan.exam, true);
        return;
    }
    _plan = plan;
    close(true);
}

QCoro::Task<bool> AddSubjectWizard::_keepPlan(QPointer<AddSubjectWizard> self, Hooks::OnCreate onCreate,
                                              AddSubjectPlan::Plan plan) {
    // The custom names are recorded only after the screen has kept the subject, so a false answer
    // records none of them. Without a hook the plan counts as kept.
    if (onCreate && !co_await onCreate(plan)) co_return false;
    auto& service = SyllabusService::instance();
    // Each entry is saved in its own detached task, started in plan order. The result does not
    // wait for them, so a failed save of a name does not hold the wizard open.
    for (const AddSubjectPlan::CustomEntry& e : plan.customEntries)
        async::startDetached(service.saveCustomEntry(e.type, e.name, e.examName, e.parentName),
                             QStringLiteral("syllabus custom entry"));
    if (self)
        self->_snack(QStringLiteral("Subject \"") + plan.name + QStringLiteral("\" added to ") + plan.exam +
                         QStringLiteral(" with ") + QString::number(plan.topics.size()) + QStringLiteral(" topics ✓"),
                     false);
    co_return true;
}
