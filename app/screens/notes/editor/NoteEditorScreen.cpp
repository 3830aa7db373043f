// The note editor page: built, saved and closed here; its header and formatting bar are in
// NoteEditorChrome.cpp, its block views and block commands in NoteEditorBlocks.cpp.
#include "screens/notes/editor/NoteEditorScreen.h"

#include "models/notes/NotePhotos.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "models/notes/DrawingPadState.h"
#include "models/notes/NoteTemplates.h"
#include "platform/OrderlyQuit.h"
#include "screens/notes/editor/NoteBlockViews.h"
#include "screens/notes/editor/NoteEditorSheets.h"
#include "screens/notes/editor/NoteSaveChain.h"
#include "screens/notes/editor/NoteTemplatesSheet.h"
#include "services/notes/NotePhotoStore.h"
#include "services/notes/NotesService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/ErrorText.h"
#include "widgets/common/Icon.h"
#include "widgets/common/ImagePicker.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"
#include "widgets/navigation/ScrollPage.h"
#include "widgets/notes/HandwritingInput.h"

#include <QApplication>
#include <QClipboard>
#include "core/NextSignal.h"
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcNoteEditor, "strivora.notes.editor", QtInfoMsg)

namespace {
// Where the page's result goes: the opener awaits it. It lives as long as either side holds it, so the opener
// hears the result even when the page is gone first.
class NoteEditorOutcome : public QObject {
    Q_OBJECT
public:
    std::optional<StudyNote> result;
    bool finished = false;
    void finish(const std::optional<StudyNote>& saved) {
        if (finished) return;
        finished = true;
        result = saved;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};
} // namespace

// ---- construction ----

NoteEditorScreen::NoteEditorScreen(std::optional<StudyNote> note, std::optional<QString> initialFolder,
                                   QWidget* parent)
    : QWidget(parent), _note(std::move(note)), _document([] { return Clock::current().nowMs(); }) {
    setObjectName(QStringLiteral("noteEditorScreen"));
    setAccessibleName(QStringLiteral("Note Editor"));
    setFocusPolicy(Qt::ClickFocus);
    std::optional<QString> id;
    if (_note && !_note->id.isEmpty()) id = _note->id;
    _chain = std::make_shared<NoteSaveChain>(id);
    _photoStore = &NotePhotoStore::instance();
    if (_note) {
        _isPinned = _note->isPinned;
        _isArchived = _note->isArchived;
        _colorKey = _note->color.value_or(QStringLiteral("default"));
        _subject = _note->subject;
        _tags = _note->tags;
        for (const NoteAttachment& a : _note->attachments)
            if (!a.id.startsWith(QStringLiteral("drawing_"))) _attachments << a;
    }
    _folder = _note && _note->folder ? _note->folder : initialFolder;
    _document.load(_note);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildHeader());
    column->addWidget(_buildWordStyleAccessoryBar());

    _page = new ScrollPage(this);
    _page->setObjectName(QStringLiteral("noteEditorPage"));
    _page->setMaxColumnWidth(860);
    _page->setPageMargins(QMargins(20, 12, 20, 0), QMargins(12, 8, 12, 0));
    _page->setCompactBreakpoints(0, 600);
    QWidget* content = _page->column();
    QVBoxLayout* body = _page->columnLayout();
    body->setSpacing(6);

    _title = new QLineEdit(content);
    _title->setObjectName(QStringLiteral("noteTitleField"));
    _title->setAccessibleName(QStringLiteral("Title"));
    _title->setPlaceholderText(QStringLiteral("Title"));
    _title->setFrame(false);
    _title->setFont(AppTheme::font(24, 800, -0.4));
    _title->setText(_note ? _note->title : QString());
    body->addWidget(_title);

    auto* meta = new QPushButton(content);
    meta->setObjectName(QStringLiteral("noteMetaLine"));
    meta->setFlat(true);
    meta->setAccessibleName(QStringLiteral("Note Details & Options"));
    meta->setCursor(Qt::PointingHandCursor);
    auto* metaRow = new QHBoxLayout(meta);
    metaRow->setContentsMargins(0, 0, 0, 0);
    metaRow->setSpacing(8);
    const QDateTime shownDate = _note ? _note->updatedAt.toLocalTime() : Clock::current().now();
    _dateLabel = frame::label(NoteEditorRules::formatNoteDate(shownDate), 12, 500, QStringLiteral("muted"), meta);
    _dateLabel->setObjectName(QStringLiteral("noteDateText"));
    _countsLabel = frame::label(QString(), 12, 500, QStringLiteral("muted"), meta);
    _countsLabel->setObjectName(QStringLiteral("noteCountsText"));
    _subjectBadge = frame::label(QString(), 10, 700, QStringLiteral("primary"), meta);
    _subjectBadge->setObjectName(QStringLiteral("noteSubjectBadge"));
    metaRow->addWidget(_dateLabel);
    metaRow->addWidget(_countsLabel);
    metaRow->addWidget(_subjectBadge);
    metaRow->addStretch(1);
    meta->setMinimumHeight(22);
    connect(meta, &QPushButton::clicked, this, &NoteEditorScreen::_openNoteOptionsSheet);
    body->addWidget(meta);

    _blocksColumn = new QWidget(content);
    _blocksColumn->setObjectName(QStringLiteral("noteBlocks"));
    _blocksLayout = new QVBoxLayout(_blocksColumn);
    _blocksLayout->setContentsMargins(0, 0, 0, 0);
    _blocksLayout->setSpacing(6);
    body->addWidget(_blocksColumn);

    _attachmentsHost = new QWidget(content);
    _attachmentsHost->setObjectName(QStringLiteral("noteAttachments"));
    _attachmentsLayout = new QVBoxLayout(_attachmentsHost);
    _attachmentsLayout->setContentsMargins(0, 8, 0, 0);
    body->addWidget(_attachmentsHost);
    body->addSpacing(80);
    body->addStretch(1);
    column->addWidget(_page, 1);

    _physics = new DynamicCanvasScrollPhysics(_page, [this] { return _drawingActive; });
    // A scroll towards blocks not built yet builds them in the same frame.
    connect(_page->verticalScrollBar(), &QScrollBar::valueChanged, this, &NoteEditorScreen::_buildPendingViewsInReach);

    _buildOpeningViews();
    _refreshAttachments();
    _refreshMeta();
    _refreshHeader();

    // Typing and cursor moves in the title count as changes; focus moves show or hide Done.
    connect(_title, &QLineEdit::textChanged, this, [this] {
        _markDirty();
    });
    connect(_title, &QLineEdit::cursorPositionChanged, this, [this] { _markDirty(); });
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (auto* text = qobject_cast<NoteTextBlockView*>(now)) _onBlockFocused(text->key());
            // Focus in the last view built: the next ones, so Tab goes on through the note.
            if (now && _hasPendingViews() && _builtCount > 0) {
                QWidget* last = _views.value(_document.at(_builtCount - 1).key).data();
                if (last && (now == last || last->isAncestorOf(now))) _buildPendingViews(_builtCount + 1);
            }
            _refreshHeader();
        });
        app->installEventFilter(this);
    }

    _autoSaveTimer = Clock::current().createTimer(this);
    _autoSaveTimer->setSingleShot(true);
    connect(_autoSaveTimer, &ClockTimer::timeout, this, &NoteEditorScreen::_onAutoSaveTimer);
    OrderlyQuit::instance().addKeeper(this, [this] { _keepBeforeQuit(); });
}

NoteEditorScreen::~NoteEditorScreen() {
    if (auto* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
        // The widget base moves the focus out after this body, when the document and views are gone; this
        // object is still the connection's receiver then, so the handler would read freed members.
        if (auto* gui = qobject_cast<QApplication*>(app)) disconnect(gui, &QApplication::focusChanged, this, nullptr);
    }
    if (_autoSaveTimer) _autoSaveTimer->stop();
    // Removed from outside (the frame went back to its first page, the session ended) with unsaved changes:
    // one last save, kept on the device at once and sent behind any save still on its way.
    if (!_isClosing && _isDirty && _keptSerial != _changeSerial) {
        if (std::optional<NoteDraft> draft = _draft(false)) {
            QCoro::Task<std::optional<StudyNote>> last =
                NoteSaveChain::run(_chain, [draft = *draft]() -> std::optional<NoteDraft> { return draft; });
            async::startDetached(std::move(last), QStringLiteral("note editor last save"));
        }
    }
    // (Closing lets the page's photos go, once that last save has named them.)
    if (!_closed) _closeWith(std::nullopt);
}

QCoro::Task<std::optional<StudyNote>> NoteEditorScreen::open(QWidget* context, std::optional<StudyNote> note,
                                                             std::optional<QString> initialFolder) {
    Navigator* navigator =
        context ? OverlayCard::navigatorFor(context) : NavigationService::instance().navigator();
    if (!navigator) co_return std::nullopt;
    auto outcome = std::make_shared<NoteEditorOutcome>();
    auto* page = new NoteEditorScreen(std::move(note), std::move(initialFolder));
    connect(page, &NoteEditorScreen::closedWith, outcome.get(),
            [weak = std::weak_ptr<NoteEditorOutcome>(outcome)](const std::optional<StudyNote>& saved) {
                if (auto o = weak.lock()) o->finish(saved);
            }, Qt::QueuedConnection);
    navigator->push(page);
    if (!outcome->finished) co_await async::nextSignal(outcome.get(), &NoteEditorOutcome::done);
    const std::optional<StudyNote> result = outcome->result;
    co_return result;
}

std::optional<QString> NoteEditorScreen::noteId() const {
    return _chain->noteId();
}

void NoteEditorScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppColors::getBg(this));
    // The first frame is drawn: the blocks out of reach follow, one at a time.
    if (_hasPendingViews()) _schedulePendingBuild();
}

void NoteEditorScreen::_refreshMeta() {
    if (!_countsLabel) return;
    const int words = _document.wordCount();
    _countsLabel->setText(QStringLiteral("•  ") +
                          NoteEditorRules::countsText(words, NoteDocument::readingTime(words)));
    const bool hasSubject = _subject && !_subject->isEmpty();
    _subjectBadge->setVisible(hasSubject);
    _subjectBadge->setText(hasSubject ? *_subject : QString());
}

// ---- dirty, autosave, saving ----

void NoteEditorScreen::_markDirty() {
    ++_changeSerial;
    _lastChangeMs = Clock::current().nowMs();
    if (!_isDirty) {
        _isDirty = true;
        _refreshHeader();
    }
    _triggerAutoSave();
}

void NoteEditorScreen::_triggerAutoSave() {
    _autoSaveTimer->stop();
    _autoSaveTimer->start(kAutoSaveDelayMs);
}

void NoteEditorScreen::_onAutoSaveTimer() {
    // A save still on its way does not hold this one back: what was typed since goes on the device now, and only
    // its sending waits behind that save. A close asked for takes it with the closing save.
    if (_isClosing || !_isDirty || _closeAsked || _keptSerial == _changeSerial) return;
    async::startDetached(_performAutoSave(), QStringLiteral("note autosave"));
}

void NoteEditorScreen::_keepBeforeQuit() {
    if (_isClosing || !_isDirty || _keptSerial == _changeSerial) return;
    // Kept as an autosave is: on the device and queued before this returns; the app ends without its answer.
    async::startDetached(_handleSave(false, true), QStringLiteral("note save before quit"));
}

bool NoteEditorScreen::_hasSomethingToAutoSave() const {
    return !_title->text().trimmed().isEmpty() || !_attachments.isEmpty() || _document.hasContent(_liveStrokes());
}

QCoro::Task<> NoteEditorScreen::_performAutoSave() {
    if (!_hasSomethingToAutoSave()) co_return;
    QPointer<NoteEditorScreen> self(this);
    try {
        QCoro::Task<> saving = _handleSave(false, true);
        co_await std::move(saving);
    } catch (...) {
        if (self) {
            _isAutoSaving = false;
            _refreshHeader();
        }
    }
}

std::optional<NoteDraft> NoteEditorScreen::_draft(bool forClose) {
    (void)forClose;
    const QString title = _title->text().trimmed();
    const NoteSaveBody body = _document.saveBody(_liveStrokes());
    if (title.isEmpty() && body.plainText.isEmpty() && _attachments.isEmpty() && !body.drawingData)
        return std::nullopt;
    NoteDraft draft;
    draft.title = title.isEmpty() ? QStringLiteral("Untitled Note") : title;
    draft.content = body.content;
    draft.plainText = body.plainText;
    draft.drawingData = body.drawingData;
    draft.folder = _folder;
    draft.subject = _subject;
    draft.tags = _tags;
    draft.isPinned = _isPinned;
    draft.isArchived = _isArchived;
    draft.color = _colorKey;
    draft.attachments = _attachments;
    return draft;
}

void NoteEditorScreen::_startSave(bool closeAfterSave) {
    async::startDetached(_handleSave(closeAfterSave), QStringLiteral("note save"));
}

QCoro::Task<> NoteEditorScreen::_handleSave(bool closeAfterSave, bool isAutoSave) {
    QPointer<NoteEditorScreen> self(this);
    _autoSaveTimer->stop();
    if (_isClosing) co_return;
    // A close already asked for saves what the note holds when its turn comes, and again when it changed while
    // that save ran: asking again adds nothing.
    if (closeAfterSave && _closeAsked) co_return;
    ++_savesAsked;
    _isSaving = true;
    if (isAutoSave) {
        ++_autoSavesAsked;
        _isAutoSaving = true;
    }
    if (closeAfterSave) _closeAsked = true;
    _refreshHeader();
    // The note is read now and kept on the device before anything waits; the change count it is judged by is the
    // one of this moment.
    quint64 serial = 0;
    const NoteSaveChain::DraftSource current = [self, closeAfterSave, &serial]() -> std::optional<NoteDraft> {
        if (!self || self->_isClosing) return std::nullopt;
        serial = self->_changeSerial;
        self->_keptSerial = serial;
        return self->_draft(closeAfterSave);
    };
    std::optional<StudyNote> saved;
    std::exception_ptr failure;
    {
        // An autosave that the device could not keep is told once; the next ones stay quiet until one is kept
        // (an explicit save is told again).
        std::optional<LocalSave::Muted> muted;
        if (isAutoSave && _toldUnkeptSave) muted.emplace();
        try {
            QCoro::Task<std::optional<StudyNote>> saving = NoteSaveChain::run(_chain, current);
            saved = co_await std::move(saving);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) co_return;
    --_savesAsked;
    _isSaving = _savesAsked > 0;
    if (isAutoSave) _isAutoSaving = --_autoSavesAsked > 0;
    if (closeAfterSave) _closeAsked = false;
    if (_isClosing) co_return;
    // Not kept: the next save or the quit takes the note again.
    if (failure && _keptSerial == serial) _keptSerial.reset();
    if (failure) {
        const QString text = error_text::errorTextForm(failure);
        qCInfo(lcNoteEditor).noquote() << QStringLiteral("[Note save error]: ") + text;
        if (LocalSave::wasReported(failure))
            _toldUnkeptSave = true;
        else if (!isAutoSave)
            _snack(QStringLiteral("Failed to save: ") + text, int(SnackKind::Error));
        _refreshHeader();
        co_return;
    }
    if (!saved) {
        // Nothing to save when its turn came: an empty note closes with no result.
        if (closeAfterSave) _closeWith(std::nullopt);
        else _refreshHeader();
        co_return;
    }
    _toldUnkeptSave = false;
    // Photos picked here are kept on the device now, named by the saved note: the page names them too, so the
    // next save reads none of them again.
    for (NoteAttachment& mine : _attachments) {
        if (!mine.url.startsWith(QLatin1String("data:"))) continue;
        for (const NoteAttachment& kept : saved->attachments)
            if (kept.id == mine.id && note_photos::isRef(kept.url)) {
                mine.url = kept.url;
                break;
            }
    }
    _holdShownPhotos();
    _lastSavedAt = Clock::current().now();
    // A change made while the save ran is not in it: the note stays unsaved and the next save takes it.
    const bool changedMeanwhile = _changeSerial != serial;
    if (!changedMeanwhile) _isDirty = false;
    _refreshHeader();
    if (closeAfterSave) {
        if (changedMeanwhile) {
            QCoro::Task<> again = _handleSave(true);
            co_await std::move(again);
            co_return;
        }
        _closeWith(*saved);
    } else if (changedMeanwhile && _keptSerial != _changeSerial && !_autoSaveTimer->isActive()) {
        // (A later save has kept the change already, or the pending autosave will.) The delay runs from the last
        // change, not from this answer; a change long enough ago saves now.
        const qint64 left = _lastChangeMs + kAutoSaveDelayMs - Clock::current().nowMs();
        _autoSaveTimer->stop();
        if (left > 0)
            _autoSaveTimer->start(int(left));
        else
            _onAutoSaveTimer();
    }
}

void NoteEditorScreen::_closeWith(const std::optional<StudyNote>& saved) {
    if (_closed) return;
    _closed = true;
    _isClosing = true;
    _autoSaveTimer->stop();
    // What the page saved names its photos now; what it did not save it no longer shows.
    _holdShownPhotos();
    Q_EMIT closedWith(saved);
    // The page goes once the current frame is drawn, and only if it is still the navigator's top page.
    QPointer<NoteEditorScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (Navigator* n = OverlayCard::navigatorFor(self); n && n->currentPage() == self) n->pop();
    });
    if (_status) _refreshHeader();
}

void NoteEditorScreen::onDone() {
    _dismissInput();
    if (_document.size() > 0) {
        bool changed = false;
        for (int i = 0; i < _document.size(); ++i)
            if (_document.at(i).isDrawing() && _document.at(i).isEditing) changed = true;
        if (changed) {
            _buildAllPendingViews();
            _document.stopAllEditing();
            _syncViews();
        }
    }
    _startSave(true);
}

// ---- keyboard and mouse back ----

void NoteEditorScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Navigator* n = OverlayCard::navigatorFor(this);
        if (!n || n->overlayCount() == 0) {
            event->accept();
            _dismissInput();
            _startSave(true);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool NoteEditorScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::BackButton && widget && (widget == this || isAncestorOf(widget)) && isVisible()) {
            Navigator* n = OverlayCard::navigatorFor(this);
            if (!n || n->overlayCount() == 0) {
                _dismissInput();
                _startSave(true);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- header actions ----

void NoteEditorScreen::_snack(const QString& text, int kind, int durationMs) {
    Navigator* n = OverlayCard::navigatorFor(this);
    if (n) n->showSnackBar(text, SnackKind(kind), durationMs);
}

void NoteEditorScreen::_shareNote() {
    QGuiApplication::clipboard()->setText(
        NoteEditorRules::shareText(_title->text(), _subject, _folder, _compileFullMarkdown()));
    _snack(QStringLiteral("Note copied to clipboard for sharing!"), int(SnackKind::Offline), 4000);
}

void NoteEditorScreen::_togglePin() {
    _isPinned = !_isPinned;
    _markDirty();
}

void NoteEditorScreen::_setFolder(const std::optional<QString>& folder) {
    _folder = folder;
    _refreshHeader();
    _markDirty();
}

void NoteEditorScreen::_setSubject(const std::optional<QString>& subject) {
    _subject = subject;
    _refreshMeta();
    _markDirty();
}

void NoteEditorScreen::_setColorKey(const QString& key) {
    _colorKey = key;
    _markDirty();
}

void NoteEditorScreen::_removeAttachment(int index) {
    if (index < 0 || index >= _attachments.size()) return;
    _attachments.removeAt(index);
    _refreshAttachments();
    _markDirty();
}

// ---- attachments ----

void NoteEditorScreen::_holdShownPhotos() {
    QSet<QString> shown;
    if (!_closed)
        for (const NoteAttachment& a : std::as_const(_attachments))
            if (note_photos::isRef(a.url)) shown.insert(note_photos::nameIn(a.url));
    if (shown == _heldPhotos) return;
    // The new set first: a photo in both is never let go in between.
    if (_photoStore) {
        _photoStore->hold(shown);
        _photoStore->release(_heldPhotos);
    }
    _heldPhotos = std::move(shown);
}

void NoteEditorScreen::_refreshAttachments() {
    _holdShownPhotos();
    while (QLayoutItem* item = _attachmentsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    _attachmentsHost->setVisible(!_attachments.isEmpty());
    if (_attachments.isEmpty()) return;
    _attachmentsLayout->addWidget(_buildAttachmentsStrip());
}

QWidget* NoteEditorScreen::_buildAttachmentsStrip() {
    return buildNoteAttachmentsStrip(
        _attachments, _attachmentsHost,
        [this](int index) {
            if (index >= 0 && index < _attachments.size()) _openImagePreviewDialog(_attachments.at(index));
        },
        [this](int index) { _removeAttachment(index); });
}

void NoteEditorScreen::_openImagePreviewDialog(const NoteAttachment& attachment) {
    if (Navigator* n = OverlayCard::navigatorFor(this)) (new NoteImagePreviewDialog(attachment))->openOn(*n);
}

void NoteEditorScreen::_showMediaSourceSheet() {
    Navigator* n = OverlayCard::navigatorFor(this);
    if (!n) return;
    auto* sheet = new NoteMediaSourceSheet();
    QPointer<NoteEditorScreen> self(this);
    connect(sheet, &OverlayCard::closed, this, [this, self](const QVariant& result) {
        if (!self) return;
        const QString choice = result.toString();
        if (choice == u"camera") async::startDetached(_pickImage(int(ImageSource::Camera)), QStringLiteral("note photo"));
        else if (choice == u"gallery")
            async::startDetached(_pickImage(int(ImageSource::Gallery)), QStringLiteral("note photo"));
        else if (choice == u"drawing") _insertDrawingAtCursor();
    });
    sheet->openOn(*n);
}

QCoro::Task<> NoteEditorScreen::_pickImage(int sourceValue) {
    QPointer<NoteEditorScreen> self(this);
    const ImagePickOptions options{85, 1600, QStringLiteral("Choose Photo")};
    auto source = ImageSource(sourceValue);
    try {
        std::optional<PickedImage> picked;
        try {
            picked = image_picker::pick(source, options, window());
        } catch (...) {
            if (source != ImageSource::Camera) throw;
            // No camera answered: the photo library once instead.
            picked = image_picker::pick(ImageSource::Gallery, options, window());
        }
        if (!picked || !self) co_return;
        // Checked, decoded and re-encoded off the interface's thread; one that cannot be used is told below.
        PickedImage chosen = std::move(*picked);
        QCoro::Task<PickedImage> preparing = image_picker::prepare(std::move(chosen), options);
        PickedImage prepared = co_await std::move(preparing);
        if (!self) co_return;
        picked = std::move(prepared);
        const Clock& clock = Clock::current();
        _attachments << NoteEditorRules::photoAttachment(picked->bytes, picked->name, clock.nowMs(), clock.now());
        _refreshAttachments();
        _markDirty();
    } catch (...) {
        const QString text = error_text::errorTextForm(std::current_exception());
        qCInfo(lcNoteEditor).noquote() << QStringLiteral("[Pick Image Error]: ") + text;
        if (self) _snack(QStringLiteral("Could not attach image: ") + text, int(SnackKind::Neutral));
    }
    co_return;
}

// ---- sheets ----

void NoteEditorScreen::_openNoteOptionsSheet() {
    Navigator* n = OverlayCard::navigatorFor(this);
    if (!n) return;
    NoteOptionsSheet::Callbacks callbacks;
    callbacks.folder = [this] { return _folder; };
    callbacks.subject = [this] { return _subject; };
    callbacks.colorKey = [this] { return _colorKey; };
    callbacks.setFolder = [this](const QString& folder) { _setFolder(folder); };
    callbacks.setSubject = [this](const std::optional<QString>& subject) { _setSubject(subject); };
    callbacks.setColorKey = [this](const QString& key) { _setColorKey(key); };
    (new NoteOptionsSheet(std::move(callbacks), this))->openOn(*n);
}

void NoteEditorScreen::_openFullRawMarkdownSheet() {
    Navigator* n = OverlayCard::navigatorFor(this);
    if (!n) return;
    auto* sheet = new NoteRawMarkdownSheet(_compileFullMarkdown(), int(n->height() * 0.82));
    QPointer<NoteEditorScreen> self(this);
    connect(sheet, &NoteRawMarkdownSheet::copied, this, [this] {
        _snack(QStringLiteral("Markdown copied to clipboard!"), int(SnackKind::Neutral));
    });
    connect(sheet, &OverlayCard::closed, this, [this, self, sheet](const QVariant& result) {
        if (!self || result.toString() != u"apply") return;
        _reparseDocumentFromMarkdown(sheet->markdown());
    });
    sheet->openOn(*n);
}

void NoteEditorScreen::_openTemplates() {
    Navigator* n = OverlayCard::navigatorFor(this);
    if (!n) return;
    QPointer<NoteEditorScreen> self(this);
    auto* sheet = new NoteTemplatesSheet([this, self](const NoteTemplateItem& item) {
        if (!self) return;
        if (!_document.hasContent(_liveStrokes())) {
            _applyTemplate(item, false);
            return;
        }
        Navigator* navigator = OverlayCard::navigatorFor(this);
        if (!navigator) return;
        auto* dialog = new NoteApplyTemplateDialog();
        connect(dialog, &OverlayCard::closed, this, [this, self, item](const QVariant& result) {
            if (!self) return;
            if (result.toString() == u"append") _applyTemplate(item, true);
            else if (result.toString() == u"replace") _applyTemplate(item, false);
        });
        dialog->openOn(*navigator);
    });
    sheet->openOn(*n);
}

void NoteEditorScreen::_applyTemplate(const NoteTemplateItem& item, bool append) {
    _buildAllPendingViews();
    if (append) {
        _document.appendText(item.markdown);
    } else {
        if (_title->text().trimmed().isEmpty()) _title->setText(item.noteTitle);
        _document.replaceWithText(item.markdown);
    }
    _syncViews();
    _markDirty();
}

#include "NoteEditorScreen.moc"
