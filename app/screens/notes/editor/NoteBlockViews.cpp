#include "screens/notes/editor/NoteBlockViews.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/notes/HandwritingCanvas.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPaintEvent>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor kBlockAmber = QColor::fromRgba(AppColors::Shade::yellow500);
const QColor kBlockSky = QColor::fromRgba(AppColors::Shade::sky400);
const QColor kBlockRed = QColor::fromRgba(AppColors::Shade::red500);

QToolButton* blockIconButton(const QString& objectName, const QString& icon, const QString& name,
                             const QColor& color, QWidget* parent) {
    QToolButton* button = frame::iconButton(icon, name, color, parent, 18);
    button->setObjectName(objectName);
    return button;
}

// Time one slice of the background layout may take, so a frame still fits around it.
constexpr qint64 kNoteLayoutSliceMs = 4;

// Fields whose text is still being laid out, served one slice at a time from the event loop.
QList<QPointer<NoteGrowingEdit>>& noteLayoutQueue() {
    static QList<QPointer<NoteGrowingEdit>> queue;
    return queue;
}
bool noteLayoutTickQueued = false;

void noteLayoutTick();

void noteScheduleLayoutTick() {
    if (noteLayoutTickQueued || noteLayoutQueue().isEmpty()) return;
    noteLayoutTickQueued = true;
    QTimer::singleShot(0, QCoreApplication::instance(), noteLayoutTick);
}

void noteLayoutTick() {
    noteLayoutTickQueued = false;
    QList<QPointer<NoteGrowingEdit>>& queue = noteLayoutQueue();
    QElapsedTimer clock;
    clock.start();
    while (!queue.isEmpty() && clock.elapsed() < kNoteLayoutSliceMs) {
        NoteGrowingEdit* edit = queue.first().data();
        if (!edit || edit->layOutSlice(clock, kNoteLayoutSliceMs)) queue.removeFirst();
    }
    noteScheduleLayoutTick();
}

NoteBlockMoveButtons blockMoveButtons(QWidget* parent, const QColor& color) {
    NoteBlockMoveButtons moves;
    moves.up = blockIconButton(QStringLiteral("blockMoveUp"), QStringLiteral("arrow_upward"),
                               QStringLiteral("Move Up in Note"), color, parent);
    moves.down = blockIconButton(QStringLiteral("blockMoveDown"), QStringLiteral("arrow_downward"),
                                 QStringLiteral("Move Down in Note"), color, parent);
    return moves;
}
} // namespace

// ---- NoteLazyTextLayout ----

// The plain-text layout with one difference: while its text is not all laid out, a caller that only wants
// heights (the field's own height, the scroll range, the paint loop past the painted part) is given one
// line's height for a line not laid out yet, instead of laying it out. Everyone else gets the layout as ever.
class NoteLazyTextLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    // Counts the scopes that take estimates; lazy stays on until the whole text is laid out once.
    int estimating = 0;
    bool lazy = true;
    qreal lineHeight = 0;

    QRectF blockBoundingRect(const QTextBlock& block) const override {
        if (lazy && estimating > 0 && block.isValid() && block.layout()->lineCount() == 0) {
            qreal height = block.isVisible() ? lineHeight : 0;
            if (height > 0 && !block.next().isValid()) height += document()->documentMargin();
            return {0, 0, std::max<qreal>(documentSize().width(), 1), height};
        }
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }
    // The block's rectangle once laid out.
    QRectF laidOut(const QTextBlock& block) const { return QPlainTextDocumentLayout::blockBoundingRect(block); }
};

namespace {
// A scope in which the field's layout answers heights with estimates for lines not laid out yet.
class NoteEstimatingScope {
public:
    NoteEstimatingScope(NoteLazyTextLayout* layout, const QFontMetrics& metrics) : _layout(layout) {
        ++_layout->estimating;
        _layout->lineHeight = metrics.lineSpacing();
    }
    ~NoteEstimatingScope() { --_layout->estimating; }
    NoteEstimatingScope(const NoteEstimatingScope&) = delete;
    NoteEstimatingScope& operator=(const NoteEstimatingScope&) = delete;

private:
    NoteLazyTextLayout* _layout;
};
} // namespace

// ---- NoteGrowingEdit ----

NoteGrowingEdit::NoteGrowingEdit(int minLines, QWidget* parent) : QPlainTextEdit(parent), _minLines(minLines) {
    auto* text = new QTextDocument(this);
    _layout = new NoteLazyTextLayout(text);
    text->setDocumentLayout(_layout);
    text->setDefaultFont(font());
    setDocument(text);
    // The field never scrolls its own text: while heights are still estimates, Qt's count of lines that do
    // not fit must not turn into a scroll range of its own.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (maximum != 0 && !isLaidOut()) verticalScrollBar()->setRange(0, 0);
    });
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab leaves the field, so the keyboard reaches every control of the page.
    setTabChangesFocus(true);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(document(), &QTextDocument::contentsChanged, this, &NoteGrowingEdit::fitHeight);
}

int NoteGrowingEdit::contentHeight() const {
    // Until it is shown at its real width, a line count stands in: laying a long text out at a default width
    // would wrap it for nothing.
    if (!isVisible()) {
        const qreal estimate = fontMetrics().lineSpacing() * std::max(_minLines, document()->blockCount());
        const QMargins m = contentsMargins();
        return int(estimate + 2 * document()->documentMargin() + m.top() + m.bottom() + 1);
    }
    NoteEstimatingScope estimating(_layout, fontMetrics());
    qreal lines = 0;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) lines += blockBoundingRect(b).height();
    const qreal minimum = fontMetrics().lineSpacing() * _minLines;
    const QMargins m = contentsMargins();
    return int(std::max(lines, minimum) + 2 * document()->documentMargin() + m.top() + m.bottom() + 1);
}

QSize NoteGrowingEdit::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), contentHeight()};
}

void NoteGrowingEdit::fitHeight() {
    const int h = contentHeight();
    if (h == _lastHeight) return;
    _lastHeight = h;
    setFixedHeight(h);
}

void NoteGrowingEdit::showEvent(QShowEvent* event) {
    {
        NoteEstimatingScope estimating(_layout, fontMetrics());
        QPlainTextEdit::showEvent(event);
    }
    fitHeight();
    queueLayout();
}

void NoteGrowingEdit::resizeEvent(QResizeEvent* event) {
    {
        NoteEstimatingScope estimating(_layout, fontMetrics());
        QPlainTextEdit::resizeEvent(event);
    }
    fitHeight(); // a new width wraps the lines again
    queueLayout();
}

void NoteGrowingEdit::paintEvent(QPaintEvent* event) {
    if (!isLaidOut()) {
        // The painted lines are laid out, and every line above them, so they stand where they will stay.
        // (In the scope, the scroll range Qt works out as each line is laid out costs no layout of its own.)
        NoteEstimatingScope estimating(_layout, fontMetrics());
        const int bottom = event->rect().bottom();
        qreal top = contentOffset().y();
        for (QTextBlock b = document()->firstBlock(); b.isValid() && top <= bottom; b = b.next())
            top += _layout->laidOut(b).height();
        queueLayout(); // the field's height follows
    }
    NoteEstimatingScope estimating(_layout, fontMetrics());
    QPlainTextEdit::paintEvent(event);
}

bool NoteGrowingEdit::isLaidOut() const {
    return !_layout->lazy;
}

void NoteGrowingEdit::queueLayout() {
    if (isLaidOut() || !isVisible()) return;
    QList<QPointer<NoteGrowingEdit>>& queue = noteLayoutQueue();
    for (const QPointer<NoteGrowingEdit>& queued : std::as_const(queue))
        if (queued == this) {
            noteScheduleLayoutTick();
            return;
        }
    queue << QPointer<NoteGrowingEdit>(this);
    noteScheduleLayoutTick();
}

bool NoteGrowingEdit::layOutSlice(const QElapsedTimer& clock, qint64 budgetMs) {
    if (isLaidOut()) return true;
    NoteEstimatingScope estimating(_layout, fontMetrics());
    QTextBlock b = document()->firstBlock();
    while (b.isValid() && b.layout()->lineCount() > 0) b = b.next();
    int count = 0;
    while (b.isValid()) {
        _layout->laidOut(b);
        b = b.next();
        if ((++count % 8) == 0 && clock.elapsed() >= budgetMs) break;
    }
    while (b.isValid() && b.layout()->lineCount() > 0) b = b.next();
    if (!b.isValid()) _layout->lazy = false;
    fitHeight();
    return isLaidOut();
}

void NoteGrowingEdit::setTextAndSelection(const QString& text, int start, int end) {
    _syncing = true;
    if (toPlainText() != text) setPlainText(text);
    QTextCursor cursor = textCursor();
    const int length = int(text.size());
    const int s = std::clamp(start < 0 ? 0 : start, 0, length);
    const int e = std::clamp(end < s ? s : end, s, length);
    cursor.setPosition(s);
    cursor.setPosition(e, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    _syncing = false;
    fitHeight();
}

bool NoteGrowingEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void NoteGrowingEdit::insertFromMimeData(const QMimeData* source) {
    // Only the text of what was pasted or dropped: never markup, never pictures.
    if (source && source->hasText()) insertPlainText(source->text());
}

QMimeData* NoteGrowingEdit::createMimeDataFromSelection() const {
    auto* data = new QMimeData();
    data->setText(textCursor().selection().toPlainText());
    return data;
}

// ---- NoteTextBlockView ----

NoteTextBlockView::NoteTextBlockView(quint64 key, QWidget* parent) : NoteGrowingEdit(1, parent), _key(key) {
    setObjectName(QStringLiteral("noteTextBlock"));
    setFont(AppTheme::font(15, 400));
    setFirst(false);
}

void NoteTextBlockView::setFirst(bool first) {
    const QString hint = first ? QStringLiteral("Start writing your notes, to-dos, or thoughts...")
                               : QStringLiteral("Continue writing...");
    setPlaceholderText(hint);
    setAccessibleName(first ? QStringLiteral("Note text") : QStringLiteral("Note text, continued"));
    setAccessibleDescription(hint);
}

void NoteBlockMoveButtons::show(int index, int count) const {
    if (up) up->setVisible(index >= 1);
    if (down) down->setVisible(index < count - 1);
}

// ---- NoteRawBlockView ----

NoteRawBlockView::NoteRawBlockView(quint64 key, QWidget* parent) : QFrame(parent), _key(key) {
    setObjectName(QStringLiteral("noteRawBlock"));
    setProperty("card", true);
    setAccessibleName(QStringLiteral("Raw Markdown Block"));
    frame::setAccessibleRole(this, QAccessible::Grouping);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icon::pixmap(QStringLiteral("code"), 16, kBlockSky, devicePixelRatioF()));
    header->addWidget(icon);
    header->addWidget(frame::label(QStringLiteral("Raw Markdown Block"), 12, 700, QStringLiteral("primary"), this));
    auto* badge = new QLabel(QStringLiteral("RAW MD"), this);
    badge->setObjectName(QStringLiteral("rawMdBadge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setFont(AppTheme::font(9, 800));
    QPalette badgePalette = badge->palette();
    badgePalette.setColor(QPalette::WindowText, kBlockSky);
    badge->setPalette(badgePalette);
    header->addWidget(badge);
    header->addStretch(1);
    moves = blockMoveButtons(this, kBlockSky);
    header->addWidget(moves.up);
    header->addWidget(moves.down);
    copy = blockIconButton(QStringLiteral("rawBlockCopy"), QStringLiteral("content_copy"),
                           QStringLiteral("Copy Markdown"), kBlockSky, this);
    header->addWidget(copy);
    remove = blockIconButton(QStringLiteral("rawBlockDelete"), QStringLiteral("delete_outline"),
                             QStringLiteral("Delete Block"), kBlockRed, this);
    header->addWidget(remove);
    column->addLayout(header);
    _edit = new NoteGrowingEdit(3, this);
    _edit->setObjectName(QStringLiteral("rawBlockField"));
    _edit->setAccessibleName(QStringLiteral("Raw markdown"));
    _edit->setPlaceholderText(QStringLiteral("Enter raw markdown here (tables, equations, etc.)..."));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    _edit->setFont(mono);
    column->addWidget(_edit);
}

// ---- NoteDrawingBlockView ----

NoteDrawingBlockView::NoteDrawingBlockView(quint64 key, const QString& strokesJson, double height, QWidget* parent)
    : QFrame(parent), _key(key) {
    setObjectName(QStringLiteral("noteDrawingBlock"));
    setAccessibleName(QStringLiteral("Handwritten Sketch"));
    frame::setAccessibleRole(this, QAccessible::Grouping);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(4);
    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icon::pixmap(QStringLiteral("edit"), 16, kBlockAmber, devicePixelRatioF()));
    header->addWidget(icon);
    auto* title = frame::label(QStringLiteral("Handwritten Sketch"), 12, 700, QStringLiteral("primary"), this);
    header->addWidget(title, 1);
    moves = blockMoveButtons(this, kBlockAmber);
    header->addWidget(moves.up);
    header->addWidget(moves.down);
    penLink = new QToolButton(this);
    penLink->setObjectName(QStringLiteral("drawingPenLink"));
    penLink->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    penLink->setAutoRaise(true);
    penLink->setFont(AppTheme::font(12, 700));
    QPalette linkPalette = penLink->palette();
    linkPalette.setColor(QPalette::ButtonText, kBlockAmber);
    penLink->setPalette(linkPalette);
    header->addWidget(penLink);
    remove = blockIconButton(QStringLiteral("drawingDelete"), QStringLiteral("delete_outline"),
                             QStringLiteral("Delete Sketch"), kBlockRed, this);
    header->addWidget(remove);
    column->addLayout(header);
    _canvas = new HandwritingCanvas(strokesJson, height, this);
    column->addWidget(_canvas);
    setEditing(false);
}

void NoteDrawingBlockView::setEditing(bool editing) {
    penLink->setText(editing ? QStringLiteral("Done Drawing") : QStringLiteral("Edit with Pencil"));
    penLink->setAccessibleName(penLink->text());
    penLink->setIcon(editing ? QIcon() : Icon::icon(QStringLiteral("edit"), 14, kBlockAmber));
    if (_canvas->isEditing() != editing) _canvas->setEditing(editing);
}
