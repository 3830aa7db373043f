// The study journal's past reflections: the search, the mood filter and the cards, built as they scroll into view.
#include "screens/journal/StudyJournalScreen.h"

#include "core/Async.h"
#include "core/Formatting.h"
#include "screens/journal/JournalPageRules.h"
#include "screens/journal/StudyJournalKit.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/FrameStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace study_journal;

namespace {

// Text in a colour on a 12 % tint of it (the metric pills of a past entry).
class JournalPill : public QLabel {
public:
    // The colour is needed twice: the palette gives it to the text, and the kept copy gives
    // paintEvent its tint. Plain text format stops the label from reading markup in the text, and
    // the margins leave room for the rounded background.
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
        // The background painter must end before QLabel paints the text, because QLabel opens its
        // own painter on this widget and only one may be active at a time. The tint comes first so
        // that the text lies on top of it.
        p.end();
        QLabel::paintEvent(event);
    }

private:
    QColor _color;
};

} // namespace

// Builds only the frame of the card: the title, the chip row and the list stay empty until
// _refreshEntries fills them. That method uses all the widgets made here, so it must not run
// before this one has finished.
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
    // The action shows only an icon; its text gives it a name.
    _search->addAction(Icon::icon(QStringLiteral("search"), 18, ThemeColor::TextSecondary), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchQuery = text;
        _refreshEntries();
    });
    searchRow->addWidget(_search, 1);
    _clearSearch = frame::iconButton(QStringLiteral("close"), QStringLiteral("Clear search"), ThemeColor::TextMuted, card, 18);
    _clearSearch->setObjectName(QStringLiteral("journalClearSearch"));
    // Clearing the field emits textChanged, so the handler above resets the query and refreshes
    // the list, which also hides this button again. No separate reset is needed.
    connect(_clearSearch, &QToolButton::clicked, _search, &QLineEdit::clear);
    searchRow->addWidget(_clearSearch);
    col->addLayout(searchRow);
    // A lasting holder for the mood chips: _rebuildMoodFilter replaces the bar inside it, while
    // its place between the search and the list stays the same.
    _chipRow = new QWidget(card);
    _chipRowLayout = new QVBoxLayout(_chipRow);
    _chipRowLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_chipRow);
    _entriesEmpty = new QWidget(card);
    auto* ec = new QVBoxLayout(_entriesEmpty);
    auto* icon = new IconLabel(QStringLiteral("note_alt"), 36, _entriesEmpty);
    icon->setColor(ThemeColor::TextMuted);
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

// Called by the lazy list's builder in _refreshEntries, once for each card it wants built. The
// card is made from the entry as it is at that moment and does not follow later changes.
QWidget* StudyJournalScreen::_buildEntryCard(const StudyJournalEntryModel& entry, QWidget* parent) {
    auto* card = journalCard("journalEntryCard", parent, true);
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
    // The click comes long after this call, so the handler takes its own copy of the date instead
    // of the reference to the entry.
    const QDateTime day = entry.date;
    connect(edit, &QToolButton::clicked, this, [this, day] {
        // The day is set before the refresh and the load, so whatever they read from _selectedDate
        // is already the day of this card. The load is a task started detached, and the click does
        // not wait for it to end.
        _selectedDate = day;
        _refreshAll();
        async::startDetached(_loadEntryForSelectedDate(), QStringLiteral("journal day"));
    });
    top->addWidget(edit);
    auto* bin = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete reflection of ") + dateText,
                                  QColor(AppColors::Shade::red500), card, 18);
    bin->setObjectName(QStringLiteral("journalEntryDelete"));
    // The whole entry is copied into the handler, because _shownEntries, where the reference
    // points, is replaced on each refresh.
    connect(bin, &QToolButton::clicked, this, [this, entry] { deleteEntry(entry); });
    top->addWidget(bin);
    col->addLayout(top);

    auto* pills = new QHBoxLayout();
    pills->setSpacing(6);
    pills->addWidget(new JournalPill(QStringLiteral("Focus %1/10").arg(entry.productivityScore), QColor(AppColors::Shade::sky400), card));
    pills->addWidget(new JournalPill(QStringLiteral("Energy %1/5").arg(entry.energyLevel), kJournalGreen, card));
    // A new entry from buildEntry has 0 hours, so the pill is left out instead of showing "0.0h
    // studied".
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
    // Captures by reference, which is fine because it is only called below, before this method
    // returns. An empty text adds no row, and the icon sits at the top so that it stays beside the
    // first line of a wrapped note.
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

// Brings the whole card in line with the entries, the mood filter and the search text. Each
// keystroke in the search ends here, so the filtering runs again from the full map each time
// rather than narrowing the last result.
void StudyJournalScreen::_refreshEntries() {
    const QList<StudyJournalEntryModel> shown = JournalPage::pastReflections(_entriesByDate, _moodFilter, _searchQuery);
    _listTitle->setText(QStringLiteral("Past Reflections (%1)").arg(shown.size()));
    _clearSearch->setVisible(!_searchQuery.isEmpty());

    // The chips are rebuilt only on the first run, when the row is still empty, or after the
    // filter has changed. Typing in the search therefore leaves them alone.
    if (_shownFilter != _moodFilter || _chipRowLayout->isEmpty()) _rebuildMoodFilter();

    // Must be set before setItems: the builder below reads this member by index whenever a card is
    // built, which can be after this method has returned. A local list would be gone by then.
    _shownEntries = shown;
    _entriesEmptyText->setText(JournalPage::emptyListText(_searchQuery, _moodFilter));
    _entriesEmpty->setVisible(shown.isEmpty());
    // Until _sized is set no cards are built, though the title, chips and empty text are already
    // up to date. A later call with it set hands over the list.
    if (!_sized) return;
    _entries->setItems(int(_shownEntries.size()), [this](int index, QWidget* parent) -> QWidget* {
        // The builder looks at the list as it is when called, so an index beyond a list that has
        // since become shorter gives null instead of reading past its end.
        if (index < 0 || index >= _shownEntries.size()) return nullptr;
        return _buildEntryCard(_shownEntries[index], parent);
    });
}

void StudyJournalScreen::_rebuildMoodFilter() {
    // Built afresh for the new selection; a keyboard user stays on the chip just chosen.
    const bool hadFocus = _chipRow->isAncestorOf(QApplication::focusWidget());
    clearJournalLayout(_chipRowLayout);
    // Records which filter the chips stand for; _refreshEntries compares against it to decide on
    // the next rebuild.
    _shownFilter = _moodFilter;
    QStringList labels{QStringLiteral("All")};
    QString selectedLabel = QStringLiteral("All");
    for (const auto& option : JournalPage::moodOptions()) {
        // The same emoji, space and label must be put together in the callback below, which finds
        // the option by comparing this text. A filter that matches no option leaves "All"
        // selected.
        labels << option.emoji + u' ' + option.label;
        if (option.key == _moodFilter) selectedLabel = labels.back();
    }
    // The bar reports the chosen chip's text, so it is turned back into a key: the chip ending in
    // "Good" gives "GOOD". "All" matches no option and keeps the starting value "ALL".
    auto* bar = new CategoryPillBar(labels, selectedLabel, [this](const QString& label) {
        QString key = QStringLiteral("ALL");
        for (const auto& option : JournalPage::moodOptions())
            if (label == option.emoji + u' ' + option.label) key = option.key;
        setMoodFilter(key);
    }, {}, 0, _chipRow);
    bar->setObjectName(QStringLiteral("journalMoodFilter"));
    bar->setChipLook(QStringLiteral("violet"));
    bar->setAccessibleName(QStringLiteral("Mood filter"));
    _chipRowLayout->addWidget(bar);
    // Focus moves to the new chip only if it was in this row before, so a rebuild started from
    // elsewhere does not pull it away from, say, the search field.
    if (hadFocus)
        for (auto* pill : bar->findChildren<QPushButton*>(QStringLiteral("categoryPill")))
            if (pill->text() == selectedLabel) pill->setFocus();
}
