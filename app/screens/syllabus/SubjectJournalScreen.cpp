// The syllabus tracker page: its state, its header and the changes a user makes; the body that lists the
// subjects and topics is in SubjectJournalScreenBody.cpp, the dialogs in SubjectJournalScreenDialogs.cpp.
#include "screens/syllabus/SubjectJournalScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "screens/syllabus/AddSubjectWizard.h"
#include "screens/syllabus/SubjectJournalScreenKit.h"
#include "screens/syllabus/SyllabusTopicDialog.h"
#include "screens/syllabus/SyllabusWidgets.h"
#include "services/syllabus/SyllabusService.h"
#include "store/LocalSave.h"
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

using namespace subject_journal;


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
    // QScrollArea::setWidget turns on the widget's autoFillBackground, so switching it off has to
    // come after that call.
    _page->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] {
        QPointer<SubjectJournalScreen> self(this);
        // The coroutine gets the pointer as a parameter, not as a capture: parameters are copied
        // into the coroutine's frame, while the lambda object and its captures are gone once this
        // statement ends, before the load has finished. The pointer is tested again after the wait
        // because the screen may have been destroyed.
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
    // activated comes only from the user, so filling the box in _updateExamSelector does not lead
    // back here.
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
        // With an Ignored width policy the title sets no minimum width for the layout, so on a
        // narrow screen it is cut off instead of pushing the page wider than the view.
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
        // _updateMetrics writes to these labels by position, so the order of specs must stay
        // subjects, topics done, coverage.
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
        row->addWidget(syllabus_ui::iconLabel(QStringLiteral("search"), ThemeColor::TextSecondary, 20, searchBox));
        _search = new QLineEdit(searchBox);
        _search->setObjectName(QStringLiteral("syllabusSearchField"));
        _search->setProperty("bare", true);
        _search->setPlaceholderText(QStringLiteral("Search chapters, formulas, or topics..."));
        _search->setAccessibleName(QStringLiteral("Search chapters, formulas, or topics"));
        _search->setMinimumHeight(36);
        row->addWidget(_search, 1);
        _clearSearch = frame::iconButton(QStringLiteral("close"), QStringLiteral("Clear search"),
                                         ThemeColor::TextMuted, searchBox, 18);
        _clearSearch->setObjectName(QStringLiteral("syllabusClearSearch"));
        _clearSearch->hide();
        row->addWidget(_clearSearch);
        connect(_search, &QLineEdit::textChanged, this, &SubjectJournalScreen::setSearchText);
        connect(_clearSearch, &QToolButton::clicked, this, [this] {
            // Clearing the field emits textChanged, which runs setSearchText and renders without a
            // query; the focus then returns to the field for the next search.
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
            // The filter's text doubles as the key: a click passes it to selectFilter, and
            // _updateSearchAndChips marks the chip whose text equals _activeFilter.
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
    // The load runs whether or not stored subjects are on screen, and its answer replaces them.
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

// The open state is carried over by id and must be read before _subjects is replaced. The later
// steps depend on their order: the options come from the new entries, the exam is checked against
// those options, and the subject against that exam. Nothing is drawn here, so callers follow with
// _render.
void SubjectJournalScreen::_applySubjects(const QList<SyllabusSubject>& subjects) {
    QHash<QString, bool> open;
    for (const auto& s : _subjects) open.insert(s->id, s->isExpanded);
    _subjects = SyllabusEntries::build(subjects, open);
    _examOptions = SyllabusEntries::examOptions(_subjects);
    _selectedExam = SyllabusEntries::keptExam(_examOptions, _selectedExam);
    _keepSubjectSelected();
}

QList<SyllabusSubjectEntryPtr> SubjectJournalScreen::_filteredSubjects() const { return SyllabusEntries::subjectsOf(_subjects, _selectedExam); }

// Counts the subjects of the selected exam; neither the filter chip nor the search text plays a
// part.
SyllabusEntries::Counts SubjectJournalScreen::metrics() const { return SyllabusEntries::countsOf(_filteredSubjects()); }

// Keeps the selected subject if the current exam still has it, else moves to the exam's first:
// with "a" and "b" shown, a selected "c" becomes "a". When nothing is shown the old id stays, so
// it can match again under another exam or after a load.
void SubjectJournalScreen::_keepSubjectSelected() {
    const auto shown = _filteredSubjects();
    if (shown.isEmpty()) return;
    const bool kept = std::any_of(shown.begin(), shown.end(),
                                  [this](const SyllabusSubjectEntryPtr& s) { return s->id == _selectedSubjectId; });
    if (!kept) _selectedSubjectId = shown.first()->id;
}

// Leaves the selection as it is: an id that is not among the shown subjects gives the first of
// them. Null comes back only when the exam has no subjects, so callers must test for it.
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

// Serves both typing and calls from code. A call with "Algebra" sets the field and returns;
// textChanged then calls again with the same text, which stores "algebra" and renders once. The
// query is lower case while the field keeps the case as typed.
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

// Flips the tick in the entry, updates the view and then hands the entry to _persistSubject, so
// the screen shows the change before it is saved. If the save is not kept, _showStored brings back
// the stored state.
void SubjectJournalScreen::toggleTopic(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic) {
    topic->completed = !topic->completed;
    // Under "Pending" or "Completed" the tick moves the topic out of the view: the body is built again.
    if (_activeFilter == u"Pending" || _activeFilter == u"Completed") {
        _render();
    } else {
        // The topic stays in view here, so the counts and the items that show it are renewed
        // instead of the whole page.
        _updateMetrics();
        _refreshTicked(subject, topic);
    }
    _persistSubject(subject);
}

void SubjectJournalScreen::_refreshTicked(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic) {
    // Read before anything is rebuilt, since a rebuild can delete the focused widget that carries
    // the key. It stays empty when the focus is outside the body.
    QString focusKey;
    if (QWidget* f = QApplication::focusWidget(); f && _body && _body->isAncestorOf(f))
        focusKey = f->property("syllabusFocusKey").toString();
    // Does nothing for an item that is not in the column (indexOf gave -1) or has no widget at the
    // moment. The widget is asked for again after rebuildItem, as the old one may be gone, and it
    // gets the focus back only if the focus was inside the item before.
    const auto rebuild = [&](LazyColumn* column, int index) {
        if (!column || index < 0 || !column->widgetAt(index)) return;
        const bool hadFocus = column->widgetAt(index)->isAncestorOf(QApplication::focusWidget());
        column->rebuildItem(index);
        if (hadFocus) syllabusRefocus(column->widgetAt(index), focusKey);
    };
    if (_wide) {
        // Without the tile column, or without a topic list while the hub shows this very subject,
        // there is no single item to renew, so the whole body is built again.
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

// The id is the key for the selection and for the open state in _applySubjects, so the entry and
// _selectedSubjectId are renamed together. If only the entry changed, the selection would no
// longer match and would fall back to the first subject. Without a matching entry nothing is
// rendered.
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

namespace {
// The save's own task: what it writes on this device is written before it first waits.
QCoro::Task<> syllabusSaving(SyllabusSubject record) { co_await SyllabusService::instance().saveSubject(std::move(record)); }
} // namespace

void SubjectJournalScreen::_persistSubject(const SyllabusSubjectEntryPtr& subject) {
    // The change shows in this frame; the save, which writes the whole stored list, starts on the next turn of
    // the event loop (in order with any other, and whether or not the screen is still there).
    QPointer<SubjectJournalScreen> self(this);
    // toRecord runs now, as the lambda is made, so the record holds the state at this change and
    // later ticks do not alter it. The service is the timer's context and the screen only a
    // QPointer, so the save does not depend on this.
    QTimer::singleShot(0, &SyllabusService::instance(), [self, record = SyllabusEntries::toRecord(*subject)]() mutable {
        async::startDetached(_saveOrShowStored(self, std::move(record)), QStringLiteral("syllabus save"));
    });
}

QCoro::Task<bool> SubjectJournalScreen::_keptHere(SyllabusSubject record) {
    return LocalSave::keptHere(syllabusSaving(std::move(record)), QStringLiteral("syllabus save"));
}

// Static, with its arguments held in the coroutine's frame, so it can run on without the screen.
// The pointer is tested after the wait, as the screen may close in between.
QCoro::Task<> SubjectJournalScreen::_saveOrShowStored(QPointer<SubjectJournalScreen> self, SyllabusSubject record) {
    const bool kept = co_await _keptHere(std::move(record));
    if (!kept && self) self->_showStored();
}

// Takes back on screen what could not be kept: the stored list replaces the entries, so an unsaved
// tick disappears, while subjects that were open are matched by id.
void SubjectJournalScreen::_showStored() {
    _applySubjects(SyllabusService::instance().getCached());
    _render();
}

void SubjectJournalScreen::_showMessage(const QString& text, int durationMs) {
    if (Navigator* nav = NavigationService::instance().navigator()) nav->showSnackBar(text, SnackKind::Success, durationMs);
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
    // Worked out first because _placeHeader and _updateMetrics read it. Content exactly
    // kWideContentWidth wide counts as wide, the same test as in resizeEvent.
    _wide = width() - 2 * kSyllabusSide >= kWideContentWidth;
    _placeHeader();
    _updateExamSelector();
    _updateMetrics();
    _updateSearchAndChips();
    _rebuildBody();
}

void SubjectJournalScreen::_placeHeader() {
    QHBoxLayout* target = _wide ? _wideExamSlot : _narrowExamSlot;
    // The box moves only when it is not yet in the right slot. The first call moves it, since it
    // starts under _page and in neither slot; later calls for the same form leave it in place.
    if (_examBox->parentWidget() != (_wide ? _wideHeader : _narrowHeader) || target->indexOf(_examBox) < 0) {
        if (auto* other = _wide ? _narrowExamSlot : _wideExamSlot) other->removeWidget(_examBox);
        target->addWidget(_examBox, _wide ? 0 : 1);
    }
    // The wide form holds the box to 220 pixels beside the title. In the narrow form its stretch
    // of 1 lets it fill the row, so the limit has to be lifted again.
    _examBox->setMaximumWidth(_wide ? 220 : QWIDGETSIZE_MAX);
    _wideHeader->setVisible(_wide);
    _narrowHeader->setVisible(!_wide);
    // Qt hides a widget when its parent changes, so the box has to be shown again after a move.
    _examBox->show();
}

void SubjectJournalScreen::_updateExamSelector() {
    const QSignalBlocker block(_examBox);
    QStringList items;
    for (int i = 0; i < _examBox->count(); ++i) items << _examBox->itemText(i);
    // The list is refilled only when the options differ, so a render caused by something else does
    // not reset the box.
    if (items != _examOptions) {
        _examBox->clear();
        _examBox->addItems(_examOptions);
    }
    const int index = _examOptions.indexOf(_selectedExam);
    // An exam that is not among the options shows the first one; _selectedExam itself is not
    // changed.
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
