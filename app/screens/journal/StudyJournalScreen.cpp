#include "screens/journal/StudyJournalScreen.h"
#include "widgets/common/MeasuredLabel.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "models/dashboard/RecordText.h"
#include "screens/journal/JournalPageRules.h"
#include "services/journal/JournalService.h"
#include "theme/AppColors.h"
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
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kJournalPurple(AppColors::Shade::violet500);
const QColor kJournalGreen(AppColors::Shade::emerald500);

QDateTime journalNow() { return Clock::current().now(); }

void journalSnack(const QString& text, SnackKind kind) {
    if (Navigator* n = NavigationService::instance().navigator()) n->showSnackBar(text, kind, 4000);
}

frame::Panel* journalCard(const char* name, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setRadius(20);
    return card;
}

// Text in a colour on a 12 % tint of it (the metric pills of a past entry).
class JournalPill : public QLabel {
public:
    JournalPill(const QString& text, const QColor& color, QWidget* parent) : QLabel(parent), _color(color) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setContentsMargins(8, 3, 8, 3);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(_color, 0.12));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.end();
        QLabel::paintEvent(event);
    }

private:
    QColor _color;
};

// One day of the month grid: its number, a tinted border when selected and a green dot when it has an entry.
class JournalDayCell : public QAbstractButton {
public:
    JournalDayCell(int day, bool selected, bool hasEntry, QWidget* parent)
        : QAbstractButton(parent), _selected(selected), _hasEntry(hasEntry) {
        setText(QString::number(day));
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(30, 34);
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
        } else if (hasFocus()) {
            p.setPen(QPen(frame::withAlpha(kJournalPurple, 0.6), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 8, 8);
        }
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(_selected ? QFont::Bold : QFont::Normal);
        p.setFont(f);
        p.setPen(AppColors::getTextPrimary(this));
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

// A mood choice: its emoji over its label; chosen, tinted with its colour at 15 % with a border and a bold
// label of that colour.
class JournalMoodChip : public QPushButton {
public:
    JournalMoodChip(const JournalPage::MoodOption& option, QWidget* parent)
        : QPushButton(parent), _emoji(option.emoji), _label(option.label), _color(option.color) {
        setAccessibleName(option.label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(44, 52);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const bool chosen = isChecked();
        p.setPen(QPen(chosen ? _color : AppColors::getCardBorder(this), chosen ? 1.5 : 1));
        p.setBrush(chosen ? frame::withAlpha(_color, 0.15) : AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(box, 12, 12);
        if (hasFocus()) {
            p.setPen(QPen(frame::withAlpha(kJournalPurple, 0.8), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 9, 9);
        }
        QFont f = font();
        f.setPixelSize(18);
        p.setFont(f);
        p.drawText(QRectF(box.left(), box.top() + 4, box.width(), box.height() / 2), Qt::AlignCenter, _emoji);
        f.setPixelSize(12);
        f.setWeight(chosen ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(chosen ? _color : AppColors::getTextSecondary(this));
        p.drawText(QRectF(box.left(), box.center().y(), box.width(), box.height() / 2 - 4), Qt::AlignCenter, _label);
    }

private:
    QString _emoji, _label;
    QColor _color;
};

// The look of frame::label, with the heights remembered.
QLabel* journalLabel(const QString& text, int px, int weight, const char* role, QWidget* parent) {
    return MeasuredLabel::plain(text, px, weight, QString::fromLatin1(role), parent);
}

void clearJournalLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearJournalLayout(inner);
        delete item;
    }
}

} // namespace

StudyJournalScreen::StudyJournalScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("studyJournalScreen"));
    setAccessibleName(QStringLiteral("Study Journal"));
    _selectedDate = journalNow();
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
    _columns->addWidget(_formCard, 6, Qt::AlignTop);
    _columns->addWidget(_rightColumn, 5);
    _pageLayout->addLayout(_columns);
    _pageLayout->addSpacing(90);
    _pageLayout->addStretch(1);
    _scroll->setWidget(page);
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] { loadAllJournalData(false); });

    // The stored entries show at once: the placeholder (and its fade) stands only while there are none.
    const QList<StudyJournalEntryModel> cached = JournalService::instance().getCachedJournalList();
    _loader = new SkeletonLoader(cached.isEmpty(), [] { return GenericListSkeleton(3, QStringLiteral("Study Journal")); }, _scroll, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_loader);

    if (!cached.isEmpty()) {
        _putEntries(cached);
        _populateEntryForSelectedDate();
        _isLoading = false;
    }
    _refreshAll();
    loadAllJournalData(!cached.isEmpty());
}

StudyJournalScreen::~StudyJournalScreen() = default;

void StudyJournalScreen::_putEntries(const QList<StudyJournalEntryModel>& entries) {
    for (const auto& e : entries) _entriesByDate.insert(e.dayKey(), e);
}

// ---- loading ----

void StudyJournalScreen::loadAllJournalData(bool isSilent) {
    async::startDetached(_loadAllJournalData(isSilent), QStringLiteral("journal reload"));
}

QCoro::Task<> StudyJournalScreen::_loadAllJournalData(bool isSilent) {
    QPointer<StudyJournalScreen> self(this);
    if (!isSilent) {
        _isLoading = true;
        _loader->setLoading(true);
    }
    const QList<StudyJournalEntryModel> entries = co_await JournalService::instance().fetchJournalList();
    if (!self) co_return;
    _entriesByDate.clear();
    _putEntries(entries);
    _refreshAll();
    co_await _loadEntryForSelectedDate();
    if (!self) co_return;
    _isLoading = false;
    _loader->setLoading(false);
    _scroll->finishRefresh();
    Q_EMIT loadFinished();
}

void StudyJournalScreen::_populateEntryForSelectedDate() {
    const auto it = _entriesByDate.constFind(record::dayKey(_selectedDate));
    if (it != _entriesByDate.constEnd()) {
        _selectedMood = JournalMoods::label(it->mood);
        _energyLevel = it->energyLevel;
        _productivityScore = it->productivityScore;
        _learned->setPlainText(it->content);
        _wentWell->setPlainText(it->wentWell);
        _toImprove->setPlainText(it->toImprove);
    } else {
        _selectedMood = QStringLiteral("Great");
        _energyLevel = 4;
        _productivityScore = 8;
        _learned->clear();
        _wentWell->clear();
        _toImprove->clear();
    }
    _refreshForm();
}

QCoro::Task<> StudyJournalScreen::_loadEntryForSelectedDate() {
    QPointer<StudyJournalScreen> self(this);
    const QString noted = record::dayKey(_selectedDate);
    _populateEntryForSelectedDate();
    const QDateTime day = _selectedDate;
    const std::optional<StudyJournalEntryModel> entry = co_await JournalService::instance().fetchJournalForDate(day);
    if (!self) co_return;
    if (entry) {
        _entriesByDate.insert(noted, *entry);
        // A late answer for a day the user has left fills nothing.
        if (record::dayKey(_selectedDate) == noted) _populateEntryForSelectedDate();
        _refreshAll();
    }
    Q_EMIT dayLoaded();
}

// ---- choosing a day ----

void StudyJournalScreen::changeDay(int days) {
    _selectedDate = JournalPage::stepDays(_selectedDate, days);
    _refreshAll();
    async::startDetached(_loadEntryForSelectedDate(), QStringLiteral("journal day"));
}

void StudyJournalScreen::jumpToToday() {
    _selectedDate = journalNow();
    _focusedMonth = QDate(_selectedDate.date().year(), _selectedDate.date().month(), 1);
    _refreshAll();
    async::startDetached(_loadEntryForSelectedDate(), QStringLiteral("journal day"));
}

void StudyJournalScreen::selectDay(const QDate& day) {
    _selectedDate = QDateTime(day, QTime(0, 0));
    _refreshAll();
    async::startDetached(_loadEntryForSelectedDate(), QStringLiteral("journal day"));
}

void StudyJournalScreen::pickCustomDate() { async::startDetached(_pickCustomDate(), QStringLiteral("journal date")); }

QCoro::Task<> StudyJournalScreen::_pickCustomDate() {
    QPointer<StudyJournalScreen> self(this);
    const QDate shown = _selectedDate.date();
    const QDate first(2020, 1, 1);
    const QDate last = journalNow().addDays(365).date();
    const QString help;
    const std::optional<QDate> picked = co_await DatePicker::pickDate(shown, first, last, help);
    if (!self || !picked) co_return;
    _selectedDate = QDateTime(*picked, _selectedDate.time());
    _focusedMonth = QDate(picked->year(), picked->month(), 1);
    _refreshAll();
    co_await _loadEntryForSelectedDate();
}

void StudyJournalScreen::setFocusedMonth(const QDate& month) {
    _focusedMonth = QDate(month.year(), month.month(), 1);
    _refreshCalendar();
}

void StudyJournalScreen::setMoodFilter(const QString& key) {
    _moodFilter = key;
    _refreshEntries();
}

void StudyJournalScreen::setSelectedMood(const QString& label) {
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
    if (_isSaving) return;
    async::startDetached(_saveEntry(), QStringLiteral("journal save"));
}

QCoro::Task<> StudyJournalScreen::_saveEntry() {
    QPointer<StudyJournalScreen> self(this);
    const QString key = record::dayKey(_selectedDate);
    const auto found = _entriesByDate.constFind(key);
    const std::optional<StudyJournalEntryModel> existing =
        found != _entriesByDate.constEnd() ? std::optional(*found) : std::nullopt;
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
        _entriesByDate.insert(key, result.entry);
        _isSaving = false;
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
        _refreshForm();
        journalSnack(QStringLiteral("Saved offline (Sync pending: ") + async::errorText(std::current_exception()) +
                         QStringLiteral(")"),
                     SnackKind::Offline);
    }
    Q_EMIT saveFinished();
}

void StudyJournalScreen::deleteEntry(const StudyJournalEntryModel& entry) {
    async::startDetached(_deleteEntry(entry), QStringLiteral("journal delete"));
}

QCoro::Task<> StudyJournalScreen::_deleteEntry(StudyJournalEntryModel entry) {
    QPointer<StudyJournalScreen> self(this);
    const QString item = QStringLiteral("Journal Entry (") + formatting::formatDate(entry.date, QStringLiteral("MMM d")) +
                         QStringLiteral(")");
    const bool confirmed =
        co_await showConfirmDeleteDialog(this, item, QStringLiteral("Are you sure you want to delete this reflection?"));
    if (!self || !confirmed) co_return;
    const QString key = entry.dayKey();
    const auto held = _entriesByDate.constFind(key);
    const std::optional<StudyJournalEntryModel> removed =
        held != _entriesByDate.constEnd() ? std::optional(*held) : std::nullopt;
    _entriesByDate.remove(key);
    const bool selectedDay = record::dayKey(_selectedDate) == key;
    if (selectedDay) _populateEntryForSelectedDate();
    _refreshAll();
    const JournalDeleteOutcome outcome = co_await JournalService::instance().deleteJournalEntry(entry.id, key);
    if (!self) co_return;
    if (outcome == JournalDeleteOutcome::refused) {
        // Nothing was deleted anywhere: the entry comes back.
        if (removed) _entriesByDate.insert(key, *removed);
        if (selectedDay) _populateEntryForSelectedDate();
        _refreshAll();
        journalSnack(QStringLiteral("Could not delete the entry. Please try again."), SnackKind::Error);
    } else {
        if (selectedDay && record::dayKey(_selectedDate) == key) {
            co_await _loadEntryForSelectedDate();
            if (!self) co_return;
        }
        journalSnack(QStringLiteral("Entry deleted \u2713"), SnackKind::Success);
    }
    Q_EMIT deleteFinished();
}

// ---- builders ----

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
    connect(refresh, &QToolButton::clicked, this, [this] { loadAllJournalData(false); });
    row->addWidget(refresh, 0, Qt::AlignTop);
    return header;
}

QWidget* StudyJournalScreen::_buildStatsBanner() {
    auto* banner = journalCard("journalStats", this);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 14, 16, 14);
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
        if (i > 0) {
            auto* divider = new frame::Panel(banner);
            divider->setFill(frame::Panel::Fill::Custom, AppColors::getCardBorder(this));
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

QPlainTextEdit* StudyJournalScreen::_buildFormField(QVBoxLayout* into, const QString& label, const QString& hint,
                                                    int lines, const char* objectName) {
    auto* caption = journalLabel(label, 13, 700, "secondary", _formCard);
    caption->setWordWrap(true);
    into->addWidget(caption);
    auto* edit = new QPlainTextEdit(_formCard);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label);
    // Tab leaves the field, as in every other form.
    edit->setTabChangesFocus(true);
    const int lineHeight = edit->fontMetrics().lineSpacing();
    edit->setFixedHeight(lineHeight * lines + 22);
    into->addWidget(edit);
    return edit;
}

QWidget* StudyJournalScreen::_buildReflectionFormCard() {
    auto* card = journalCard("journalFormCard", this);
    _formCard = card;
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 18);
    col->setSpacing(12);

    auto* dayRow = new QHBoxLayout();
    auto* prev = frame::iconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous Day"),
                                   AppColors::getTextPrimary(this), card, 22);
    prev->setObjectName(QStringLiteral("journalPreviousDay"));
    connect(prev, &QToolButton::clicked, this, [this] { changeDay(-1); });
    dayRow->addWidget(prev);
    _dateButton = new QPushButton(card);
    _dateButton->setObjectName(QStringLiteral("journalDateButton"));
    _dateButton->setFlat(true);
    _dateButton->setCursor(Qt::PointingHandCursor);
    _dateButton->setIcon(Icon::icon(QStringLiteral("calendar_today"), 16, kJournalPurple));
    connect(_dateButton, &QPushButton::clicked, this, &StudyJournalScreen::pickCustomDate);
    dayRow->addWidget(_dateButton);
    auto* next = frame::iconButton(QStringLiteral("chevron_right"), QStringLiteral("Next Day"),
                                   AppColors::getTextPrimary(this), card, 22);
    next->setObjectName(QStringLiteral("journalNextDay"));
    connect(next, &QToolButton::clicked, this, [this] { changeDay(1); });
    dayRow->addWidget(next);
    dayRow->addStretch(1);
    _jumpToday = new QPushButton(QStringLiteral("Jump to Today"), card);
    _jumpToday->setObjectName(QStringLiteral("journalJumpToday"));
    _jumpToday->setProperty("pill", true);
    _jumpToday->setCursor(Qt::PointingHandCursor);
    connect(_jumpToday, &QPushButton::clicked, this, &StudyJournalScreen::jumpToToday);
    dayRow->addWidget(_jumpToday);
    col->addLayout(dayRow);

    col->addWidget(journalLabel(QStringLiteral("How was your mood & study experience?"), 14, 700, "primary", card));
    auto* moods = new QHBoxLayout();
    moods->setSpacing(8);
    for (const auto& option : JournalPage::moodOptions()) {
        auto* chip = new JournalMoodChip(option, card);
        chip->setObjectName(QStringLiteral("journalMood") + option.label);
        frame::setAccessibleRole(chip, QAccessible::RadioButton);
        const QString label = option.label;
        connect(chip, &QPushButton::clicked, this, [this, label] { setSelectedMood(label); });
        moods->addWidget(chip, 1);
        _moodChips.append(chip);
    }
    col->addLayout(moods);

    _metrics = new QBoxLayout(QBoxLayout::LeftToRight);
    _metrics->setSpacing(12);
    auto* energyBox = journalCard("journalEnergyBox", card);
    energyBox->setFill(frame::Panel::Fill::CardLight);
    auto* energyCol = new QVBoxLayout(energyBox);
    auto* energyHead = new QHBoxLayout();
    energyHead->addWidget(journalLabel(QStringLiteral("Energy Level"), 13, 700, "secondary", energyBox), 1);
    _energyValue = journalLabel(QString(), 13, 800, "primary", energyBox);
    _energyValue->setObjectName(QStringLiteral("journalEnergyValue"));
    energyHead->addWidget(_energyValue);
    energyCol->addLayout(energyHead);
    auto* circles = new QHBoxLayout();
    for (int level = 1; level <= 5; ++level) {
        auto* b = new QPushButton(QString::number(level), energyBox);
        b->setObjectName(QStringLiteral("journalEnergy%1").arg(level));
        b->setAccessibleName(QStringLiteral("Energy level %1").arg(level));
        b->setCheckable(true);
        b->setProperty("pill", true);
        b->setProperty("round", true);
        b->setCursor(Qt::PointingHandCursor);
        frame::setAccessibleRole(b, QAccessible::RadioButton);
        connect(b, &QPushButton::clicked, this, [this, level] { setEnergyLevel(level); });
        circles->addWidget(b);
        _energyButtons.append(b);
    }
    circles->addStretch(1);
    energyCol->addLayout(circles);
    _metrics->addWidget(energyBox, 1);

    auto* productivityBox = journalCard("journalProductivityBox", card);
    productivityBox->setFill(frame::Panel::Fill::CardLight);
    auto* productivityCol = new QVBoxLayout(productivityBox);
    auto* productivityHead = new QHBoxLayout();
    productivityHead->addWidget(journalLabel(QStringLiteral("Productivity Score"), 13, 700, "secondary", productivityBox), 1);
    _productivityValue = journalLabel(QString(), 13, 800, "primary", productivityBox);
    _productivityValue->setObjectName(QStringLiteral("journalProductivityValue"));
    productivityHead->addWidget(_productivityValue);
    productivityCol->addLayout(productivityHead);
    _productivitySlider = new QSlider(Qt::Horizontal, productivityBox);
    _productivitySlider->setObjectName(QStringLiteral("journalProductivitySlider"));
    _productivitySlider->setAccessibleName(QStringLiteral("Productivity Score"));
    _productivitySlider->setRange(1, 10);
    _productivitySlider->setPageStep(1);
    connect(_productivitySlider, &QSlider::valueChanged, this, [this](int v) {
        if (v != _productivityScore) setProductivityScore(v);
    });
    productivityCol->addWidget(_productivitySlider);
    _metrics->addWidget(productivityBox, 1);
    col->addLayout(_metrics);

    _learned = _buildFormField(col, QStringLiteral("What did you learn / accomplish today?"),
                               QStringLiteral("Key topics, concepts mastered, speed drill numbers, formulas practiced..."),
                               3, "journalLearned");
    _wentWell = _buildFormField(col, QStringLiteral("What went well? (Wins & Gratitude)"),
                                QStringLiteral("High focus periods, difficult questions solved, good momentum..."), 2,
                                "journalWentWell");
    _toImprove = _buildFormField(col, QStringLiteral("What could be improved tomorrow?"),
                                 QStringLiteral("Distractions avoided, speed in calculation, weak topics to revise..."),
                                 2, "journalToImprove");

    _saveButton = new BusyButton(QString(), card);
    _saveButton->setObjectName(QStringLiteral("journalSave"));
    _saveButton->setFill(kJournalPurple);
    _saveButton->setTextColor(Qt::white);
    connect(_saveButton, &QAbstractButton::clicked, this, &StudyJournalScreen::saveEntry);
    col->addWidget(_saveButton);
    return card;
}

QWidget* StudyJournalScreen::_buildMonthlyCalendarCard() {
    auto* card = journalCard("journalCalendarCard", this);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 16);
    auto* head = new QHBoxLayout();
    auto* prev = frame::iconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous Month"),
                                   AppColors::getTextPrimary(this), card, 22);
    prev->setObjectName(QStringLiteral("journalPreviousMonth"));
    connect(prev, &QToolButton::clicked, this, [this] { setFocusedMonth(_focusedMonth.addMonths(-1)); });
    head->addWidget(prev);
    _monthLabel = journalLabel(QString(), 15, 800, "primary", card);
    _monthLabel->setObjectName(QStringLiteral("journalMonthLabel"));
    _monthLabel->setAlignment(Qt::AlignCenter);
    head->addWidget(_monthLabel, 1);
    auto* next = frame::iconButton(QStringLiteral("chevron_right"), QStringLiteral("Next Month"),
                                   AppColors::getTextPrimary(this), card, 22);
    next->setObjectName(QStringLiteral("journalNextMonth"));
    connect(next, &QToolButton::clicked, this, [this] { setFocusedMonth(_focusedMonth.addMonths(1)); });
    head->addWidget(next);
    col->addLayout(head);
    auto* weekdays = new QHBoxLayout();
    for (const char* d : {"M", "T", "W", "T", "F", "S", "S"}) {
        auto* l = journalLabel(QString::fromLatin1(d), 11, 700, "muted", card);
        l->setAlignment(Qt::AlignCenter);
        weekdays->addWidget(l, 1);
    }
    col->addLayout(weekdays);
    _grid = new QWidget(card);
    _grid->setObjectName(QStringLiteral("journalCalendarGrid"));
    auto* grid = new QGridLayout(_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    col->addWidget(_grid);
    return card;
}

QWidget* StudyJournalScreen::_buildRecentEntriesCard() {
    auto* card = journalCard("journalEntriesCard", this);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(10);
    _listTitle = journalLabel(QString(), 15, 800, "primary", card);
    _listTitle->setObjectName(QStringLiteral("journalListTitle"));
    col->addWidget(_listTitle);
    auto* searchRow = new QHBoxLayout();
    _search = new QLineEdit(card);
    _search->setObjectName(QStringLiteral("journalSearch"));
    _search->setPlaceholderText(QStringLiteral("Search past thoughts & topics..."));
    _search->setAccessibleName(QStringLiteral("Search past thoughts & topics..."));
    _search->addAction(Icon::icon(QStringLiteral("search"), 18, AppColors::getTextMuted(this)), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchQuery = text;
        _refreshEntries();
    });
    searchRow->addWidget(_search, 1);
    _clearSearch = frame::iconButton(QStringLiteral("close"), QStringLiteral("Clear search"), AppColors::getTextMuted(this), card, 18);
    _clearSearch->setObjectName(QStringLiteral("journalClearSearch"));
    connect(_clearSearch, &QToolButton::clicked, _search, &QLineEdit::clear);
    searchRow->addWidget(_clearSearch);
    col->addLayout(searchRow);
    _chipRow = new QWidget(card);
    _chipRowLayout = new QVBoxLayout(_chipRow);
    _chipRowLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_chipRow);
    _entriesEmpty = new QWidget(card);
    auto* ec = new QVBoxLayout(_entriesEmpty);
    auto* icon = new IconLabel(QStringLiteral("note_alt"), 36, _entriesEmpty);
    icon->setColor(AppColors::getTextMuted(this));
    ec->addWidget(icon, 0, Qt::AlignHCenter);
    _entriesEmptyText = journalLabel(QString(), 13, 600, "muted", _entriesEmpty);
    _entriesEmptyText->setObjectName(QStringLiteral("journalEmptyText"));
    _entriesEmptyText->setAlignment(Qt::AlignCenter);
    _entriesEmptyText->setWordWrap(true);
    ec->addWidget(_entriesEmptyText);
    _entriesEmpty->hide();
    col->addWidget(_entriesEmpty);
    // A year of reflections: the cards are built as they scroll into view, so a keystroke redraws only those.
    _entries = new LazyColumn(card);
    _entries->setObjectName(QStringLiteral("journalEntryList"));
    _entries->setSpacing(10);
    col->addWidget(_entries);
    return card;
}

QWidget* StudyJournalScreen::_buildEntryCard(const StudyJournalEntryModel& entry, QWidget* parent) {
    auto* card = journalCard("journalEntryCard", parent);
    card->setFill(frame::Panel::Fill::CardLight);
    card->setProperty("dayKey", entry.dayKey());
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    const QString dateText = formatting::formatDate(entry.date, QStringLiteral("EEEE, MMM d, yyyy"));
    auto* top = new QHBoxLayout();
    auto* title = journalLabel(JournalMoods::emoji(entry.mood) + u' ' + dateText, 14, 700, "primary", card);
    title->setObjectName(QStringLiteral("journalEntryTitle"));
    top->addWidget(title, 1);
    auto* edit = frame::iconButton(QStringLiteral("edit"), QStringLiteral("Edit reflection of ") + dateText, kJournalPurple, card, 18);
    edit->setObjectName(QStringLiteral("journalEntryEdit"));
    const QDateTime day = entry.date;
    connect(edit, &QToolButton::clicked, this, [this, day] {
        _selectedDate = day;
        _refreshAll();
        async::startDetached(_loadEntryForSelectedDate(), QStringLiteral("journal day"));
    });
    top->addWidget(edit);
    auto* bin = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete reflection of ") + dateText,
                                  QColor(AppColors::Shade::red500), card, 18);
    bin->setObjectName(QStringLiteral("journalEntryDelete"));
    connect(bin, &QToolButton::clicked, this, [this, entry] { deleteEntry(entry); });
    top->addWidget(bin);
    col->addLayout(top);

    auto* pills = new QHBoxLayout();
    pills->setSpacing(6);
    pills->addWidget(new JournalPill(QStringLiteral("Focus %1/10").arg(entry.productivityScore), QColor(AppColors::Shade::sky400), card));
    pills->addWidget(new JournalPill(QStringLiteral("Energy %1/5").arg(entry.energyLevel), kJournalGreen, card));
    if (entry.studyHours > 0)
        pills->addWidget(new JournalPill(formatting::formatNumber(entry.studyHours, QStringLiteral("0.0")) + QStringLiteral("h studied"),
                                         QColor(AppColors::Shade::purple400), card));
    pills->addStretch(1);
    col->addLayout(pills);
    if (!entry.content.isEmpty()) {
        auto* content = journalLabel(entry.content, 13, 500, "secondary", card);
        content->setWordWrap(true);
        col->addWidget(content);
    }
    const auto addNote = [&](const QString& text, const char* icon, const QColor& color) {
        if (text.isEmpty()) return;
        auto* row = new QHBoxLayout();
        auto* mark = new IconLabel(QString::fromLatin1(icon), 16, card);
        mark->setColor(color);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto* l = journalLabel(text, 12, 500, "secondary", card);
        l->setWordWrap(true);
        row->addWidget(l, 1);
        col->addLayout(row);
    };
    addNote(entry.wentWell, "check_circle", kJournalGreen);
    addNote(entry.toImprove, "lightbulb", QColor(AppColors::Shade::amber500));
    return card;
}

// ---- refreshing the shown state ----

void StudyJournalScreen::_refreshAll() {
    _refreshStats();
    _refreshForm();
    _refreshCalendar();
    _refreshEntries();
}

void StudyJournalScreen::_refreshStats() {
    const JournalPage::StatsTexts t = JournalPage::statsTexts(_entriesByDate.values());
    _stat[0]->setText(t.streak);
    _stat[1]->setText(t.total);
    _stat[2]->setText(t.avgFocus);
    _stat[3]->setText(t.avgEnergy);
}

void StudyJournalScreen::_refreshForm() {
    const QString dateText = formatting::formatDate(_selectedDate, QStringLiteral("EEEE, MMMM d, y"));
    _dateButton->setText(dateText);
    _dateButton->setAccessibleName(dateText);
    _dateButton->setToolTip(QStringLiteral("Pick a date"));
    _jumpToday->setVisible(record::dayKey(_selectedDate) != record::dayKey(journalNow()));
    const auto& options = JournalPage::moodOptions();
    for (int i = 0; i < _moodChips.size(); ++i) {
        const bool chosen = JournalPage::isMoodChosen(_selectedMood, options[i]);
        _moodChips[i]->setChecked(chosen);
        frame::setAccessibleSelected(_moodChips[i], chosen);
    }
    _energyValue->setText(QString::number(_energyLevel) + QStringLiteral(" / 5"));
    for (int i = 0; i < _energyButtons.size(); ++i) _energyButtons[i]->setChecked(i < _energyLevel);
    _productivityValue->setText(QString::number(_productivityScore) + QStringLiteral(" / 10"));
    {
        const QSignalBlocker block(_productivitySlider);
        _productivitySlider->setValue(_productivityScore);
    }
    const bool hasEntry = _entriesByDate.contains(record::dayKey(_selectedDate));
    _saveButton->setBusy(_isSaving);
    _saveButton->setLabel(hasEntry ? QStringLiteral("Update Reflection") : QStringLiteral("Save Today's Reflection"));
    _saveButton->setAccessibleName(_saveButton->label());
    _saveButton->setLeadingIcon(hasEntry ? QStringLiteral("save") : QStringLiteral("add"));
}

void StudyJournalScreen::_refreshCalendar() {
    _monthLabel->setText(formatting::formatDate(_focusedMonth, QStringLiteral("MMMM yyyy")));
    // The grid is built afresh: a keyboard user stays on the day just chosen.
    const bool hadFocus = _grid->isAncestorOf(QApplication::focusWidget());
    auto* grid = static_cast<QGridLayout*>(_grid->layout());
    clearJournalLayout(grid);
    const QList<int> cells = JournalPage::calendarCells(_focusedMonth.year(), _focusedMonth.month());
    const QDate selected = _selectedDate.date();
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i] == 0) {
            grid->addWidget(new QWidget(_grid), i / 7, i % 7);
            continue;
        }
        const QDate day(_focusedMonth.year(), _focusedMonth.month(), cells[i]);
        const bool hasEntry = _entriesByDate.contains(formatting::dayKey(day));
        auto* cell = new JournalDayCell(cells[i], day == selected, hasEntry, _grid);
        cell->setObjectName(QStringLiteral("journalDay%1").arg(cells[i]));
        cell->setAccessibleName(formatting::formatDate(day, QStringLiteral("MMMM d, yyyy")) +
                                (hasEntry ? QStringLiteral(", reflection logged") : QString()));
        connect(cell, &QAbstractButton::clicked, this, [this, day] { selectDay(day); });
        grid->addWidget(cell, i / 7, i % 7);
        if (hadFocus && day == selected) cell->setFocus();
    }
}

void StudyJournalScreen::_refreshEntries() {
    const QList<StudyJournalEntryModel> shown = JournalPage::pastReflections(_entriesByDate, _moodFilter, _searchQuery);
    _listTitle->setText(QStringLiteral("Past Reflections (%1)").arg(shown.size()));
    _clearSearch->setVisible(!_searchQuery.isEmpty());

    if (_shownFilter != _moodFilter || _chipRowLayout->isEmpty()) _rebuildMoodFilter();

    _shownEntries = shown;
    _entriesEmptyText->setText(JournalPage::emptyListText(_searchQuery, _moodFilter));
    _entriesEmpty->setVisible(shown.isEmpty());
    if (!_sized) return;
    _entries->setItems(int(_shownEntries.size()), [this](int index, QWidget* parent) -> QWidget* {
        if (index < 0 || index >= _shownEntries.size()) return nullptr;
        return _buildEntryCard(_shownEntries[index], parent);
    });
}

void StudyJournalScreen::_rebuildMoodFilter() {
    // Built afresh for the new selection; a keyboard user stays on the chip just chosen.
    const bool hadFocus = _chipRow->isAncestorOf(QApplication::focusWidget());
    clearJournalLayout(_chipRowLayout);
    _shownFilter = _moodFilter;
    QStringList labels{QStringLiteral("All")};
    QString selectedLabel = QStringLiteral("All");
    for (const auto& option : JournalPage::moodOptions()) {
        labels << option.emoji + u' ' + option.label;
        if (option.key == _moodFilter) selectedLabel = labels.back();
    }
    auto* bar = new CategoryPillBar(labels, selectedLabel, [this](const QString& label) {
        QString key = QStringLiteral("ALL");
        for (const auto& option : JournalPage::moodOptions())
            if (label == option.emoji + u' ' + option.label) key = option.key;
        setMoodFilter(key);
    }, {}, 0, _chipRow);
    bar->setObjectName(QStringLiteral("journalMoodFilter"));
    bar->setAccessibleName(QStringLiteral("Mood filter"));
    _chipRowLayout->addWidget(bar);
    if (hadFocus)
        for (auto* pill : bar->findChildren<QPushButton*>(QStringLiteral("categoryPill")))
            if (pill->text() == selectedLabel) pill->setFocus();
}

void StudyJournalScreen::_applyWidths() {
    const int width = _scroll->viewport()->width();
    const bool wide = width >= kTwoColumnWidth;
    const int side = wide ? 28 : 16;
    _pageLayout->setContentsMargins(side, 16, side, 0);
    _columns->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _columns->setStretch(0, wide ? 6 : 0);
    _columns->setStretch(1, wide ? 5 : 0);
    const int formWidth = wide ? (width - 2 * side - 18) * 6 / 11 : width - 2 * side;
    const bool stacked = formWidth < kStackedMetricsWidth;
    _metrics->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    const int circle = stacked ? 34 : 28;
    for (auto* b : _energyButtons) b->setFixedSize(circle, circle);
}

void StudyJournalScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_sized) return;
    _sized = true;
    _refreshEntries();
}

bool StudyJournalScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize) _applyWidths();
    return QWidget::eventFilter(watched, event);
}
