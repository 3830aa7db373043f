/*
 * Collects what the user wants to do with a finished focus session and hands it back as one value.
 * The constructor builds the form; the drop-down and the mood tiles write to _selectedSubject and
 * _mood, while the note stays in its field until it is read. A button calls _finish, which packs
 * these into a QVariant map and closes the dialog with it. The coroutine show waits for that value
 * and unpacks it, so toVariant and fromVariant must agree on their keys.
 */
#include "screens/timer/FocusSessionCompleteModal.h"

#include "screens/timer/TimerFigures.h"
#include "screens/timer/TimerWidgets.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// This key marks a map as a result of this dialog: toVariant writes it and fromVariant refuses a
// value without it.
const QString kType = QStringLiteral("type");

QLabel* modalHeading(const QString& text, const char* name, QWidget* parent) {
    auto* l = frame::label(text, 13, 700, QStringLiteral("secondary"), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

// Offered when the caller brings no subjects of its own.
const QStringList& FocusSessionCompleteModal::builtInSubjects() {
    static const QStringList list{"Mathematics", "Physics", "Chemistry", "Biology", "Reasoning", "English", "General Awareness"};
    return list;
}

// The label is what the result carries and what selectMood compares; the emoji is for display.
const QList<FocusSessionCompleteModal::Mood>& FocusSessionCompleteModal::moods() {
    static const QList<Mood> list{{"Great", QStringLiteral("\U0001F604")},
                                  {"Good", QStringLiteral("\U0001F60A")},
                                  {"Okay", QStringLiteral("\U0001F610")},
                                  {"Bad", QStringLiteral("\U0001F614")},
                                  {"Terrible", QStringLiteral("\U0001F62B")}};
    return list;
}

QString FocusSessionCompleteModal::_formatDuration(int seconds) { return TimerFigures::formatDialogDuration(seconds); }

FocusSessionCompleteModal::FocusSessionCompleteModal(QStringList subjects, int durationSeconds, QString initialSubject,
                                                     QWidget* parent)
    : OverlayCard(Shape::Card, parent), _subjects(std::move(subjects)) {
    setObjectName(QStringLiteral("focusSessionCompleteModal"));
    setAccessibleName(QStringLiteral("Focus session completed \U0001F389"));
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setDismissible(false);
    setClosesWithFrame(true); // the signed-in frame's data: it goes when the session ends
    setCardWidthLimit(440);
    // Set before the drop-down is filled, because _rebuildSubjects selects this entry. The
    // fallback keeps the subject from being empty when the caller names none.
    _selectedSubject = initialSubject.isEmpty() ? QStringLiteral("Mathematics") : initialSubject;

    auto* col = body();
    col->setContentsMargins(22, 20, 22, 20);
    col->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    auto* title = frame::label(QStringLiteral("Focus session completed \U0001F389"), 19, 800, QStringLiteral("primary"), this);
    title->setObjectName(QStringLiteral("sessionModalTitle"));
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    // Within this constructor the name close means this button and hides the inherited method; the
    // handlers below go through _finish instead.
    auto* close = new timer_ui::IconSquareButton(QStringLiteral("close"), QStringLiteral("Close"), 34, this);
    close->setObjectName(QStringLiteral("sessionModalClose"));
    titleRow->addWidget(close, 0, Qt::AlignTop);
    col->addLayout(titleRow);

    auto* duration = frame::label(_formatDuration(durationSeconds) + QStringLiteral(" of focused study"), 14, 600,
                                  QStringLiteral("secondary"), this);
    duration->setObjectName(QStringLiteral("sessionModalDuration"));
    col->addWidget(duration);

    col->addSpacing(4);
    col->addWidget(modalHeading(QStringLiteral("Subject"), "sessionSubjectHeading", this));
    _combo = new QComboBox(this);
    _combo->setObjectName(QStringLiteral("sessionSubjectCombo"));
    _combo->setAccessibleName(QStringLiteral("Subject"));
    _combo->setMinimumHeight(40);
    col->addWidget(_combo);
    _rebuildSubjects();
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so the
    // rebuild inside the handler does not call it again. The value is copied out before the
    // rebuild clears the list.
    connect(_combo, &QComboBox::activated, this, [this](int index) {
        const QString value = _combo->itemData(index).toString();
        if (value.isEmpty()) return;
        _selectedSubject = value;
        // Drops a subject that was listed only because it was selected. With Physics and Chemistry
        // as subjects and Art as the initial one, the list is Art, Physics, Chemistry; after
        // choosing Physics, Art is gone.
        _rebuildSubjects();
    });

    col->addSpacing(4);
    col->addWidget(modalHeading(QStringLiteral("How do you feel?"), "sessionMoodHeading", this));
    auto* moodRow = new QHBoxLayout;
    moodRow->setSpacing(6);
    for (const Mood& m : moods()) {
        timer_ui::SelectTile::Look look;
        look.fillAlpha = 0.15;
        look.borderWidth = 1.2;
        look.emojiAbove = true;
        look.titlePx = 26;
        look.subtitlePx = 11;
        look.animationMs = 180;
        look.titleInAccent = false;
        auto* tile = new timer_ui::SelectTile(m.emoji, m.label, AppColors::skyBlue(), look, this);
        tile->setObjectName(QStringLiteral("sessionMood_") + m.label);
        tile->setMinimumHeight(64);
        frame::setAccessibleRole(tile, QAccessible::RadioButton);
        // The label is captured by value, so the handler does not depend on the loop variable.
        connect(tile, &QAbstractButton::clicked, this, [this, label = m.label] { selectMood(label); });
        _moodTiles << tile;
        moodRow->addWidget(tile, 1);
    }
    col->addLayout(moodRow);
    // Marks the default mood. It has to come after the loop, since selectMood can mark only tiles
    // already in _moodTiles.
    selectMood(_mood);

    col->addSpacing(4);
    col->addWidget(modalHeading(QStringLiteral("What did you work on during this session?"), "sessionNotesHeading", this));
    _notes = new QPlainTextEdit(this);
    _notes->setObjectName(QStringLiteral("sessionNotesField"));
    _notes->setAccessibleName(QStringLiteral("What did you work on during this session?"));
    _notes->setPlaceholderText(QStringLiteral("Describe what you studied or accomplished..."));
    // Tab moves on to the buttons instead of typing a tab into the note.
    _notes->setTabChangesFocus(true);
    const int line = QFontMetrics(_notes->font()).lineSpacing();
    // Room for three lines plus 20 pixels: a line spacing of 17 gives a height of 71.
    _notes->setFixedHeight(line * 3 + 20);
    col->addWidget(_notes);

    col->addSpacing(6);
    auto* save = new QPushButton(QStringLiteral("Save Session"), this);
    save->setObjectName(QStringLiteral("sessionSaveButton"));
    save->setProperty("frameButton", QStringLiteral("accent"));
    save->setAccessibleName(QStringLiteral("Save Session"));
    save->setMinimumHeight(44);
    save->setCursor(Qt::PointingHandCursor);
    col->addWidget(save);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* cont = new QPushButton(QStringLiteral("Continue session"), this);
    cont->setObjectName(QStringLiteral("sessionContinueButton"));
    cont->setProperty("frameButton", QStringLiteral("outlined"));
    cont->setAccessibleName(cont->text());
    cont->setCursor(Qt::PointingHandCursor);
    auto* discard = new QPushButton(QStringLiteral("Discard"), this);
    discard->setObjectName(QStringLiteral("sessionDiscardButton"));
    discard->setProperty("frameButton", QStringLiteral("outlined"));
    discard->setAccessibleName(discard->text());
    discard->setCursor(Qt::PointingHandCursor);
    row->addWidget(cont, 6);
    row->addWidget(discard, 4);
    col->addLayout(row);

    // The close button counts as going on with the session, so dismissing the dialog this way does
    // not discard it.
    connect(close, &QAbstractButton::clicked, this, [this] { _finish(SessionModalResultType::continueSession); });
    connect(save, &QPushButton::clicked, this, [this] { _finish(SessionModalResultType::save); });
    connect(cont, &QPushButton::clicked, this, [this] { _finish(SessionModalResultType::continueSession); });
    connect(discard, &QPushButton::clicked, this, [this] { _finish(SessionModalResultType::discard); });
    // Focus starts on saving and not in the note, which may stay empty.
    setInitialFocus(save);
}

// The selected subject is in the returned list in every case: if the base list lacks it, it goes
// to the front. _rebuildSubjects relies on this.
QStringList FocusSessionCompleteModal::offeredSubjects() const {
    QStringList list = _subjects.isEmpty() ? builtInSubjects() : _subjects;
    if (!list.contains(_selectedSubject)) list.prepend(_selectedSubject);
    return list;
}

void FocusSessionCompleteModal::_rebuildSubjects() {
    // Clearing and refilling changes the current index several times; the blocker keeps those
    // steps from reaching listeners until the method ends.
    const QSignalBlocker block(_combo);
    _combo->clear();
    const QStringList list = offeredSubjects();
    // The name is stored as text and as data, and the handler of the drop-down reads the data.
    for (const QString& s : list) _combo->addItem(s, s);
    // The index is found because offeredSubjects includes the selected subject; if a name occurs
    // twice, the first one is taken.
    _combo->setCurrentIndex(list.indexOf(_selectedSubject));
}

// Matches without regard to case and stores the spelling of the list, so "great" becomes "Great".
// An unknown label leaves the mood as it was, and the tiles are then marked for the old one.
void FocusSessionCompleteModal::selectMood(const QString& label) {
    for (const Mood& m : moods())
        if (m.label.compare(label, Qt::CaseInsensitive) == 0) _mood = m.label;
    for (auto* tile : _moodTiles) {
        const bool on = tile->subtitle().compare(_mood, Qt::CaseInsensitive) == 0;
        tile->setSelected(on);
        frame::setAccessibleSelected(tile, on);
    }
}

// Reads the current state without closing anything, so it can be called while the dialog is open.
// The note is trimmed here, and a note of blanks becomes empty.
SessionModalResult FocusSessionCompleteModal::resultFor(SessionModalResultType type) const {
    return SessionModalResult{type, _selectedSubject, _mood, _notes ? _notes->toPlainText().trimmed() : QString()};
}

QVariant FocusSessionCompleteModal::toVariant(const SessionModalResult& r) {
    return QVariantMap{{kType, int(r.type)}, {"subject", r.subject}, {"mood", r.mood}, {"notes", r.notes}};
}

// A dialog closed without a choice yields an invalid variant, which turns into an empty map and so
// into no result. A missing text key would come back as an empty string.
std::optional<SessionModalResult> FocusSessionCompleteModal::fromVariant(const QVariant& value) {
    const QVariantMap map = value.toMap();
    if (!map.contains(kType)) return std::nullopt;
    SessionModalResult r;
    r.type = SessionModalResultType(map.value(kType).toInt());
    r.subject = map.value(QStringLiteral("subject")).toString();
    r.mood = map.value(QStringLiteral("mood")).toString();
    r.notes = map.value(QStringLiteral("notes")).toString();
    return r;
}

void FocusSessionCompleteModal::_finish(SessionModalResultType type) { close(toVariant(resultFor(type))); }

QCoro::Task<std::optional<SessionModalResult>> FocusSessionCompleteModal::show(QWidget* context, QStringList subjects,
                                                                               int durationSeconds, QString initialSubject,
                                                                               OverlayHandle::Keeper keeper) {
    // The pointer clears itself if the navigator is destroyed. Without a navigator the method ends
    // before a dialog is created.
    QPointer<Navigator> navigator = navigatorFor(context);
    if (!navigator) co_return std::nullopt;
    auto* modal = new FocusSessionCompleteModal(std::move(subjects), durationSeconds, std::move(initialSubject));
    // The keeper has to be in place before the dialog is shown, as a button may be pressed from
    // then on.
    if (keeper) modal->setKeeper(std::move(keeper));
    // Suspends here until the dialog closes. The choice is taken from the awaited value and not
    // from the modal's fields.
    const QVariant result = co_await modal->showOn(*navigator);
    co_return fromVariant(result);
}
