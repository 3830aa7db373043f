/*
 * Builds and paints the parts of the coach chat: bubbles with avatars, the waiting row, prompt
 * tiles, persona choices and the microphone button. A coach answer passes as text through
 * CoachTextFormatter::blocks and becomes a column of headings, bullets, numbered rows and
 * paragraphs, with styled runs held by CoachTextBlock. That block paints its own QTextDocument
 * until a pointer, a press or a screen reader needs selection; then a read-only QTextEdit showing
 * the same document is laid over it. Painting, measuring and the accessible object share that
 * document, so each must make sure of its layout width before using its lines.
 */
#include "screens/coach/ChatParts.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "theme/ThemeFollow.h"
#include "widgets/common/Icon.h"
#include "widgets/common/MeasuredLabel.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/common/ArcSpinner.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// The accents are plain colours, the same in the light and the dark theme; surfaces, borders and
// neutral text are asked from AppColors or ThemeColor instead.
const QColor kChatSky(AppColors::Shade::sky400);
const QColor kChatViolet(AppColors::Shade::violet500);
const QColor kChatRed(AppColors::Shade::red500);
// Used for the bubble's inner margins and again in CoachTextBlock::sizeHint, which takes it off
// the widest bubble twice. A margin changed in only one of the two places would make lines ask for
// a width the bubble cannot give.
constexpr int kBubblePadding = 14;

QLabel* chatLabel(const QString& text, int px, int weight, const ThemeColor& color, QWidget* parent,
                  bool measured = false) {
    // A wrapped heading is asked its height many times per layout pass: a measured label lays it out once a width.
    auto* l = measured ? new MeasuredLabel(parent) : new QLabel(parent);
    // Set before the text: QLabel otherwise guesses the format, and a message holding something
    // like <b> would be rendered instead of shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(AppTheme::font(px, weight));
    ThemeFollow::setColor(l, color);
    return l;
}

// All sizes are shares of the width, so the tile scales with the size it is given: at 40 px the
// corners are 12 px and the icon is 22 px, placed 9 px from each edge.
class ChatAvatarTile : public QWidget {
public:
    ChatAvatarTile(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, kChatSky);
        g.setColorAt(1, kChatViolet);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), width() * 0.3, width() * 0.3);
        const qreal icon = width() * 0.55;
        Icon::paint(p, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), QStringLiteral("auto_awesome"),
                    Qt::white);
    }
};

class UserAvatar : public QWidget {
public:
    explicit UserAvatar(QWidget* parent) : QWidget(parent) {
        setFixedSize(30, 30);
        setAccessibleName(QStringLiteral("You"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::getCardBorder(this), 1));
        p.setBrush(AppColors::getCardSurfaceLight(this));
        // A 1 px pen is centred on its path, so the half pixel inset keeps the whole ring inside
        // the 30 px widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setFont(AppTheme::font(14, 400));
        p.setPen(AppColors::getTextPrimary(this));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("👤"));
    }
};

// The bubble's box: 16 px corners except the one pointing at its avatar.
class BubbleFrame : public QWidget {
public:
    BubbleFrame(bool isUser, QWidget* parent) : QWidget(parent), _isUser(isUser) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Three pixels stay free at the bottom against one on the other sides, as the shadow is
        // the same path moved down by 2. In a 50 px high frame the bubble ends at 47 and its
        // shadow at 49; a smaller inset would clip the shadow.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -3);
        const qreal big = 16, small = 4;
        const qreal bl = _isUser ? big : small, br = _isUser ? small : big;
        QPainterPath path;
        path.moveTo(r.left() + big, r.top());
        path.lineTo(r.right() - big, r.top());
        // Each corner is a curve whose control point is the rectangle's own corner, so a radius
        // only decides where the straight edges stop.
        path.quadTo(r.topRight(), QPointF(r.right(), r.top() + big));
        path.lineTo(r.right(), r.bottom() - br);
        path.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
        path.lineTo(r.left() + bl, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bl));
        path.lineTo(r.left(), r.top() + big);
        path.quadTo(r.topLeft(), QPointF(r.left() + big, r.top()));
        // A soft shadow: the same shape, a little lower and faint.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, AppColors::isDark(this) ? 60 : 18));
        // Drawn before the bubble, whose fill then covers all of the shadow but the thin strip
        // below it.
        p.drawPath(path.translated(0, 2));
        if (_isUser) {
            // The pen is still off from the shadow, so the user's bubble has no outline, while the
            // coach's bubble sets a border pen of its own.
            p.setBrush(kChatSky);
        } else {
            p.setPen(QPen(AppColors::getCardBorder(this), 1));
            p.setBrush(AppColors::getCardSurface(this));
        }
        p.drawPath(path);
    }

private:
    bool _isUser;
};

// The dot's centre lies 9.5 px below the widget's top, and the row aligns the widget to the top,
// so the dot stays beside the first line however many lines the item wraps to.
class BulletDot : public QWidget {
public:
    explicit BulletDot(QWidget* parent) : QWidget(parent) { setFixedSize(13, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kChatSky);
        p.drawEllipse(QRectF(4, 7, 5, 5));
    }
};

class NumberBadge : public QLabel {
public:
    NumberBadge(const QString& digits, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(digits);
        setFont(AppTheme::font(10, 800));
        setContentsMargins(5, 1, 5, 1);
        setAlignment(Qt::AlignCenter);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, kChatSky);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner scope ends this painter before QLabel::paintEvent opens its own, since a
            // widget can have only one active painter at a time. The order also puts the tint
            // under the digits.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(frame::withAlpha(kChatSky, 0.15));
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        QLabel::paintEvent(event);
    }
};

class ChatSpinner : public ArcSpinner {
public:
    explicit ChatSpinner(QWidget* parent) : ArcSpinner(16, kChatSky, 2, 2, parent) {}
};

// Every paragraph of the laid-out document on one line.
bool unwrapped(const QTextDocument& document) {
    // Counts the lines of the last layout, so the document must be laid out at the width in
    // question first. Several paragraphs still pass as long as each has one line.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.layout() && block.layout()->lineCount() > 1) return false;
    return true;
}

// The CSS-like attribute list a screen reader reads for one run of a line: the face as drawn (a requested family the
// machine lacks is drawn in another, and the generic monospace name is no face at all), size in points, weight
// as a number (a reader tells heavy from light by it), slant, and the colours the run shows in.
QString coachRunAttributes(const QTextCharFormat& format, const QWidget* widget) {
    const QFont font = format.font();
    QString family = QFontInfo(font).family();
    // The backslash comes first in the list. A family named a:b then becomes a\:b; with the
    // backslash last, the one just added would be escaped again.
    for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'}) family.replace(special, QString(u'\\') + special);
    QString out = QStringLiteral("font-family:\"%1\";").arg(family);
    // A font sized in pixels reports a point size of -1, so its size is converted by the screen's
    // density: 12 px at 96 dpi is 12 * 72 / 96 = 9 pt.
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / widget->logicalDpiY();
    if (points > 0) out += QStringLiteral("font-size:%1pt;").arg(qRound(points));
    out += QStringLiteral("font-weight:%1;").arg(int(font.weight()));
    out += QStringLiteral("font-style:%1;")
               .arg(font.style() == QFont::StyleItalic    ? QStringLiteral("italic")
                    : font.style() == QFont::StyleOblique ? QStringLiteral("oblique")
                                                          : QStringLiteral("normal"));
    const auto rgb = [](const QColor& c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()); };
    // A format with no colour set has a brush without a pattern. The attribute is then left out
    // instead of reporting a default black the run may not be drawn in.
    if (const QBrush brush = format.foreground(); brush.style() == Qt::SolidPattern)
        out += QStringLiteral("color:%1;").arg(rgb(brush.color()));
    if (const QBrush brush = format.background(); brush.style() == Qt::SolidPattern) {
        // A tint is read as the colour it makes over the bubble it is painted on.
        const QColor tint = brush.color(), under = AppColors::getCardSurface(widget);
        // Ordinary alpha blending for each channel: a tint channel of 0.2 at alpha 0.12 over a
        // surface channel of 1.0 is read as 0.2 * 0.12 + 1.0 * 0.88 = 0.904.
        const qreal a = tint.alphaF();
        const QColor shown = QColor::fromRgbF(float(tint.redF() * a + under.redF() * (1 - a)),
                                              float(tint.greenF() * a + under.greenF() * (1 - a)),
                                              float(tint.blueF() * a + under.blueF() * (1 - a)));
        out += QStringLiteral("background-color:%1;").arg(rgb(shown));
    }
    return out;
}

// A coach line on the accessibility bus: the read-only text it shows, as a read-only text editor presents it (the
// editable-text role and interface, read-only, selectable), answered from the document the line paints. The
// editor made over the line for the pointer is the same text, so it is not listed as a child (a reader would hear
// every such line twice); the selection made in it is the line's selection, and a selection a reader sets makes it.
class CoachTextBlockAccessible final : public QAccessibleWidget,
                                       public QAccessibleTextInterface,
                                       public QAccessibleEditableTextInterface {
public:
    explicit CoachTextBlockAccessible(CoachTextBlock* block) : QAccessibleWidget(block, QAccessible::EditableText) {}

    // Qt finds the text interfaces through this call alone. The pointer leaves as void*, so it
    // must first be cast to the exact base asked for: with several bases each one lies at its own
    // address in the object, and returning plain this would hand out the wrong one.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // Name and value are both the line's text, so a reader gets the words whichever of the two it
    // asks for.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value) return block()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.selectableText = true;
        s.multiLine = true;
        s.focusable = true;
        // Keyboard focus lands on the editor and not on the block, so the focused state is taken
        // from there. The line counts as focusable even without an editor, because the focus
        // action makes one.
        if (QTextEdit* editor = block()->editor()) s.focused = editor->hasFocus();
        return s;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // Focus goes to the editor, where the keyboard selects and copies.
    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& action) override {
        if (action == setFocusAction()) block()->selectable()->setFocus(Qt::OtherFocusReason);
    }

    // ---- text ----
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // The offsets were zeroed first, so a request for a selection that does not exist gets an
        // empty range. Index 0 is the only one, as a text cursor holds a single selection.
        if (selectionIndex != 0 || !selected()) return;
        const QTextCursor cursor = block()->editor()->textCursor();
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
    int selectionCount() const override { return selected() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex != 0 || !selected()) return;
        QTextCursor cursor = block()->editor()->textCursor();
        cursor.clearSelection();
        // textCursor() hands out a copy, so the change takes effect only when the cursor is set
        // back. Clearing leaves the caret where it was.
        block()->editor()->setTextCursor(cursor);
    }
    // The first setPosition drops the anchor and the second moves only the caret, so a start after
    // the end selects backwards. Offsets past the text are pulled in: on a line of 10 characters,
    // 4 to 50 selects 4 to 10. The editor is created here if the line has none yet.
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) return;
        QTextEdit* editor = block()->selectable();
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }
    int cursorPosition() const override {
        // Reading the caret makes no editor; a line without one answers 0. Only calls that set a
        // caret, a selection or the focus go through selectable().
        QTextEdit* editor = block()->editor();
        return editor ? editor->textCursor().position() : 0;
    }
    void setCursorPosition(int position) override {
        QTextEdit* editor = block()->selectable();
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(clamped(position));
        editor->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override {
        const QString all = block()->text();
        // The start is clamped first because it is the lower bound for the end, and std::clamp
        // needs bounds in order. On 10 characters, -3 to 50 gives the whole text, and 7 to 4
        // becomes 7 to 7, an empty string.
        startOffset = std::clamp(startOffset, 0, int(all.size()));
        endOffset = std::clamp(endOffset, startOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(block()->text().size()); }

    QRect characterRect(int offset) const override {
        // Line positions exist only after a layout at the line's present width, which laidOut()
        // makes sure of.
        const QTextDocument* document = block()->laidOut();
        const QTextBlock paragraph = document->findBlock(offset);
        const QTextLayout* layout = paragraph.layout();
        if (!paragraph.isValid() || !layout) return {};
        const int at = offset - paragraph.position();
        const QTextLine line = layout->lineForTextPosition(at);
        if (!line.isValid()) return {};
        const qreal left = line.cursorToX(at);
        // A position at the end of its visual line has no character to its right there, so its box
        // gets no width. In a line of 5 characters, offset 4 spans cursorToX(4) to cursorToX(5),
        // while offset 5 is empty. The minimum and absolute difference below cover right-to-left
        // text, where the next position lies to the left.
        const qreal right = at < line.textStart() + line.textLength() ? line.cursorToX(at + 1) : left;
        // A text line is placed relative to its paragraph, so the paragraph's own position is
        // added. The sum is also the place in the widget, because the document has no margin and
        // is painted from the block's top left corner.
        const QPointF origin = layout->position();
        const QRectF box(origin.x() + std::min(left, right), origin.y() + line.y(), std::abs(right - left), line.height());
        return QRect(block()->mapToGlobal(box.topLeft().toPoint()), box.size().toSize());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QTextDocument* document = block()->laidOut();
        // An exact hit is asked for, so a point beside the text gives -1 and not the nearest
        // character.
        return document->documentLayout()->hitTest(block()->mapFromGlobal(point), Qt::ExactHit);
    }
    void scrollToSubstring(int startIndex, int) override {
        const QRect at = characterRect(startIndex);
        // A paragraph break or the end of a line has a box without width, so a request for such an
        // offset scrolls nothing.
        if (at.isEmpty()) return;
        // The walk goes on after the first match, so when scroll areas are nested each one that
        // holds the block is asked to scroll.
        for (QWidget* w = block()->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (!area || !area->widget() || !area->widget()->isAncestorOf(block())) continue;
            const QPoint centre = area->widget()->mapFromGlobal(at.center());
            // The margins are half the character's size plus one pixel, so the whole character
            // comes into view and not just its centre.
            area->ensureVisible(centre.x(), centre.y(), at.width() / 2 + 1, at.height() / 2 + 1);
        }
    }

    // The run of one format around an offset (a reader asks at the caret with -2, and at the end with the length).
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = -1;
        const int count = characterCount();
        if (offset == -2) offset = cursorPosition();
        // The caret was filled in for -2 first, so a caret at the very end is also moved back onto
        // the last character. With 10 characters, -1 and 10 both become 9; with an empty line both
        // become -1, and the next check returns nothing with both offsets left at -1.
        if (offset == -1 || offset == count) offset = count - 1;
        if (offset < 0 || offset >= count) return {};
        const QTextDocument* document = block()->laidOut();
        const QTextBlock paragraph = document->findBlock(offset);
        for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
            const QTextFragment run = it.fragment();
            if (!run.contains(offset)) continue;
            *startOffset = run.position();
            *endOffset = run.position() + run.length();
            return coachRunAttributes(run.charFormat(), block());
        }
        // The break between two paragraphs of the line.
        *startOffset = offset;
        *endOffset = offset + 1;
        return coachRunAttributes(paragraph.charFormat(), block());
    }

    // ---- editing: the line is read-only ----
    void deleteText(int, int) override {}
    void insertText(int, const QString&) override {}
    void replaceText(int, int, const QString&) override {}

private:
    [[nodiscard]] CoachTextBlock* block() const { return static_cast<CoachTextBlock*>(widget()); }
    [[nodiscard]] bool selected() const { return block()->editor() && block()->editor()->textCursor().hasSelection(); }
    // The upper bound is the length itself and not the last index, since a caret may stand after
    // the last character.
    [[nodiscard]] int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

// Asked for the line's own class name before any base class: the app's general factory (which would make it a
// plain client area) passes on it.
QAccessibleInterface* coachTextBlockFactory(const QString& className, QObject* object) {
    // The comparison is by the class name in Qt's meta-object, so renaming the class means
    // changing this string too. Null lets Qt go on to the next factory.
    if (className != QLatin1String("CoachTextBlock")) return nullptr;
    auto* block = qobject_cast<CoachTextBlock*>(object);
    return block ? new CoachTextBlockAccessible(block) : nullptr;
}

} // namespace

QWidget* makeCoachAvatar(QWidget* parent, int size) {
    auto* tile = new ChatAvatarTile(size, parent);
    tile->setAccessibleName(QStringLiteral("AI Study Coach"));
    return tile;
}

// ---- CoachTextBlock ----

CoachTextBlock::CoachTextBlock(const QList<CoachSpan>& spans, const ThemeColor& primary,
                               const ThemeColor& secondary, QWidget* parent)
    : QWidget(parent), _document(new QTextDocument(this)) {
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first block and not again for each line of each answer.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(coachTextBlockFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("coachTextBlock"));
    setProperty("ownAccessibleInterface", true);
    // Fixed vertically, so a layout does not stretch a line beyond its text; resizeEvent sets the
    // height anew whenever the width changes it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    _document->setUndoRedoEnabled(false);
    // Without a margin, document and widget coordinates are the same, which characterRect and
    // offsetAtPoint rely on when they map between text and screen.
    _document->setDocumentMargin(0);

    QTextCursor cursor(_document);
    // One edit: the document is laid out once for all the spans, not again after each of them.
    cursor.beginEditBlock();
    QTextBlockFormat blockFormat;
    // Set on the first paragraph before any text goes in, so paragraphs started by a line break
    // inside a span inherit the spacing.
    blockFormat.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(blockFormat);
    qreal natural = 0;
    // Where each span in a named colour lies, to colour it again when the theme changes.
    struct Stretch {
        int start;
        int length;
        ThemeColor color;
    };
    QList<Stretch> themed;
    for (const CoachSpan& span : spans) {
        QTextCharFormat format;
        QFont font = AppTheme::font(13, 400);
        ThemeColor color = primary;
        switch (span.kind) {
        case CoachSpan::Kind::Plain:
            break;
        case CoachSpan::Kind::Bold:
            font = AppTheme::font(13, 800);
            break;
        case CoachSpan::Kind::Italic:
            font.setItalic(true);
            color = secondary;
            break;
        case CoachSpan::Kind::Code: {
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPixelSize(12);
            font.setBold(true);
            color = kChatSky;
            format.setBackground(frame::withAlpha(kChatSky, 0.12));
            break;
        }
        }
        format.setFont(font);
        format.setForeground(color.resolve());
        // The position is read before the insertion, so it is the span's first character. After a
        // plain span of 5 characters, a bold one of 4 is recorded as start 5, length 4. The later
        // recolouring relies on the text staying as it was inserted.
        if (color.followsTheme()) themed.append(Stretch{cursor.position(), int(span.text.size()), color});
        // Plain text only: a span's characters are inserted as they are, never parsed as markup.
        cursor.insertText(span.text, format);
        // Adds up the width as if all spans stood on one line. Spans of 120.4 and 30.2 px make
        // 150.6, so the natural width becomes 151 + 6 = 157.
        natural += QFontMetricsF(font).horizontalAdvance(span.text);
    }
    cursor.endEditBlock();
    if (!themed.isEmpty()) {
        ThemeFollow::bind(this, QStringLiteral("spans"), [this, themed] {
            QTextCursor recolour(_document);
            recolour.beginEditBlock();
            for (const Stretch& s : themed) {
                recolour.setPosition(s.start);
                recolour.setPosition(s.start + s.length, QTextCursor::KeepAnchor);
                QTextCharFormat format;
                format.setForeground(s.color.resolve());
                // Merging changes the foreground alone; setting the format outright would drop the
                // run's font and slant.
                recolour.mergeCharFormat(format);
            }
            recolour.endEditBlock();
            // Without an editor the block paints the document itself, and a changed document does
            // not ask the block to repaint.
            update();
        }, false);
    }
    // Measured from the spans: the document's own ideal width depends on the width it was last laid out at.
    _naturalWidth = qCeil(natural) + 6;
}

// For callers that need line positions. A screen reader may ask where a character is before the
// line has been painted, or after a measurement left the document at another width.
const QTextDocument* CoachTextBlock::laidOut() const {
    // An editor lays the document out at its own width, which is the line's.
    if (!_editor) layOutAt(std::max(width(), 1));
    return _document;
}

void CoachTextBlock::layOutAt(int width) const {
    // The width is -1 until one is set, which meets neither test below, so the first call lays the
    // text out. Later, with _unwrappedFrom at 200 and the document laid out at 300, a call for 260
    // leaves it untouched.
    const qreal laidOut = _document->textWidth();
    if (qFuzzyCompare(laidOut, qreal(width))) return;
    // Lines that wrap at neither width are the same lines at both.
    if (_unwrappedFrom >= 0 && laidOut >= _unwrappedFrom && width >= _unwrappedFrom) return;
    _document->setTextWidth(width);
}

// Tries the cheap answers first: a width at which no line wraps has the known unwrapped height,
// then come the few widths measured last, and only then is the text laid out. Layouts ask for the
// same widths again and again, so most of the cost is saved here.
int CoachTextBlock::heightForWidth(int width) const {
    width = std::max(width, 1);
    if (_unwrappedFrom >= 0 && width >= _unwrappedFrom) return _unwrappedHeight;
    for (const Measured& m : _measured)
        if (m.width == width) return m.height;
    QTextDocument* measure = _document;
    // With an editor open, the document is on screen at the editor's width. Measuring it at
    // another width would rewrap the visible text, so a clone is laid out instead; it is made
    // once, kept, and owned by the block.
    if (_editor && !qFuzzyCompare(_document->textWidth(), qreal(width))) {
        if (!_measure) _measure = _document->clone(const_cast<CoachTextBlock*>(this));
        measure = _measure;
        measure->setTextWidth(width);
    } else {
        layOutAt(width);
    }
    const int height = qCeil(measure->size().height());
    // The threshold only moves down. If the text is unwrapped at 400 it becomes 400, a later
    // unwrapped 300 lowers it to 300, and a width of 250 that wraps leaves it at 300.
    if (unwrapped(*measure) && (_unwrappedFrom < 0 || width < _unwrappedFrom)) {
        _unwrappedFrom = width;
        _unwrappedHeight = height;
    }
    // The array is a ring: the oldest entry is overwritten and the index returns to 0 after the
    // last slot.
    _measured[_nextMeasured] = Measured{width, height};
    _nextMeasured = (_nextMeasured + 1) % int(std::size(_measured));
    return height;
}

void CoachTextBlock::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Each stored height belongs to the old font or style, so the ring, the unwrapped
        // threshold and the clone all go together. A threshold left behind would keep answering
        // with the old height.
        for (Measured& m : _measured) m = Measured{};
        _unwrappedFrom = -1;
        delete _measure;
        _measure = nullptr;
    }
    QWidget::changeEvent(event);
}

QSize CoachTextBlock::sizeHint() const {
    // A short line asks for its own width, so the bubble closes around it. A long one asks for the
    // widest text a bubble holds, the limit less 28 px of padding, and wraps there.
    const int width = std::min(_naturalWidth, ChatBubble::kMaxWidth - 2 * kBubblePadding);
    return {width, heightForWidth(width)};
}

QSize CoachTextBlock::minimumSizeHint() const {
    // Before a layout placed it, the line has a widget's default width, which nothing shows it at: measuring there
    // would lay the text out once more for nothing.
    if (!testAttribute(Qt::WA_Resized)) return {40, sizeHint().height()};
    // The minimum width is 40, but the height is the one for the present width: the height at 40
    // px could be many lines more and would hold the row open.
    return {40, heightForWidth(std::max(width(), 40))};
}

void CoachTextBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The editor is resized first, so the shared document can take the new width before the height
    // is asked for, and no clone has to be laid out.
    if (_editor) _editor->setGeometry(rect());
    const int h = heightForWidth(width());
    // Pinned even when the layout already gave this height: until then the minimum came from the width the line
    // had before it was placed.
    if (height() != h || minimumHeight() != h || maximumHeight() != h) {
        // Fixing the height sends another resize event. That pass finds the height and both limits
        // already equal to h and stops, so the two calls do not loop.
        setFixedHeight(h);
        updateGeometry();
    }
}

void CoachTextBlock::paintEvent(QPaintEvent* event) {
    if (_editor) return; // the editor draws the same text
    // Needed on each paint: heightForWidth may have laid the document out at some other width a
    // layout was trying, and its lines would be drawn wrapped for that width.
    layOutAt(width());
    QPainter p(this);
    p.setClipRect(event->rect());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = QRectF(event->rect());
    _document->documentLayout()->draw(&p, context);
}

// Makes the editor on first need and returns the same one afterwards, so lines nobody points at
// carry no QTextEdit. From then on the editor does the drawing, and the block's paintEvent returns
// at once.
QTextEdit* CoachTextBlock::selectable() {
    if (_editor) return _editor;
    auto* editor = new QTextEdit(this);
    // Known before it shows: showing it under the pointer sends this block another enter event.
    _editor = editor;
    editor->setObjectName(QStringLiteral("coachTextEditor"));
    editor->setFrameShape(QFrame::NoFrame);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setAutoFillBackground(false);
    editor->viewport()->setAutoFillBackground(false);
    // The block keeps the document: the editor shows it and neither takes nor clears it.
    editor->setDocument(_document);
    editor->setReadOnly(true);
    editor->setAcceptRichText(false);
    editor->setUndoRedoEnabled(false);
    // Comes after setReadOnly, which replaces the interaction flags with its own; set earlier,
    // keyboard selection would be lost.
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Focus comes by click and not by Tab, so tabbing through the page does not stop at each line
    // of an answer.
    editor->setFocusPolicy(Qt::ClickFocus);
    editor->setAccessibleName(text());
    editor->setGeometry(rect());
    // A child created after its parent is already visible stays hidden until shown.
    editor->show();
    return editor;
}

bool CoachTextBlock::event(QEvent* event) {
    switch (event->type()) {
    // The editor is made as the pointer arrives, so by the time of a press it lies under the
    // pointer and gets the whole gesture directly.
    case QEvent::Enter:
        selectable();
        break;
    case QEvent::ContextMenu:
        // A menu request can arrive with no pointer having entered, from the keyboard for
        // instance. The editor is then made and handed the event, with the position mapped to its
        // viewport. Returning true ends it here, so the block does not handle the same request
        // again.
        if (!_editor) {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            QTextEdit* editor = selectable();
            QContextMenuEvent forwarded(menu->reason(), editor->viewport()->mapFrom(this, menu->pos()),
                                        menu->globalPos(), menu->modifiers());
            QCoreApplication::sendEvent(editor->viewport(), &forwarded);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// A press that reaches the block before its editor was there (no pointer came over it first) still selects:
// the editor is made and given the press, and the rest of the gesture, which keeps coming here, follows it.
void CoachTextBlock::forwardToEditor(QMouseEvent* event) {
    QTextEdit* editor = selectable();
    QWidget* target = editor->viewport();
    const QPointF at = target->mapFrom(this, event->position());
    QMouseEvent forwarded(event->type(), at, event->scenePosition(), event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    // The editor's verdict is copied back, so a press it ignores goes on to the parent as it would
    // from any widget.
    event->setAccepted(forwarded.isAccepted());
}

void CoachTextBlock::mousePressEvent(QMouseEvent* event) {
    // Focus is given by hand because the press came to the block, not to the editor, and key
    // commands such as copy need the editor focused.
    selectable()->setFocus(Qt::MouseFocusReason);
    forwardToEditor(event);
}

void CoachTextBlock::mouseMoveEvent(QMouseEvent* event) { forwardToEditor(event); }

void CoachTextBlock::mouseReleaseEvent(QMouseEvent* event) { forwardToEditor(event); }

void CoachTextBlock::mouseDoubleClickEvent(QMouseEvent* event) { forwardToEditor(event); }

// ---- CoachMessageView ----

CoachMessageView::CoachMessageView(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("coachMessage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The column adds no space of its own; each kind of block brings its own. A paragraph leaves 4
    // px below it, so a gap after it makes 10 px, and a large heading after it stands 14 px lower.
    column->setSpacing(0);
    const ThemeColor primary = ThemeColor::TextPrimary;
    const ThemeColor secondary = ThemeColor::TextSecondary;
    for (const CoachBlock& block : CoachTextFormatter::blocks(text)) {
        switch (block.kind) {
        case CoachBlock::Kind::Gap:
            column->addSpacing(6);
            break;
        case CoachBlock::Kind::SmallHeading:
        case CoachBlock::Kind::Heading: {
            const bool small = block.kind == CoachBlock::Kind::SmallHeading;
            // A heading is a plain label made from the block's whole text, not from spans, so it
            // has one style throughout and cannot be selected like the lines around it.
            auto* heading = chatLabel(block.text, small ? 14 : 15, 800, small ? kChatSky : primary, this, true);
            heading->setObjectName(small ? QStringLiteral("coachSmallHeading") : QStringLiteral("coachHeading"));
            heading->setWordWrap(true);
            column->addSpacing(small ? 8 : 10);
            column->addWidget(heading);
            column->addSpacing(4);
            break;
        }
        case CoachBlock::Kind::Bullet: {
            auto* row = new QHBoxLayout();
            row->setContentsMargins(4, 0, 0, 0);
            row->setSpacing(4);
            row->addWidget(new BulletDot(this), 0, Qt::AlignTop);
            // The text takes all the width beside the dot, so wrapped lines stay indented under
            // the first one and not under the dot.
            row->addWidget(new CoachTextBlock(block.spans, primary, secondary, this), 1);
            column->addLayout(row);
            column->addSpacing(4);
            break;
        }
        case CoachBlock::Kind::Numbered: {
            auto* row = new QHBoxLayout();
            row->setContentsMargins(2, 0, 0, 0);
            row->setSpacing(6);
            auto* badge = new NumberBadge(block.badge, this);
            badge->setObjectName(QStringLiteral("coachNumberBadge"));
            row->addWidget(badge, 0, Qt::AlignTop);
            row->addWidget(new CoachTextBlock(block.spans, primary, secondary, this), 1);
            column->addLayout(row);
            column->addSpacing(4);
            break;
        }
        case CoachBlock::Kind::Paragraph:
            column->addWidget(new CoachTextBlock(block.spans, primary, secondary, this));
            column->addSpacing(4);
            break;
        }
    }
}

// ---- ChatBubble ----

ChatBubble::ChatBubble(const QString& text, bool isUser, QWidget* parent) : QWidget(parent), _isUser(isUser) {
    setObjectName(isUser ? QStringLiteral("userBubble") : QStringLiteral("coachBubble"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* bubble = new BubbleFrame(isUser, this);
    bubble->setMaximumWidth(kMaxWidth);
    auto* inner = new QVBoxLayout(bubble);
    // The extra 2 px below balance the frame's uneven inset: the text starts 14 - 1 = 13 px inside
    // the drawn top edge and ends 16 - 3 = 13 px inside the bottom one.
    inner->setContentsMargins(kBubblePadding, kBubblePadding, kBubblePadding, kBubblePadding + 2);
    if (isUser) {
        // The user's words exactly as typed: no formatting, not selectable.
        auto* label = chatLabel(text, 14, 500, Qt::white, bubble);
        label->setObjectName(QStringLiteral("userBubbleText"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        inner->addWidget(label);
        // The stretch takes the free width on the far side: before the user's bubble, which pushes
        // it right, and after the coach's, which keeps it left.
        row->addStretch(1);
        row->addWidget(bubble, 0, Qt::AlignTop);
        row->addWidget(new UserAvatar(this), 0, Qt::AlignBottom);
    } else {
        inner->addWidget(new CoachMessageView(text, bubble));
        row->addWidget(makeCoachAvatar(this), 0, Qt::AlignTop);
        row->addWidget(bubble, 0, Qt::AlignTop);
        row->addStretch(1);
    }
    // The whole row is named with the message as received, before any formatting, so a coach
    // answer's markup characters are part of the name.
    setAccessibleName(text);
}

// ---- ThinkingRow ----

ThinkingRow::ThinkingRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("thinkingRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(makeCoachAvatar(this), 0, Qt::AlignTop);
    auto* card = new frame::Panel(this);
    card->setRadius(16);
    auto* inner = new QHBoxLayout(card);
    inner->setContentsMargins(14, 10, 14, 10);
    inner->setSpacing(10);
    inner->addWidget(new ChatSpinner(card));
    auto* text = chatLabel(QStringLiteral("Gemini is analyzing syllabus & generating guidance..."), 13, 400,
                           ThemeColor::TextSecondary, card);
    QFont font = text->font();
    font.setItalic(true);
    text->setFont(font);
    text->setWordWrap(true);
    // Room for two lines at most; with a line spacing of 17 px the limit is 36. The italic font
    // must be set before this, since the limit comes from the label's current font.
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
    inner->addWidget(text, 1);
    card->setMaximumWidth(ChatBubble::kMaxWidth);
    row->addWidget(card, 1);
    row->addStretch(0);
}

// ---- SuggestedPromptsCard ----

SuggestedPromptsCard::SuggestedPromptsCard(const QString& persona, const QStringList& prompts,
                                           std::function<void(const QString&)> onPrompt, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("suggestedPromptsCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new frame::Panel(this);
    card->setRadius(16);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    const QString head = QStringLiteral("✨ Suggested Prompts for ") + persona;
    auto* title = frame::label(head, 14, 700, QStringLiteral("primary"), card);
    title->setObjectName(QStringLiteral("suggestedPromptsTitle"));
    title->setMinimumWidth(40);
    // The title's own width is ignored, so a long persona name cannot force the card wider than
    // its column; the tooltip still holds the full text.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(head);
    column->addWidget(title);
    for (const QString& prompt : prompts) {
        QPushButton* tile = makePromptTile(prompt, QString(), card);
        // The lambda keeps copies of the callback and the prompt, as the constructor's parameters
        // are gone by the time a tile is clicked. The card is the connection's context, so the
        // connection ends with it.
        connect(tile, &QPushButton::clicked, this, [onPrompt, prompt] { onPrompt(prompt); });
        column->addWidget(tile);
    }
}

QPushButton* makePromptTile(const QString& prompt, const QString& icon, QWidget* parent) {
    auto* tile = new QPushButton(parent);
    tile->setObjectName(QStringLiteral("promptTile"));
    // The prompt is drawn by a plain label: QPushButton's own text would read "&" as a shortcut.
    tile->setAccessibleName(prompt);
    tile->setProperty("frameButton", QStringLiteral("outlined"));
    tile->setCursor(Qt::PointingHandCursor);
    auto* tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(12, 8, 12, 8);
    tileLayout->setSpacing(8);
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(tile);
        glyph->setPixmap(Icon::pixmap(icon, 16, kChatSky, tile->devicePixelRatioF()));
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        tileLayout->addWidget(glyph, 0, Qt::AlignTop);
    }
    auto* label = frame::label(prompt, 13, 500, QStringLiteral("primary"), tile);
    label->setWordWrap(true);
    // The label lies over the button, so clicks must pass through it; the icon gets the same
    // treatment above.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileLayout->addWidget(label, 1);
    // The button has no text of its own and its size hint does not count the layout inside it, so
    // the height is set from the label. The 18 px are the two 8 px margins and 2 px more: a 20 px
    // label gives a tile of 38.
    tile->setMinimumHeight(label->sizeHint().height() + 18);
    return tile;
}

// ---- PersonaButton ----

PersonaButton::PersonaButton(Look look, const QString& title, const QString& subtitle, const QColor& color,
                             QWidget* parent)
    : QAbstractButton(parent), _look(look), _title(title), _subtitle(subtitle), _color(color) {
    setCheckable(true);
    // Checking one button unchecks the others under the same parent, so a group is formed by where
    // the buttons are placed. Buttons under different parents do not affect each other and have to
    // be kept in step by the caller.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    frame::setAccessibleRole(this, QAccessible::RadioButton);
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

QSize PersonaButton::sizeHint() const {
    if (_look == Look::Pill) {
        // Measured at one fixed weight although the title is painted at 500 or 800, so choosing a
        // pill does not change its size or shift its neighbours. A title 62 px wide gives a pill
        // of 90 by 36, with 14 px on each side.
        const QFontMetrics fm(AppTheme::font(13, 700));
        return {fm.horizontalAdvance(_title) + 28, 36};
    }
    return {280, 58};
}

void PersonaButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    // The widest outline is 1.4 px, of which 0.7 lies outside the path, so an inset of 1 px keeps
    // it whole.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_look == Look::Pill) {
        p.setPen(on ? QPen(_color, 1.2) : QPen(AppColors::getCardBorder(this), 1));
        p.setBrush(on ? frame::withAlpha(_color, 0.18) : AppColors::getCardSurface(this));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(AppTheme::font(13, on ? 800 : 500));
        p.setPen(on ? AppColors::getTextPrimary(this) : AppColors::getTextSecondary(this));
        p.drawText(r, Qt::AlignCenter, _title);
    } else {
        p.setPen(on ? QPen(_color, 1.4) : QPen(AppColors::getCardBorder(this), 1));
        p.setBrush(on ? frame::withAlpha(_color, 0.12) : AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(r, 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(QRectF(14, r.center().y() - 4, 8, 8));
        // In a 58 px high tile this runs from 9 to 49, and title and subtitle get 20 px each. It
        // starts at 33, clear of the dot that ends at 22.
        const QRectF text = r.adjusted(32, 8, -10, -8);
        // The font is set before the text is shortened, because p.fontMetrics() measures the
        // painter's current font. The bolder title of a chosen tile may therefore be cut a little
        // earlier.
        p.setFont(AppTheme::font(14, on ? 800 : 600));
        p.setPen(AppColors::getTextPrimary(this));
        p.drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(_title, Qt::ElideRight, int(text.width())));
        p.setFont(AppTheme::font(12, 400));
        p.setPen(AppColors::getTextMuted(this));
        p.drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2),
                   Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(_subtitle, Qt::ElideRight, int(text.width())));
    }
    // Drawn last and 2 px further in, so the dotted ring shows on top of the fill and apart from
    // the outline that marks the chosen persona.
    if (FocusRing::shown(this)) {
        p.setPen(QPen(AppColors::getTextPrimary(this), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 10, 10);
    }
}

// ---- MicButton ----

MicButton::MicButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("micButton"));
    setFixedSize(38, 38);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Voice input"));
    setToolTip(QStringLiteral("Voice input"));
}

void MicButton::setListening(bool listening) {
    // A repeated state ends here, so neither the accessible name nor the tooltip is set again
    // without a change.
    if (_listening == listening) return;
    _listening = listening;
    // The name tells what a press will do next, so it changes together with the state; the tooltip
    // copies it to keep the two alike.
    setAccessibleName(listening ? QStringLiteral("Stop listening") : QStringLiteral("Voice input"));
    setToolTip(accessibleName());
    update();
}

void MicButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = _listening ? kChatRed : kChatSky;
    // Listening shows as a full red outline against a faint blue one. Focus is shown by the
    // thicker pen, so it can be seen in both states.
    p.setPen(QPen(_listening ? color : frame::withAlpha(color, 0.35), FocusRing::shown(this) ? 2 : 1));
    p.setBrush(frame::withAlpha(color, _listening ? 0.2 : 0.12));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    // The 20 px icon is centred in the fixed 38 px button, (38 - 20) / 2 = 9; a change of the
    // button's size needs a new offset here.
    Icon::paint(p, QRectF(9, 9, 20, 20), _listening ? QStringLiteral("mic") : QStringLiteral("mic_none"), color);
}
