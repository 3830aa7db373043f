#include "screens/notes/editor/NoteEditorScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "models/notes/DrawingPadState.h"
#include "models/notes/NoteTemplates.h"
#include "screens/notes/editor/NoteBlockViews.h"
#include "screens/notes/editor/NoteEditorSheets.h"
#include "screens/notes/editor/NoteSaveChain.h"
#include "screens/notes/editor/NoteTemplatesSheet.h"
#include "services/notes/NotesService.h"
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
#include "widgets/notes/HandwritingCanvas.h"
#include "widgets/notes/HandwritingInput.h"
#include "widgets/notes/MarkdownTextEditingController.h"
#include "widgets/common/ArcSpinner.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QFontMetrics>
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
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcNoteEditor, "strivora.notes.editor", QtInfoMsg)

namespace {
const QColor kEditorAmber = QColor::fromRgba(AppColors::Shade::yellow500);
const QColor kEditorOrangeDot = QColor::fromRgba(AppColors::Shade::amber500);
const QColor kEditorGreen = QColor::fromRgba(AppColors::Shade::emerald500);
const QColor kEditorSky = QColor::fromRgba(AppColors::Shade::sky400);
const QColor kEditorViolet = QColor::fromRgba(AppColors::Shade::violet500);
const QColor kEditorOrange = QColor::fromRgba(AppColors::Shade::orange500);
const QColor kEditorGrey = QColor::fromRgba(AppColors::Shade::slate500);

// Room the opening views cover before the page has a size (a tall window), and the estimates that stand in
// for the heights of views not built yet.
constexpr int kEditorOpeningReach = 1400;
constexpr int kEditorDrawingChrome = 110;
constexpr int kEditorRawLine = 17;
constexpr int kEditorRawChrome = 60;

// The widgets at and under root that Tab stops at, in the order of the window's focus chain.
QList<QWidget*> editorTabStops(QWidget* root) {
    QList<QWidget*> stops;
    QWidget* start = root->window();
    QWidget* w = start;
    do {
        if ((w == root || root->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus)) stops << w;
        w = w->nextInFocusChain();
    } while (w && w != start);
    return stops;
}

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

// The small save-state line under the folder name: a ring, a dot or a check, and the label.
class NoteSaveStatusView : public QWidget {
public:
    explicit NoteSaveStatusView(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("noteSaveStatus"));
        setFixedHeight(16);
        auto* spin = new QTimer(this);
        spin->setInterval(60);
        connect(spin, &QTimer::timeout, this, [this] {
            _angle = (_angle + 30) % 360;
            update();
        });
        _spin = spin;
    }
    void setLabel(NoteEditorRules::SaveLabel label) {
        if (label == _label) return;
        _label = label;
        const QString text = NoteEditorRules::saveLabelText(label);
        setAccessibleName(text.isEmpty() ? QStringLiteral("Save state") : text);
        if (label == NoteEditorRules::SaveLabel::Saving) _spin->start();
        else _spin->stop();
        update();
    }
    [[nodiscard]] QString text() const { return NoteEditorRules::saveLabelText(_label); }
    [[nodiscard]] QSize sizeHint() const override { return {90, 16}; }

protected:
    void paintEvent(QPaintEvent*) override {
        using NoteEditorRules::SaveLabel;
        if (_label == SaveLabel::None) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = kEditorAmber;
        QFont font = AppTheme::font(10, 500);
        if (_label == SaveLabel::Unsaved) color = kEditorGrey;
        if (_label == SaveLabel::Saved) {
            color = kEditorGreen;
            font = AppTheme::font(10, 600);
        }
        const QString text = NoteEditorRules::saveLabelText(_label);
        const QFontMetrics fm(font);
        const int total = 14 + fm.horizontalAdvance(text);
        qreal x = (width() - total) / 2.0;
        const qreal cy = height() / 2.0;
        if (_label == SaveLabel::Saving) {
            p.setPen(QPen(kEditorAmber, 1.5));
            p.drawArc(QRectF(x, cy - 4, 8, 8), _angle * 16, 270 * 16);
        } else if (_label == SaveLabel::Unsaved) {
            p.setPen(Qt::NoPen);
            p.setBrush(kEditorOrangeDot);
            p.drawEllipse(QPointF(x + 4, cy), 2.5, 2.5);
        } else {
            Icon::paint(p, QRectF(x - 1, cy - 5.5, 11, 11), QStringLiteral("check_circle"), kEditorGreen);
        }
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(x + 14, 0, width() - x - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

private:
    NoteEditorRules::SaveLabel _label = NoteEditorRules::SaveLabel::None;
    QTimer* _spin = nullptr;
    int _angle = 0;
};

// A text block with its live styling and the bullets painted over their hidden markers.
class StyledTextBlockView : public NoteTextBlockView {
public:
    StyledTextBlockView(quint64 key, QWidget* parent) : NoteTextBlockView(key, parent) {
        _highlighter = new MarkdownTextEditingController(document(), this);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        NoteTextBlockView::paintEvent(event);
        QPainter p(viewport());
        MarkdownTextEditingController::paintBullets(*this, p, event->rect());
    }

private:
    MarkdownTextEditingController* _highlighter = nullptr;
};

// A small amber ring in place of Done while a save runs.
class NoteBusyRing : public ArcSpinner {
public:
    explicit NoteBusyRing(QWidget* parent) : ArcSpinner(16, kEditorAmber, 2, 0, parent) {
        setObjectName(QStringLiteral("noteEditorSavingRing"));
        setAccessibleName(QStringLiteral("Saving"));
        setFixedSize(36, 28);
    }
};

QToolButton* formatItem(QWidget* parent, const QString& objectName, const QString& tooltip, const QString& label,
                        const QString& icon, const std::optional<QColor>& color, int weight, bool italic = false,
                        bool strike = false) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setFixedSize(32, 32);
    button->setProperty("noteFormatItem", true);
    // Clicks leave the keyboard focus in the text; Tab still reaches the bar.
    button->setFocusPolicy(Qt::TabFocus);
    if (!label.isEmpty()) {
        QFont font = AppTheme::font(13, weight);
        font.setItalic(italic);
        font.setStrikeOut(strike);
        button->setFont(font);
        button->setText(label);
        if (color) {
            QPalette pal = button->palette();
            pal.setColor(QPalette::ButtonText, *color);
            button->setPalette(pal);
        }
    } else {
        button->setIcon(Icon::icon(icon, 17, color.value_or(AppColors::getTextPrimary(parent))));
        button->setIconSize(QSize(17, 17));
    }
    return button;
}

QToolButton* actionItem(QWidget* parent, const QString& objectName, const QString& tooltip, const QString& label,
                        const QString& icon, const QColor& color) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAccessibleName(label);
    button->setAccessibleDescription(tooltip);
    button->setText(label);
    button->setIcon(Icon::icon(icon, 14, color));
    button->setIconSize(QSize(14, 14));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(AppTheme::font(11, 700));
    button->setProperty("noteActionItem", true);
    button->setFocusPolicy(Qt::TabFocus);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, color);
    button->setPalette(pal);
    return button;
}

QWidget* toolbarDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("noteToolbarDivider"));
    line->setFrameShape(QFrame::VLine);
    line->setFixedSize(13, 20);
    return line;
}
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
    // one last save, which the shared chain orders after any save still running.
    if (!_isClosing && _isDirty) {
        if (std::optional<NoteDraft> draft = _draft(false)) {
            QCoro::Task<StudyNote> last = NoteSaveChain::run(_chain, std::move(*draft));
            async::startDetached(std::move(last), QStringLiteral("note editor last save"));
        }
    }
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
    if (!outcome->finished) co_await qCoro(outcome.get(), &NoteEditorOutcome::done);
    const std::optional<StudyNote> result = outcome->result;
    co_return result;
}

std::optional<QString> NoteEditorScreen::noteId() const {
    return _chain->noteId();
}

QString NoteEditorScreen::saveStatusText() const {
    return static_cast<NoteSaveStatusView*>(_status)->text();
}

void NoteEditorScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppColors::getBg(this));
    // The first frame is drawn: the blocks out of reach follow, one at a time.
    if (_hasPendingViews()) _schedulePendingBuild();
}

// ---- header ----

QWidget* NoteEditorScreen::_buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("noteEditorHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(6);

    auto* back = new QToolButton(header);
    back->setObjectName(QStringLiteral("noteEditorBack"));
    back->setText(QStringLiteral("Notes"));
    back->setAccessibleName(QStringLiteral("Back to Notes"));
    back->setIcon(Icon::icon(QStringLiteral("chevron_left"), 22, kEditorAmber));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    back->setFixedWidth(80);
    back->setFont(AppTheme::font(15, 600));
    connect(back, &QToolButton::clicked, this, [this] {
        _dismissInput();
        _startSave(true);
    });
    row->addWidget(back);

    auto* centre = new QVBoxLayout();
    centre->setSpacing(0);
    _folderLabel = frame::label(QString(), 11, 600, QStringLiteral("muted"), header);
    _folderLabel->setObjectName(QStringLiteral("noteFolderName"));
    _folderLabel->setAlignment(Qt::AlignCenter);
    centre->addWidget(_folderLabel);
    auto* status = new NoteSaveStatusView(header);
    _status = status;
    centre->addWidget(status);
    row->addLayout(centre, 1);

    auto* share = frame::iconButton(QStringLiteral("share"), QStringLiteral("Share Note"),
                                    AppColors::getTextSecondary(this), header, 20);
    share->setObjectName(QStringLiteral("noteShareButton"));
    connect(share, &QToolButton::clicked, this, &NoteEditorScreen::_shareNote);
    row->addWidget(share);

    _menuButton = frame::iconButton(QStringLiteral("more_horiz"), QStringLiteral("Note menu"),
                                    AppColors::getTextSecondary(this), header, 20);
    _menuButton->setObjectName(QStringLiteral("noteEditorMenu"));
    _menu = new QMenu(_menuButton);
    _menu->setObjectName(QStringLiteral("noteEditorMenuList"));
    _menuButton->setMenu(_menu);
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    // The entries are built each time the menu opens, so the pin entry reads the flag as it stands.
    connect(_menu, &QMenu::aboutToShow, this, [this] {
        _menu->clear();
        const auto add = [this](const QString& value, const QString& text, const QString& icon, const QColor& color) {
            QAction* action = _menu->addAction(Icon::icon(icon, 18, color), text);
            action->setObjectName(value);
            return action;
        };
        const QColor plain = AppColors::getTextSecondary(this);
        connect(add(QStringLiteral("pin"), _isPinned ? QStringLiteral("Unpin Note") : QStringLiteral("Pin Note"),
                    QStringLiteral("push_pin"), _isPinned ? kEditorAmber : plain),
                &QAction::triggered, this, &NoteEditorScreen::_togglePin);
        connect(add(QStringLiteral("options"), QStringLiteral("Note Details & Folder"), QStringLiteral("tune"), plain),
                &QAction::triggered, this, &NoteEditorScreen::_openNoteOptionsSheet);
        connect(add(QStringLiteral("templates"), QStringLiteral("Study Templates"), QStringLiteral("auto_awesome"),
                    kEditorOrange),
                &QAction::triggered, this, &NoteEditorScreen::_openTemplates);
        connect(add(QStringLiteral("raw_md"), QStringLiteral("View as Raw Markdown"), QStringLiteral("code"), kEditorSky),
                &QAction::triggered, this, &NoteEditorScreen::_openFullRawMarkdownSheet);
    });
    row->addWidget(_menuButton);

    _doneButton = new QPushButton(QStringLiteral("Done"), header);
    _doneButton->setObjectName(QStringLiteral("noteEditorDone"));
    _doneButton->setFlat(true);
    _doneButton->setFont(AppTheme::font(15, 700));
    connect(_doneButton, &QPushButton::clicked, this, &NoteEditorScreen::onDone);
    row->addWidget(_doneButton);
    _doneBusy = new NoteBusyRing(header);
    row->addWidget(_doneBusy);
    return header;
}

QWidget* NoteEditorScreen::_buildWordStyleAccessoryBar() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("noteAccessoryBar"));
    scroll->setAccessibleName(QStringLiteral("Formatting"));
    frame::setAccessibleRole(scroll, QAccessible::ToolBar);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setProperty("slimScrollBars", true);
    // Room for the row and, in a narrow window, the scroll bar under it.
    scroll->setFixedHeight(46 + scroll->horizontalScrollBar()->sizeHint().height());
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(4);
    using NoteCommands::TextEdit;
    const auto inlinePair = [this](const QString& marker) {
        return [this, marker] {
            _runTextCommand([marker](const TextEdit& v) { return NoteCommands::applyInlineFormatting(v, marker, marker); });
        };
    };
    const auto linePrefix = [this](const QString& prefix) {
        return [this, prefix] {
            _runTextCommand([prefix](const TextEdit& v) { return NoteCommands::toggleLinePrefix(v, prefix); });
        };
    };
    const auto add = [&](QToolButton* button, const std::function<void()>& action) {
        connect(button, &QToolButton::clicked, this, action);
        row->addWidget(button);
    };
    const std::optional<QColor> none;
    add(formatItem(strip, QStringLiteral("formatBold"), QStringLiteral("Bold"), QStringLiteral("B"), {}, none, 900),
        inlinePair(QStringLiteral("**")));
    add(formatItem(strip, QStringLiteral("formatItalic"), QStringLiteral("Italic"), QStringLiteral("I"), {}, none, 600,
                   true),
        inlinePair(QStringLiteral("*")));
    add(formatItem(strip, QStringLiteral("formatStrike"), QStringLiteral("Strikethrough"), QStringLiteral("S"), {},
                   none, 600, false, true),
        inlinePair(QStringLiteral("~~")));
    row->addWidget(toolbarDivider(strip));
    add(formatItem(strip, QStringLiteral("formatH1"), QStringLiteral("Large Title Heading"), QStringLiteral("H1"), {},
                   kEditorSky, 700),
        linePrefix(QStringLiteral("# ")));
    add(formatItem(strip, QStringLiteral("formatH2"), QStringLiteral("Section Heading"), QStringLiteral("H2"), {},
                   kEditorViolet, 700),
        linePrefix(QStringLiteral("## ")));
    add(formatItem(strip, QStringLiteral("formatH3"), QStringLiteral("Sub-heading"), QStringLiteral("H3"), {},
                   kEditorGreen, 700),
        linePrefix(QStringLiteral("### ")));
    row->addWidget(toolbarDivider(strip));
    add(formatItem(strip, QStringLiteral("formatChecklist"), QStringLiteral("Checklist Item"), {},
                   QStringLiteral("check_box_outline_blank"), none, 600),
        [this] { _runTextCommand([](const TextEdit& v) { return NoteCommands::toggleChecklist(v); }); });
    add(formatItem(strip, QStringLiteral("formatBullet"), QStringLiteral("Bulleted List"), {},
                   QStringLiteral("format_list_bulleted"), none, 600),
        linePrefix(QStringLiteral("- ")));
    add(formatItem(strip, QStringLiteral("formatNumbered"), QStringLiteral("Numbered List"), {},
                   QStringLiteral("format_list_numbered"), none, 600),
        linePrefix(QStringLiteral("1. ")));
    add(formatItem(strip, QStringLiteral("formatHighlight"), QStringLiteral("Highlight"), {},
                   QStringLiteral("border_color"), kEditorAmber, 600),
        inlinePair(QStringLiteral("==")));
    add(formatItem(strip, QStringLiteral("formatQuote"), QStringLiteral("Blockquote"), {},
                   QStringLiteral("format_quote"), none, 600),
        linePrefix(QStringLiteral("> ")));
    add(formatItem(strip, QStringLiteral("formatCode"), QStringLiteral("Inline Code"), {}, QStringLiteral("code"), none,
                   600),
        inlinePair(QStringLiteral("`")));
    add(formatItem(strip, QStringLiteral("formatDivider"), QStringLiteral("Insert Divider Line"), {},
                   QStringLiteral("horizontal_rule"), none, 600),
        [this] { _runTextCommand([](const TextEdit& v) { return NoteCommands::insertDivider(v); }); });
    row->addWidget(toolbarDivider(strip));
    add(actionItem(strip, QStringLiteral("insertDrawHere"), QStringLiteral("Insert Apple Pencil sketch in text"),
                   QStringLiteral("Draw Here"), QStringLiteral("edit"), kEditorAmber),
        [this] { _insertDrawingAtCursor(); });
    add(actionItem(strip, QStringLiteral("insertRawMd"), QStringLiteral("Insert Raw Markdown Block in text"),
                   QStringLiteral("Raw MD"), QStringLiteral("data_object"), kEditorSky),
        [this] { _insertRawMarkdownBlock(); });
    add(actionItem(strip, QStringLiteral("insertPhoto"), QStringLiteral("Take Photo or Choose from Library"),
                   QStringLiteral("Photo"), QStringLiteral("photo_camera"), kEditorGreen),
        [this] { _showMediaSourceSheet(); });
    add(actionItem(strip, QStringLiteral("openTemplates"), QStringLiteral("Apply Study Template"),
                   QStringLiteral("Templates"), QStringLiteral("auto_awesome"), kEditorOrange),
        [this] { _openTemplates(); });
    row->addStretch(1);
    scroll->setWidget(strip);
    return scroll;
}

void NoteEditorScreen::_refreshHeader() {
    if (!_status) return;
    const bool hasFolder = _folder && !_folder->isEmpty();
    _folderLabel->setVisible(hasFolder);
    _folderLabel->setText(hasFolder ? *_folder : QString());
    static_cast<NoteSaveStatusView*>(_status)
        ->setLabel(NoteEditorRules::saveLabel(_isAutoSaving, _isSaving, _isClosing, _isDirty, _lastSavedAt.has_value()));
    bool penMode = false;
    for (const EditorBlock& b : _document.blocks()) penMode = penMode || (b.isDrawing() && b.isEditing);
    const bool slot = _isKeyboardActive() || _isDirty || _isSaving || penMode;
    _doneButton->setVisible(slot && !_isSaving);
    _doneBusy->setVisible(slot && _isSaving);
    Q_EMIT stateChanged();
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

// ---- blocks ----

QWidget* NoteEditorScreen::_viewForBlock(int index, QHash<quint64, QPointer<QWidget>>& old) {
    const EditorBlock& b = _document.at(index);
    const int count = _document.size();
    QWidget* view = old.take(b.key);
    if (!view) {
        if (b.isText()) view = _makeTextView(b);
        else if (b.isRawMarkdown()) view = _makeRawView(b);
        else view = _makeDrawingView(b);
    }
    if (auto* text = qobject_cast<NoteTextBlockView*>(view)) {
        text->setFirst(index == 0);
        if (text->toPlainText() != b.text) text->setTextAndSelection(b.text, b.selectionStart, b.selectionEnd);
    } else if (auto* raw = qobject_cast<NoteRawBlockView*>(view)) {
        raw->setPosition(index, count);
        if (raw->edit()->toPlainText() != b.text)
            raw->edit()->setTextAndSelection(b.text, b.selectionStart, b.selectionEnd);
    } else if (auto* drawing = qobject_cast<NoteDrawingBlockView*>(view)) {
        drawing->setPosition(index, count);
        drawing->setEditing(b.isEditing);
        drawing->canvas()->setInitialStrokesJson(b.strokesJson.value_or(QString()));
    }
    return view;
}

void NoteEditorScreen::_syncViews() {
    QHash<quint64, QPointer<QWidget>> old = _views;
    _views.clear();
    while (QLayoutItem* item = _blocksLayout->takeAt(0)) delete item;
    const int count = _document.size();
    for (int i = 0; i < count; ++i) {
        QWidget* view = _viewForBlock(i, old);
        _blocksLayout->addWidget(view);
        view->show();
        _views.insert(_document.at(i).key, view);
    }
    _builtCount = count;
    _updatePendingSpacer();
    for (const QPointer<QWidget>& gone : std::as_const(old))
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
    _refreshMeta();
    _refreshHeader();
}

void NoteEditorScreen::_buildOpeningViews() {
    // The page has no size yet: enough for the tallest window the screen holds.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int reach = std::max(kEditorOpeningReach, screen ? screen->availableGeometry().height() : 0);
    QHash<quint64, QPointer<QWidget>> none;
    const int count = _document.size();
    int bottom = 0;
    while (_builtCount < count && bottom <= reach) {
        const int i = _builtCount;
        bottom += _estimatedBlockHeight(_document.at(i)) + _blocksLayout->spacing();
        QWidget* view = _viewForBlock(i, none);
        _blocksLayout->addWidget(view);
        view->show();
        _views.insert(_document.at(i).key, view);
        ++_builtCount;
    }
    _updatePendingSpacer();
}

void NoteEditorScreen::_buildPendingViews(int lastIndex) {
    lastIndex = std::min(lastIndex, _document.size() - 1);
    if (_builtCount > lastIndex) return;
    QHash<quint64, QPointer<QWidget>> none;
    while (_builtCount <= lastIndex) {
        const int i = _builtCount;
        QWidget* view = _viewForBlock(i, none);
        _blocksLayout->insertWidget(i, view);
        _views.insert(_document.at(i).key, view);
        ++_builtCount;
        // A widget made now joins the end of the window's Tab chain: its stops go where they would have been
        // had it been built with the page, after those of the block before it.
        QWidget* anchor = nullptr;
        for (int k = i - 1; k >= 0 && !anchor; --k)
            if (QWidget* before = _views.value(_document.at(k).key).data()) {
                const QList<QWidget*> stops = editorTabStops(before);
                if (!stops.isEmpty()) anchor = stops.back();
            }
        if (!anchor) anchor = _page->column()->findChild<QPushButton*>(QStringLiteral("noteMetaLine"));
        for (QWidget* stop : editorTabStops(view)) {
            if (anchor) QWidget::setTabOrder(anchor, stop);
            anchor = stop;
        }
        // Shown at the column's width, so its text is laid out once, at the width it keeps.
        view->resize(_blocksColumn->width(), view->height());
        view->show();
    }
    _updatePendingSpacer();
}

void NoteEditorScreen::_buildPendingViewsInReach() {
    if (!_hasPendingViews() || !_pendingSpacer || !_page->widget()) return;
    // The part in view and one more view's height below it.
    const int reach = _page->verticalScrollBar()->value() + 2 * _page->viewport()->height();
    int bottom = _pendingSpacer->mapTo(_page->widget(), QPoint(0, 0)).y();
    while (_hasPendingViews() && bottom <= reach) {
        const int index = _builtCount;
        _buildPendingViews(index);
        if (QWidget* view = _views.value(_document.at(index).key).data())
            bottom += view->sizeHint().height() + _blocksLayout->spacing();
    }
}

void NoteEditorScreen::_schedulePendingBuild() {
    if (_pendingBuildQueued || !_hasPendingViews()) return;
    _pendingBuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        _pendingBuildQueued = false;
        if (!_hasPendingViews()) return;
        _buildPendingViews(_builtCount);
        _schedulePendingBuild();
    });
}

int NoteEditorScreen::_estimatedBlockHeight(const EditorBlock& block) const {
    if (block.isDrawing())
        return int(std::clamp(block.height, HandwritingCanvas::kMinHeight, HandwritingCanvas::kMaxHeight)) +
               kEditorDrawingChrome;
    static const int textLine = QFontMetrics(AppTheme::font(15, 400)).lineSpacing();
    const int lines = int(block.text.count(u'\n')) + 1;
    return block.isText() ? lines * textLine + 10 : lines * kEditorRawLine + kEditorRawChrome;
}

void NoteEditorScreen::_updatePendingSpacer() {
    if (!_hasPendingViews()) {
        if (_pendingSpacer) {
            _blocksLayout->removeWidget(_pendingSpacer);
            delete _pendingSpacer;
            _pendingSpacer = nullptr;
        }
        return;
    }
    if (!_pendingSpacer) {
        _pendingSpacer = new QWidget(_blocksColumn);
        _pendingSpacer->setObjectName(QStringLiteral("noteBlocksPending"));
        _blocksLayout->addWidget(_pendingSpacer);
        _pendingSpacer->show();
    }
    int height = 0;
    for (int i = _builtCount; i < _document.size(); ++i)
        height += _estimatedBlockHeight(_document.at(i)) + _blocksLayout->spacing();
    _pendingSpacer->setFixedHeight(height);
}

NoteTextBlockView* NoteEditorScreen::_makeTextView(const EditorBlock& block) {
    auto* view = new StyledTextBlockView(block.key, _blocksColumn);
    view->setTextAndSelection(block.text, block.selectionStart, block.selectionEnd);
    const quint64 key = block.key;
    connect(view, &QPlainTextEdit::textChanged, this, [this, key] { _onTextEdited(key); });
    connect(view, &QPlainTextEdit::cursorPositionChanged, this, [this, key] { _onTextEdited(key); });
    connect(view, &QPlainTextEdit::selectionChanged, this, [this, key] { _onTextEdited(key); });
    return view;
}

NoteRawBlockView* NoteEditorScreen::_makeRawView(const EditorBlock& block) {
    auto* view = new NoteRawBlockView(block.key, _blocksColumn);
    view->edit()->setTextAndSelection(block.text, block.selectionStart, block.selectionEnd);
    const quint64 key = block.key;
    connect(view->edit(), &QPlainTextEdit::textChanged, this, [this, key] { _onTextEdited(key); });
    connect(view->moves.up, &QToolButton::clicked, this, [this, key] { _moveBlockUp(_document.indexOfKey(key)); });
    connect(view->moves.down, &QToolButton::clicked, this,
            [this, key] { _moveBlockDown(_document.indexOfKey(key)); });
    connect(view->copy, &QToolButton::clicked, this, [this, key] {
        const int index = _document.indexOfKey(key);
        const QString text = index >= 0 ? _document.at(index).text : QString();
        QGuiApplication::clipboard()->setText(text);
        _snack(QStringLiteral("Raw markdown copied to clipboard"), int(SnackKind::Neutral), 1000);
    });
    connect(view->remove, &QToolButton::clicked, this, [this, key] {
        async::startDetached(_confirmDeleteBlock(_document.indexOfKey(key)), QStringLiteral("note block delete"));
    });
    return view;
}

NoteDrawingBlockView* NoteEditorScreen::_makeDrawingView(const EditorBlock& block) {
    auto* view = new NoteDrawingBlockView(block.key, block.strokesJson.value_or(QString()), block.height, _blocksColumn);
    const quint64 key = block.key;
    QPointer<NoteDrawingBlockView> weak(view);
    HandwritingCanvas* canvas = view->canvas();
    canvas->onStrokesChanged = [this, key, weak] {
        const int index = _document.indexOfKey(key);
        if (index < 0) return;
        _document.setStrokes(index, weak ? std::optional<QString>(weak->canvas()->getStrokesJson()) : std::nullopt);
        _markDirty();
    };
    // Pen mode changes reach the pad after its own handler has returned.
    const auto setEditing = [this, key](bool editing) {
        QTimer::singleShot(0, this, [this, key, editing] {
            const int index = _document.indexOfKey(key);
            if (index < 0) return;
            _document.setEditing(index, editing);
            if (auto* v = qobject_cast<NoteDrawingBlockView*>(_views.value(key).data())) v->setEditing(editing);
            _refreshHeader();
        });
    };
    canvas->onDone = [setEditing] { setEditing(false); };
    canvas->onRequestEdit = [setEditing] { setEditing(true); };
    canvas->onDelete = [this, key] {
        async::startDetached(_confirmDeleteBlock(_document.indexOfKey(key)), QStringLiteral("note sketch delete"));
    };
    canvas->onInteractionChanged = [this](bool active) { _drawingActive = active; };
    connect(view->penLink, &QToolButton::clicked, this, [this, key, setEditing] {
        const int index = _document.indexOfKey(key);
        if (index >= 0) setEditing(!_document.at(index).isEditing);
    });
    connect(view->remove, &QToolButton::clicked, this, [this, key] {
        async::startDetached(_confirmDeleteBlock(_document.indexOfKey(key)), QStringLiteral("note sketch delete"));
    });
    connect(view->moves.up, &QToolButton::clicked, this, [this, key] { _moveBlockUp(_document.indexOfKey(key)); });
    connect(view->moves.down, &QToolButton::clicked, this,
            [this, key] { _moveBlockDown(_document.indexOfKey(key)); });
    return view;
}

void NoteEditorScreen::_onTextEdited(quint64 key) {
    QWidget* view = _views.value(key).data();
    NoteGrowingEdit* edit = qobject_cast<NoteTextBlockView*>(view);
    if (!edit)
        if (auto* raw = qobject_cast<NoteRawBlockView*>(view)) edit = raw->edit();
    if (!edit || edit->isSyncing()) return;
    const int index = _document.indexOfKey(key);
    if (index < 0) return;
    const QTextCursor cursor = edit->textCursor();
    const QString before = _document.at(index).text;
    if (!_document.setBlockText(index, edit->toPlainText(), cursor.selectionStart(), cursor.selectionEnd())) return;
    if (before != _document.at(index).text) _refreshMeta();
    _markDirty();
}

void NoteEditorScreen::_onBlockFocused(quint64 key) {
    const int index = _document.indexOfKey(key);
    if (index >= 0) _document.setActiveBlockIndex(index);
}

int NoteEditorScreen::_focusedBlockIndex() const {
    // The window's focus widget, so a window that is not active still tells where its keyboard focus stands.
    const QWidget* focused = window()->focusWidget();
    if (!focused) return -1;
    for (auto it = _views.cbegin(); it != _views.cend(); ++it) {
        const QWidget* view = it.value().data();
        if (!view || qobject_cast<const NoteDrawingBlockView*>(view)) continue;
        if (view == focused || view->isAncestorOf(focused)) return _document.indexOfKey(it.key());
    }
    return -1;
}

int NoteEditorScreen::_getActiveBlockIndex() const {
    return _document.resolveActiveBlock(_focusedBlockIndex());
}

void NoteEditorScreen::_dismissInput() {
    const QWidget* focused = window()->focusWidget();
    if (focused && (focused == _title || _blocksColumn->isAncestorOf(focused))) setFocus(Qt::OtherFocusReason);
}

bool NoteEditorScreen::_isKeyboardActive() const {
    const QWidget* focused = window()->focusWidget();
    return focused && (focused == _title || (_focusedBlockIndex() >= 0));
}

void NoteEditorScreen::_runTextCommand(
    const std::function<NoteCommands::TextEdit(const NoteCommands::TextEdit&)>& command) {
    const int index = _getActiveBlockIndex();
    _buildPendingViews(index);
    if (!_document.applyTextCommand(index, command)) return;
    const EditorBlock& b = _document.at(index);
    if (auto* view = qobject_cast<NoteTextBlockView*>(_views.value(b.key).data()))
        view->setTextAndSelection(b.text, b.selectionStart, b.selectionEnd);
    _refreshMeta();
    _markDirty();
}

void NoteEditorScreen::_insertDrawingAtCursor() {
    _buildAllPendingViews();
    const int target = _getActiveBlockIndex();
    _dismissInput();
    _document.insertDrawingAtCursor(target);
    _syncViews();
    _markDirty();
}

void NoteEditorScreen::_insertRawMarkdownBlock(const QString& markdown) {
    _buildAllPendingViews();
    const int target = _getActiveBlockIndex();
    _dismissInput();
    _document.insertRawMarkdown(target, markdown);
    _syncViews();
    _markDirty();
}

void NoteEditorScreen::_moveBlockUp(int index) {
    _buildAllPendingViews();
    if (!_document.moveBlockUp(index)) return;
    _syncViews();
    _markDirty();
}

void NoteEditorScreen::_moveBlockDown(int index) {
    _buildAllPendingViews();
    if (!_document.moveBlockDown(index)) return;
    _syncViews();
    _markDirty();
}

QCoro::Task<> NoteEditorScreen::_confirmDeleteBlock(int index) {
    if (index < 0 || index >= _document.size()) co_return;
    QPointer<NoteEditorScreen> self(this);
    const bool drawing = _document.at(index).isDrawing();
    QCoro::Task<bool> asking =
        drawing ? showConfirmDeleteDialog(this, QStringLiteral("Handwritten Sketch"),
                                          QStringLiteral("This sketch block will be removed from this note."))
                : showConfirmDeleteDialog(this, QStringLiteral("Block"),
                                          QStringLiteral("This block will be removed from the document."));
    const bool yes = co_await std::move(asking);
    if (!yes || !self) co_return;
    _deleteBlock(index);
}

void NoteEditorScreen::_deleteBlock(int index) {
    _buildAllPendingViews();
    const std::optional<EditorBlock> removed = _document.deleteBlock(index);
    if (!removed) return;
    if (removed->isDrawing()) {
        const QString named = QStringLiteral("drawing_") + removed->id;
        _attachments.removeIf([&](const NoteAttachment& a) { return a.id == named; });
        _refreshAttachments();
    }
    _syncViews();
    _markDirty();
}

NoteDocument::LiveStrokes NoteEditorScreen::_liveStrokes() const {
    return [this](const EditorBlock& block) -> std::optional<QString> {
        auto* view = qobject_cast<NoteDrawingBlockView*>(_views.value(block.key).data());
        if (!view && block.isDrawing() && _document.indexOfKey(block.key) >= _builtCount) {
            // Not built yet: what its pad will hold once it is, read from the same stored strokes.
            DrawingPadState pad;
            pad.loadInitialStrokes(block.strokesJson.value_or(QString()));
            if (pad.strokes.empty()) return std::nullopt;
            return pad.getStrokesJson();
        }
        if (!view || view->canvas()->state().strokes.empty()) return std::nullopt;
        return view->canvas()->getStrokesJson();
    };
}

void NoteEditorScreen::_reparseDocumentFromMarkdown(const QString& markdown) {
    _buildAllPendingViews();
    _dismissInput();
    _document.reparseFromMarkdown(markdown, _chain->noteId().value_or(QString()), _title->text(), _liveStrokes());
    _syncViews();
    _markDirty();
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
    if (_isClosing || !_isDirty || _isSaving || _isAutoSaving) return;
    async::startDetached(_performAutoSave(), QStringLiteral("note autosave"));
}

bool NoteEditorScreen::_hasSomethingToAutoSave() const {
    return !_title->text().trimmed().isEmpty() || !_attachments.isEmpty() || _document.hasContent(_liveStrokes());
}

QCoro::Task<> NoteEditorScreen::_performAutoSave() {
    if (!_hasSomethingToAutoSave()) co_return;
    QPointer<NoteEditorScreen> self(this);
    _isAutoSaving = true;
    _refreshHeader();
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
    std::optional<NoteDraft> draft = _draft(closeAfterSave);
    if (!draft) {
        if (closeAfterSave) _closeWith(std::nullopt);
        co_return;
    }
    const quint64 serial = _changeSerial;
    _isSaving = true;
    if (isAutoSave) _isAutoSaving = true;
    _refreshHeader();
    StudyNote saved;
    std::exception_ptr failure;
    try {
        QCoro::Task<StudyNote> saving = NoteSaveChain::run(_chain, std::move(*draft));
        saved = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _isClosing) co_return;
    _isSaving = _chain->isRunning();
    if (isAutoSave) _isAutoSaving = false;
    if (failure) {
        const QString text = error_text::errorTextForm(failure);
        qCInfo(lcNoteEditor).noquote() << QStringLiteral("[Note save error]: ") + text;
        if (!isAutoSave) _snack(QStringLiteral("Failed to save: ") + text, int(SnackKind::Error));
        _refreshHeader();
        co_return;
    }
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
        _closeWith(saved);
    } else if (changedMeanwhile) {
        // The delay runs from the last change, not from this answer; a change long enough ago saves now.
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

void NoteEditorScreen::_refreshAttachments() {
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
