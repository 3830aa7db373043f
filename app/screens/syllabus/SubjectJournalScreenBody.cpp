// The syllabus tracker's body: the wide layout's subjects list and topics hub, or one card per subject,
// their lists built as they scroll into view.
#include "screens/syllabus/SubjectJournalScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "screens/syllabus/AddSubjectWizard.h"
#include "screens/syllabus/SubjectJournalScreenKit.h"
#include "screens/syllabus/SyllabusTopicDialog.h"
#include "screens/syllabus/SyllabusWidgets.h"
#include "services/syllabus/SyllabusService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/MeasuredLabel.h"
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

// Builds the scrolling part of the syllabus page from the subject entries, the search text and the
// active chip, which it reads but does not change. _rebuildBody throws the old body away, clears
// the pointers into it and calls either the two wide builders or the narrow one. These store what
// they show in members and hand a LazyColumn a factory that reads those members whenever a row is
// wanted. Clicks go back to the screen's own methods with the entry or id they concern. Since the
// factories run later than the builders, the member lists must stay in step with the column that
// is on screen.
void SubjectJournalScreen::_rebuildBody() {
    // A tick or a choice rebuilds the body under the control that made it: the focus goes to the same control
    // of the new body.
    if (!_sized) return;
    // Taken before the old body is hidden, since hiding a focused widget takes the focus from it.
    // Focus outside the body, as in the search field, is left alone, and a control without a key
    // gives an empty string, so nothing is restored.
    QString focusKey;
    if (QWidget* f = QApplication::focusWidget(); f && _body && _body->isAncestorOf(f))
        focusKey = f->property("syllabusFocusKey").toString();
    // The rebuild can be running inside a click handler of a control in this old body, so the
    // deletion waits for the event loop. Hiding it at once keeps the two bodies from showing
    // together until then.
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    // A QPointer clears itself only when its object is destroyed, and deleteLater has not done
    // that yet. Without these resets the members would still lead to the discarded columns, above
    // all where the builders below return early and set no new one.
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
    // The stretch factors share the width 4 to 6 once the spacing is taken off: a body 836 wide
    // leaves 820, so 328 for the list and 492 for the hub, if their minimum widths allow it.
    // AlignTop lets each card keep its own height.
    if (_wide) {
        layout->addWidget(_buildWideSubjectsList(shown, body), 4, Qt::AlignTop);
        layout->addWidget(_buildWideTopicsHub(shown, body), 6, Qt::AlignTop);
    } else {
        layout->addWidget(_buildMobileSubjectAccordions(shown, body), 1, Qt::AlignTop);
    }
    _bodyLayout->addWidget(body);
    body->show(); // at once, not on the next turn of the event loop: the focus below needs it shown
    _body = body;
    // Only widgets that exist by now can be found. Topic tiles use the same keys in both layouts,
    // so a toggle can keep the focus when the layout changes; "tile:" and "card:" keys belong to
    // one layout each and find no match in the other.
    if (!focusKey.isEmpty())
        for (QWidget* w : body->findChildren<QWidget*>())
            if (w->property("syllabusFocusKey").toString() == focusKey) {
                w->setFocus();
                break;
            }
}

// Shared by the hub and the narrow layout, which each put it inside their own card. The title
// names the selected exam, so it has to be built again when the exam changes.
QWidget* SubjectJournalScreen::_buildEmptySubjects(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("syllabusEmpty"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(12, 28, 12, 28);
    col->setSpacing(8);
    col->addWidget(syllabus_ui::iconLabel(QStringLiteral("folder_open"), ThemeColor::TextMuted, 44, box), 0,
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

// The total counts the subjects handed in, before any check of the search or chips. With no
// subjects the card ends after a short message, and _subjectTiles stays null as _rebuildBody left
// it.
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
    // Stored before the column gets its factory, which reads this member and not the parameter:
    // the parameter refers to a local list of _rebuildBody that is gone when a later row is built.
    _tileSubjects = subjects;
    _subjectTiles = new LazyColumn(card);
    _subjectTiles->setSpacing(10);
    _subjectTiles->setItems(int(subjects.size()), [this](int index, QWidget* parent) -> QWidget* {
        // The index is checked against the list as it is now, which may be shorter than the one
        // the column was given.
        if (index < 0 || index >= _tileSubjects.size()) return nullptr;
        const SyllabusSubjectEntryPtr& s = _tileSubjects[index];
        // Counts and selection are read when the tile is built, so a tile already on screen does
        // not follow a later change until it is built again.
        const SyllabusEntries::Counts c = SyllabusEntries::countsOf(*s);
        auto* tile = new syllabus_ui::SubjectTile(s->title, s->color, c.done, c.total, s->id == _selectedSubjectId, parent);
        tile->setObjectName(QStringLiteral("syllabusSubjectTile"));
        setFocusKey(tile, QStringLiteral("tile:") + s->id);
        // The click handler needs its own copy, because s is only a reference into _tileSubjects,
        // which the next rebuild replaces.
        const QString id = s->id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { selectSubject(id); });
        return tile;
    });
    col->addWidget(_subjectTiles);
    return card;
}

// Shows one subject, the one hubSubject picks, with its topics narrowed by search and chip. The
// empty view appears when there is no such subject or when the list beside it is empty, so the two
// cards agree.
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
    // Collected up front because the count in the heading, the empty message and the column all
    // need the same result. The last argument of topicPasses is false here but true in
    // _buildSubjectCard, so the two calls are not interchangeable.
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
    // Ignored takes the title's text width out of the layout's minimum, so a long title cannot
    // widen the card or push the Add Topic button out. The title gets whatever width is left.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    // Counts the topics that pass, not the subject's whole list: with 12 topics of which 5 pass,
    // it reads "5 Chapters in this view".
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
    // Checked after the heading is in place, so a topic can still be added while the filter hides
    // the existing ones. _hubShown and _hubTopics stay empty on this path.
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
    // The subject and its passing topics are set as a pair, before the factory that reads both.
    // Changing one without the other would build tiles for topics under the wrong subject.
    _hubShown = subject;
    _hubPassing = passing;
    _hubTopics = new LazyColumn(card);
    _hubTopics->setSpacing(10);
    _hubTopics->setItems(int(passing.size()), [this](int index, QWidget* parent) -> QWidget* {
        // _rebuildBody empties _hubShown while the old column still awaits deletion, so a late
        // call from that column may find no subject and then builds nothing.
        if (index < 0 || index >= _hubPassing.size() || !_hubShown) return nullptr;
        return _buildTopicTile(_hubShown, _hubPassing[index], parent);
    });
    col->addWidget(_hubTopics);
    return card;
}

// The empty card depends on the subjects handed in alone. Search and chip are applied afterwards,
// one subject at a time through cardShown, and only decide which cards go into the column.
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
    // Unlike the wide list, this one holds only the subjects that pass, so the column's length and
    // the factory's indexes must both come from _cardSubjects and not from the parameter.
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

// The header is there in both states; topics and the Add Chapter button are built only for an
// expanded subject. The state is read from the entry, so toggling it shows only once the card is
// built again.
QWidget* SubjectJournalScreen::_buildSubjectCard(const SyllabusSubjectEntryPtr& s, QWidget* parent) {
    auto* card = syllabusCard("syllabusSubjectCard", parent);
    card->setProperty("subjectId", s->id);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(14, 12, 14, 12);
    l->setSpacing(10);
    // Taken over the whole subject without the search or chip: with 4 of 10 topics done and a chip
    // that leaves 2 in view, the header still gets 4 and 10.
    const SyllabusEntries::Counts c = SyllabusEntries::countsOf(*s);
    auto* header = new syllabus_ui::SubjectCardHeader(s->title, s->color, c.done, c.total, s->isExpanded, card);
    header->setObjectName(QStringLiteral("syllabusCardHeader"));
    setFocusKey(header, QStringLiteral("card:") + s->id);
    connect(header, &QAbstractButton::clicked, this, [this, s] { toggleExpanded(s); });
    l->addWidget(header);
    if (s->isExpanded) {
        l->addWidget(syllabusDivider(card));
        // Counting the tiles made, rather than looking at s->topics, lets one message cover both a
        // subject without topics and one whose topics are all filtered out.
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
        // Several expanded cards can each show a button with the same text, so the accessible name
        // adds the subject to tell them apart.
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

// Used by the wide hub and the narrow cards alike, so a change here shows in both. The tile is a
// picture of the topic at this moment; its handlers hold the subject and topic entries themselves,
// not positions in a list.
QWidget* SubjectJournalScreen::_buildTopicTile(const SyllabusSubjectEntryPtr& subject, const SyllabusTopicEntryPtr& topic,
                                               QWidget* parent) {
    auto* tile = new frame::Panel(parent);
    tile->setObjectName(QStringLiteral("syllabusTopicTile"));
    tile->setProperty("topicTitle", topic->title);
    tile->setFill(frame::Panel::Fill::CardLight);
    tile->setRadius(12);
    if (topic->completed) tile->setBorder(frame::withAlpha(kSyllabusGreen, 0.3));
    // The position in the subject's full list, not among the topics in view, so filtering does not
    // change the key: if the first of three topics is hidden, the second still has index 1. Topics
    // with equal titles also get different keys.
    const int index = int(subject->topics.indexOf(topic));
    const QString keyBase = subject->id + u':' + QString::number(index);

    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(8, 8, 10, 8);
    row->setSpacing(8);
    auto* status = frame::iconButton(topic->completed ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                                     topic->title, topic->completed ? kSyllabusGreen : ThemeColor::TextMuted, tile, 24);
    status->setObjectName(QStringLiteral("syllabusTopicToggle"));
    status->setCheckable(true);
    // setChecked does not emit clicked, so building a completed tile does not set off toggleTopic.
    // On a real click the button flips itself first; the handler ignores that state and passes on
    // only the entries.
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
    // font() gives a read-only reference, so a copy is changed and set back.
    QFont f = title->font();
    f.setStrikeOut(topic->completed);
    title->setFont(f);
    line->addWidget(title, 1);
    // The match is case-sensitive and looks anywhere in the text: "High Yield" gets the red badge,
    // while "high" or an empty value gets the sky one.
    const bool high = topic->yield.contains(u"High");
    line->addWidget(syllabus_ui::tintBadge(topic->yield, high ? kSyllabusRed : kSyllabusSky, tile));
    texts->addLayout(line);
    // Without notes no label is added, which avoids an empty line and its spacing in the tile.
    if (!topic->notes.isEmpty()) {
        auto* notes = new MeasuredLabel(tile);
        // Notes are free text, and a label would otherwise guess the format: plain text shows
        // something like <b> as typed instead of applying it.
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
    // The click is forwarded straight to the screen's signal, which has no arguments, so a
    // receiver is not told which topic it came from.
    connect(timer, &QPushButton::clicked, this, &SubjectJournalScreen::openTimerRequested);
    actions->addWidget(timer);
    texts->addLayout(actions);
    row->addLayout(texts, 1);
    return tile;
}
