// The study journal page: it loads, chooses the day, saves and deletes, and shows the stats and the month;
// its reflection form is in StudyJournalForm.cpp, its past reflections in StudyJournalEntries.cpp.
#include "screens/journal/StudyJournalScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "models/dashboard/RecordText.h"
#include "screens/journal/JournalPageRules.h"
#include "screens/journal/StudyJournalKit.h"
#include "services/journal/JournalService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/DatePicker.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace study_journal;

namespace study_journal {

JournalCard::JournalCard(bool light, QWidget* parent) : frame::Panel(parent), _light(light) {
    setFill(light ? Fill::CardLight : Fill::Card);
    setRadius(kJournalCardRadius);
}

} // namespace study_journal

namespace {

// With no navigator there is nowhere to show the message and it is dropped, so callers need no
// check of their own.
void journalSnack(const QString& text, SnackKind kind) {
    if (Navigator* n = NavigationService::instance().navigator()) n->showSnackBar(text, kind, 4000);
}

// One day of the month grid: its number, a tinted border when selected and a green dot when it has an entry.
class JournalDayCell : public QAbstractButton {
public:
    // Selection and dot are fixed for the cell's life. _refreshCalendar makes new cells instead of
    // updating old ones, so a change of either shows only after that refresh.
    JournalDayCell(int day, bool selected, bool hasEntry, QWidget* parent)
        : QAbstractButton(parent), _selected(selected), _hasEntry(hasEntry) {
        setText(QString::number(day));
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(30, 34);
        // Cells widen with their grid column but keep the height of 38 from sizeHint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override { return {36, 38}; }
    [[nodiscard]] bool hasEntry() const { return _hasEntry; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (_selected) {
            p.setPen(QPen(kJournalPurple, 1.5));
            p.setBrush(frame::withAlpha(kJournalPurple, 0.15));
            p.drawRoundedRect(box, 8, 8);
        }
        // The box was inset by 2 on each side, so this widens it back to the whole cell; the
        // radius grows from 8 to 10 to stay parallel with the selection border.
        FocusRing::paint(p, this, box.adjusted(-2, -2, 2, 2), 10);
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(_selected ? QFont::Bold : QFont::Normal);
        p.setFont(f);
        p.setPen(AppColors::getTextPrimary(this));
        // Taking 6 off the bottom lifts the number by 3 to make room for the dot. In a cell 38
        // high the box is 2 to 36: the number is centred at 16 and the dot at 31, reaching from
        // 28.5 to 33.5. The number stays in the same place on days without a dot.
        p.drawText(box.adjusted(0, 0, 0, -6), Qt::AlignCenter, text());
        if (_hasEntry) {
            p.setPen(Qt::NoPen);
            p.setBrush(kJournalGreen);
            p.drawEllipse(QPointF(box.center().x(), box.bottom() - 5), 2.5, 2.5);
        }
    }

private:
    bool _selected;
    bool _hasEntry;
};

} // namespace

// The order matters: first the day and month, then all widgets, then the entries already stored,
// and last the load from the service. The refresh methods use the widgets without null checks, so
// none may run before the builders are done.
StudyJournalScreen::StudyJournalScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("studyJournalScreen"));
    setAccessibleName(QStringLiteral("Study Journal"));
    _selectedDate = journalNow();
    // The focused month is kept as its first day. Stepping from a 31st would otherwise shift the
    // date, since addMonths shortens 31 January to the end of February and the later steps would
    // start from there.
    _focusedMonth = QDate(_selectedDate.date().year(), _selectedDate.date().month(), 1);

    _scroll = new PullToRefreshArea(this);
    _scroll->setObjectName(QStringLiteral("journalScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(_scroll);
    page->setObjectName(QStringLiteral("journalPage"));
    _pageLayout = new QVBoxLayout(page);
    _pageLayout->setSpacing(18);
    _pageLayout->addWidget(_buildHeader());
    _pageLayout->addWidget(_buildStatsBanner());
    _columns = new QBoxLayout(QBoxLayout::TopToBottom);
    _columns->setSpacing(18);
    _formCard = _buildReflectionFormCard();
    _rightColumn = new QWidget(page);
    auto* right = new QVBoxLayout(_rightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(18);
    right->addWidget(_buildMonthlyCalendarCard());
    right->addWidget(_buildRecentEntriesCard());
    right->addStretch(1);
    // Top alignment keeps the form at its own height beside a longer right column. The stretches 6
    // and 5 hold until _applyWidths sets them for the actual width.
    _columns->addWidget(_formCard, 6, Qt::AlignTop);
    _columns->addWidget(_rightColumn, 5);
    _pageLayout->addLayout(_columns);
    _pageLayout->addSpacing(90);
    _pageLayout->addStretch(1);
    _scroll->setWidget(page);
    // The viewport is watched and not the screen, because its width is what the page really gets.
    // The filter goes in after the layouts exist, as its handler _applyWidths changes all of them.
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] { loadAllJournalData(false); });

    // The stored entries show at once: the placeholder (and its fade) stands only while there are none.
    const QList<StudyJournalEntryModel> cached = JournalService::instance().getCachedJournalList();
    _loader = new SkeletonLoader(cached.isEmpty(), [] { return GenericListSkeleton(3, QStringLiteral("Study Journal")); }, _scroll, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_loader);

    // The form is filled from the stored entries before the first refresh, so the selected day's
    // reflection is there without waiting for the service.
    if (!cached.isEmpty()) {
        _putEntries(cached);
        _populateEntryForSelectedDate();
        _isLoading = false;
    }
    _refreshAll();
    // With stored entries on show the load is silent and they stay visible; with none it runs
    // under the placeholder.
    loadAllJournalData(!cached.isEmpty());
}

StudyJournalScreen::~StudyJournalScreen() = default;

void StudyJournalScreen::_putEntries(const QList<StudyJournalEntryModel>& entries) {
    // insert replaces, so there is one entry for each day and the later one in the list wins. Days
    // missing from the list are not removed; a caller that wants that clears the map first.
    for (const auto& e : entries) _entriesByDate.insert(e.dayKey(), e);
}

// ---- loading ----

void StudyJournalScreen::loadAllJournalData(bool isSilent) {
    // The call returns while the load is still waiting; loadFinished tells when it is through.
    async::startDetached(_loadAllJournalData(isSilent), QStringLiteral("journal reload"));
}

// Fetches the whole list, shows it, then loads the selected day by itself before it ends the
// loading state. A silent run differs in just one thing: it does not bring up the placeholder at
// the start.
QCoro::Task<> StudyJournalScreen::_loadAllJournalData(bool isSilent) {
    // The screen can be destroyed during any wait. The pointer then turns null, and it has to be
    // tested after each co_await before a member is touched.
    QPointer<StudyJournalScreen> self(this);
    if (!isSilent) {
        _isLoading = true;
        _loader->setLoading(true);
    }
    const QList<StudyJournalEntryModel> entries = co_await JournalService::instance().fetchJournalList();
    if (!self) co_return;
    // Cleared after the answer is in and not before the request, so the old entries stay on show
    // during the wait. Clearing also drops days that are no longer in the list.
    _entriesByDate.clear();
    _putEntries(entries);
    _refreshAll();
    co_await _loadEntryForSelectedDate();
    if (!self) co_return;
    _isLoading = false;
    // The end of loading is reported after a silent run as well, which covers a placeholder or a
    // pull started by another load in the meantime.
    _loader->setLoading(false);
    _scroll->finishRefresh();
    Q_EMIT loadFinished();
}

// Fills mood, energy, score and the three texts from the entry held for the selected day, or with
// the starting values when there is none. It replaces whatever is in the text boxes, so it belongs
// to a change of day or of the day's entry, not to a plain redraw.
void StudyJournalScreen::_populateEntryForSelectedDate() {
    const auto it = _entriesByDate.constFind(record::dayKey(_selectedDate));
    if (it != _entriesByDate.constEnd()) {
        // _selectedMood holds a label, as the chips do, while the entry's mood is turned into one
        // here.
        _selectedMood = JournalMoods::label(it->mood);
        _energyLevel = it->energyLevel;
        _productivityScore = it->productivityScore;
        _learned->setPlainText(it->content);
        _wentWell->setPlainText(it->wentWell);
        _toImprove->setPlainText(it->toImprove);
    } else {
        // These are real values and not just hints: a user who saves without touching them saves
        // Great, 4 and 8.
        _selectedMood = QStringLiteral("Great");
        _energyLevel = 4;
        _productivityScore = 8;
        _learned->clear();
        _wentWell->clear();
        _toImprove->clear();
    }
    _refreshForm();
}

// Works in two passes: it shows at once what the map holds for the day, then asks the service and
// shows the answer if there is one. Callers change _selectedDate first, as the day is read from it
// here.
QCoro::Task<> StudyJournalScreen::_loadEntryForSelectedDate() {
    QPointer<StudyJournalScreen> self(this);
    // The key is taken before the wait, since _selectedDate may have moved on by the time the
    // answer comes. The answer must be filed under the day that was asked for.
    const QString noted = record::dayKey(_selectedDate);
    _populateEntryForSelectedDate();
    const QDateTime day = _selectedDate;
    const std::optional<StudyJournalEntryModel> entry = co_await JournalService::instance().fetchJournalForDate(day);
    if (!self) co_return;
    // An empty answer changes nothing: an entry already held for the day stays, and so does the
    // form.
    if (entry) {
        _entriesByDate.insert(noted, *entry);
        // A late answer for a day the user has left fills nothing.
        if (record::dayKey(_selectedDate) == noted) _populateEntryForSelectedDate();
        // Refreshed even when the user has left that day, because the entry still counts in the
        // stats and gets its dot in the month.
        _refreshAll();
    }
    Q_EMIT dayLoaded();
}

// ---- choosing a day ----

void StudyJournalScreen::changeDay(int days) {
    // The refresh comes before the load so that the new date shows straight away; the texts follow
    // when the load fills the form from the map. The calendar keeps the month it is showing.
    _selectedDate = JournalPage::stepDays(_selectedDate, days);
    _refreshAll();
    async::startDetached(_loadEntryForSelectedDate(), QStringLiteral("journal day"));
}

void StudyJournalScreen::jumpToToday() {
    _selectedDate = journalNow();
    // The calendar is moved as well, so that today is among the cells even after the user has
    // browsed to another month.
    _focusedMonth = QDate(_selectedDate.date().year(), _selectedDate.date().month(), 1);
    _refreshAll();
    async::startDetached(_loadEntryForSelectedDate(), QStringLiteral("journal day"));
}

void StudyJournalScreen::selectDay(const QDate& day) {
    // A calendar cell knows just its date, so the time becomes midnight. Comparisons of days
    // elsewhere go by date or day key and are not affected.
    _selectedDate = QDateTime(day, QTime(0, 0));
    _refreshAll();
    async::startDetached(_loadEntryForSelectedDate(), QStringLiteral("journal day"));
}

void StudyJournalScreen::pickCustomDate() { async::startDetached(_pickCustomDate(), QStringLiteral("journal date")); }

// Offers the days from 1 January 2020 up to 365 days from now. Closing the picker without a choice
// leaves day, month and form as they were.
QCoro::Task<> StudyJournalScreen::_pickCustomDate() {
    QPointer<StudyJournalScreen> self(this);
    const QDate shown = _selectedDate.date();
    const QDate first(2020, 1, 1);
    const QDate last = journalNow().addDays(365).date();
    const QString help;
    const std::optional<QDate> picked = co_await DatePicker::pickDate(shown, first, last, help);
    if (!self || !picked) co_return;
    // Just the date changes; the time of day is carried over from the former selection.
    _selectedDate = QDateTime(*picked, _selectedDate.time());
    _focusedMonth = QDate(picked->year(), picked->month(), 1);
    _refreshAll();
    co_await _loadEntryForSelectedDate();
}

void StudyJournalScreen::setFocusedMonth(const QDate& month) {
    // Any day of the month may be passed in; it is brought back to the first. The selected day
    // does not change, so redrawing the calendar is enough.
    _focusedMonth = QDate(month.year(), month.month(), 1);
    _refreshCalendar();
}

void StudyJournalScreen::setMoodFilter(const QString& key) {
    _moodFilter = key;
    _refreshEntries();
}

void StudyJournalScreen::setSelectedMood(const QString& label) {
    // The choice lives in the member until it is saved. The entry in the map is not touched, so
    // stats and calendar need no refresh.
    _selectedMood = label;
    _refreshForm();
}

void StudyJournalScreen::setEnergyLevel(int level) {
    _energyLevel = level;
    _refreshForm();
}

void StudyJournalScreen::setProductivityScore(int score) {
    _productivityScore = score;
    _refreshForm();
}

// ---- saving and deleting ----

void StudyJournalScreen::saveEntry() {
    // _saveEntry sets the flag before its first wait, so a second click during a save is turned
    // away here.
    if (_isSaving) return;
    async::startDetached(_saveEntry(), QStringLiteral("journal save"));
}

// The entry is shown as saved first and sent afterwards. Each outcome then settles the map: the
// service's entry stays, the former state returns, or the day is removed. The mood, the numbers
// and the texts are read before the wait, so later edits are not part of this save.
QCoro::Task<> StudyJournalScreen::_saveEntry() {
    QPointer<StudyJournalScreen> self(this);
    // The key is kept for the whole save: the user may go to another day meanwhile, and the result
    // must still reach the day it was written for.
    const QString key = record::dayKey(_selectedDate);
    const auto found = _entriesByDate.constFind(key);
    // A copy and not the iterator, because the insert below may invalidate that and overwrites the
    // entry. The copy is what a failed save puts back.
    const std::optional<StudyJournalEntryModel> existing =
        found != _entriesByDate.constEnd() ? std::optional(*found) : std::nullopt;
    // Has to be settled before the insert below, after which the day would be found every time and
    // no save would count as new.
    const bool isNew = !existing;
    _isSaving = true;
    JournalPage::FormInput form;
    form.learned = _learned->toPlainText();
    form.wentWell = _wentWell->toPlainText();
    form.toImprove = _toImprove->toPlainText();
    form.mood = _selectedMood;
    form.energyLevel = _energyLevel;
    form.productivityScore = _productivityScore;
    const StudyJournalEntryModel entry = JournalPage::buildEntry(form, _selectedDate, existing);
    _entriesByDate.insert(key, entry);
    _refreshAll();
    try {
        const JournalSaveResult result = co_await JournalService::instance().saveJournalEntry(entry);
        if (!self) co_return;
        // Reset before any refresh that follows, since _refreshForm passes the flag on to the
        // button and would otherwise leave it busy.
        _isSaving = false;
        if (result.deleted) {
            // The day was deleted while this save was on its way: it stays deleted.
            _entriesByDate.remove(key);
            _refreshAll();
            Q_EMIT saveFinished();
            co_return;
        }
        if (result.refused) {
            // The server will never take it: the day shows what it held before, the form keeps the text.
            if (existing)
                _entriesByDate.insert(key, *existing);
            else
                _entriesByDate.remove(key);
            // This refresh redraws without _populateEntryForSelectedDate, and that is how the
            // typed text survives although the map has gone back.
            _refreshAll();
            journalSnack(QStringLiteral("Could not save the entry. Please try again."), SnackKind::Error);
            Q_EMIT saveFinished();
            co_return;
        }
        // The entry returned by the service takes the place of the one built here, so the map
        // holds what the service answered with.
        _entriesByDate.insert(key, result.entry);
        _refreshAll();
        if (!result.reachedServer)
            journalSnack(QStringLiteral("Saved offline (Sync pending\u2026)"), SnackKind::Offline);
        else
            journalSnack(isNew ? QStringLiteral("Journal entry saved to server \u2713")
                               : QStringLiteral("Journal entry updated on server \u2713"),
                         SnackKind::Success);
    } catch (...) {
        if (!self) co_return;
        _isSaving = false;
        // Two kinds of failure part here. When the device could not keep the entry, the map goes
        // back to its former state. After any other error the entry stays in the map and the
        // message calls it pending.
        if (LocalSave::wasReported(std::current_exception())) {
            // Not kept on this device (already told): the day shows what it held before, the form keeps the text.
            if (existing)
                _entriesByDate.insert(key, *existing);
            else
                _entriesByDate.remove(key);
            _refreshAll();
        } else {
            // The map is unchanged in this case, so just the form is redrawn, to take the button
            // out of its busy state.
            _refreshForm();
            journalSnack(QStringLiteral("Saved offline (Sync pending: ") +
                             async::errorText(std::current_exception()) + QStringLiteral(")"),
                         SnackKind::Offline);
        }
    }
    // Reached after a normal save and after a failure; the two early returns above emit it
    // themselves, so listeners hear of every outcome while the screen lives.
    Q_EMIT saveFinished();
}

void StudyJournalScreen::deleteEntry(const StudyJournalEntryModel& entry) {
    async::startDetached(_deleteEntry(entry), QStringLiteral("journal delete"));
}

// The entry is taken by value because the coroutine outlives the call: a reference could point
// into a list that is rebuilt while the dialog or the service is awaited.
QCoro::Task<> StudyJournalScreen::_deleteEntry(StudyJournalEntryModel entry) {
    QPointer<StudyJournalScreen> self(this);
    const QString item = QStringLiteral("Journal Entry (") + formatting::formatDate(entry.date, QStringLiteral("MMM d")) +
                         QStringLiteral(")");
    const bool confirmed =
        co_await showConfirmDeleteDialog(this, item, QStringLiteral("Are you sure you want to delete this reflection?"));
    // Saying no ends the matter before anything has changed, and without deleteFinished.
    if (!self || !confirmed) co_return;
    // The key comes from the entry and not from the selected day, as an entry of another day can
    // be deleted too.
    const QString key = entry.dayKey();
    const auto held = _entriesByDate.constFind(key);
    // Kept so that the entry can be put back if the deletion fails. If the map held nothing for
    // the day, there is nothing to restore.
    const std::optional<StudyJournalEntryModel> removed =
        held != _entriesByDate.constEnd() ? std::optional(*held) : std::nullopt;
    _entriesByDate.remove(key);
    const bool selectedDay = record::dayKey(_selectedDate) == key;
    // With the entry gone from the map this empties the texts and sets the starting values.
    // Running it before the removal would fill in the deleted entry again.
    if (selectedDay) _populateEntryForSelectedDate();
    _refreshAll();
    JournalDeleteOutcome outcome = JournalDeleteOutcome::refused;
    bool kept = true;
    try {
        // Success sets the outcome; a LocalSaveError leaves it at refused but clears kept. For
        // this reason kept is tested first below, which restores the entry without a second
        // message.
        outcome = co_await JournalService::instance().deleteJournalEntry(entry.id, key);
    } catch (const LocalSaveError&) {
        kept = false; // the deletion was not kept on this device (already told)
    }
    if (!self) co_return;
    if (!kept) {
        if (removed) _entriesByDate.insert(key, *removed);
        if (selectedDay) _populateEntryForSelectedDate();
        _refreshAll();
    } else if (outcome == JournalDeleteOutcome::refused) {
        // Nothing was deleted anywhere: the entry comes back.
        if (removed) _entriesByDate.insert(key, *removed);
        if (selectedDay) _populateEntryForSelectedDate();
        _refreshAll();
        journalSnack(QStringLiteral("Could not delete the entry. Please try again."), SnackKind::Error);
    } else {
        // Checked once more because the user may have changed the day during the wait. The reload
        // also brings in an entry that was saved while the deletion was under way.
        if (selectedDay && record::dayKey(_selectedDate) == key) {
            co_await _loadEntryForSelectedDate();
            if (!self) co_return;
        }
        // Saved again while the deletion was on its way: the day keeps that entry, and nothing was deleted.
        if (outcome != JournalDeleteOutcome::overtaken)
            journalSnack(QStringLiteral("Entry deleted \u2713"), SnackKind::Success);
    }
    // Sent after every outcome of a confirmed deletion, restored entries included, provided the
    // screen still exists.
    Q_EMIT deleteFinished();
}

QWidget* StudyJournalScreen::_buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SectionHeader(QStringLiteral("Study  >  Journal & Reflection"), QStringLiteral("Study Journal"),
                                     QStringLiteral("Track daily reflections, mood & focus metrics"),
                                     QStringLiteral("edit_note"), kJournalPurple, header),
                   1);
    auto* refresh = frame::iconButton(QStringLiteral("sync"), QStringLiteral("Refresh"), kJournalPurple, header, 22);
    refresh->setObjectName(QStringLiteral("journalRefresh"));
    // Not silent: the user asked for this load, so the placeholder shows that it is running.
    connect(refresh, &QToolButton::clicked, this, [this] { loadAllJournalData(false); });
    row->addWidget(refresh, 0, Qt::AlignTop);
    return header;
}

QWidget* StudyJournalScreen::_buildStatsBanner() {
    auto* banner = journalCard("journalStats", this);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 14, 16, 14);
    // The order is tied to _refreshStats, which writes streak, total, focus and energy to _stat[0]
    // to _stat[3] by index. Moving a row here means moving its text there.
    const struct {
        const char* caption;
        const char* icon;
        QRgb color;
        const char* name;
    } items[] = {{"Streak", "local_fire_department", AppColors::Shade::orange500, "journalStatStreak"},
                 {"Total Entries", "menu_book", AppColors::Shade::sky400, "journalStatTotal"},
                 {"Avg Focus", "center_focus_strong", AppColors::Shade::amber500, "journalStatFocus"},
                 {"Avg Energy", "bolt", AppColors::Shade::emerald500, "journalStatEnergy"}};
    for (int i = 0; i < 4; ++i) {
        // A divider goes in front of each item but the first, which makes three lines between four
        // items.
        if (i > 0) {
            auto* divider = new frame::Panel(banner);
            divider->setFill(frame::Panel::Fill::Custom, ThemeColor::CardBorder);
            divider->setNoBorder();
            divider->setRadius(0);
            divider->setFixedSize(1, 36);
            row->addWidget(divider, 0, Qt::AlignVCenter);
        }
        auto* item = new QVBoxLayout();
        item->setSpacing(2);
        auto* icon = new IconLabel(QString::fromLatin1(items[i].icon), 20, banner);
        icon->setColor(QColor(items[i].color));
        item->addWidget(icon, 0, Qt::AlignHCenter);
        _stat[i] = journalLabel(QString(), 16, 800, "primary", banner);
        _stat[i]->setObjectName(QString::fromLatin1(items[i].name));
        _stat[i]->setAlignment(Qt::AlignCenter);
        // Values and captions give up their own widths, so the equal stretch alone divides the
        // banner and a long value cannot push its neighbours aside.
        _stat[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        item->addWidget(_stat[i]);
        auto* caption = journalLabel(QString::fromLatin1(items[i].caption), 11, 600, "muted", banner);
        caption->setAlignment(Qt::AlignCenter);
        caption->setWordWrap(true);
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        item->addWidget(caption);
        row->addLayout(item, 1);
    }
    return banner;
}

// Builds the frame of the calendar with an empty grid and month label; _refreshCalendar fills
// both.
QWidget* StudyJournalScreen::_buildMonthlyCalendarCard() {
    auto* card = journalCard("journalCalendarCard", this);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 16);
    auto* head = new QHBoxLayout();
    auto* prev = frame::iconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous Month"),
                                   ThemeColor::TextPrimary, card, 22);
    prev->setObjectName(QStringLiteral("journalPreviousMonth"));
    // The month is read at the click and not when the button is built, so each click steps from
    // the month then shown.
    connect(prev, &QToolButton::clicked, this, [this] { setFocusedMonth(_focusedMonth.addMonths(-1)); });
    head->addWidget(prev);
    _monthLabel = journalLabel(QString(), 15, 800, "primary", card);
    _monthLabel->setObjectName(QStringLiteral("journalMonthLabel"));
    _monthLabel->setAlignment(Qt::AlignCenter);
    head->addWidget(_monthLabel, 1);
    auto* next = frame::iconButton(QStringLiteral("chevron_right"), QStringLiteral("Next Month"),
                                   ThemeColor::TextPrimary, card, 22);
    next->setObjectName(QStringLiteral("journalNextMonth"));
    connect(next, &QToolButton::clicked, this, [this] { setFocusedMonth(_focusedMonth.addMonths(1)); });
    head->addWidget(next);
    col->addLayout(head);
    auto* weekdays = new QHBoxLayout();
    // Column 0 is Monday. The cells from calendarCells are laid out seven to a row beneath, so
    // their weeks must start on Monday too.
    for (const char* d : {"M", "T", "W", "T", "F", "S", "S"}) {
        auto* l = journalLabel(QString::fromLatin1(d), 11, 700, "muted", card);
        l->setAlignment(Qt::AlignCenter);
        weekdays->addWidget(l, 1);
    }
    col->addLayout(weekdays);
    _grid = new QWidget(card);
    _grid->setObjectName(QStringLiteral("journalCalendarGrid"));
    // _refreshCalendar casts this layout to QGridLayout without a check, so its type cannot be
    // changed here alone.
    auto* grid = new QGridLayout(_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    col->addWidget(_grid);
    return card;
}

// ---- refreshing the shown state ----

void StudyJournalScreen::_refreshAll() {
    // Stats, form and calendar all read _entriesByDate, so a caller changes the map first and
    // refreshes afterwards. The form part leaves the text boxes alone.
    _refreshStats();
    _refreshForm();
    _refreshCalendar();
    _refreshEntries();
}

void StudyJournalScreen::_refreshStats() {
    // All held entries count here, whichever month is shown or mood filter is set.
    const JournalPage::StatsTexts t = JournalPage::statsTexts(_entriesByDate.values());
    _stat[0]->setText(t.streak);
    _stat[1]->setText(t.total);
    _stat[2]->setText(t.avgFocus);
    _stat[3]->setText(t.avgEnergy);
}

void StudyJournalScreen::_refreshCalendar() {
    _monthLabel->setText(formatting::formatDate(_focusedMonth, QStringLiteral("MMMM yyyy")));
    // The grid is built afresh: a keyboard user stays on the day just chosen.
    const bool hadFocus = _grid->isAncestorOf(QApplication::focusWidget());
    auto* grid = static_cast<QGridLayout*>(_grid->layout());
    // Clearing hides the old cells and deletes them later, which matters because this can run
    // inside a cell's own click, by way of selectDay; deleting that cell at once would destroy it
    // while its signal is still being handled. The focus is looked up before this, as hiding a
    // cell takes the focus from it.
    clearJournalLayout(grid);
    const QList<int> cells = JournalPage::calendarCells(_focusedMonth.year(), _focusedMonth.month());
    const QDate selected = _selectedDate.date();
    for (int i = 0; i < cells.size(); ++i) {
        // A 0 stands for a place with no day of this month. It gets an empty widget, and the index
        // still counts on, so the days after it keep their weekday column.
        if (cells[i] == 0) {
            grid->addWidget(new QWidget(_grid), i / 7, i % 7);
            continue;
        }
        const QDate day(_focusedMonth.year(), _focusedMonth.month(), cells[i]);
        // The key is made from a date here but by the entries themselves when the map is filled.
        // Both must give the same text for a day, or the dots vanish.
        const bool hasEntry = _entriesByDate.contains(formatting::dayKey(day));
        auto* cell = new JournalDayCell(cells[i], day == selected, hasEntry, _grid);
        cell->setObjectName(QStringLiteral("journalDay%1").arg(cells[i]));
        // The green dot is just painted, so the name says in words that the day has a reflection.
        cell->setAccessibleName(formatting::formatDate(day, QStringLiteral("MMMM d, yyyy")) +
                                (hasEntry ? QStringLiteral(", reflection logged") : QString()));
        connect(cell, &QAbstractButton::clicked, this, [this, day] { selectDay(day); });
        // Seven cells make a row: index 9 goes to row 9 / 7 = 1, column 9 % 7 = 2.
        grid->addWidget(cell, i / 7, i % 7);
        // Focus is set just when it was in the grid before. Other refreshes, such as those after a
        // load, would otherwise pull the user out of a text box.
        if (hadFocus && day == selected) cell->setFocus();
    }
}

// Fits the page to the viewport: one or two columns, the side margins, the direction of the two
// metric boxes and the size of the energy circles. It runs on each resize of the viewport and sets
// everything anew, so no earlier state matters.
void StudyJournalScreen::_applyWidths() {
    const int width = _scroll->viewport()->width();
    const bool wide = width >= kTwoColumnWidth;
    const int side = wide ? 28 : 16;
    _pageLayout->setContentsMargins(side, 16, side, 0);
    _columns->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Index 0 is the form and 1 the right column. Stacked, the stretches go to 0, as they would
    // then share out height and not width.
    _columns->setStretch(0, wide ? 6 : 0);
    _columns->setStretch(1, wide ? 5 : 0);
    // The form's width is worked out because the layout has not been applied yet. In two columns,
    // a viewport of 1174 leaves 1174 - 56 - 18 = 1100, of which the form gets 6 / 11, or 600. The
    // 18 is the column spacing and the 6 of 11 the stretches, so these change together.
    const int formWidth = wide ? (width - 2 * side - 18) * 6 / 11 : width - 2 * side;
    const bool stacked = formWidth < kStackedMetricsWidth;
    _metrics->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Stacked boxes have the form's full width, which leaves room for larger circles.
    const int circle = stacked ? 34 : 28;
    for (auto* b : _energyButtons) b->setFixedSize(circle, circle);
}

void StudyJournalScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The past reflections are rebuilt at the first size the screen gets and not at later ones;
    // from then on a change of width is handled by _applyWidths.
    if (_sized) return;
    _sized = true;
    _refreshEntries();
}

bool StudyJournalScreen::eventFilter(QObject* watched, QEvent* event) {
    // The event is just observed: the base class's answer is returned, so the viewport still
    // handles its own resize.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize) _applyWidths();
    return QWidget::eventFilter(watched, event);
}
