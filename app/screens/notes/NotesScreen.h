#pragma once
// The notes page (entry 16 of the frame): a header with the count of notes, grid or list, a search field, tab
// chips (all, pinned, one per folder, archive), the cards of the selected tab and a floating "New Note".
// Cached notes show at once; the page then loads notes and folders from the service. A card opens the note
// in the editor (through the opener it was given); the note the editor returns joins the list, which reloads. A load
// that ends after a later one has been shown is not shown.
#include "models/notes/NoteFolderSummary.h"
#include "models/notes/StudyNote.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class PullToRefreshArea;
class SkeletonLoader;

class NotesScreen : public QWidget {
    Q_OBJECT
public:
    // Opens the editor on a note (none: a new note) with a default folder; gives the saved note or none.
    using EditorOpener = std::function<QCoro::Task<std::optional<StudyNote>>(
        QWidget* context, std::optional<StudyNote> existing, std::optional<QString> defaultFolder)>;

    explicit NotesScreen(std::function<void()> onBack = {}, EditorOpener opener = {}, QWidget* parent = nullptr);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] const QList<StudyNote>& notes() const { return _notes; }
    [[nodiscard]] const QList<NoteFolderSummary>& folders() const { return _folders; }
    [[nodiscard]] QList<StudyNote> filteredNotes() const;
    [[nodiscard]] QString selectedTab() const { return _selectedTab; }
    [[nodiscard]] bool isGridView() const { return _isGridView; }

    void selectTab(const QString& key);
    void setGridView(bool grid);

    // Notes and folders from the service; the pull-to-refresh action.
    QCoro::Task<> _load();
    QCoro::Task<> _openEditor(std::optional<StudyNote> existing = std::nullopt);

    // The card menu's entries.
    QCoro::Task<> pin(StudyNote note);
    QCoro::Task<> archive(StudyNote note);
    QCoro::Task<> duplicate(StudyNote note);
    QCoro::Task<> remove(StudyNote note);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _setLoading(bool loading);
    void _renderHeader();
    void _renderChips();
    void _renderContent();
    void _placeFab();
    void _sizeGridCards();
    [[nodiscard]] int _gridCardHeight() const;
    QWidget* _buildCard(const StudyNote& note, bool grid);
    QToolButton* _buildActionMenu(const StudyNote& note, QWidget* parent);
    void _start(QCoro::Task<> task, const QString& what);

    std::function<void()> _onBack;
    EditorOpener _opener;

    bool _isLoading = true;
    // Loads begun, and the latest of them shown: an older load that ends after it is not shown.
    quint64 _loadsBegun = 0;
    quint64 _loadShown = 0;
    QList<StudyNote> _notes;
    QList<NoteFolderSummary> _folders;
    QString _searchQuery;
    QString _selectedTab = QStringLiteral("all");
    bool _isGridView = true;

    QLabel* _count = nullptr;
    QToolButton* _gridButton = nullptr;
    QToolButton* _listButton = nullptr;
    QLineEdit* _search = nullptr;
    QWidget* _chipRow = nullptr;
    QHBoxLayout* _chips = nullptr;
    PullToRefreshArea* _pull = nullptr;
    SkeletonLoader* _loader = nullptr;
    QWidget* _content = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
    QPushButton* _fab = nullptr;
};
