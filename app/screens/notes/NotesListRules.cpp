/*
 * Decides which notes are listed and how their texts and colours read, as plain functions over the
 * values passed in, with a constant colour table as the one thing they share. For the list, the
 * typed text goes through normalisedQuery() first; filteredNotes() then keeps a note that passes
 * both passesTab() and matchesSearch(), in the order given. mergeSaved() and replaceById() are the
 * two that change the caller's list, matching notes by id.
 */
#include "screens/notes/NotesListRules.h"

#include "theme/AppColors.h"

namespace NotesListRules {

namespace {
bool isFixedTab(const QString& tab) { return tab == u"all" || tab == u"pinned" || tab == u"archive"; }

struct CardColour {
    const char16_t* key;
    QRgb darkFill;
    QRgb lightFill;
    QRgb border;
};
// The card tints of the five colour keys a note may carry.
constexpr CardColour kCardColours[] = {
    {u"amber", AppColors::Shade::amberNight, AppColors::Shade::amber50, AppColors::Shade::amber500},
    {u"emerald", AppColors::Shade::emeraldNight, AppColors::Shade::green50, AppColors::Shade::emerald500},
    {u"blue", AppColors::Shade::skyNight, AppColors::Shade::sky50, AppColors::Shade::sky400},
    {u"purple", AppColors::Shade::violetNight, AppColors::Shade::purple50, AppColors::Shade::violet500},
    {u"rose", AppColors::Shade::roseNight, AppColors::Shade::rose50, AppColors::Shade::rose500},
};

// Gives a pointer into the constant table, or null for a missing or unknown key. The comparison is
// exact, so "Amber" does not find "amber".
const CardColour* colourOf(const std::optional<QString>& key) {
    if (!key) return nullptr;
    for (const CardColour& c : kCardColours)
        if (*key == QStringView(c.key)) return &c;
    return nullptr;
}
} // namespace

// The archive flag outranks the others: a note both pinned and archived is listed under "archive"
// and not under "pinned" or its folder.
bool passesTab(const StudyNote& note, const QString& tab) {
    if (tab == u"pinned") return note.isPinned && !note.isArchived;
    if (tab == u"archive") return note.isArchived;
    if (tab == u"all") return !note.isArchived;
    return !note.isArchived && note.displayFolder() == tab;
}

// The note's text is lower-cased here but the query is not, so a query with a capital would find
// nothing. Tags are joined by a space, so "optics" and "waves" also match "optics waves".
bool matchesSearch(const StudyNote& note, const QString& query) {
    if (query.isEmpty()) return true;
    const auto has = [&](const QString& text) { return text.toLower().contains(query); };
    return has(note.title) || has(note.content) || has(note.subject.value_or(QString())) ||
           has(note.folder.value_or(QString())) || has(note.tags.join(u' '));
}

QList<StudyNote> filteredNotes(const QList<StudyNote>& notes, const QString& tab, const QString& query) {
    QList<StudyNote> out;
    for (const StudyNote& n : notes)
        if (passesTab(n, tab) && matchesSearch(n, query)) out.append(n);
    return out;
}

QString normalisedQuery(const QString& typed) { return typed.trimmed().toLower(); }

QString countLine(const QList<StudyNote>& notes) {
    const auto live = std::count_if(notes.begin(), notes.end(), [](const StudyNote& n) { return !n.isArchived; });
    return QString::number(live) + QStringLiteral(" notes in your study vault");
}

// Day and month are not padded but the year is filled to four digits: 7 March 2025 with 120 words
// and 1 minute gives "7/3/2025 • 120 words • 1 min read".
QString listFooter(const StudyNote& note) {
    const QDate d = note.updatedAt.date();
    return QStringLiteral("%1/%2/%3 • %4 words • %5 min read")
        .arg(d.day())
        .arg(d.month())
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(note.wordCount)
        .arg(note.readingTime);
}

QString gridFooter(const StudyNote& note) {
    const QDate d = note.updatedAt.date();
    return QStringLiteral("%1/%2 • %3w").arg(d.day()).arg(d.month()).arg(note.wordCount);
}

std::optional<QColor> cardFill(const std::optional<QString>& colorKey, bool dark) {
    const CardColour* c = colourOf(colorKey);
    if (!c) return std::nullopt;
    return QColor::fromRgba(dark ? c->darkFill : c->lightFill);
}

std::optional<QColor> cardBorder(const std::optional<QString>& colorKey) {
    const CardColour* c = colourOf(colorKey);
    if (!c) return std::nullopt;
    QColor border = QColor::fromRgba(c->border);
    border.setAlphaF(0.6);
    return border;
}

EmptyState emptyStateFor(const QString& tab) {
    const QString capture =
        QStringLiteral("Tap \"+ New Note\" below to capture formulas, summaries, and exam insights.");
    if (tab == u"archive")
        return {QStringLiteral("archive"), QStringLiteral("No archived notes"),
                QStringLiteral("Notes you archive will appear here safely.")};
    if (tab == u"pinned") return {QStringLiteral("push_pin"), QStringLiteral("No pinned notes"), capture};
    // Folder tabs share this view with "all".
    return {QStringLiteral("sticky_note_2"), QStringLiteral("No notes yet"), capture};
}

std::optional<QString> defaultFolderFor(const QString& tab) {
    if (isFixedTab(tab)) return std::nullopt;
    return tab;
}

void mergeSaved(QList<StudyNote>& notes, const StudyNote& saved) {
    for (StudyNote& n : notes)
        if (n.id == saved.id) {
            n = saved;
            return;
        }
    notes.prepend(saved);
}

void replaceById(QList<StudyNote>& notes, const StudyNote& changed) {
    for (StudyNote& n : notes)
        if (n.id == changed.id) {
            n = changed;
            return;
        }
}

} // namespace NotesListRules
