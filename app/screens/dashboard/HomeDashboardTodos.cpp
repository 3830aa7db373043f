// The home dashboard's daily to-do card: its rows, the add and edit flows, ticking, deleting and exporting.
#include "screens/dashboard/HomeDashboardScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "screens/dashboard/DashboardDialogs.h"
#include "screens/dashboard/DashboardFigures.h"
#include "screens/dashboard/DashboardParts.h"
#include "screens/dashboard/DashboardPdfExport.h"
#include "screens/dashboard/HomeDashboardKit.h"
#include "services/auth/AuthService.h"
#include "services/dashboard/DashboardService.h"
#include "store/LocalSave.h"
#include "services/journal/JournalService.h"
#include "widgets/common/DatePicker.h"
#include "services/leaderboard/LeaderboardService.h"
#include "services/prompts/PopupService.h"
#include "services/shell/FeatureFlagService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/BrandSlogan.h"
#include "widgets/common/FileDialogs.h"
#include "widgets/common/KeyboardFocus.h"
#include "widgets/common/PulsingBadge.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/NavigationService.h"
#include "theme/ShadeColors.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace DashboardFigures;
using namespace home_dashboard;
using dashboard_parts::text;

// Swaps one to-do's id for a new one in the list the screen holds, leaving its place and the other
// to-dos alone. An id that is not in the list changes nothing and costs no rebuild.
void HomeDashboardScreen::_applyTodoIdChange(const QString& oldId, const QString& newId) {
    bool changed = false;
    for (auto& t : _dashboardData.todos)
        if (t.id == oldId) {
            t = t.withId(newId);
            changed = true;
        }
    // The rows' tick and delete handlers hold copies of their to-do, old id included, so the rows
    // must be built again to act on the new id.
    if (changed) _rebuildTodos();
}

// Describes the focused control by name and place rather than by pointer, because the control
// itself goes away with the old card. Gives nothing when the focus is outside the card, so a
// rebuild does not pull the keyboard away from another part of the window.
std::optional<HomeDashboardScreen::TodoFocus> HomeDashboardScreen::_todoFocus() const {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !_todoCard || !_todoCard->isAncestorOf(focused)) return std::nullopt;
    TodoFocus at{focused->objectName(), _todoCard->findChildren<QWidget*>(focused->objectName()).indexOf(focused), 0};
    if (focused == _todoField) at.cursor = _todoField->cursorPosition();
    return at;
}

// Runs once _todoCard points at the new card, since the search for the matching control starts
// there.
void HomeDashboardScreen::_restoreTodoFocus(const TodoFocus& at) {
    if (!_todoCard) return;
    // The same control, else its neighbour of the same name (the next row's, or the last one's when the last row
    // went), else the field.
    const QList<QWidget*> same = at.name.isEmpty() ? QList<QWidget*>() : _todoCard->findChildren<QWidget*>(at.name);
    // The bound keeps the index inside the new card. With five rows, deleting the last one (index
    // 4) leaves four, so 4 is cut to 3, the new last row; deleting the second (index 1) keeps 1,
    // which is now the row that followed it.
    QWidget* again = same.isEmpty() ? nullptr : same.value(qBound(qsizetype(0), at.index, same.size() - 1));
    // isVisibleTo asks whether the control would show once the card does, so the test also holds
    // while the window itself is hidden.
    if (!again || !again->isEnabled() || !again->isVisibleTo(_todoCard) || !(again->focusPolicy() & Qt::TabFocus))
        again = _todoField;
    if (!again) return;
    again->setFocus(Qt::OtherFocusReason);
    // The cursor goes back only when the focus was in the field before. When the field merely
    // stands in for a control that is gone, the recorded cursor is just the default 0 and means
    // nothing.
    if (again == _todoField && at.name == _todoField->objectName()) _todoField->setCursorPosition(at.cursor);
}

// Builds the card afresh from the screen's state and puts it in the old one's place in the page.
// Every change to the card's state ends here, as its controls are not updated one by one. Without
// a card or a page to put it in, the whole page is built instead.
void HomeDashboardScreen::_rebuildTodos() {
    if (!_todoCard || !_content) {
        _rebuild();
        return;
    }
    // A keyboard user who acted inside the card (typed a task, pressed "Add task", ticked a row) stays on the same
    // control of the card built afresh. The focus moves to the new card before the old one is hidden: a hidden
    // card would hand it on along the window's chain, out to the frame, and a focus passing by scrolls the page.
    const std::optional<TodoFocus> focus = _todoFocus();
    // The focus has to be read before this call: the builder points _todoField at the new card's
    // field, and _todoFocus compares the focused control with it. A height of 340 fixes the card
    // in the wide layout; 0 leaves the height to the content.
    QWidget* fresh = _buildDailyTodoCard(_wide ? 340 : 0);
    if (auto* box = _content->layout()) {
        if (QLayoutItem* replaced = box->replaceWidget(_todoCard, fresh)) {
            // replaceWidget hands back the layout item of the old card, which is now ours to
            // delete. The card widget is not deleted with it.
            delete replaced;
            QPointer<QWidget> old = _todoCard;
            // The old card is kept in its own pointer first, and this is set before the focus is
            // restored, because _restoreTodoFocus searches _todoCard.
            _todoCard = fresh;
            // Shown now rather than on the next turn of the loop, so the field can take the focus at once and the
            // next task can be typed straight away.
            fresh->show();
            if (focus) _restoreTodoFocus(*focus);
            old->hide();
            old->setParent(nullptr);
            // Deleted later, not here: a rebuild often runs inside a click handler of one of the
            // old card's own buttons, such as the day arrows, and that button must outlive its
            // signal.
            old->deleteLater();
            _keepTabOrder();
            return;
        }
    }
    // The old card was not found in the page's layout, so the new one has no parent and nobody
    // else would delete it.
    delete fresh;
    _rebuild();
}

// Builds the card from the current day, input, priority, repeat and loading state, and points
// _todoField at the new input. A height above 0 fixes the card's height; otherwise the list caps
// its own.
QWidget* HomeDashboardScreen::_buildDailyTodoCard(int height) {
    auto* card = new DashCard("dailyTodoCard");
    // The key and the copy of the to-dos below record together what this card shows, for a later
    // refresh to compare with. They must be set on each build, or the comparison would be made
    // against an older card.
    card->setProperty("dashboardKey", _todoKey());
    _todoCardTodos = _dashboardData.todos;
    if (height > 0) card->setFixedHeight(height);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(10);
    auto* header = new CardHeader(QStringLiteral("checklist"), kSky, QStringLiteral("Daily To-Do"), card);
    auto* viewAll = dashboard_parts::link(QStringLiteral("View all \u2192"), "textLink", header);
    // The list of every stored day is not a screen of its own: the link brings the card back to today.
    connect(viewAll, &QPushButton::clicked, this, [this] { async::startDetached(_changeTodoDate(now()), QStringLiteral("todo day")); });
    header->addTrailing(viewAll);
    col->addWidget(header);

    const TodoList& todos = _dashboardData.todos;
    int done = 0;
    for (const auto& t : todos) done += t.completed ? 1 : 0;
    auto* dayRow = new QHBoxLayout;
    dayRow->setSpacing(8);
    auto* prev = dashboard_parts::iconButton(QStringLiteral("chevron_left"), "todoPrevDay", QStringLiteral("Previous day"), 34, card);
    connect(prev, &QPushButton::clicked, this, [this] {
        // The time of day is carried over to the neighbouring day, and addDays handles month ends:
        // 1 March 2024 at 14:30 becomes 29 February 2024 at 14:30.
        const QDateTime shown = _selectedTodoDate;
        async::startDetached(_changeTodoDate(QDateTime(shown.date().addDays(-1), shown.time())), QStringLiteral("todo day"));
    });
    // Done and total follow the day's label: three to-dos with one ticked end in "1/3".
    auto* dayButton = button(todoDateLabel(_selectedTodoDate.date(), now().date()) + QStringLiteral("  ") + QString::number(done) +
                                 u'/' + QString::number(todos.size()),
                             "todoDayLabel", card);
    dayButton->setFont(AppTheme::font(13, 700));
    connect(dayButton, &QPushButton::clicked, this, [this] {
        QPointer<HomeDashboardScreen> self(this);
        // The screen and the date are passed as parameters, not captured. The coroutine keeps
        // copies of its parameters, while the lambda object is a temporary that is gone long
        // before the picker is answered.
        async::startDetached(
            [](QPointer<HomeDashboardScreen> s, QDate shown) -> QCoro::Task<> {
                const auto picked = co_await DatePicker::pickDate(shown, QDate(2024, 1, 1), QDate(2030, 1, 1), QString());
                // Both are checked after the wait: the screen may have been closed meanwhile, and
                // a dismissed picker gives no date. A day picked here starts at midnight, unlike
                // the arrows, which keep the time.
                if (s && picked) co_await s->_changeTodoDate(QDateTime(*picked, QTime(0, 0)));
            }(self, _selectedTodoDate.date()),
            QStringLiteral("todo date picker"));
    });
    auto* next = dashboard_parts::iconButton(QStringLiteral("chevron_right"), "todoNextDay", QStringLiteral("Next day"), 34, card);
    connect(next, &QPushButton::clicked, this, [this] {
        const QDateTime shown = _selectedTodoDate;
        async::startDetached(_changeTodoDate(QDateTime(shown.date().addDays(1), shown.time())), QStringLiteral("todo day"));
    });
    auto* print = dashboard_parts::iconButton(QStringLiteral("print"), "todoPrintButton", QStringLiteral("Export To-Do PDF"), 34, card);
    connect(print, &QPushButton::clicked, this, &HomeDashboardScreen::_exportTodos);
    dayRow->addWidget(prev);
    dayRow->addWidget(dayButton, 1);
    dayRow->addWidget(next);
    dayRow->addWidget(print);
    col->addLayout(dayRow);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    // The field starts with the text kept in _todoInput, so a half-typed task survives a rebuild.
    // The textChanged handler below keeps the two in step.
    auto* field = new QLineEdit(_todoInput, card);
    field->setObjectName(QStringLiteral("todoInput"));
    field->setPlaceholderText(QStringLiteral("Add a task..."));
    field->setAccessibleName(QStringLiteral("Add a task..."));
    field->setFont(AppTheme::font(13, 500));
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { _todoInput = t; });
    connect(field, &QLineEdit::returnPressed, this, [this] { async::startDetached(_addNewTodo(), QStringLiteral("add todo")); });
    _todoField = field;
    auto* priority = button(_selectedPriority + QStringLiteral(" \u25BE"), "priorityButton", card, QStringLiteral("Select Priority"));
    priority->setToolTip(QStringLiteral("Select Priority"));
    priority->setFont(AppTheme::font(12, 700));
    connect(priority, &QPushButton::clicked, this, [this, priority] {
        QMenu menu(priority);
        menu.setObjectName(QStringLiteral("priorityMenu"));
        for (const QString& label : _priorityOptions) {
            // Only labels other than the three standard ones get a second entry that removes them,
            // so High, Medium and Low stay in the menu.
            const bool custom = label != u"High" && label != u"Medium" && label != u"Low";
            QAction* choose = menu.addAction(label + (label == _selectedPriority ? QStringLiteral("  \u2713") : QString()));
            if (label == _selectedPriority) {
                QFont f = menu.font();
                f.setBold(true);
                choose->setFont(f);
            }
            connect(choose, &QAction::triggered, this, [this, label] { _selectPriority(label); });
            if (custom) {
                QAction* remove = menu.addAction(QStringLiteral("   \u2715 ") + label);
                // The lambda owns its copy of the label, so _removeCustomPriority can drop the
                // entry from the list and still use the text in its message.
                connect(remove, &QAction::triggered, this, [this, label] { _removeCustomPriority(label); });
            }
        }
        menu.addSeparator();
        QAction* customAction = menu.addAction(QStringLiteral("+ Custom Priority"));
        connect(customAction, &QAction::triggered, this, [this] { async::startDetached(_showCustomPriorityDialog(), QStringLiteral("custom priority")); });
        // exec waits here until the menu closes, which is why the menu can live on the stack. The
        // point is the button's bottom left corner, so the menu opens under it.
        menu.exec(priority->mapToGlobal(QPoint(0, priority->height())));
    });
    auto* add = button(QStringLiteral("+"), "addTodoButton", card, QStringLiteral("Add task"));
    connect(add, &QPushButton::clicked, this, [this] { async::startDetached(_addNewTodo(), QStringLiteral("add todo")); });
    addRow->addWidget(field, 1);
    addRow->addWidget(priority);
    addRow->addWidget(add);
    col->addLayout(addRow);

    auto* repeat = new RepeatToggle(_repeatTillEnabled && _repeatTillDate ? QStringLiteral("Repeat till ") + todoDateLabel(*_repeatTillDate, now().date())
                                                                          : QStringLiteral("Repeat till"),
                                    _repeatTillEnabled, card);
    connect(repeat, &QCheckBox::clicked, this, [this, repeat] {
        // The click has already flipped the box, but turning repeat on still needs a date. The box
        // goes back to the stored state, and the rebuild in _toggleRepeatTill shows the outcome,
        // so a cancelled picker leaves it unticked. setChecked does not emit clicked, so this does
        // not call itself.
        repeat->setChecked(_repeatTillEnabled);
        async::startDetached(_toggleRepeatTill(), QStringLiteral("repeat till"));
    });
    col->addWidget(repeat);

    // Tested before the list, because while a day loads _dashboardData still holds the to-dos of
    // the day shown before.
    if (_isLoadingTodos) {
        auto* area = new QWidget(card);
        area->setObjectName(QStringLiteral("todoLoading"));
        area->setFixedHeight(60);
        auto* al = new QHBoxLayout(area);
        al->setContentsMargins(0, 0, 0, 0);
        al->addWidget(new SmallSpinner(22, area), 0, Qt::AlignCenter);
        col->addWidget(area);
        // In a card of fixed height the spare room goes below the content instead of spreading the
        // controls apart.
        if (height > 0) col->addStretch(1);
    } else if (todos.isEmpty()) {
        auto* empty = text(QStringLiteral("No tasks for this day"), "todoEmpty", card, "muted", 13, 600);
        empty->setFixedHeight(54);
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty);
        if (height > 0) col->addStretch(1);
    } else {
        auto* area = new QScrollArea(card);
        area->setObjectName(QStringLiteral("todoList"));
        area->setProperty("slimScrollBars", true);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(todos.size() > 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 4, 0);
        rows->setSpacing(8);
        // Rows are made as the list scrolls towards them: a long stored list costs only what is in view.
        auto addRows = [this, list, rows](int from, int count) {
            const TodoList& all = _dashboardData.todos;
            // Cuts the batch at the end of the list: with 25 to-dos, from 20 and count 10, end is
            // 25 and five rows are made. Once from equals the size, the loop makes none.
            const int end = std::min<int>(int(all.size()), from + count);
            // Each row goes in just before the stretch, which stays the last item and keeps a
            // short list at the top.
            for (int i = from; i < end; ++i) rows->insertWidget(rows->count() - 1, _buildTodoRow(all[i], i, list));
            // The count of rows made lives on the list widget itself, so it starts again with each
            // new card.
            list->setProperty("builtRows", end);
        };
        // The stretch must be there before the first row: addRows inserts at count() - 1, and
        // without it the rows would come out in the wrong order.
        rows->addStretch();
        addRows(0, kTodoRowBatch);
        QScrollBar* bar = area->verticalScrollBar();
        // The list is the connection's context, so the handler goes away with it and its captured
        // pointers are not used after the card is deleted.
        connect(bar, &QScrollBar::valueChanged, list, [list, bar, addRows](int value) {
            const int built = list->property("builtRows").toInt();
            // New rows are due within 40 pixels of the end: with a maximum of 500, a value of 459
            // does nothing and 460 adds a batch.
            if (value < bar->maximum() - 40) return;
            addRows(built, kTodoRowBatch);
            // Rows made now follow the ones above them, not the end of the window's Tab chain.
            KeyboardFocus::keepReadingOrder(list);
        });
        // The scroll area takes ownership of the list, which was made without a parent.
        area->setWidget(list);
        if (height <= 0) area->setMaximumHeight(180);
        col->addWidget(area, 1);
    }
    return card;
}

// Tick and delete carry a copy of the to-do, while the title and the edit button carry the row's
// place in the list, which _openEditTodoDialog checks against the list it finds when it runs.
QWidget* HomeDashboardScreen::_buildTodoRow(const TodoModel& todo, int i, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("todoRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(10, 6, 6, 6);
    rl->setSpacing(8);
    auto* tick = new TodoTick(row);
    tick->setChecked(todo.completed);
    tick->setAccessibleName(todo.title);
    connect(tick, &QCheckBox::clicked, this, [this, todo, tick] {
        // As with the repeat box, the click is undone here. The new state shows when _toggleTodo
        // has gone through the service and rebuilt the card.
        tick->setChecked(todo.completed);
        async::startDetached(_toggleTodo(todo), QStringLiteral("toggle todo"));
    });
    auto* chip = text(todo.priorityString().toUpper(), "priorityChip", row, "primary", 9, 900);
    const auto tone = chipTone(todo.priorityString());
    chip->setProperty("chipTone", tone == ChipTone::Red ? "high" : tone == ChipTone::Amber ? "medium" : "low");
    auto* title = button(todo.title, "todoTitle", row);
    title->setProperty("completed", todo.completed);
    QFont tf = AppTheme::font(13, todo.completed ? 400 : 600);
    tf.setStrikeOut(todo.completed);
    title->setFont(tf);
    title->setMinimumWidth(0);
    // With its width ignored, a long title is cut to the room left in the row instead of pushing
    // the buttons out or widening the card.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(title, &QPushButton::clicked, this, [this, i] { async::startDetached(_openEditTodoDialog(i), QStringLiteral("edit todo")); });
    auto* edit = dashboard_parts::iconButton(QStringLiteral("edit"), "todoEdit", QStringLiteral("Edit task"), 28, row);
    edit->setProperty("buttonStyle", QStringLiteral("rowIcon"));
    connect(edit, &QPushButton::clicked, this, [this, i] { async::startDetached(_openEditTodoDialog(i), QStringLiteral("edit todo")); });
    auto* del = dashboard_parts::iconButton(QStringLiteral("delete_outline"), "todoDelete", QStringLiteral("Delete task"), 28, row);
    del->setProperty("buttonStyle", QStringLiteral("rowIcon"));
    connect(del, &QPushButton::clicked, this, [this, todo] { async::startDetached(_deleteTodoFromRow(todo), QStringLiteral("delete todo")); });
    rl->addWidget(tick);
    rl->addWidget(chip);
    rl->addWidget(title, 1);
    rl->addWidget(edit);
    rl->addWidget(del);
    return row;
}

// Rebuilds the card twice: at once with the new day and a spinner, then with the day's to-dos when
// they arrive.
QCoro::Task<> HomeDashboardScreen::_changeTodoDate(QDateTime date) {
    QPointer<HomeDashboardScreen> self(this);
    _selectedTodoDate = date;
    _isLoadingTodos = true;
    // Each change of day takes a new number. After two quick presses the requests are 1 and 2; the
    // answer to 1 finds the counter at 2 and is dropped, and the spinner stays until the answer to
    // 2 arrives.
    const quint64 request = ++_todoDayRequest;
    _rebuildTodos();
    const TodoList todos = co_await DashboardService::instance().fetchTodosForDate(date);
    // Only the answer for the day shown last is shown.
    if (!self || request != _todoDayRequest) co_return;
    _isLoadingTodos = false;
    _dashboardData = _dashboardData.copyWith(todos);
    _rebuildTodos();
}

// Turning repeat off takes effect at once; turning it on waits for an end date, and without one it
// stays off.
QCoro::Task<> HomeDashboardScreen::_toggleRepeatTill() {
    QPointer<HomeDashboardScreen> self(this);
    if (_repeatTillEnabled) {
        _repeatTillEnabled = false;
        _repeatTillDate.reset();
        _rebuildTodos();
        co_return;
    }
    const QDate shown = _selectedTodoDate.date();
    // The end day runs from the day after the shown one to 365 days after it: for 1 March 2025,
    // from 2 March 2025 to 1 March 2026.
    const auto picked = co_await DatePicker::pickDate(shown.addDays(1), shown.addDays(1), shown.addDays(365),
                                                            QStringLiteral("Select end date to repeat task daily until"));
    if (!self) co_return;
    if (picked) {
        _repeatTillEnabled = true;
        _repeatTillDate = *picked;
    }
    _rebuildTodos();
}

// Adds the typed task once, for the shown day, or once per day up to the end date when repeat is
// on. Input that is empty or only spaces is ignored.
QCoro::Task<> HomeDashboardScreen::_addNewTodo() {
    QPointer<HomeDashboardScreen> self(this);
    const QString title = _todoInput.trimmed();
    if (title.isEmpty()) co_return;
    // "Add task" pressed from the keyboard leaves the keyboard in the field, ready for the next task.
    if (_todoField && _todoFocus()) _todoField->setFocus(Qt::OtherFocusReason);
    // The priority and the title are copied before the first wait, so changes made on the card
    // while the task is being stored do not reach it.
    const QString label = _selectedPriority;
    const bool standard = label == u"High" || label == u"Medium" || label == u"Low";
    const TodoPriority level = TodoModel::parsePriority(label);
    const std::optional<QString> custom = standard ? std::nullopt : std::optional<QString>(label);
    auto& service = DashboardService::instance();

    // Kept untrimmed, so a task that goes back into the field reads just as it was typed.
    const QString typed = _todoInput;
    // A task the device could not keep goes back into the field, to be tried again.
    const auto keepTyped = [this, typed] {
        _todoInput = typed;
        if (_todoField) _todoField->setText(typed);
    };
    if (!_repeatTillEnabled || !_repeatTillDate) {
        // Cleared before the wait, so the next task can be typed while this one is being stored.
        _todoInput.clear();
        if (_todoField) _todoField->clear();
        const std::optional<QDateTime> due = _selectedTodoDate;
        std::optional<TodoModel> added;
        try {
            added = co_await service.addTodo(title, level, custom, due);
        } catch (const LocalSaveError&) {
            // keepTyped works on the screen's members, so the screen must still exist when it is
            // called.
            if (self) keepTyped();
            co_return;
        }
        if (!self) co_return;
        // The list is read again after the wait, as other actions may have changed it meanwhile.
        // The new task goes on top.
        TodoList todos = _dashboardData.todos;
        todos.prepend(*added);
        _dashboardData = _dashboardData.copyWith(todos);
        _rebuildTodos();
        co_return;
    }
    const QDate end = *_repeatTillDate;
    const QDate start = _selectedTodoDate.date();
    if (end < start) {
        // The shown day moved past the end day: nothing to add, and the typed task stays.
        _showMessage(QStringLiteral("Pick an end date after ") + todoDateLabel(start, now().date()));
        co_return;
    }
    _todoInput.clear();
    if (_todoField) _todoField->clear();
    // Repeat is switched off before the first day is stored, so a task added while the loop runs
    // is a single one and does not start another series.
    _repeatTillEnabled = false;
    _repeatTillDate.reset();
    _rebuildTodos();
    const QList<QDateTime> dates = repeatDueDates(start, end);
    std::optional<TodoModel> first;
    bool kept = true;
    // Days are stored one after another, and the first failure ends the loop. If the third of five
    // fails, the first two stay stored and the rest are not tried.
    for (const QDateTime& day : dates) {
        const std::optional<QDateTime> due = day;
        try {
            const TodoModel added = co_await service.addTodo(title, level, custom, due);
            if (!first) first = added;
        } catch (const LocalSaveError&) {
            kept = false;
            break;
        }
    }
    if (!self) co_return;
    // The text goes back only when no day was stored. After a partial success, adding it again
    // would store the first days twice.
    if (!kept && !first) {
        keepTyped();
        co_return;
    }
    // Of the whole series, just the first stored to-do joins the list on the card.
    if (first) {
        TodoList todos = _dashboardData.todos;
        todos.prepend(*first);
        _dashboardData = _dashboardData.copyWith(todos);
        _rebuildTodos();
    }
    if (kept) _showMessage(repeatMessage(int(dates.size()), todoDateLabel(end, now().date())));
}

void HomeDashboardScreen::_selectPriority(const QString& label) {
    _selectedPriority = label;
    _rebuildTodos();
}

// Removing the selected label falls back to High, so the selection still names an entry of the
// menu. To-dos that already carry the label are not touched.
void HomeDashboardScreen::_removeCustomPriority(const QString& label) {
    _priorityOptions.removeAll(label);
    if (_selectedPriority == label) _selectedPriority = QStringLiteral("High");
    _rebuildTodos();
    _showMessage(QStringLiteral("Deleted priority \"") + label + u'"');
}

QCoro::Task<> HomeDashboardScreen::_showCustomPriorityDialog() {
    QPointer<HomeDashboardScreen> self(this);
    const auto label = co_await DashboardDialogs::askCustomPriority();
    // No label means the dialog was dismissed; a blank one is treated the same way.
    if (!self || !label || label->trimmed().isEmpty()) co_return;
    const QString trimmed = label->trimmed();
    // A label already in the list, standard ones included, is just selected, so the menu shows no
    // label twice.
    if (!_priorityOptions.contains(trimmed)) _priorityOptions.append(trimmed);
    _selectedPriority = trimmed;
    _rebuildTodos();
}

// The to-do is taken by value: the coroutine keeps its own copy, while the row whose click started
// it can be replaced by a rebuild during the wait. The new state is the opposite of that copy's.
QCoro::Task<> HomeDashboardScreen::_toggleTodo(TodoModel todo) {
    QPointer<HomeDashboardScreen> self(this);
    const bool value = !todo.completed;
    auto& service = DashboardService::instance();
    co_await service.toggleTodo(todo.id, value);
    if (!self) co_return;
    // The service may have given the to-do another id during the wait, and the list may hold
    // either one, so both are matched.
    const QString id = todo.id, current = service.currentTodoId(todo.id);
    TodoList todos = _dashboardData.todos;
    for (auto& t : todos)
        if (t.id == id || t.id == current) t = t.copyWith(std::nullopt, std::nullopt, value);
    _dashboardData = _dashboardData.copyWith(todos);
    _rebuildTodos();
}

// The index counts only at the start. From here on the to-do is followed by its id, because the
// list can change while the dialog is open.
QCoro::Task<> HomeDashboardScreen::_openEditTodoDialog(int index) {
    QPointer<HomeDashboardScreen> self(this);
    if (index < 0 || index >= _dashboardData.todos.size()) co_return;
    const TodoModel todo = _dashboardData.todos[index];
    // Shared between the keeper and this coroutine: the keeper puts the stored to-do in it while
    // the dialog is open, and it is read here after the dialog closes.
    auto edited = std::make_shared<std::optional<TodoModel>>();
    // Named, not a temporary: the dialog's coroutine takes its own copy.
    const DashboardDialogs::EditKeeper keep = [id = todo.id, edited](const DashboardDialogs::EditAnswer& answer) {
        const QString title = answer.title.trimmed();
        const bool standard = answer.label == u"High" || answer.label == u"Medium" || answer.label == u"Low";
        const std::optional<QString> custom = standard ? std::nullopt : std::optional<QString>(answer.label);
        // Everything the inner coroutine needs is passed as a parameter and copied into it.
        // Captures would be lost, since this lambda is a temporary that ends when the keeper
        // returns.
        return [](QString id, std::shared_ptr<std::optional<TodoModel>> edited, QString title, TodoPriority level,
                  std::optional<QString> custom) -> QCoro::Task<bool> {
            // A blank title counts as handled without storing anything; the check after the dialog
            // then leaves the to-do as it was.
            if (title.isEmpty()) co_return true;
            try {
                *edited = co_await DashboardService::instance().updateTodo(id, level, title, custom);
            } catch (const LocalSaveError&) {
                co_return false;
            }
            co_return true;
        }(id, edited, title, TodoModel::parsePriority(answer.label), custom);
    };
    const auto answer = co_await DashboardDialogs::editTask(todo.title, todo.priorityString(), keep);
    if (!self) co_return;
    if (answer.action == DashboardDialogs::EditAnswer::Action::Delete) {
        const bool confirmed = co_await DashboardDialogs::confirmDeleteTask(todo.title);
        if (!self || !confirmed) co_return;
        async::startDetached(_deleteTodo(todo), QStringLiteral("delete todo"));
        _showMessage(QStringLiteral("Deleted \"") + todo.title + u'"');
        co_return;
    }
    if (answer.action != DashboardDialogs::EditAnswer::Action::Save) co_return;
    const QString title = answer.title.trimmed();
    if (title.isEmpty()) co_return;
    const bool standard = answer.label == u"High" || answer.label == u"Medium" || answer.label == u"Low";
    const TodoPriority level = TodoModel::parsePriority(answer.label);
    const std::optional<QString> custom = standard ? std::nullopt : std::optional<QString>(answer.label);
    auto& service = DashboardService::instance();
    // Prefers the to-do the service gave back; if there is none, the answer is applied to the copy
    // taken before the dialog opened.
    const TodoModel shown = *edited ? **edited : todo.copyWith(title, level).withCustomPriority(custom);
    const QString current = service.currentTodoId(todo.id);
    TodoList todos = _dashboardData.todos;
    for (auto& t : todos)
        if (t.id == todo.id || t.id == current) t = shown;
    _dashboardData = _dashboardData.copyWith(todos);
    _rebuildTodos();
    // Success is reported only when the change is stored (a sample to-do changes on the card alone).
    if (*edited) _showMessage(QStringLiteral("Task updated successfully \u2713"));
}

// The question is asked here because _deleteTodo asks nothing itself; the edit dialog's delete
// path confirms in the same way before calling it.
QCoro::Task<> HomeDashboardScreen::_deleteTodoFromRow(TodoModel todo) {
    QPointer<HomeDashboardScreen> self(this);
    const bool confirmed = co_await DashboardDialogs::confirmDeleteTask(todo.title);
    if (!self || !confirmed) co_return;
    co_await _deleteTodo(todo);
}

QCoro::Task<> HomeDashboardScreen::_deleteTodo(TodoModel todo) {
    QPointer<HomeDashboardScreen> self(this);
    auto& service = DashboardService::instance();
    co_await service.deleteTodo(todo.id);
    if (!self) co_return;
    const QString current = service.currentTodoId(todo.id);
    TodoList todos = _dashboardData.todos;
    // Matches the id the row knew and the one the service knows now. If neither is in the list,
    // nothing is removed.
    todos.removeIf([&](const TodoModel& t) { return t.id == todo.id || t.id == current; });
    _dashboardData = _dashboardData.copyWith(todos);
    _rebuildTodos();
}

// Exports the list held for the shown day, including to-dos whose rows have not been made yet.
// Cancelling the file dialog writes nothing.
void HomeDashboardScreen::_exportTodos() {
    _showMessage(QStringLiteral("Exporting To-Do PDF..."));
    const auto path = FileDialogs::pickPdfFile(this, QStringLiteral("todos-") + _selectedTodoDate.date().toString(Qt::ISODate) + QStringLiteral(".pdf"));
    if (!path) return;
    // A fixed locale keeps the heading in English whatever the system language: 9 March 2025 reads
    // "Sunday, 9 Mar 2025".
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    if (DashboardPdfExport::writeTodos(*path, _dashboardData.todos, enUs.toString(_selectedTodoDate.date(), QStringLiteral("dddd, d MMM yyyy"))))
        _showMessage(QStringLiteral("Saved ") + *path);
    else
        _showMessage(QStringLiteral("Could not write ") + *path);
}
