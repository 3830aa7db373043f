#pragma once
// The notes list's rules, without widgets: which notes a tab and a search show, the header's count, the
// cards' date texts and colours, the empty view of a tab, and how an editor's result joins the list.
#include "models/notes/StudyNote.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace NotesListRules {

// Tabs: "all", "pinned", "archive", or a folder name (tested in the order pinned, archive, all, folder).
[[nodiscard]] bool passesTab(const StudyNote& note, const QString& tab);
// query is already trimmed and lower-cased; empty shows the tab's notes.
[[nodiscard]] bool matchesSearch(const StudyNote& note, const QString& query);
[[nodiscard]] QList<StudyNote> filteredNotes(const QList<StudyNote>& notes, const QString& tab, const QString& query);
[[nodiscard]] QString normalisedQuery(const QString& typed);

// "n notes in your study vault", counting the notes that are not archived.
[[nodiscard]] QString countLine(const QList<StudyNote>& notes);
// "d/M/yyyy • w words • m min read" and "d/M • ww", from updatedAt as the record holds it.
[[nodiscard]] QString listFooter(const StudyNote& note);
[[nodiscard]] QString gridFooter(const StudyNote& note);

// A card's fill and border by its colour key; none for a key the cards do not know (theme surface, border).
[[nodiscard]] std::optional<QColor> cardFill(const std::optional<QString>& colorKey, bool dark);
[[nodiscard]] std::optional<QColor> cardBorder(const std::optional<QString>& colorKey);

struct EmptyState {
    QString icon;
    QString title;
    QString message;
};
[[nodiscard]] EmptyState emptyStateFor(const QString& tab);

// The default folder for the editor: the selected folder tab, none for the fixed tabs.
[[nodiscard]] std::optional<QString> defaultFolderFor(const QString& tab);
// The editor's saved note replaces the note with its id in place, or goes first.
void mergeSaved(QList<StudyNote>& notes, const StudyNote& saved);
// Replaces the note with the same id; nothing when it is gone.
void replaceById(QList<StudyNote>& notes, const StudyNote& changed);

} // namespace NotesListRules
