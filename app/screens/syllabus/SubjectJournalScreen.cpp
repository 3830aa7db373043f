#include "screens/syllabus/SubjectJournalScreen.h"
#include "widgets/common/MeasuredLabel.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "screens/syllabus/AddSubjectWizard.h"
#include "screens/syllabus/SyllabusTopicDialog.h"
#include "screens/syllabus/SyllabusWidgets.h"
#include "services/syllabus/SyllabusService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/PageBackground.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kSyllabusSky(AppColors::Shade::sky400);
const QColor kSyllabusGreen(AppColors::Shade::emerald500);
const QColor kSyllabusViolet(AppColors::Shade::violet500);
const QColor kSyllabusRed(AppColors::Shade::red500);
constexpr int kSyllabusSide = 16;

QPushButton* syllabusButton(const QString& text, const QString& icon, const char* name, const QString& style,
                            QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    b->setProperty("frameButton", style);
    b->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty())
        b->setIcon(Icon::icon(icon, 16, style == u"text" ? kSyllabusSky : QColor(Qt::white)));
    return b;
}

frame::Panel* syllabusCard(const char* name, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setRadius(20);
    return card;
}

QWidget* syllabusDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("syllabusDivider"));
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

// An icon in its colour on a box tinted with it.
QWidget* syllabusIconBox(const QString& icon, const QColor& color, int box, QWidget* parent) {
    auto* panel = new frame::Panel(parent);
    panel->setFill(frame::Panel::Fill::Custom, frame::withAlpha(color, 0.15));
    panel->setNoBorder();
    panel->setRadius(12);
    panel->setFixedSize(box, box);
    auto* l = new QHBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(syllabus_ui::iconLabel(icon, color, box / 2 + 2, panel), 0, Qt::AlignCenter);
    return panel;
}

void setFocusKey(QWidget* w, const QString& key) { w->setProperty("syllabusFocusKey", key); }

// The control of a rebuilt part that stands where the focus was: the keyboard keeps its place.
void syllabusRefocus(QWidget* in, const QString& key) {
    if (!in || key.isEmpty()) return;
    for (QWidget* w : in->findChildren<QWidget*>())
        if (w->property("syllabusFocusKey").toString() == key) {
            in->show(); // now, not on the layout's next turn, so the focus can move into it
            w->setFocus();
            return;
        }
}

} // namespace

SubjectJournalScreen::SubjectJournalScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("subjectJournalScreen"));
    setAccessibleName(QStringLiteral("Syllabus Tracker"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    _scroll = new PullToRefreshArea;
    _scroll->setObjectName(QStringLiteral("syllabusScroll"));
    _scroll->setAccessibleName(QStringLiteral("Syllabus Tracker"));
    _scroll->setProperty("frameScroll", true);
    _scroll->setProperty("slimScrollBars", true);
    _page = new PageBackground;
    _page->setObjectName(QStringLiteral("syllabusPage"));
    _scroll->setWidget(_page);
    _page->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] {
        QPointer<SubjectJournalScreen> self(this);
        async::startDetached(
            [](QPointer<SubjectJournalScreen> s) -> QCoro::Task<> {
                if (!s) co_return;
                co_await s->_loadSyllabus();
                if (s) s->_scroll->finishRefresh();
            }(self),
            QStringLiteral("syllabus refresh"));
    });

    auto* column = new QVBoxLayout(_page);
    column->setContentsMargins(kSyllabusSide, 14, kSyllabusSide, 90);
    column->setSpacing(16);

    // ---- header: both forms are built once; the width shows one, and the exam selector moves between them
    _examBox = new QComboBox(_page);
    _examBox->setObjectName(QStringLiteral("syllabusExamSelector"));
    _examBox->setAccessibleName(QStringLiteral("Target Exam"));
    _examBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _examBox->setMinimumContentsLength(8);
    connect(_examBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) selectExam(_examBox->itemText(index));
    });

    _wideHeader = new QWidget(_page);
    {
        auto* row = new QHBoxLayout(_wideHeader);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        row->addWidget(syllabusIconBox(QStringLiteral("checklist"), kSyllabusGreen, 48, _wideHeader));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        _wideExamSlot = new QHBoxLayout;
        _wideExamSlot->setSpacing(12);
        _wideExamSlot->addWidget(frame::label(QStringLiteral("Syllabus Tracker"), 24, 800, QStringLiteral("primary"), _wideHeader));
        texts->addLayout(_wideExamSlot);
        texts->addWidget(frame::label(QStringLiteral("Master every high-yield chapter & track completed topics"), 13, 500,
                                      QStringLiteral("secondary"), _wideHeader));
        row->addLayout(texts, 1);
        auto* add = syllabusButton(QStringLiteral("+ Add Subject"), QStringLiteral("add"), "syllabusAddSubject",
                                   QStringLiteral("accent"), _wideHeader);
        connect(add, &QPushButton::clicked, this, [this] { _showAddSubjectModal(); });
        row->addWidget(add, 0, Qt::AlignVCenter);
    }
    _narrowHeader = new QWidget(_page);
    {
        auto* col = new QVBoxLayout(_narrowHeader);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(10);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(syllabusIconBox(QStringLiteral("checklist"), kSyllabusGreen, 42, _narrowHeader));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = frame::label(QStringLiteral("Syllabus Tracker"), 20, 800, QStringLiteral("primary"), _narrowHeader);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(title);
        auto* sub = frame::label(QStringLiteral("Track chapters & completion"), 12, 500, QStringLiteral("secondary"), _narrowHeader);
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        auto* add = syllabusButton(QStringLiteral("Subject"), QStringLiteral("add"), "syllabusAddSubjectNarrow",
                                   QStringLiteral("accent"), _narrowHeader);
        add->setAccessibleName(QStringLiteral("Add Subject"));
        connect(add, &QPushButton::clicked, this, [this] { _showAddSubjectModal(); });
        row->addWidget(add, 0, Qt::AlignVCenter);
        col->addLayout(row);
        _narrowExamSlot = new QHBoxLayout;
        _narrowExamSlot->setSpacing(10);
        _narrowExamSlot->addWidget(frame::label(QStringLiteral("Target Exam:"), 13, 700, QStringLiteral("secondary"), _narrowHeader));
        col->addLayout(_narrowExamSlot);
    }
    column->addWidget(_wideHeader);
    column->addWidget(_narrowHeader);

    // ---- metrics
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(10);
    struct MetricSpec {
        const char* label;
        QColor color;
        const char* icon;
    };
    const MetricSpec specs[] = {{"Subjects", kSyllabusSky, "menu_book"},
                                {"Topics Done", kSyllabusGreen, "done_all"},
                                {"Coverage", kSyllabusViolet, "trending_up"}};
    for (const MetricSpec& m : specs) {
        auto* pill = new frame::Panel(_page);
        pill->setObjectName(QStringLiteral("syllabusMetric"));
        pill->setFill(frame::Panel::Fill::Card);
        pill->setRadius(16);
        auto* row = new QHBoxLayout(pill);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* icon = syllabus_ui::iconLabel(QString::fromLatin1(m.icon), m.color, 22, pill);
        icon->setObjectName(QStringLiteral("syllabusMetricIcon"));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* value = frame::label(QStringLiteral("0"), 18, 800, QStringLiteral("primary"), pill);
        value->setObjectName(QStringLiteral("syllabusMetricValue"));
        texts->addWidget(value);
        auto* label = frame::label(QString::fromLatin1(m.label), 11, 600, QStringLiteral("muted"), pill);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(label);
        row->addLayout(texts, 1);
        metrics->addWidget(pill, 1);
        _metricValues << value;
    }
    column->addLayout(metrics);

    // ---- search and chips
    auto* searchBox = new frame::Panel(_page);
    searchBox->setObjectName(QStringLiteral("syllabusSearchBox"));
    searchBox->setFill(frame::Panel::Fill::Card);
    searchBox->setRadius(14);
    {
        auto* row = new QHBoxLayout(searchBox);
        row->setContentsMargins(12, 4, 6, 4);
        row->setSpacing(8);
        row->addWidget(syllabus_ui::iconLabel(QStringLiteral("search"), AppColors::getTextMuted(this), 20, searchBox));
        _search = new QLineEdit(searchBox);
        _search->setObjectName(QStringLiteral("syllabusSearchField"));
        _search->setProperty("bare", true);
        _search->setPlaceholderText(QStringLiteral("Search chapters, formulas, or topics..."));
        _search->setAccessibleName(QStringLiteral("Search chapters, formulas, or topics"));
        _search->setMinimumHeight(36);
        row->addWidget(_search, 1);
        _clearSearch = frame::iconButton(QStringLiteral("close"), QStringLiteral("Clear search"),
                                         AppColors::getTextMuted(this), searchBox, 18);
        _clearSearch->setObjectName(QStringLiteral("syllabusClearSearch"));
        _clearSearch->hide();
        row->addWidget(_clearSearch);
        connect(_search, &QLineEdit::textChanged, this, &SubjectJournalScreen::setSearchText);
        connect(_clearSearch, &QToolButton::clicked, this, [this] {
            _search->clear();
            _search->setFocus();
        });
    }
    column->addWidget(searchBox);
    auto* chipRow = new QWidget;
    {
        auto* row = new QHBoxLayout(chipRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const QString& filter : SyllabusEntries::kFilters) {
            auto* chip = syllabus_ui::choiceChip(filter, chipRow);
            chip->setObjectName(QStringLiteral("syllabusFilterChip"));
            connect(chip, &QPushButton::clicked, this, [this, filter] { selectFilter(filter); });
            row->addWidget(chip);
            _chips << chip;
        }
        row->addStretch(1);
    }
    column->addWidget(syllabus_ui::sideways(chipRow, QStringLiteral("Filters"), _page));

    // ---- body
    _bodyLayout = new QVBoxLayout;
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_bodyLayout);
    column->addStretch(1);

    // The stored subjects show at once: the placeholder (and its fade) stands only while there are none.
    auto& service = SyllabusService::instance();
    const QList<SyllabusSubject> cached = service.getCached();
    _loader = new SkeletonLoader(cached.isEmpty(), [] { return GenericListSkeleton(4, QStringLiteral("Syllabus Tracker")); }, _scroll, this);
    outer->addWidget(_loader);

    connect(&service, &SyllabusService::subjectIdChanged, this, &SubjectJournalScreen::_onSubjectIdChanged);
    if (!cached.isEmpty()) {
        _applySubjects(cached);
        _isLoading = false;
    }
    _render();
    async::startDetached(_loadSyllabus(), QStringLiteral("syllabus load"));
}

SubjectJournalScreen::~SubjectJournalScreen() = default;

// ------------------------------------------------------------------------------------------------ state

QCoro::Task<> SubjectJournalScreen::_loadSyllabus() {
    QPointer<SubjectJournalScreen> self(this);
    const QList<SyllabusSubject> subjects = co_await SyllabusService::instance().fetch();
    if (!self) co_return;
    _applySubjects(subjects);
    _isLoading = false;
    _loader->setLoading(false);
    ++_loadsCompleted;
    _render();
    Q_EMIT loadFinished();
}

void SubjectJournalScreen::_applySubjects(const QList<SyllabusSubject>& subjects) {
    QHash<QString, bool> open;
    for (const auto& s : _subjects) open.insert(s->id, s->isExpanded);
    _subjects = SyllabusEntries::build(subjects, open);
    _examOptions = SyllabusEntries::examOptions(_subjects);
    _selectedExam = SyllabusEntries::keptExam(_examOptions, _selectedExam);
    _keepSubjectSelected();
}

QList<SyllabusSubjectEntryPtr> SubjectJournalScreen::_filteredSubjects() const { return SyllabusEntries::subjectsOf(_subjects, _selectedExam); }

SyllabusEntries::Counts SubjectJournalScreen::metrics() const { return SyllabusEntries::countsOf(_filteredSubjects()); }

void SubjectJournalScreen::_keepSubjectSelected() {
    const auto shown = _filteredSubjects();
    if (shown.isEmpty()) return;
    const bool kept = std::any_of(shown.begin(), shown.end(),
                                  [this](const SyllabusSubjectEntryPtr& s) { return s->id == _selectedSubjectId; });
    if (!kept) _selectedSubjectId = shown.first()->id;
}

SyllabusSubjectEntryPtr SubjectJournalScreen::hubSubject() const {
    const auto shown = _filteredSubjects();
    for (const auto& s : shown)
        if (s->id == _selectedSubjectId) return s;
    return shown.isEmpty() ? nullptr : shown.first();
}

void SubjectJournalScreen::selectExam(const QString& exam) {
    _selectedExam = exam;
    _keepSubjectSelected();
    _render();
}

void SubjectJournalScreen::setSearchText(const QString& text) {
    if (_search->text() != text) {
        _search->setText(text); // comes back here through textChanged
        return;
    }
    _searchQuery = text.toLower();
    _render();
}

void SubjectJournalScreen::selectFilter(const QString& filter) {
    if (filter == _activeFilter) return;
    _activeFilter = filter;
    _render();
}

void SubjectJournalScreen::selectSubject(const QString& id) {
    _selectedSubjectId = id;
    _render();
}

void SubjectJournalScreen::toggleExpanded(const SyllabusSubjectEntryPtr& subject) {
    subject->isExpanded = !subject->isExpanded;
    _render();
}

void SubjectJournalScreen::toggleTopic(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic) {
    topic->completed = !topic->completed;
    // Under "Pending" or "Completed" the tick moves the topic out of the view: the body is built again.
    if (_activeFilter == u"Pending" || _activeFilter == u"Completed") {
        _render();
    } else {
        _updateMetrics();
        _refreshTicked(subject, topic);
    }
    _persistSubject(subject);
}

void SubjectJournalScreen::_refreshTicked(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic) {
    QString focusKey;
    if (QWidget* f = QApplication::focusWidget(); f && _body && _body->isAncestorOf(f))
        focusKey = f->property("syllabusFocusKey").toString();
    const auto rebuild = [&](LazyColumn* column, int index) {
        if (!column || index < 0 || !column->widgetAt(index)) return;
        const bool hadFocus = column->widgetAt(index)->isAncestorOf(QApplication::focusWidget());
        column->rebuildItem(index);
        if (hadFocus) syllabusRefocus(column->widgetAt(index), focusKey);
    };
    if (_wide) {
        if (!_subjectTiles || (_hubShown == subject && !_hubTopics)) {
            _rebuildBody();
            return;
        }
        rebuild(_subjectTiles, int(_tileSubjects.indexOf(subject)));
        if (_hubShown == subject) rebuild(_hubTopics, int(_hubPassing.indexOf(topic)));
        return;
    }
    if (!_subjectCards) {
        _rebuildBody();
        return;
    }
    rebuild(_subjectCards, int(_cardSubjects.indexOf(subject)));
}

void SubjectJournalScreen::_onSubjectIdChanged(const QString& oldId, const QString& newId) {
    bool changed = false;
    for (const auto& s : _subjects)
        if (s->id == oldId) {
            s->id = newId;
            changed = true;
        }
    if (_selectedSubjectId == oldId) _selectedSubjectId = newId;
    if (changed) _render();
}

void SubjectJournalScreen::_persistSubject(const SyllabusSubjectEntryPtr& subject) {
    // The change shows in this frame; the save, which writes the whole stored list, starts on the next turn of
    // the event loop (in order with any other, and whether or not the screen is still there).
    QTimer::singleShot(0, &SyllabusService::instance(), [record = SyllabusEntries::toRecord(*subject)]() mutable {
        async::startDetached(SyllabusService::instance().saveSubject(std::move(record)), QStringLiteral("syllabus save"));
    });
}

void SubjectJournalScreen::_showMessage(const QString& text, int durationMs) {
    if (Navigator* nav = NavigationService::instance().navigator()) nav->showSnackBar(text, SnackKind::Success, durationMs);
}

// ------------------------------------------------------------------------------------------------ dialogs

SyllabusTopicDialog* SubjectJournalScreen::_showAddTopicModal(SyllabusSubjectEntryPtr subject) {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    auto* dialog = new SyllabusTopicDialog(SyllabusTopicDialog::Mode::Add, subject->title,
                                           {QString(), QString(), SyllabusTopic::kHighYield});
    QPointer<SubjectJournalScreen> self(this);
    dialog->onSubmit = [self, subject](SyllabusTopicDialog* d) {
        const SyllabusTopicDialog::Input in = d->input();
        const QString title = in.title.trimmed();
        if (title.isEmpty() || !self) return;
        auto topic = std::make_shared<SyllabusTopicEntry>();
        topic->id = title;
        topic->title = title;
        topic->yield = in.yield;
        topic->completed = false;
        topic->notes = in.notes.trimmed().isEmpty() ? QStringLiteral("Key concepts to practice") : in.notes.trimmed();
        subject->topics.append(topic);
        self->_render();
        self->_persistSubject(subject);
        d->close(true);
        self->_showMessage(QStringLiteral("Topic \"") + title + QStringLiteral("\" added ✓"));
    };
    dialog->openOn(*nav);
    return dialog;
}

SyllabusTopicDialog* SubjectJournalScreen::_showEditTopicModal(SyllabusSubjectEntryPtr subject, SyllabusTopicEntryPtr topic) {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    auto* dialog = new SyllabusTopicDialog(SyllabusTopicDialog::Mode::Edit, subject->title,
                                           {topic->title, topic->notes, topic->yield});
    QPointer<SubjectJournalScreen> self(this);
    dialog->onSubmit = [self, subject, topic](SyllabusTopicDialog* d) {
        const SyllabusTopicDialog::Input in = d->input();
        const QString title = in.title.trimmed();
        if (title.isEmpty() || !self) return;
        topic->title = title;
        topic->id = title;
        topic->notes = in.notes.trimmed();
        topic->yield = in.yield;
        self->_render();
        self->_persistSubject(subject);
        d->close(true);
        self->_showMessage(QStringLiteral("Topic details updated ✓"), 4000);
    };
    dialog->onDelete = [self, subject, topic](SyllabusTopicDialog* d) {
        if (self)
            async::startDetached(self->_confirmDelete(QPointer<SyllabusTopicDialog>(d), subject, topic),
                                 QStringLiteral("syllabus topic delete"));
    };
    dialog->openOn(*nav);
    return dialog;
}

QCoro::Task<> SubjectJournalScreen::_confirmDelete(QPointer<SyllabusTopicDialog> dialog, SyllabusSubjectEntryPtr subject,
                                                   SyllabusTopicEntryPtr topic) {
    QPointer<SubjectJournalScreen> self(this);
    const QString title = topic->title;
    const QString label = QStringLiteral("Topic \"") + title + u'"';
    const QString message = QStringLiteral("Are you sure you want to delete this syllabus topic?");
    QWidget* context = dialog.data();
    const bool confirmed = co_await showConfirmDeleteDialog(context, label, message);
    if (!confirmed || !dialog || dialog->isClosed() || !self) co_return;
    dialog->close();
    const QString id = topic->id;
    subject->topics.removeIf([&](const SyllabusTopicEntryPtr& t) { return t->id == id; });
    _render();
    _persistSubject(subject);
    _showMessage(QStringLiteral("Removed \"") + title + QStringLiteral("\" ✓"));
}

AddSubjectWizard* SubjectJournalScreen::_showAddSubjectModal() {
    Navigator* nav = NavigationService::instance().navigator();
    if (!nav) return nullptr;
    QPointer<SubjectJournalScreen> self(this);
    AddSubjectWizard::Hooks hooks;
    hooks.isTracked = [self](const QString& exam, const QString& name, const QString& parent) {
        return self && SyllabusEntries::isTracked(self->_subjects, exam, name, parent);
    };
    hooks.onCreate = [self](const AddSubjectPlan::Plan& plan) {
        if (self) self->_addSubjectFromWizard(plan);
    };
    auto* wizard = new AddSubjectWizard(_selectedExam, std::move(hooks));
    wizard->openOn(*nav);
    return wizard;
}

void SubjectJournalScreen::_addSubjectFromWizard(const AddSubjectPlan::Plan& plan) {
    auto entry = std::make_shared<SyllabusSubjectEntry>();
    entry->id = QStringLiteral("sy_") + QString::number(Clock::current().nowMs());
    entry->title = plan.name;
    entry->exam = plan.exam;
    entry->parentSubject = plan.parent;
    entry->color = SyllabusEntries::colorAt(int(_subjects.size()));
    entry->isExpanded = true;
    for (const QString& line : plan.topics) {
        auto topic = std::make_shared<SyllabusTopicEntry>();
        topic->id = line;
        topic->title = line;
        entry->topics.append(topic);
    }
    _subjects.append(entry);
    if (!_examOptions.contains(plan.exam)) _examOptions.append(plan.exam);
    _selectedExam = plan.exam;
    _selectedSubjectId = entry->id;
    _render();
    _persistSubject(entry);
}

// ------------------------------------------------------------------------------------------------ view

void SubjectJournalScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() - 2 * kSyllabusSide >= kWideContentWidth;
    const bool first = !_sized;
    _sized = true;
    if (wide != _wide || first) _render();
}

void SubjectJournalScreen::_render() {
    _wide = width() - 2 * kSyllabusSide >= kWideContentWidth;
    _placeHeader();
    _updateExamSelector();
    _updateMetrics();
    _updateSearchAndChips();
    _rebuildBody();
}

void SubjectJournalScreen::_placeHeader() {
    QHBoxLayout* target = _wide ? _wideExamSlot : _narrowExamSlot;
    if (_examBox->parentWidget() != (_wide ? _wideHeader : _narrowHeader) || target->indexOf(_examBox) < 0) {
        if (auto* other = _wide ? _narrowExamSlot : _wideExamSlot) other->removeWidget(_examBox);
        target->addWidget(_examBox, _wide ? 0 : 1);
    }
    _examBox->setMaximumWidth(_wide ? 220 : QWIDGETSIZE_MAX);
    _wideHeader->setVisible(_wide);
    _narrowHeader->setVisible(!_wide);
    _examBox->show();
}

void SubjectJournalScreen::_updateExamSelector() {
    const QSignalBlocker block(_examBox);
    QStringList items;
    for (int i = 0; i < _examBox->count(); ++i) items << _examBox->itemText(i);
    if (items != _examOptions) {
        _examBox->clear();
        _examBox->addItems(_examOptions);
    }
    const int index = _examOptions.indexOf(_selectedExam);
    _examBox->setCurrentIndex(index >= 0 ? index : 0);
}

void SubjectJournalScreen::_updateMetrics() {
    // Three pills share a phone-wide row: there the words need the icons' room.
    for (QLabel* icon : _page->findChildren<QLabel*>(QStringLiteral("syllabusMetricIcon"))) icon->setVisible(_wide);
    const auto shown = _filteredSubjects();
    const SyllabusEntries::Counts c = SyllabusEntries::countsOf(shown);
    _metricValues[0]->setText(QString::number(shown.size()));
    _metricValues[1]->setText(QString::number(c.done) + u'/' + QString::number(c.total));
    _metricValues[2]->setText(QString::number(c.percent()) + u'%');
}

void SubjectJournalScreen::_updateSearchAndChips() {
    _clearSearch->setVisible(!_searchQuery.isEmpty());
    for (QPushButton* chip : _chips) syllabus_ui::setChipSelected(chip, chip->text() == _activeFilter);
}

void SubjectJournalScreen::_rebuildBody() {
    // A tick or a choice rebuilds the body under the control that made it: the focus goes to the same control
    // of the new body.
    if (!_sized) return;
    QString focusKey;
    if (QWidget* f = QApplication::focusWidget(); f && _body && _body->isAncestorOf(f))
        focusKey = f->property("syllabusFocusKey").toString();
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    _subjectTiles = nullptr;
    _hubTopics = nullptr;
    _hubShown.reset();
    _subjectCards = nullptr;
    auto* body = new QWidget(_page);
    body->setObjectName(QStringLiteral("syllabusBody"));
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    const auto shown = _filteredSubjects();
    if (_wide) {
        layout->addWidget(_buildWideSubjectsList(shown, body), 4, Qt::AlignTop);
        layout->addWidget(_buildWideTopicsHub(shown, body), 6, Qt::AlignTop);
    } else {
        layout->addWidget(_buildMobileSubjectAccordions(shown, body), 1, Qt::AlignTop);
    }
    _bodyLayout->addWidget(body);
    body->show(); // at once, not on the next turn of the event loop: the focus below needs it shown
    _body = body;
    if (!focusKey.isEmpty())
        for (QWidget* w : body->findChildren<QWidget*>())
            if (w->property("syllabusFocusKey").toString() == focusKey) {
                w->setFocus();
                break;
            }
}

QWidget* SubjectJournalScreen::_buildEmptySubjects(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("syllabusEmpty"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(12, 28, 12, 28);
    col->setSpacing(8);
    col->addWidget(syllabus_ui::iconLabel(QStringLiteral("folder_open"), AppColors::getTextMuted(this), 44, box), 0,
                   Qt::AlignHCenter);
    auto* title = frame::label(QStringLiteral("No subjects found for ") + _selectedExam, 15, 700,
                               QStringLiteral("primary"), box);
    title->setObjectName(QStringLiteral("syllabusEmptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    col->addWidget(title);
    auto* hint = frame::label(QStringLiteral("Add a subject or select another exam"), 13, 500, QStringLiteral("muted"), box);
    hint->setAlignment(Qt::AlignCenter);
    col->addWidget(hint);
    return box;
}

QWidget* SubjectJournalScreen::_buildWideSubjectsList(const QList<SyllabusSubjectEntryPtr>& subjects, QWidget* parent) {
    auto* card = syllabusCard("syllabusSubjectsList", parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(frame::label(QStringLiteral("Subjects"), 16, 800, QStringLiteral("primary"), card), 1);
    auto* total = frame::label(QString::number(subjects.size()) + QStringLiteral(" Total"), 12, 700,
                               QStringLiteral("muted"), card);
    total->setObjectName(QStringLiteral("syllabusSubjectsTotal"));
    head->addWidget(total);
    col->addLayout(head);
    if (subjects.isEmpty()) {
        auto* none = frame::label(QStringLiteral("No subjects found for ") + _selectedExam, 13, 500,
                                  QStringLiteral("muted"), card);
        none->setObjectName(QStringLiteral("syllabusSubjectsEmpty"));
        none->setWordWrap(true);
        col->addWidget(none);
        return card;
    }
    _tileSubjects = subjects;
    _subjectTiles = new LazyColumn(card);
    _subjectTiles->setSpacing(10);
    _subjectTiles->setItems(int(subjects.size()), [this](int index, QWidget* parent) -> QWidget* {
        if (index < 0 || index >= _tileSubjects.size()) return nullptr;
        const SyllabusSubjectEntryPtr& s = _tileSubjects[index];
        const SyllabusEntries::Counts c = SyllabusEntries::countsOf(*s);
        auto* tile = new syllabus_ui::SubjectTile(s->title, s->color, c.done, c.total, s->id == _selectedSubjectId, parent);
        tile->setObjectName(QStringLiteral("syllabusSubjectTile"));
        setFocusKey(tile, QStringLiteral("tile:") + s->id);
        const QString id = s->id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { selectSubject(id); });
        return tile;
    });
    col->addWidget(_subjectTiles);
    return card;
}

QWidget* SubjectJournalScreen::_buildWideTopicsHub(const QList<SyllabusSubjectEntryPtr>& subjects, QWidget* parent) {
    auto* card = syllabusCard("syllabusTopicsHub", parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 18);
    col->setSpacing(10);
    const SyllabusSubjectEntryPtr subject = hubSubject();
    if (!subject || subjects.isEmpty()) {
        col->addWidget(_buildEmptySubjects(card));
        return card;
    }
    QList<SyllabusTopicEntryPtr> passing;
    for (const auto& t : subject->topics)
        if (SyllabusEntries::topicPasses(*t, *subject, _searchQuery, _activeFilter, false)) passing.append(t);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(syllabusIconBox(subject->icon, subject->color, 42, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = frame::label(subject->title, 18, 800, QStringLiteral("primary"), card);
    title->setObjectName(QStringLiteral("syllabusHubTitle"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    auto* count = frame::label(QString::number(passing.size()) + QStringLiteral(" Chapters in this view"), 12, 600,
                               QStringLiteral("muted"), card);
    count->setObjectName(QStringLiteral("syllabusHubCount"));
    texts->addWidget(count);
    head->addLayout(texts, 1);
    auto* add = new syllabus_ui::ColorButton(QStringLiteral("Add Topic"), subject->color, card);
    add->setObjectName(QStringLiteral("syllabusHubAddTopic"));
    setFocusKey(add, QStringLiteral("hubAdd"));
    connect(add, &QAbstractButton::clicked, this, [this, subject] { _showAddTopicModal(subject); });
    head->addWidget(add, 0, Qt::AlignVCenter);
    col->addLayout(head);
    col->addWidget(syllabusDivider(card));
    if (passing.isEmpty()) {
        auto* books = frame::label(QStringLiteral("📚"), 30, 400, QStringLiteral("primary"), card);
        books->setAlignment(Qt::AlignCenter);
        col->addWidget(books);
        auto* none = frame::label(QStringLiteral("No topics matching your filter criteria."), 13, 500,
                                  QStringLiteral("muted"), card);
        none->setObjectName(QStringLiteral("syllabusHubEmpty"));
        none->setAlignment(Qt::AlignCenter);
        col->addWidget(none);
        return card;
    }
    _hubShown = subject;
    _hubPassing = passing;
    _hubTopics = new LazyColumn(card);
    _hubTopics->setSpacing(10);
    _hubTopics->setItems(int(passing.size()), [this](int index, QWidget* parent) -> QWidget* {
        if (index < 0 || index >= _hubPassing.size() || !_hubShown) return nullptr;
        return _buildTopicTile(_hubShown, _hubPassing[index], parent);
    });
    col->addWidget(_hubTopics);
    return card;
}

QWidget* SubjectJournalScreen::_buildMobileSubjectAccordions(const QList<SyllabusSubjectEntryPtr>& subjects, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* col = new QVBoxLayout(holder);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    if (subjects.isEmpty()) {
        auto* card = syllabusCard("syllabusEmptyCard", holder);
        auto* l = new QVBoxLayout(card);
        l->addWidget(_buildEmptySubjects(card));
        col->addWidget(card);
        return holder;
    }
    _cardSubjects.clear();
    for (const auto& s : subjects)
        if (SyllabusEntries::cardShown(*s, _searchQuery, _activeFilter)) _cardSubjects.append(s);
    _subjectCards = new LazyColumn(holder);
    _subjectCards->setSpacing(12);
    _subjectCards->setItems(int(_cardSubjects.size()), [this](int index, QWidget* parent) -> QWidget* {
        if (index < 0 || index >= _cardSubjects.size()) return nullptr;
        return _buildSubjectCard(_cardSubjects[index], parent);
    });
    col->addWidget(_subjectCards);
    return holder;
}

QWidget* SubjectJournalScreen::_buildSubjectCard(const SyllabusSubjectEntryPtr& s, QWidget* parent) {
    auto* card = syllabusCard("syllabusSubjectCard", parent);
    card->setProperty("subjectId", s->id);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(14, 12, 14, 12);
    l->setSpacing(10);
    const SyllabusEntries::Counts c = SyllabusEntries::countsOf(*s);
    auto* header = new syllabus_ui::SubjectCardHeader(s->title, s->color, c.done, c.total, s->isExpanded, card);
    header->setObjectName(QStringLiteral("syllabusCardHeader"));
    setFocusKey(header, QStringLiteral("card:") + s->id);
    connect(header, &QAbstractButton::clicked, this, [this, s] { toggleExpanded(s); });
    l->addWidget(header);
    if (s->isExpanded) {
        l->addWidget(syllabusDivider(card));
        int shownTopics = 0;
        for (const auto& t : s->topics)
            if (SyllabusEntries::topicPasses(*t, *s, _searchQuery, _activeFilter, true)) {
                l->addWidget(_buildTopicTile(s, t, card));
                ++shownTopics;
            }
        if (shownTopics == 0) {
            auto* none = frame::label(QStringLiteral("No topics matching filter"), 13, 500, QStringLiteral("muted"), card);
            none->setObjectName(QStringLiteral("syllabusCardEmpty"));
            l->addWidget(none);
        }
        auto* add = new QPushButton(QStringLiteral("Add Chapter"), card);
        add->setObjectName(QStringLiteral("syllabusAddChapter"));
        add->setAccessibleName(QStringLiteral("Add Chapter to ") + s->title);
        add->setProperty("frameButton", QStringLiteral("text"));
        add->setIcon(Icon::icon(QStringLiteral("add"), 16, s->color));
        add->setCursor(Qt::PointingHandCursor);
        setFocusKey(add, QStringLiteral("addChapter:") + s->id);
        connect(add, &QPushButton::clicked, this, [this, s] { _showAddTopicModal(s); });
        l->addWidget(add, 0, Qt::AlignRight);
    }
    return card;
}

QWidget* SubjectJournalScreen::_buildTopicTile(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic,
                                               QWidget* parent) {
    auto* tile = new frame::Panel(parent);
    tile->setObjectName(QStringLiteral("syllabusTopicTile"));
    tile->setProperty("topicTitle", topic->title);
    tile->setFill(frame::Panel::Fill::CardLight);
    tile->setRadius(12);
    if (topic->completed) tile->setBorder(frame::withAlpha(kSyllabusGreen, 0.3));
    const int index = int(subject->topics.indexOf(topic));
    const QString keyBase = subject->id + u':' + QString::number(index);

    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(8, 8, 10, 8);
    row->setSpacing(8);
    auto* status = frame::iconButton(topic->completed ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                                     topic->title, topic->completed ? kSyllabusGreen : AppColors::getTextMuted(this), tile, 24);
    status->setObjectName(QStringLiteral("syllabusTopicToggle"));
    status->setCheckable(true);
    status->setChecked(topic->completed);
    status->setAccessibleName(QStringLiteral("Done: ") + topic->title);
    setFocusKey(status, QStringLiteral("toggle:") + keyBase);
    connect(status, &QToolButton::clicked, this, [this, subject, topic] { toggleTopic(subject, topic); });
    row->addWidget(status, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* title = frame::label(topic->title, 14, 600, topic->completed ? QStringLiteral("muted") : QStringLiteral("primary"), tile);
    title->setObjectName(QStringLiteral("syllabusTopicTitle"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont f = title->font();
    f.setStrikeOut(topic->completed);
    title->setFont(f);
    line->addWidget(title, 1);
    const bool high = topic->yield.contains(u"High");
    line->addWidget(syllabus_ui::tintBadge(topic->yield, high ? kSyllabusRed : kSyllabusSky, tile));
    texts->addLayout(line);
    if (!topic->notes.isEmpty()) {
        auto* notes = new MeasuredLabel(tile);
        notes->setTextFormat(Qt::PlainText);
        notes->setText(topic->notes);
        notes->setProperty("textRole", QStringLiteral("secondary"));
        notes->setObjectName(QStringLiteral("syllabusTopicNotes"));
        QFont nf = notes->font();
        nf.setPixelSize(12);
        nf.setWeight(QFont::Weight(500));
        nf.setItalic(true);
        notes->setFont(nf);
        notes->setWordWrap(true);
        texts->addWidget(notes);
    }
    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    actions->addStretch(1);
    auto* edit = syllabusButton(QStringLiteral("Edit"), QStringLiteral("edit"), "syllabusTopicEdit", QStringLiteral("text"), tile);
    edit->setAccessibleName(QStringLiteral("Edit ") + topic->title);
    setFocusKey(edit, QStringLiteral("edit:") + keyBase);
    connect(edit, &QPushButton::clicked, this, [this, subject, topic] { _showEditTopicModal(subject, topic); });
    actions->addWidget(edit);
    auto* timer = syllabusButton(QStringLiteral("Timer"), QStringLiteral("play_arrow"), "syllabusTopicTimer",
                                 QStringLiteral("text"), tile);
    timer->setAccessibleName(QStringLiteral("Timer for ") + topic->title);
    connect(timer, &QPushButton::clicked, this, &SubjectJournalScreen::openTimerRequested);
    actions->addWidget(timer);
    texts->addLayout(actions);
    row->addLayout(texts, 1);
    return tile;
}
