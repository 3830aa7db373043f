// The note editor's chrome: the header with its save-state line and menu, and the formatting bar.
#include "screens/notes/editor/NoteEditorScreen.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/common/ArcSpinner.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// fromRgba keeps the alpha held in the value, which QColor's plain constructor from a QRgb would
// ignore.
const QColor kEditorAmber = QColor::fromRgba(AppColors::Shade::yellow500);
const QColor kEditorOrangeDot = QColor::fromRgba(AppColors::Shade::amber500);
const QColor kEditorGreen = QColor::fromRgba(AppColors::Shade::emerald500);
const QColor kEditorSky = QColor::fromRgba(AppColors::Shade::sky400);
const QColor kEditorViolet = QColor::fromRgba(AppColors::Shade::violet500);
const QColor kEditorOrange = QColor::fromRgba(AppColors::Shade::orange500);
const QColor kEditorGrey = QColor::fromRgba(AppColors::Shade::slate500);

// The small save-state line under the folder name: a ring, a dot or a check, and the label.
class NoteSaveStatusView : public QWidget {
public:
    // The widget stays in the header even when there is no label to show and then paints nothing.
    // Its fixed height keeps the folder name above it from jumping as the label comes and goes.
    explicit NoteSaveStatusView(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("noteSaveStatus"));
        setFixedHeight(16);
        auto* spin = new QTimer(this);
        spin->setInterval(60);
        connect(spin, &QTimer::timeout, this, [this] {
            // Each tick turns the ring by 30 degrees, so a full turn takes 12 ticks of 60 ms, or
            // 720 ms.
            _angle = (_angle + 30) % 360;
            update();
        });
        _spin = spin;
    }
    // Sets the label, and runs the timer just while it reads Saving, so an idle editor does not
    // repaint.
    void setLabel(NoteEditorRules::SaveLabel label) {
        // _refreshHeader calls this on every refresh. Without the early return each call during a
        // save would restart the timer and put off its next tick, and the ring could stand still.
        if (label == _label) return;
        _label = label;
        const QString text = NoteEditorRules::saveLabelText(label);
        // The label's text can be empty, and a screen reader would then have no name for the
        // widget, so a general one takes its place.
        setAccessibleName(text.isEmpty() ? QStringLiteral("Save state") : text);
        if (label == NoteEditorRules::SaveLabel::Saving) _spin->start();
        else _spin->stop();
        update();
    }
    [[nodiscard]] QString text() const { return NoteEditorRules::saveLabelText(_label); }
    [[nodiscard]] QSize sizeHint() const override { return {90, 16}; }

protected:
    // Centres the mark and the text as one group. With a width of 90 and a text 46 wide, the group
    // takes 14 + 46 = 60, the mark starts at 15 and the text at 29.
    void paintEvent(QPaintEvent*) override {
        using NoteEditorRules::SaveLabel;
        if (_label == SaveLabel::None) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Amber stands for Saving; the two tests below replace it for the other states. An unsaved
        // note gets grey text, with the orange kept for its dot.
        QColor color = kEditorAmber;
        QFont font = AppTheme::font(10, 500);
        if (_label == SaveLabel::Unsaved) color = kEditorGrey;
        if (_label == SaveLabel::Saved) {
            color = kEditorGreen;
            font = AppTheme::font(10, 600);
        }
        const QString text = NoteEditorRules::saveLabelText(_label);
        // Measured with the font chosen above, since the heavier one used for Saved has other
        // widths and the group would sit off centre.
        const QFontMetrics fm(font);
        const int total = 14 + fm.horizontalAdvance(text);
        qreal x = (width() - total) / 2.0;
        const qreal cy = height() / 2.0;
        if (_label == SaveLabel::Saving) {
            p.setPen(QPen(kEditorAmber, 1.5));
            // Qt counts arc angles in sixteenths of a degree, hence the factor 16. The arc spans
            // 270 degrees, and the open quarter is what makes the turning visible.
            p.drawArc(QRectF(x, cy - 4, 8, 8), _angle * 16, 270 * 16);
        } else if (_label == SaveLabel::Unsaved) {
            p.setPen(Qt::NoPen);
            p.setBrush(kEditorOrangeDot);
            p.drawEllipse(QPointF(x + 4, cy), 2.5, 2.5);
        } else {
            // Reached by labels other than Saving and Unsaved; None has already returned at the
            // top.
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

// A small amber ring in place of Done while a save runs.
class NoteBusyRing : public ArcSpinner {
public:
    explicit NoteBusyRing(QWidget* parent) : ArcSpinner(16, kEditorAmber, 2, 0, parent) {
        setObjectName(QStringLiteral("noteEditorSavingRing"));
        setAccessibleName(QStringLiteral("Saving"));
        setFixedSize(36, 28);
    }
};

// Makes a square button for the bar that shows either a letter or an icon. A label wins over an
// icon, and the weight, italic and strike arguments count only with a label. The caller connects
// the click.
QToolButton* formatItem(QWidget* parent, const QString& objectName, const QString& tooltip, const QString& label,
                        const QString& icon, const std::optional<QColor>& color, int weight, bool italic = false,
                        bool strike = false) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    // The face is a single letter, a short code or an icon, which says little when read aloud, so
    // the tooltip serves as the name.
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
        // Without a colour the palette is left as it is, so the letter follows the theme's button
        // text.
        if (color) {
            QPalette pal = button->palette();
            pal.setColor(QPalette::ButtonText, *color);
            button->setPalette(pal);
        }
    } else {
        // The same rule for icons: with no colour given, the theme's primary text colour is used
        // in place of a fixed one.
        button->setIcon(Icon::icon(icon, 17, color ? ThemeColor(*color) : ThemeColor::TextPrimary));
        button->setIconSize(QSize(17, 17));
    }
    return button;
}

// Makes the wider buttons with icon and text. Unlike in formatItem, the visible label is a
// readable name, so it becomes the accessible name and the longer tooltip the description.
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
    // As with the format buttons, a click must not take the focus from the text: inserting a block
    // looks for the focused one to find its place.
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
    // The line itself is thin; most of the 13 pixels are the gap on both sides of it.
    line->setFixedSize(13, 20);
    return line;
}
} // namespace

QString NoteEditorScreen::saveStatusText() const {
    // The status class is known only in this source file, so the member holds a general widget
    // pointer and is cast back here. _buildHeader puts the right type in it and has to run before
    // this is called.
    return static_cast<NoteSaveStatusView*>(_status)->text();
}

// Builds the row from left to right and keeps pointers to the parts that change. No state is shown
// yet: the folder name, the save label and the choice between Done and the ring are filled in by
// _refreshHeader.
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
        // The focus leaves the title or block before the save starts.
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
    // The stretch gives the middle column all the spare width, so the folder name is centred
    // between the buttons on either side and not in the window.
    row->addLayout(centre, 1);

    auto* share = frame::iconButton(QStringLiteral("share"), QStringLiteral("Share Note"),
                                    ThemeColor::TextSecondary, header, 20);
    share->setObjectName(QStringLiteral("noteShareButton"));
    connect(share, &QToolButton::clicked, this, &NoteEditorScreen::_shareNote);
    row->addWidget(share);

    _menuButton = frame::iconButton(QStringLiteral("more_horiz"), QStringLiteral("Note menu"),
                                    ThemeColor::TextSecondary, header, 20);
    _menuButton->setObjectName(QStringLiteral("noteEditorMenu"));
    _menu = new QMenu(_menuButton);
    _menu->setObjectName(QStringLiteral("noteEditorMenuList"));
    _menuButton->setMenu(_menu);
    // A plain click opens the menu at once; the button has no action of its own.
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    // The entries are built each time the menu opens, so the pin entry reads the flag as it stands.
    connect(_menu, &QMenu::aboutToShow, this, [this] {
        // Clearing deletes the entries of the last opening along with their connections, so
        // entries do not pile up and a click runs its handler once.
        _menu->clear();
        // The first argument is never shown; it becomes the action's object name, by which the
        // entry can be found.
        const auto add = [this](const QString& value, const QString& text, const QString& icon, const QColor& color) {
            QAction* action = _menu->addAction(Icon::icon(icon, 18, color), text);
            action->setObjectName(value);
            return action;
        };
        // Also read at each opening, so the icons take the colour of the theme in use at that
        // moment.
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
    // Stands next to Done in the row; _refreshHeader shows one of the two or neither, never both.
    _doneBusy = new NoteBusyRing(header);
    row->addWidget(_doneBusy);
    return header;
}

// Builds a single row of buttons inside a scroll area that moves sideways only. The format buttons
// run a command on the active block through _runTextCommand; the labelled ones at the end insert a
// block or open a further choice.
QWidget* NoteEditorScreen::_buildWordStyleAccessoryBar() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("noteAccessoryBar"));
    scroll->setAccessibleName(QStringLiteral("Formatting"));
    frame::setAccessibleRole(scroll, QAccessible::ToolBar);
    // Lets the strip grow to the bar's width in a wide window. In a narrow one the strip keeps its
    // minimum width and the horizontal scroll bar appears.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setProperty("slimScrollBars", true);
    // Room for the row and, in a narrow window, the scroll bar under it.
    scroll->setFixedHeight(46 + scroll->horizontalScrollBar()->sizeHint().height());
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    // The 7 pixels above and below a button 32 high add up to the 46 counted in the bar's fixed
    // height.
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(4);
    using NoteCommands::TextEdit;
    // Returns the click handler for a marker that goes on both sides of the text, and so is passed
    // as opening and closing marker alike. The marker is captured by value in both lambdas,
    // because the handler runs long after this function has returned.
    const auto inlinePair = [this](const QString& marker) {
        return [this, marker] {
            _runTextCommand([marker](const TextEdit& v) { return NoteCommands::applyInlineFormatting(v, marker, marker); });
        };
    };
    // Returns the handler for marks that belong at the start of a line. The trailing space is part
    // of the prefix, as in "# " or "> ", since Markdown needs it after a heading's marks.
    const auto linePrefix = [this](const QString& prefix) {
        return [this, prefix] {
            _runTextCommand([prefix](const TextEdit& v) { return NoteCommands::toggleLinePrefix(v, prefix); });
        };
    };
    // Connects and places a button in one step, so the order of the calls below is the order in
    // the bar and in the Tab chain. The reference capture is fine because add is used only within
    // this function, and connect keeps its own copy of the action.
    const auto add = [&](QToolButton* button, const std::function<void()>& action) {
        connect(button, &QToolButton::clicked, this, action);
        row->addWidget(button);
    };
    // Passed for buttons that should follow the theme's text colour.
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
    // The label is empty from here on for the format buttons, which makes formatItem use the icon;
    // the weight of 600 then has no effect.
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
    // These four do not go through _runTextCommand. The first two change the list of blocks, so
    // their handlers bring the views in line with the document afterwards.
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
    // Takes up the spare width at the end, so the buttons stay together at the left when the strip
    // is wider than they need.
    row->addStretch(1);
    // Set last, when the strip has its layout and all its buttons; the scroll area needs the
    // layout in place to size it, and owns the strip from here on.
    scroll->setWidget(strip);
    return scroll;
}

// Works out the whole changeable part of the header from the screen's current flags, so callers
// change a flag or the document first and then call this. It is cheap to repeat, as an unchanged
// save label returns early.
void NoteEditorScreen::_refreshHeader() {
    // A call before the header exists changes nothing and sends no signal.
    if (!_status) return;
    // A folder that is not set and one with an empty name are treated alike: the label is hidden.
    const bool hasFolder = _folder && !_folder->isEmpty();
    _folderLabel->setVisible(hasFolder);
    _folderLabel->setText(hasFolder ? *_folder : QString());
    static_cast<NoteSaveStatusView*>(_status)
        ->setLabel(NoteEditorRules::saveLabel(_isAutoSaving, _isSaving, _isClosing, _isDirty, _lastSavedAt.has_value()));
    bool penMode = false;
    // One drawing in pen mode is enough. The flag is ignored on blocks that are not drawings.
    for (const EditorBlock& b : _document.blocks()) penMode = penMode || (b.isDrawing() && b.isEditing);
    // Done is offered while there is something to finish. With no focus in the text and nothing
    // unsaved, a drawing in pen mode alone still keeps it in view.
    const bool slot = _isKeyboardActive() || _isDirty || _isSaving || penMode;
    // A running save makes slot true by itself, so the ring always shows during one and Done gives
    // way to it. With slot false both are hidden.
    _doneButton->setVisible(slot && !_isSaving);
    _doneBusy->setVisible(slot && _isSaving);
    // Sent on each refresh, whether or not something changed, so listeners must cope with repeated
    // signals.
    Q_EMIT stateChanged();
}
