/*
 * Shows the study notes as a searchable list or grid under tab chips, and runs the actions on
 * them. The page's state is _notes, _folders, the selected tab, the query and the view mode; after
 * a change to it the _render methods rebuild their widgets from that state. The constructor draws
 * the cached notes first and then starts _load(), which brings the service's lists. Editing,
 * pinning, archiving, duplicating and deleting are coroutines started through _start(); after a
 * wait they check that the page still exists before touching it.
 */
#include "screens/notes/NotesScreen.h"

#include "core/Async.h"
#include "screens/notes/NotesListRules.h"
#include "services/notes/NotesService.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"
#include "widgets/notes/NotePicture.h"

#include <QAbstractButton>
#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kNotesAmber(AppColors::Shade::yellow500);
const QColor kNotesSky(AppColors::Shade::sky400);
const QColor kNotesGrey(AppColors::Shade::slate500);

// One line of outside text, cut with an ellipsis when it does not fit.
class NotesElidedLabel : public QLabel {
public:
    // The Ignored width policy keeps a long title from widening the card: the layout hands out a
    // width and resizeEvent() cuts the text to it. The accessible name keeps the uncut title.
    NotesElidedLabel(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent)
        : QLabel(parent), _full(text) {
        setTextFormat(Qt::PlainText);
        setProperty("textRole", role);
        QFont f = font();
        f.setPixelSize(pixelSize);
        f.setWeight(QFont::Weight(weight));
        setFont(f);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAccessibleName(text);
        setText(text);
    }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cuts from _full, not from text(), which may already be shortened: otherwise the words
        // lost in a narrow window would not come back in a wide one.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

// Wrapped outside text of at most `lines` lines.
QLabel* notesClampedText(const QString& text, int lines, QWidget* parent) {
    auto* label = frame::label(text, 12, 400, QStringLiteral("secondary"), parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height limit does the clamping: with a line spacing of 15 px and two lines it is 32 px,
    // and the rest is clipped without an ellipsis. Top alignment keeps the first lines in view.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    return label;
}

QLabel* notesPill(const QString& text, const QString& kind, QWidget* parent) {
    auto* pill = new QLabel(parent);
    pill->setTextFormat(Qt::PlainText);
    pill->setText(text);
    pill->setObjectName(kind == u"subject" ? QStringLiteral("noteSubjectPill") : QStringLiteral("noteFolderPill"));
    pill->setProperty("notePill", kind);
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return pill;
}

QLabel* notesIconLabel(const QString& icon, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixmap is made for the parent's pixel ratio, while the label keeps its logical size. The
    // parent is read here, so it must not be null.
    label->setPixmap(Icon::pixmap(icon, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A note's card (list row or grid tile): a tap opens the note; the three-dot menu is its own button.
class NoteCard : public QAbstractButton {
public:
    NoteCard(const StudyNote& note, const QString& snippet, bool grid, QWidget* parent)
        : QAbstractButton(parent), _color(note.color), _grid(grid) {
        setObjectName(grid ? QStringLiteral("noteGridCard") : QStringLiteral("noteListCard"));
        setProperty("noteId", note.id);
        setAccessibleName(note.title);
        setAccessibleDescription(snippet);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, grid ? QSizePolicy::Preferred : QSizePolicy::Minimum);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(160, 120); }
    // A list row needs its layout here, so _buildCard() must install one before the card is
    // measured. A grid tile may go down to 80 by 80, the same lower bound as the cell width in
    // _gridCardHeight().
    QSize minimumSizeHint() const override { return _grid ? QSize(80, 80) : layout()->minimumSize(); }
    // Wrapped labels inside would make the layout ask for a height by width; turning that off
    // leaves the height to the size hint or to the fixed height of a grid tile.
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards on each side, so that the 1 px pen falls wholly inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The colours are looked up at each paint, so a repaint follows a theme change. A note
        // without a known colour key gets none here and falls back to the theme's surface and
        // border below.
        const auto fill = NotesListRules::cardFill(_color, AppColors::isDark(this));
        const auto border = NotesListRules::cardBorder(_color);
        p.setPen(QPen(border.value_or(AppColors::getCardBorder(this)), 1));
        p.setBrush(fill.value_or(AppColors::getCardSurface(this)));
        p.drawRoundedRect(r, 16, 16);
        if (FocusRing::shown(this)) {
            // The focus ring runs 1 px inside the border, and its radius is 1 px smaller to stay
            // parallel to it.
            p.setPen(QPen(kNotesSky, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 15, 15);
        }
    }

private:
    std::optional<QString> _color;
    bool _grid;
};

} // namespace

// Builds the page from top to bottom, fills it from the cache and only then starts the first load,
// since the _render methods and _load() use the widgets made here. Without an onBack the back
// button does nothing.
NotesScreen::NotesScreen(std::function<void()> onBack, EditorOpener opener, QWidget* parent)
    : QWidget(parent), _onBack(std::move(onBack)), _opener(std::move(opener)) {
    setObjectName(QStringLiteral("notesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 0);
    column->setSpacing(10);

    // Header: back, title and count, grid/list pair.
    auto* header = new QHBoxLayout();
    auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, this);
    back->setObjectName(QStringLiteral("notesBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (_onBack) _onBack();
    });
    header->addWidget(back);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(frame::label(QStringLiteral("Study Notes"), 20, 800, QStringLiteral("primary"), this));
    _count = frame::label(QString(), 12, 500, QStringLiteral("secondary"), this);
    _count->setObjectName(QStringLiteral("notesCount"));
    titles->addWidget(_count);
    header->addLayout(titles, 1);
    auto* toggle = new frame::Panel(this);
    toggle->setObjectName(QStringLiteral("notesViewToggle"));
    toggle->setRadius(10);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(2, 2, 2, 2);
    toggleRow->setSpacing(0);
    _gridButton = frame::iconButton(QStringLiteral("grid_view"), QStringLiteral("Grid view"), kNotesSky, toggle, 18);
    _gridButton->setObjectName(QStringLiteral("notesGridView"));
    _listButton = frame::iconButton(QStringLiteral("view_agenda"), QStringLiteral("List view"), kNotesGrey, toggle, 18);
    _listButton->setObjectName(QStringLiteral("notesListView"));
    // Only the icons' colours show the mode: no toolkit box around the checked one.
    for (QToolButton* b : {_gridButton, _listButton}) b->setProperty("buttonStyle", QStringLiteral("icon"));
    connect(_gridButton, &QToolButton::clicked, this, [this] { setGridView(true); });
    connect(_listButton, &QToolButton::clicked, this, [this] { setGridView(false); });
    toggleRow->addWidget(_gridButton);
    toggleRow->addWidget(_listButton);
    header->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Search.
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("notesSearch"));
    _search->setPlaceholderText(QStringLiteral("Search notes, formulas, folders, or tags..."));
    _search->setAccessibleName(_search->placeholderText());
    _search->addAction(Icon::icon(QStringLiteral("search"), 18, ThemeColor::TextSecondary), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    auto* clear = _search->addAction(Icon::icon(QStringLiteral("close"), 18, kNotesGrey), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("notesSearchClear"));
    clear->setText(QStringLiteral("Clear search"));
    clear->setToolTip(QStringLiteral("Clear search"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, [this] { _search->clear(); });
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        // "  Ohm " becomes "ohm", the form matchesSearch() needs. Typing blanks alone gives an
        // empty query, so the clear icon stays hidden and the tab's notes are shown.
        _searchQuery = NotesListRules::normalisedQuery(text);
        clear->setVisible(!_searchQuery.isEmpty());
        _renderContent();
    });
    column->addWidget(_search);

    // Tab chips, one scrolling row.
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setObjectName(QStringLiteral("notesChipScroll"));
    chipScroll->setProperty("slimScrollBars", true);
    chipScroll->setFixedHeight(44);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _chipRow = new QWidget(chipScroll);
    _chipRow->setObjectName(QStringLiteral("notesChipRow"));
    frame::setAccessibleRole(_chipRow, QAccessible::PageTabList);
    _chipRow->setAccessibleName(QStringLiteral("Notes and folders"));
    _chips = new QHBoxLayout(_chipRow);
    _chips->setContentsMargins(0, 4, 0, 4);
    _chips->setSpacing(8);
    chipScroll->setWidget(_chipRow);
    column->addWidget(chipScroll);

    // Cards, pullable (also when empty), under the loading placeholder.
    _pull = new PullToRefreshArea();
    _pull->setObjectName(QStringLiteral("notesList"));
    _pull->setProperty("frameScroll", true);
    _pull->setProperty("slimScrollBars", true);
    _pull->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(_pull, &PullToRefreshArea::refreshRequested, this, [this] { _start(_load(), QStringLiteral("notes load")); });
    _content = new QWidget(_pull);
    _content->setObjectName(QStringLiteral("notesContent"));
    _contentLayout = new QVBoxLayout(_content);
    // The deep bottom margin lets the last cards scroll up from behind the New Note button, which
    // floats over the page.
    _contentLayout->setContentsMargins(2, 2, 2, 160);
    _contentLayout->setSpacing(10);
    _pull->setWidgetResizable(true);
    _pull->setWidget(_content);

    auto& service = NotesService::instance();
    const QList<StudyNote> cached = service.getCached();
    // Cached notes skip the loading placeholder and stay up until _load() replaces them; with an
    // empty cache _isLoading keeps its starting value. This has to precede the loader, which takes
    // the flag.
    if (!cached.isEmpty()) {
        _notes = cached;
        _folders = service.getCachedFolders();
        _isLoading = false;
    }
    _loader = new SkeletonLoader(_isLoading, [] { return GenericListSkeleton(4, QStringLiteral("Loading...")); }, _pull,
                                 this);
    column->addWidget(_loader, 1);

    // The button is in no layout: resizeEvent() places it through _placeFab().
    _fab = new QPushButton(QStringLiteral("New Note"), this);
    _fab->setObjectName(QStringLiteral("newNoteButton"));
    _fab->setIcon(Icon::icon(QStringLiteral("edit_note"), 20, AppColors::shade(AppColors::Shade::ink)));
    _fab->setCursor(Qt::PointingHandCursor);
    _fab->adjustSize();
    _fab->raise();
    connect(_fab, &QPushButton::clicked, this, [this] { _start(_openEditor(), QStringLiteral("notes editor")); });

    _renderHeader();
    _renderChips();
    _renderContent();
    _start(_load(), QStringLiteral("notes load"));
    // A note written offline that the server refused when its create was replayed is gone from the device.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        // removeIf() returns how many notes went; 0 means the refused note was not in this list,
        // so nothing needs redrawing.
        if (_notes.removeIf([&](const StudyNote& n) { return n.id == localId; }) == 0) return;
        _renderHeader();
        _renderContent();
    });
}

// Lets an ordinary signal handler launch a coroutine without waiting for it; what is the label
// handed on with it.
void NotesScreen::_start(QCoro::Task<> task, const QString& what) { async::startDetached(std::move(task), what); }

QList<StudyNote> NotesScreen::filteredNotes() const {
    return NotesListRules::filteredNotes(_notes, _selectedTab, _searchQuery);
}

// The chips are rebuilt because the highlight is set when a chip is made. This also runs inside
// the click of a chip that _renderChips() then discards, which is why the chips go by
// deleteLater().
void NotesScreen::selectTab(const QString& key) {
    _selectedTab = key;
    _renderChips();
    _renderContent();
}

void NotesScreen::setGridView(bool grid) {
    if (_isGridView == grid) return;
    _isGridView = grid;
    _renderHeader();
    _renderContent();
}

void NotesScreen::_setLoading(bool loading) {
    _isLoading = loading;
    _loader->setLoading(loading);
}

// Fetches notes and folders, then swaps both lists in together. Loads can overlap (opening, pull
// to refresh, after the editor), so each takes a number: if load 2 has been shown, _loadShown is 2
// and a late load 1 is dropped, whereas load 1 arriving first is shown and then replaced by load
// 2.
QCoro::Task<> NotesScreen::_load() {
    QPointer<NotesScreen> self(this);
    const quint64 load = ++_loadsBegun;
    const QList<StudyNote> notes = co_await NotesService::instance().fetch();
    if (!self) co_return; // the page (and, when the session ended, the services) may be gone
    const QList<NoteFolderSummary> folders = co_await NotesService::instance().fetchFolders();
    if (!self) co_return;
    // A load begun later (the reload as the editor closes) has shown its lists already: this one's are older.
    if (load < _loadShown) co_return;
    _loadShown = load;
    _notes = notes;
    _folders = folders;
    _setLoading(false);
    _renderHeader();
    _renderChips();
    _renderContent();
    // This method also serves loads that no pull began, so the indicator is ended only if it is
    // showing.
    if (_pull->isRefreshing()) _pull->finishRefresh();
}

// Opens the editor for an existing note, or for a new one when existing is empty. It stops without
// an opener, and when the editor yields no note. A saved note is merged into _notes at once for
// immediate display; the load that follows brings the folder list and chips up to date, which the
// merge leaves alone.
QCoro::Task<> NotesScreen::_openEditor(std::optional<StudyNote> existing) {
    if (!_opener) co_return;
    QPointer<NotesScreen> self(this);
    const EditorOpener opener = _opener; // the page may go while the editor is open
    const std::optional<QString> folder = NotesListRules::defaultFolderFor(_selectedTab);
    // (Named locals: temporaries passed straight into a coroutine may be destroyed twice with g++ 12.)
    QCoro::Task<std::optional<StudyNote>> editing = opener(this, existing, folder);
    const std::optional<StudyNote> saved = co_await std::move(editing);
    if (!self || !saved) co_return;
    NotesListRules::mergeSaved(_notes, *saved);
    _renderHeader();
    _renderContent();
    co_await _load();
}

// Asks the service for the toggled note and shows its answer in the same place of the list. note
// is taken by value, so it outlives the card and menu it came from. The header is not redrawn, as
// its count depends on the archive flag and not on pinning.
QCoro::Task<> NotesScreen::pin(StudyNote note) {
    QPointer<NotesScreen> self(this);
    QCoro::Task<StudyNote> task = NotesService::instance().togglePin(note);
    const StudyNote changed = co_await std::move(task);
    if (!self) co_return;
    NotesListRules::replaceById(_notes, changed);
    _renderContent();
}

// Works like pin(), but redraws the header too, because archived notes are left out of its count.
// On a tab other than Archive a newly archived note's card disappears, since passesTab() no longer
// accepts it.
QCoro::Task<> NotesScreen::archive(StudyNote note) {
    QPointer<NotesScreen> self(this);
    QCoro::Task<StudyNote> task = NotesService::instance().toggleArchive(note);
    const StudyNote changed = co_await std::move(task);
    if (!self) co_return;
    NotesListRules::replaceById(_notes, changed);
    _renderHeader();
    _renderContent();
}

QCoro::Task<> NotesScreen::duplicate(StudyNote note) {
    QPointer<NotesScreen> self(this);
    QCoro::Task<StudyNote> task = NotesService::instance().duplicate(note);
    const StudyNote copy = co_await std::move(task);
    if (!self) co_return;
    // The copy goes to the top of the list until a load brings the service's order.
    _notes.prepend(copy);
    _renderHeader();
    _renderContent();
    if (Navigator* navigator = OverlayCard::navigatorFor(this))
        navigator->showSnackBar(QStringLiteral("Note duplicated!"), SnackKind::Neutral, 4000);
}

// Asks first, then takes the note off the list before the service has answered, so the page reacts
// at once. The list as it was is held in before, for the case that the deletion cannot be saved.
QCoro::Task<> NotesScreen::remove(StudyNote note) {
    QPointer<NotesScreen> self(this);
    const QString label = QStringLiteral("Note \"") + note.title + u'"';
    const QString message = QStringLiteral("Are you sure you want to permanently delete this note?");
    QCoro::Task<bool> asking = showConfirmDeleteDialog(this, label, message);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed) co_return;
    const QString id = note.id;
    const auto before = _notes;
    _notes.removeIf([&](const StudyNote& n) { return n.id == id; });
    _renderHeader();
    _renderContent();
    try {
        QCoro::Task<> deleting = NotesService::instance().deleteNote(id);
        co_await std::move(deleting);
    } catch (const LocalSaveError&) {
        // Not kept on this device (already told): the note is listed again.
        if (!self) co_return;
        _notes = before;
        _renderHeader();
        _renderContent();
    }
}

void NotesScreen::_renderHeader() {
    _count->setText(NotesListRules::countLine(_notes));
    _gridButton->setIcon(Icon::icon(QStringLiteral("grid_view"), 18, _isGridView ? kNotesSky : kNotesGrey));
    _listButton->setIcon(Icon::icon(QStringLiteral("view_agenda"), 18, _isGridView ? kNotesGrey : kNotesSky));
    // setChecked() has no effect on a button that is not checkable, so this comes first.
    _gridButton->setCheckable(true);
    _listButton->setCheckable(true);
    _gridButton->setChecked(_isGridView);
    _listButton->setChecked(!_isGridView);
}

// Rebuilds the row in the order All Notes, Pinned, the folders, Archive. A folder's key is its
// bare name, which passesTab() compares with the note's folder, while its label adds the count:
// "Physics" with 3 notes reads "Physics (3)".
void NotesScreen::_renderChips() {
    while (QLayoutItem* item = _chips->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget is released separately;
        // the trailing stretch has none. deleteLater() matters because the clicked chip may still
        // be emitting its signal.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    struct Chip {
        QString key, label, icon;
    };
    std::vector<Chip> chips = {{QStringLiteral("all"), QStringLiteral("All Notes"), QStringLiteral("notes")},
                               {QStringLiteral("pinned"), QStringLiteral("Pinned"), QStringLiteral("push_pin")}};
    for (const NoteFolderSummary& f : _folders)
        chips.push_back({f.name, f.name + QStringLiteral(" (") + QString::number(f.count) + u')', QStringLiteral("folder")});
    chips.push_back({QStringLiteral("archive"), QStringLiteral("Archive"), QStringLiteral("archive")});
    for (const Chip& chip : chips) {
        const bool selected = chip.key == _selectedTab;
        auto* button = new QPushButton(chip.label, _chipRow);
        button->setObjectName(QStringLiteral("noteTabChip"));
        button->setProperty("tabKey", chip.key);
        button->setProperty("noteChip", true);
        button->setProperty("selected", selected);
        button->setIcon(Icon::icon(chip.icon, 16, selected ? kNotesAmber : kNotesGrey));
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(chip.label);
        frame::setAccessibleRole(button, QAccessible::PageTab);
        frame::setAccessibleSelected(button, selected);
        connect(button, &QPushButton::clicked, this, [this, key = chip.key] { selectTab(key); });
        _chips->addWidget(button);
    }
    _chips->addStretch(1);
}

// Builds the three-dot button and its menu. The wording follows the note's pinned and archived
// flags at build time, so the card must be rebuilt after a change. The actions hold copies of the
// note and start the matching coroutine.
QToolButton* NotesScreen::_buildActionMenu(const StudyNote& note, QWidget* parent) {
    auto* button = frame::iconButton(QStringLiteral("more_vert"), QStringLiteral("Note options"),
                                     ThemeColor::TextSecondary, parent, 18);
    button->setObjectName(QStringLiteral("noteActionMenu"));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("noteActions"));
    const auto add = [&](const QString& name, const QString& label, const QString& icon, const ThemeColor& color) {
        QAction* action = menu->addAction(Icon::icon(icon, 18, color), label);
        action->setObjectName(name);
        return action;
    };
    const ThemeColor plain = ThemeColor::TextSecondary;
    QAction* pinAction = add(QStringLiteral("notePinAction"), note.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to top"),
                             note.isPinned ? QStringLiteral("push_pin") : QStringLiteral("push_pin"), plain);
    QAction* copyAction = add(QStringLiteral("noteDuplicateAction"), QStringLiteral("Duplicate"), QStringLiteral("content_copy"), plain);
    QAction* archiveAction =
        add(QStringLiteral("noteArchiveAction"), note.isArchived ? QStringLiteral("Unarchive") : QStringLiteral("Archive"),
            note.isArchived ? QStringLiteral("unarchive") : QStringLiteral("archive"), plain);
    menu->addSeparator();
    QAction* deleteAction = add(QStringLiteral("noteDeleteAction"), QStringLiteral("Delete"), QStringLiteral("delete"),
                                AppColors::error());
    connect(pinAction, &QAction::triggered, this, [this, note] { _start(pin(note), QStringLiteral("note pin")); });
    connect(copyAction, &QAction::triggered, this, [this, note] { _start(duplicate(note), QStringLiteral("note duplicate")); });
    connect(archiveAction, &QAction::triggered, this, [this, note] { _start(archive(note), QStringLiteral("note archive")); });
    connect(deleteAction, &QAction::triggered, this, [this, note] { _start(remove(note), QStringLiteral("note delete")); });
    // setMenu() does not take ownership; the menu goes with the button because it was created as
    // its child.
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

// Builds the card for either view. Clicking it opens the editor with the copy of the note taken
// here; the menu button takes its own clicks. A grid tile gets a fixed height from its row, so its
// texts are clamped to fit, while a list row takes its height from its contents.
QWidget* NotesScreen::_buildCard(const StudyNote& note, bool grid) {
    // The preview is worked out once per card: the card's description and its text show the same.
    const QString snippet = note.snippet();
    auto* card = new NoteCard(note, snippet, grid, _content);
    connect(card, &QAbstractButton::clicked, this, [this, note] { _start(_openEditor(note), QStringLiteral("notes editor")); });
    const NoteAttachment* image = note.firstImage();
    const QString subject = note.displaySubject();

    if (grid) {
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(12, 10, 8, 10);
        col->setSpacing(6);
        auto* top = new QHBoxLayout();
        top->setSpacing(6);
        if (note.isPinned) top->addWidget(notesIconLabel(QStringLiteral("push_pin"), 14, kNotesAmber, card));
        // Pill or stretch, something takes the free width, which keeps the menu button at the
        // right edge.
        if (!subject.isEmpty()) top->addWidget(notesPill(subject, QStringLiteral("subject"), card), 1, Qt::AlignLeft);
        else top->addStretch(1);
        top->addWidget(_buildActionMenu(note, card));
        col->addLayout(top);
        // Two lines at most in a grid tile.
        auto* gridTitle = frame::label(note.title, 15, 700, QStringLiteral("primary"), card);
        gridTitle->setObjectName(QStringLiteral("noteCardTitle"));
        gridTitle->setWordWrap(true);
        gridTitle->setMaximumHeight(gridTitle->fontMetrics().lineSpacing() * 2 + 2);
        gridTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        gridTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
        col->addWidget(gridTitle);
        if (image) {
            auto* picture = new NotePicture(image->id, image->url, false, 10, card);
            picture->setFixedHeight(52);
            col->addWidget(picture);
        }
        // A picture takes 52 px of the fixed tile height, so the snippet is cut from four lines to
        // two.
        auto* snip = notesClampedText(snippet, image ? 2 : 4, card);
        snip->setObjectName(QStringLiteral("noteCardSnippet"));
        col->addWidget(snip, 1);
        auto* footer = new QHBoxLayout();
        footer->setSpacing(4);
        if (!note.attachments.isEmpty()) {
            footer->addWidget(notesIconLabel(QStringLiteral("attach_file"), 13, kNotesAmber, card));
            footer->addWidget(frame::label(QString::number(note.attachments.size()), 11, 600, QStringLiteral("muted"), card));
        }
        auto* date = frame::label(NotesListRules::gridFooter(note), 11, 500, QStringLiteral("muted"), card);
        date->setObjectName(QStringLiteral("noteCardFooter"));
        footer->addWidget(date);
        footer->addStretch(1);
        col->addLayout(footer);
    } else {
        auto* title = new NotesElidedLabel(note.title, 15, 700, QStringLiteral("primary"), card);
        title->setObjectName(QStringLiteral("noteCardTitle"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 6, 12);
        row->setSpacing(10);
        auto* left = new QVBoxLayout();
        left->setSpacing(4);
        auto* tags = new QHBoxLayout();
        tags->setSpacing(6);
        if (note.isPinned) tags->addWidget(notesIconLabel(QStringLiteral("push_pin"), 14, kNotesAmber, card));
        if (!subject.isEmpty()) tags->addWidget(notesPill(subject, QStringLiteral("subject"), card));
        if (note.folder && !note.folder->isEmpty()) tags->addWidget(notesPill(*note.folder, QStringLiteral("folder"), card));
        tags->addStretch(1);
        left->addLayout(tags);
        left->addWidget(title);
        if (!snippet.isEmpty()) {
            auto* snip = notesClampedText(snippet, 2, card);
            snip->setObjectName(QStringLiteral("noteCardSnippet"));
            left->addWidget(snip);
        }
        auto* footer = new QHBoxLayout();
        footer->setSpacing(4);
        auto* date = frame::label(NotesListRules::listFooter(note), 11, 500, QStringLiteral("muted"), card);
        date->setObjectName(QStringLiteral("noteCardFooter"));
        footer->addWidget(date);
        if (!note.attachments.isEmpty()) {
            footer->addSpacing(6);
            footer->addWidget(notesIconLabel(QStringLiteral("attach_file"), 13, kNotesAmber, card));
            footer->addWidget(frame::label(QString::number(note.attachments.size()), 11, 600, QStringLiteral("muted"), card));
        }
        footer->addStretch(1);
        left->addLayout(footer);
        row->addLayout(left, 1);
        if (image) {
            auto* picture = new NotePicture(image->id, image->url, true, 10, card);
            picture->setFixedSize(58, 58);
            row->addWidget(picture, 0, Qt::AlignVCenter);
        }
        row->addWidget(_buildActionMenu(note, card), 0, Qt::AlignTop);
    }
    // Mouse events pass through the labels to the card, so a click on the text opens the note.
    // This has to follow the building of the labels, since it looks them up among the card's
    // children.
    for (QLabel* l : card->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return card;
}

// Clears the content column and builds it again for the current tab, query and view mode: the
// empty view when nothing matches, otherwise a LazyColumn.
void NotesScreen::_renderContent() {
    while (QLayoutItem* item = _contentLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old widget is hidden now; otherwise it
            // could still be drawn beside the new cards until then.
            w->hide();
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            // Deleting a nested layout leaves the widgets in it alive, so they are released one by
            // one, for one level of nesting. Spacers have neither widget nor layout and need just
            // the delete below.
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (inner->widget()) {
                    inner->widget()->hide();
                    inner->widget()->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    const QList<StudyNote> shown = filteredNotes();
    if (shown.isEmpty()) {
        const NotesListRules::EmptyState empty = NotesListRules::emptyStateFor(_selectedTab);
        _contentLayout->addSpacing(70);
        _contentLayout->addWidget(new EmptyStateView(empty.icon, empty.title, empty.message, 40, _content));
    } else {
        // A year of notes costs only the cards in view: the rest are built as the list scrolls to them.
        auto* cards = new LazyColumn(_content);
        cards->setObjectName(QStringLiteral("notesCards"));
        cards->setSpacing(10);
        _contentLayout->addWidget(cards);
        if (_isGridView) {
            // Two cards a row, each half the width.
            cards->setItems(int((shown.size() + 1) / 2), [this, shown](int row, QWidget* parent) {
                auto* line = new QWidget(parent);
                auto* layout = new QHBoxLayout(line);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(10);
                // Five notes give (5 + 1) / 2 = 3 rows; row 2 covers indexes 4 and 5, and as 5 is
                // past the end a stretch takes the right half, so the last card keeps half the
                // width.
                for (qsizetype i = qsizetype(row) * 2; i < qsizetype(row) * 2 + 2; ++i) {
                    if (i < shown.size()) {
                        QWidget* card = _buildCard(shown[i], true);
                        // Rows are built while scrolling, possibly after the last resize, so a new
                        // card takes its height here; _sizeGridCards() serves those already built.
                        card->setFixedHeight(_gridCardHeight());
                        layout->addWidget(card, 1);
                    } else {
                        layout->addStretch(1);
                    }
                }
                return line;
            });
        } else {
            // The lambda holds its own copy of shown, so rows built later still match the count
            // given here even if _notes has changed.
            cards->setItems(int(shown.size()), [this, shown](int index, QWidget*) { return _buildCard(shown[index], false); });
        }
    }
    _contentLayout->addStretch(1);
}

int NotesScreen::_gridCardHeight() const {
    // A grid cell is 0.85 times as wide as it is high: two columns, 10 px apart, in the content's margins.
    const int width = _pull->viewport()->width() - 4;
    // The 4 taken off above is the content's left and right margin of 2 px. A viewport of 364 px
    // gives 360, a cell of 175 and a height of 205; at 100 px the cell is held at 80, which gives
    // 94.
    const int cell = qMax(80, (width - 10) / 2);
    return int(cell / 0.85);
}

// A new width changes the tile height and the button's place, and neither is handled by a layout.
void NotesScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _sizeGridCards();
    _placeFab();
}

void NotesScreen::_sizeGridCards() {
    const int height = _gridCardHeight();
    // Finds the tiles by the object name the NoteCard constructor gives, so the two names must
    // stay the same.
    for (QWidget* card : _content->findChildren<QWidget*>(QStringLiteral("noteGridCard")))
        card->setFixedHeight(height);
}

void NotesScreen::_placeFab() {
    const QWidget* top = window();
    // The size is settled first because the offset is worked out from it; raise() at the end keeps
    // the button above the list, which covers the same area.
    _fab->adjustSize();
    _fab->move(ResponsiveNavigationScaffold::aboveNavFabOffset(size(), _fab->size(), top ? top->size() : size()));
    _fab->raise();
}
