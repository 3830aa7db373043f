/*
 * Shows an exam's checklist of topics with optional subtopics and lets the user tick, add and
 * delete them. An edit changes the topic list in memory, then goes through one common step that
 * writes it locally, redraws, reports progress and restarts a timer; when the timer runs out, a
 * coroutine hands the list to the service to save. A second list holds the view state of each
 * topic, such as expansion and a half-typed subtopic, and must match the topics index for index.
 * The panel is rebuilt whole from this state, so typed text and focus are carried over explicitly.
 */
#include "screens/exams/ExamChecklistWidget.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "services/exams/ExamChecklistService.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QCheckBox* checklistTick(const QString& text, bool ticked, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(text);
    // Ticking in code raises toggled but not clicked, and the rows connect to clicked alone, so a
    // rebuild can't set off an edit.
    box->setChecked(ticked);
    QFont f = box->font();
    f.setStrikeOut(ticked);
    box->setFont(f);
    box->setProperty("textRole", ticked ? QStringLiteral("muted") : QStringLiteral("primary"));
    return box;
}

QToolButton* checklistAddButton(const QString& name, QWidget* parent) {
    auto* b = frame::iconButton(QStringLiteral("add"), name, AppColors::skyBlue(), parent, 18);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// Gives true for a topic without subtopics, as all_of does on an empty range. Callers therefore
// make sure there is at least one, or handle the plain topic separately; otherwise an empty topic
// would count as done.
bool allTicked(const ChecklistTopic& t) {
    return std::all_of(t.subtopics.cbegin(), t.subtopics.cend(), [](const ChecklistSubtopic& s) { return s.isCompleted; });
}

} // namespace

ExamChecklistWidget::ExamChecklistWidget(QString exam, std::function<void(int)> onProgress, QWidget* parent)
    : QWidget(parent), _exam(std::move(exam)), _onProgress(std::move(onProgress)) {
    setObjectName(QStringLiteral("examChecklist"));
    setAccessibleName(QStringLiteral("Checklist"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    _panel = new frame::Panel(this);
    static_cast<frame::Panel*>(_panel)->setFill(frame::Panel::Fill::CardLight);
    static_cast<frame::Panel*>(_panel)->setRadius(12);
    outer->addWidget(_panel);
    _layout = new QVBoxLayout(_panel);
    _layout->setContentsMargins(12, 10, 12, 10);
    _layout->setSpacing(6);

    _debounce = Clock::current().createTimer(this);
    // Single shot, so a pause in editing leads to one save, not a repeating one.
    _debounce->setSingleShot(true);
    connect(_debounce, &ClockTimer::timeout, this, [this] {
        async::startDetached(_send(), QStringLiteral("ExamChecklist.save"));
    });

    _topics = ExamChecklistService::instance().getCached(_exam);
    if (!_topics.isEmpty()) _isLoading = false;
    // View states must be matched to the topics before the first render, which reads one for each
    // topic. The fetch starts after that, so a cached list is visible while it runs.
    _syncItemStates();
    _render();
    async::startDetached(_fetchChecklist(), QStringLiteral("ExamChecklist.fetch"));
}

ExamChecklistWidget::~ExamChecklistWidget() {
    // A change still waiting for its save goes now: the service outlives the view.
    if (_debounce && _debounce->isActive()) {
        // An active timer means an edit has not been handed over yet; with an idle one there is
        // nothing left to send. The service is called directly, not through _send, because that
        // coroutine works on a widget that is now going away.
        _debounce->stop();
        async::startDetached(ExamChecklistService::instance().save(_exam, _topics, _changedBy),
                             QStringLiteral("ExamChecklist.save"));
    }
}

bool ExamChecklistWidget::isExpanded(int item) const { return item >= 0 && item < _items.size() && _items[item].expanded; }

// Brings the view states to the same length as the topics by adding blank ones or dropping some at
// the end. It matches by position, not by name: growing from 2 topics to 4 keeps states 0 and 1
// and adds two collapsed ones.
void ExamChecklistWidget::_syncItemStates() {
    while (_items.size() < _topics.size()) _items.append(ItemState{});
    while (_items.size() > _topics.size()) _items.removeLast();
}

QCoro::Task<> ExamChecklistWidget::_fetchChecklist() {
    QPointer<ExamChecklistWidget> self(this);
    // The exam is copied into the coroutine, so the service call doesn't lean on a member of a
    // widget that may be closed during the await.
    const QString exam = _exam;
    const std::optional<QList<ChecklistTopic>> fetched = co_await ExamChecklistService::instance().fetch(exam);
    if (!self) co_return;
    // No value keeps the topics already shown, while a fetched list replaces them even when it is
    // empty. The view states are cleared with it, since expansion and drafts belong to positions
    // in the old list.
    if (fetched) {
        _topics = *fetched;
        _items.clear();
        _syncItemStates();
    }
    _isLoading = false;
    _render();
    Q_EMIT loaded();
}

// Common end of each edit: callers change the topics and view states first, then call this. A
// false result means the local write failed and the topics were read back from the cache, so a
// caller must not go on using references or indexes from before without checking them.
bool ExamChecklistWidget::_persist() {
    try {
        ExamChecklistService::instance().saveLocal(_exam, _topics);
    } catch (const LocalSaveError&) {
        // Undoes the edit on screen as well as in memory. Returning here leaves progress
        // unreported and the timer as it was, so a save still due for an earlier edit goes ahead.
        _topics = ExamChecklistService::instance().getCached(_exam);
        _syncItemStates();
        _render();
        return false;
    }
    // The change is this account's: its save, however late, goes only with this account's token.
    _changedBy = SyncService::instance().currentUserId();
    _render();
    if (_onProgress) _onProgress(checklist::computeProgress(_topics));
    // Restarting the wait with each edit merges quick ones: three ticks, each within the delay of
    // the last, lead to one save that carries all three.
    _debounce->stop();
    _debounce->start(kSaveDelayMs);
    return true;
}

// Sends the list as it stands when the timer fires. The copies keep that state fixed, because the
// user can go on editing while the save is awaited, and an edit then restarts the timer for a save
// of its own.
QCoro::Task<> ExamChecklistWidget::_send() {
    QPointer<ExamChecklistWidget> self(this);
    _isSaving = true;
    ++_savesInFlight;
    _render();
    const QString exam = _exam;
    const QList<ChecklistTopic> topics = _topics;
    const QString changedBy = _changedBy;
    co_await ExamChecklistService::instance().save(exam, topics, changedBy);
    if (!self) co_return;
    // Saves can overlap, so they are counted. If a second starts before the first ends, the count
    // goes 1, 2, 1, 0 and the saving label disappears only at 0.
    if (--_savesInFlight == 0) _isSaving = false;
    _render();
    Q_EMIT saveFinished();
}

void ExamChecklistWidget::_addItem(const QString& text) {
    const QString name = text.trimmed();
    // Blank input is ignored, but a name that already exists is accepted as a further item.
    if (name.isEmpty()) return;
    _topics.append(ChecklistTopic{name, false, {}});
    _items.append(ItemState{});
    const QString draft = _itemDraft;
    // The draft is emptied before saving because _persist redraws the field from it; clearing it
    // later would leave the added text in the box.
    _itemDraft.clear();
    _focusAfterRender = QStringLiteral("checklistItemField");
    if (!_persist()) {
        // Gives the user the typed text back after a failed write. A second render is needed,
        // since the one inside _persist already drew the field empty.
        _itemDraft = draft.isEmpty() ? text : draft;
        _render();
    }
}

void ExamChecklistWidget::_addSubtopic(int item, const QString& text) {
    // The field flag is set once the topic has been expanded, so a subtopic can't be added to a
    // topic whose entry field was not yet opened.
    if (item < 0 || item >= _topics.size() || !_items[item].hasField) return;
    const QString name = text.trimmed();
    if (name.isEmpty()) return;
    ChecklistTopic& t = _topics[item];
    t.subtopics.append(ChecklistSubtopic{name, false});
    // The new subtopic is unticked, so a finished topic becomes unfinished: 2 of 2 ticked turns
    // into 2 of 3.
    t.isCompleted = allTicked(t);
    const QString draft = _items[item].draft;
    _items[item].draft.clear();
    _focusAfterRender = QStringLiteral("checklistSubtopicField%1").arg(item);
    // After a failed write the list read back may be shorter, so the index is checked again before
    // the draft is restored.
    if (!_persist() && item < _items.size()) {
        _items[item].draft = draft.isEmpty() ? text : draft;
        _render();
    }
}

void ExamChecklistWidget::_toggleTopic(int item) {
    if (item < 0 || item >= _topics.size()) return;
    ChecklistTopic& t = _topics[item];
    if (t.subtopics.isEmpty()) {
        t.isCompleted = !t.isCompleted;
    } else {
        // The subtopics decide, not the topic's own flag. With 1 of 3 ticked a click ticks all 3;
        // the next click finds them all ticked and clears them.
        const bool value = !allTicked(t);
        t.isCompleted = value;
        for (ChecklistSubtopic& s : t.subtopics) s.isCompleted = value;
    }
    // The clicked box is replaced by the redraw, so focus is asked for by object name. The text
    // must match the name given in _render, or keyboard focus is lost.
    _focusAfterRender = QStringLiteral("checklistTopicTick%1").arg(item);
    _persist();
}

void ExamChecklistWidget::_toggleSubtopic(int item, int sub) {
    if (item < 0 || item >= _topics.size() || sub < 0 || sub >= _topics[item].subtopics.size()) return;
    ChecklistTopic& t = _topics[item];
    t.subtopics[sub].isCompleted = !t.subtopics[sub].isCompleted;
    // The topic follows its subtopics both ways: ticking the last open one completes it, and
    // clearing one reopens it.
    t.isCompleted = allTicked(t);
    _focusAfterRender = QStringLiteral("checklistSubtopicTick%1_%2").arg(item).arg(sub);
    _persist();
}

// Changes only the view, so it redraws without saving. Collapsing keeps the field flag and the
// draft, and the text typed so far is back on the next expansion.
void ExamChecklistWidget::_toggleExpand(int item) {
    if (item < 0 || item >= _items.size()) return;
    _items[item].expanded = !_items[item].expanded;
    _items[item].hasField = true;
    _focusAfterRender = _items[item].expanded ? QStringLiteral("checklistSubtopicField%1").arg(item) : QString();
    _render();
}

void ExamChecklistWidget::_deleteTopic(int item) {
    if (item < 0 || item >= _topics.size()) return;
    _topics.removeAt(item);
    // Both lists lose the same index; removing from one alone would give later topics their
    // neighbour's expansion and draft.
    _items.removeAt(item);
    _focusAfterRender = QStringLiteral("checklistItemField");
    _persist();
}

void ExamChecklistWidget::_deleteSubtopic(int item, int sub) {
    if (item < 0 || item >= _topics.size() || sub < 0 || sub >= _topics[item].subtopics.size()) return;
    ChecklistTopic& t = _topics[item];
    t.subtopics.removeAt(sub);
    // With none left the item keeps its tick and counts as a plain item.
    if (!t.subtopics.isEmpty()) t.isCompleted = allTicked(t);
    _focusAfterRender = QStringLiteral("checklistTopicTick%1").arg(item);
    _persist();
}

// Rebuilds the panel from the topics, view states and drafts. Edits call it from inside a signal
// of a widget it removes, so old widgets are hidden at once but deleted later, when that signal
// has returned.
void ExamChecklistWidget::_render() {
    while (QLayoutItem* it = _layout->takeAt(0)) {
        if (QWidget* w = it->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* l = it->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete inner;
            }
        }
        delete it;
    }
    // All new content hangs under one host widget, so the next rebuild discards it as a unit.
    auto* host = new QWidget(_panel);
    auto* col = new QVBoxLayout(host);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    _layout->addWidget(host);

    if (_isLoading) {
        auto* loading = frame::label(QStringLiteral("Loading checklist\u2026"), 12, 500, QStringLiteral("muted"), host);
        loading->setObjectName(QStringLiteral("checklistLoading"));
        loading->setAlignment(Qt::AlignCenter);
        col->addWidget(loading);
        return;
    }

    auto* header = new QHBoxLayout();
    auto* icon = new QLabel(host);
    icon->setPixmap(Icon::pixmap(QStringLiteral("checklist"), 16, AppColors::skyBlue()));
    header->addWidget(icon);
    QString title = QStringLiteral("Checklist");
    // Counts topics only: 3 topics with 10 subtopics between them read as Checklist (3).
    if (!_topics.isEmpty()) title += QStringLiteral(" (%1)").arg(_topics.size());
    auto* heading = frame::label(title, 13, 800, QStringLiteral("primary"), host);
    heading->setObjectName(QStringLiteral("checklistHeading"));
    header->addWidget(heading, 1);
    if (_isSaving) {
        auto* saving = frame::label(QStringLiteral("Saving"), 11, 600, QStringLiteral("muted"), host);
        saving->setObjectName(QStringLiteral("checklistSaving"));
        header->addWidget(saving);
    }
    col->addLayout(header);

    for (int i = 0; i < _topics.size(); ++i) {
        const ChecklistTopic& t = _topics[i];
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        if (!t.subtopics.isEmpty()) {
            auto* arrow = frame::iconButton(_items[i].expanded ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                                            (_items[i].expanded ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + t.name,
                                            ThemeColor::TextSecondary, host, 18);
            arrow->setObjectName(QStringLiteral("checklistArrow%1").arg(i));
            arrow->setFocusPolicy(Qt::StrongFocus);
            frame::setAccessibleExpanded(arrow, _items[i].expanded);
            // Row handlers capture positions, not references to topics. A change to the topic list
            // is followed by a rebuild that connects fresh positions, and the methods they call
            // check the range as well.
            connect(arrow, &QToolButton::clicked, this, [this, i] { _toggleExpand(i); });
            row->addWidget(arrow);
        } else {
            // Takes the place of the arrow, so ticks of topics without subtopics don't slide to
            // the left edge.
            row->addSpacing(26);
        }
        auto* tick = checklistTick(t.name, t.isCompleted, "checklistTopicTick", host);
        tick->setObjectName(QStringLiteral("checklistTopicTick%1").arg(i));
        connect(tick, &QCheckBox::clicked, this, [this, i] { _toggleTopic(i); });
        row->addWidget(tick, 1);
        auto* bin = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete ") + t.name,
                                      ThemeColor::TextMuted, host, 16);
        bin->setObjectName(QStringLiteral("checklistDeleteTopic%1").arg(i));
        bin->setFocusPolicy(Qt::StrongFocus);
        connect(bin, &QToolButton::clicked, this, [this, i] { _deleteTopic(i); });
        row->addWidget(bin);
        col->addLayout(row);

        if (_items[i].expanded) {
            auto* area = new QWidget(host);
            area->setObjectName(QStringLiteral("checklistSubArea%1").arg(i));
            auto* sub = new QVBoxLayout(area);
            sub->setContentsMargins(32, 0, 0, 0);
            sub->setSpacing(4);
            for (int j = 0; j < t.subtopics.size(); ++j) {
                auto* subRow = new QHBoxLayout();
                auto* subTick = checklistTick(t.subtopics[j].name, t.subtopics[j].isCompleted, "checklistSubtopicTick", area);
                subTick->setObjectName(QStringLiteral("checklistSubtopicTick%1_%2").arg(i).arg(j));
                connect(subTick, &QCheckBox::clicked, this, [this, i, j] { _toggleSubtopic(i, j); });
                subRow->addWidget(subTick, 1);
                auto* subBin = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete ") + t.subtopics[j].name,
                                                 ThemeColor::TextMuted, area, 14);
                subBin->setObjectName(QStringLiteral("checklistDeleteSubtopic%1_%2").arg(i).arg(j));
                subBin->setFocusPolicy(Qt::StrongFocus);
                connect(subBin, &QToolButton::clicked, this, [this, i, j] { _deleteSubtopic(i, j); });
                subRow->addWidget(subBin);
                sub->addLayout(subRow);
            }
            auto* fieldRow = new QHBoxLayout();
            auto* field = new QLineEdit(area);
            field->setObjectName(QStringLiteral("checklistSubtopicField%1").arg(i));
            field->setPlaceholderText(QStringLiteral("Add subtopic"));
            field->setAccessibleName(QStringLiteral("Add subtopic"));
            field->setText(_items[i].draft);
            // Keeps the draft current while the user types, so a redraw, for instance when a save
            // ends, doesn't lose it. textEdited is not raised by setText, so filling the field in
            // code writes nothing back.
            connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
                if (i < _items.size()) _items[i].draft = text;
            });
            connect(field, &QLineEdit::returnPressed, this, [this, i, field] { _addSubtopic(i, field->text()); });
            fieldRow->addWidget(field, 1);
            auto* add = checklistAddButton(QStringLiteral("Add subtopic"), area);
            add->setObjectName(QStringLiteral("checklistAddSubtopic%1").arg(i));
            // The captured field is a child of the same area as this button, so both go together.
            connect(add, &QToolButton::clicked, this, [this, i, field] { _addSubtopic(i, field->text()); });
            fieldRow->addWidget(add);
            sub->addLayout(fieldRow);
            col->addWidget(area);
        }
        // A topic without subtopics has no arrow; this link is its way to open the entry field,
        // and it gives way once the field shows.
        if (t.subtopics.isEmpty() && !_items[i].expanded) {
            auto* link = new QPushButton(QStringLiteral("+ Add subtopic"), host);
            link->setObjectName(QStringLiteral("checklistAddSubtopicLink%1").arg(i));
            link->setAccessibleName(QStringLiteral("Add subtopic to ") + t.name);
            link->setProperty("buttonStyle", QStringLiteral("link"));
            connect(link, &QPushButton::clicked, this, [this, i] { _toggleExpand(i); });
            col->addWidget(link, 0, Qt::AlignLeft);
        }
    }

    auto* entry = new QHBoxLayout();
    auto* field = new QLineEdit(host);
    field->setObjectName(QStringLiteral("checklistItemField"));
    field->setPlaceholderText(QStringLiteral("Add checklist item"));
    field->setAccessibleName(QStringLiteral("Add checklist item"));
    field->setText(_itemDraft);
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { _itemDraft = text; });
    connect(field, &QLineEdit::returnPressed, this, [this, field] { _addItem(field->text()); });
    entry->addWidget(field, 1);
    auto* add = checklistAddButton(QStringLiteral("Add checklist item"), host);
    add->setObjectName(QStringLiteral("checklistAddItem"));
    connect(add, &QToolButton::clicked, this, [this, field] { _addItem(field->text()); });
    entry->addWidget(add);
    col->addLayout(entry);

    if (!_focusAfterRender.isEmpty()) {
        // The search starts at the new host, not at the widget: old children with the same names
        // live on until the event loop deletes them and could be found instead. If the name no
        // longer exists, the request is dropped.
        if (auto* target = host->findChild<QWidget*>(_focusAfterRender)) target->setFocus(Qt::OtherFocusReason);
        // Cleared after one use, so a later redraw that no edit caused doesn't pull focus back
        // here.
        _focusAfterRender.clear();
    }
}
