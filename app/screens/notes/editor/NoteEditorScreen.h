#pragma once
// The note editor page: a header (back "Notes", folder and save state, share, a four-entry menu, Done), the
// formatting bar, then one scrolling column with the title, the meta line, the blocks and the attachments.
// The blocks live in a NoteDocument; the page keeps one view per block and copies typed text and cursors in.
//
// Every change marks the note unsaved and restarts a 1800 ms autosave on the registry's clock. Leaving (back,
// Done, Escape with no dialog open, the mouse's back button) saves first and closes with the saved note; the
// page closes only once isClosing is set. Every save goes through the page's NoteSaveChain: it is on the device
// and in the outbox at once, also while an earlier save is still on its way (its sending waits behind that one
// in the outbox), so neither an autosave nor a close waits on the network for an earlier save. A page removed
// from outside with unsaved changes starts one last save as it goes, and the app's orderly quit keeps what the
// page holds before the app ends.
//
// The photos the page shows stay on this device from its opening to its close, whatever a refresh writes
// meanwhile (the photo clean-up spares them): the page's saves name them and must be able to send them.
#include "models/notes/NoteDocument.h"
#include "models/notes/StudyNote.h"
#include "screens/notes/editor/NoteEditorRules.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class DynamicCanvasScrollPhysics;
class NoteDrawingBlockView;
class NotePhotoStore;
class NoteRawBlockView;
class NoteSaveChain;
class NoteTextBlockView;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ScrollPage;
struct NoteDraft;
struct NoteTemplateItem;

class NoteEditorScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutoSaveDelayMs = 1800;

    NoteEditorScreen(std::optional<StudyNote> note = std::nullopt,
                     std::optional<QString> initialFolder = std::nullopt, QWidget* parent = nullptr);
    ~NoteEditorScreen() override;

    // Pushes an editor on the navigator that holds context and completes when it has closed: with the saved
    // note, or none when nothing was saved.
    static QCoro::Task<std::optional<StudyNote>> open(QWidget* context, std::optional<StudyNote> note,
                                                      std::optional<QString> initialFolder);

    // State, for the page's own views and for tests.
    [[nodiscard]] const NoteDocument& document() const { return _document; }
    [[nodiscard]] bool isSaving() const { return _isSaving; }
    [[nodiscard]] bool isAutoSaving() const { return _isAutoSaving; }
    [[nodiscard]] bool isDirty() const { return _isDirty; }
    [[nodiscard]] bool isClosing() const { return _isClosing; }
    [[nodiscard]] std::optional<QDateTime> lastSavedAt() const { return _lastSavedAt; }
    [[nodiscard]] std::optional<QString> noteId() const;
    [[nodiscard]] bool isPinned() const { return _isPinned; }
    [[nodiscard]] const std::optional<QString>& folder() const { return _folder; }
    [[nodiscard]] const std::optional<QString>& subject() const { return _subject; }
    [[nodiscard]] const QString& colorKey() const { return _colorKey; }
    [[nodiscard]] const QList<NoteAttachment>& attachments() const { return _attachments; }
    [[nodiscard]] QString saveStatusText() const;
    [[nodiscard]] bool drawingActive() const { return _drawingActive; }

    // The commands of the bar, the menu and the blocks.
    void _markDirty();
    QCoro::Task<> _handleSave(bool closeAfterSave, bool isAutoSave = false);
    void onDone();
    void _shareNote();
    void _togglePin();
    void _openNoteOptionsSheet();
    void _openFullRawMarkdownSheet();
    void _openTemplates();
    void _applyTemplate(const NoteTemplateItem& item, bool append);
    void _showMediaSourceSheet();
    QCoro::Task<> _pickImage(int source);
    void _openImagePreviewDialog(const NoteAttachment& attachment);
    QCoro::Task<> _confirmDeleteBlock(int index);
    void _deleteBlock(int index);
    void _insertDrawingAtCursor();
    void _insertRawMarkdownBlock(const QString& markdown = {});
    void _moveBlockUp(int index);
    void _moveBlockDown(int index);
    void _reparseDocumentFromMarkdown(const QString& markdown);
    void _removeAttachment(int index);
    void _setFolder(const std::optional<QString>& folder);
    void _setSubject(const std::optional<QString>& subject);
    void _setColorKey(const QString& key);
    [[nodiscard]] QString _compileFullMarkdown() const { return _document.compileFullMarkdown(); }
    [[nodiscard]] int _getActiveBlockIndex() const;
    void _dismissInput();
    [[nodiscard]] bool _isKeyboardActive() const;

Q_SIGNALS:
    // The page has closed (or gone): the saved note, or none. Queued, once.
    void closedWith(const std::optional<StudyNote>& saved);
    void stateChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _buildHeader();
    QWidget* _buildWordStyleAccessoryBar();
    QWidget* _buildAttachmentsStrip();
    void _triggerAutoSave();
    void _onAutoSaveTimer();
    // The app is ending: what changed since the last save is written on the device and queued, at once.
    void _keepBeforeQuit();
    QCoro::Task<> _performAutoSave();
    [[nodiscard]] bool _hasSomethingToAutoSave() const;
    [[nodiscard]] NoteDocument::LiveStrokes _liveStrokes() const;
    [[nodiscard]] std::optional<NoteDraft> _draft(bool forClose);
    void _closeWith(const std::optional<StudyNote>& saved);
    void _runTextCommand(const std::function<NoteCommands::TextEdit(const NoteCommands::TextEdit&)>& command);
    void _syncViews();
    // The view of the block at index, made when it has none in old, set to the block as it stands.
    QWidget* _viewForBlock(int index, QHash<quint64, QPointer<QWidget>>& old);
    // A long note's views are built as they come into reach: those of the opening screen with the page, the
    // rest after its first paint, one at a time, and at once where a scroll or the keyboard focus reaches them.
    // Until then a spacer of their estimated height stands in, so the scroll bar already spans the note.
    void _buildOpeningViews();
    void _buildPendingViews(int lastIndex);
    void _buildAllPendingViews() { _buildPendingViews(_document.size() - 1); }
    void _buildPendingViewsInReach();
    void _schedulePendingBuild();
    [[nodiscard]] bool _hasPendingViews() const { return _builtCount < _document.size(); }
    [[nodiscard]] int _estimatedBlockHeight(const EditorBlock& block) const;
    void _updatePendingSpacer();
    void _refreshHeader();
    void _refreshMeta();
    void _refreshAttachments();
    // Holds the photos the attachments name now (none once the page has closed) and lets go of those no longer
    // named.
    void _holdShownPhotos();
    void _onTextEdited(quint64 key);
    void _onBlockFocused(quint64 key);
    [[nodiscard]] int _focusedBlockIndex() const;
    NoteTextBlockView* _makeTextView(const EditorBlock& block);
    NoteRawBlockView* _makeRawView(const EditorBlock& block);
    NoteDrawingBlockView* _makeDrawingView(const EditorBlock& block);
    void _snack(const QString& text, int kind, int durationMs = 4000);
    void _startSave(bool closeAfterSave);

    // The note as opened.
    std::optional<StudyNote> _note;
    NoteDocument _document;
    std::shared_ptr<NoteSaveChain> _chain;
    bool _isPinned = false;
    bool _isArchived = false;
    QString _colorKey = QStringLiteral("default");
    std::optional<QString> _folder;
    std::optional<QString> _subject;
    QStringList _tags;
    QList<NoteAttachment> _attachments;
    QPointer<NotePhotoStore> _photoStore;
    QSet<QString> _heldPhotos; // held in _photoStore
    bool _isSaving = false; // a save of this page runs or waits for its turn
    int _savesAsked = 0;    // this page's saves that run or wait
    bool _closeAsked = false; // a closing save runs or waits
    bool _isAutoSaving = false;
    int _autoSavesAsked = 0; // autosaves of this page that run
    bool _isDirty = false;
    bool _toldUnkeptSave = false; // an autosave the device could not keep was told; later ones stay quiet
    bool _isClosing = false;
    bool _closed = false;
    bool _drawingActive = false;
    // Counts every change, so a save knows whether the note changed while it ran.
    quint64 _changeSerial = 0;
    // The change count the last save read the note at: what it holds is on the device (unless that save failed).
    std::optional<quint64> _keptSerial;
    qint64 _lastChangeMs = 0; // the autosave's delay counts from here
    std::optional<QDateTime> _lastSavedAt;
    ClockTimer* _autoSaveTimer = nullptr;

    QLineEdit* _title = nullptr;
    QLabel* _folderLabel = nullptr;
    QWidget* _status = nullptr; // the save-state line
    QToolButton* _menuButton = nullptr;
    QMenu* _menu = nullptr;
    QPushButton* _doneButton = nullptr;
    QWidget* _doneBusy = nullptr;
    ScrollPage* _page = nullptr;
    QLabel* _dateLabel = nullptr;
    QLabel* _countsLabel = nullptr;
    QLabel* _subjectBadge = nullptr;
    QWidget* _blocksColumn = nullptr;
    QVBoxLayout* _blocksLayout = nullptr;
    QWidget* _attachmentsHost = nullptr;
    QVBoxLayout* _attachmentsLayout = nullptr;
    DynamicCanvasScrollPhysics* _physics = nullptr;
    QHash<quint64, QPointer<QWidget>> _views;
    // Blocks [0, _builtCount) have views; the rest wait behind _pendingSpacer.
    int _builtCount = 0;
    QWidget* _pendingSpacer = nullptr;
    bool _pendingBuildQueued = false;
};
