// The drawing pad's header, its second row (palette or eraser controls) and its two dialogs. The controls are
// made once and refresh() shows the state in them, so a control keeps the keyboard focus across changes.
#include "theme/FocusRing.h"
#include "widgets/notes/HandwritingCanvas.h"
#include "theme/EraserAccent.h"

#include "theme/AppColors.h"
#include "theme/StyleProperty.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/OverlayCard.h"
#include "widgets/navigation/ScrollPage.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>

namespace {
// Both accents are packed ARGB values and become colours through QColor::fromRgba, which keeps
// their alpha.
constexpr quint32 kToolbarAmber = AppColors::Shade::yellow500;
constexpr quint32 kToolbarRed = AppColors::Shade::red500;
// A reference to the shared pen colours, not a copy. buildControls() makes one swatch per entry
// while refresh() walks the fixed array of eight in Controls, so the two counts must agree.
constexpr const auto& kToolbarPalette = AppColors::Choices::drawingPen;
struct ToolbarWidthChip {
    const char* label;
    double width;
};
constexpr std::array<ToolbarWidthChip, 3> kToolbarWidths = {{{"Fine", 2.0}, {"Medium", 4.0}, {"Bold", 7.5}}};
// Reuses the width chip type: here the width field is an eraser size in pixels. The presets lie at
// least 12 apart, so the tolerance of under 2 in refresh() can select no more than one.
constexpr std::array<ToolbarWidthChip, 3> kToolbarEraserSizes = {{{"Fine", 10}, {"Medium", 22}, {"Thick", 38}}};
// The picker's slider counts from this minimum in steps of 2, so changing either limit also means
// changing its range of 0 to 27 and its end labels.
constexpr double kToolbarEraserMin = 6;
constexpr double kToolbarEraserMax = 60;

// One paper choice: entry is the long text in the menu, while shortLabel and icon appear on the
// toolbar button once the style is chosen.
struct ToolbarPaper {
    PaperStyle style;
    const char* shortLabel;
    const char* entry;
    const char* icon;
};
constexpr std::array<ToolbarPaper, 4> kToolbarPapers = {{{PaperStyle::ruled, "Lined", "Ruled Lines Paper", "format_align_justify"},
                                                         {PaperStyle::grid, "Grid", "Grid / Graph Paper", "grid_on"},
                                                         {PaperStyle::dots, "Dots", "Dot Grid Paper", "blur_on"},
                                                         {PaperStyle::blank, "Blank", "Blank Paper", "crop_portrait"}}};

// The name the style sheet knows an eraser's accent by.
const char* toolbarAccentName(EraserType type) {
    // The returned names must match the selectors in the style sheet. Standard, and a value
    // outside the enum, both leave the switch and get the last return.
    switch (type) {
    case EraserType::precision: return "precision";
    case EraserType::stroke: return "stroke";
    case EraserType::standard: break;
    }
    return "standard";
}

// A chip or icon button drawn as selected (faint accent fill, accent outline, bold accent text) or plain. The
// style sheet draws it from the accent's name ("pen" or an eraser's) and the plain tone (danger: red); the icon
// is tinted here to match.
void toolbarStyleChip(QToolButton* button, bool selected, const char* accentName, QColor accent, ThemeColor plain,
                      const QString& icon, bool danger = false) {
    // Has no effect on a button that was not made checkable, such as undo or the size indicator;
    // for those only the style properties change.
    button->setChecked(selected);
    StyleProperty::set(button, "padAccent", QString::fromLatin1(accentName));
    StyleProperty::set(button, "padTone", danger ? QStringLiteral("danger") : QString());
    StyleProperty::set(button, "padChip", selected ? QStringLiteral("on") : QStringLiteral("off"));
    const ThemeColor fg = selected ? ThemeColor(accent) : plain;
    // The tint depends on isEnabled(), so callers set the enabled state first. An empty icon name
    // leaves the present icon alone, which the size indicator relies on.
    if (!icon.isEmpty()) button->setIcon(Icon::icon(icon, 18, button->isEnabled() ? fg : ThemeColor(AppColors::shade(AppColors::Shade::grey, 90))));
}

// The label serves as text, tooltip and accessible name alike, so an icon-only button still has a
// name. The object name is a separate key; several callers build it from a prefix and the label,
// as in "drawToolPen", so changing a label there changes the object name too.
QToolButton* toolbarButton(const QString& objectName, const QString& label, QWidget* parent, bool showText) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setText(label);
    // Buttons start out as plain actions; buildControls() turns the selectable ones into checkable
    // chips at its end.
    button->setCheckable(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(showText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    return button;
}

QFrame* toolbarSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setProperty("padSeparator", true);
    return line;
}

// A horizontally scrolling row holding layout's widgets.
QScrollArea* toolbarRow(QWidget* parent, QHBoxLayout*& layout, const QString& objectName) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(objectName);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(true);
    area->setProperty("padRow", true);
    auto* inner = new QWidget(area);
    inner->setAutoFillBackground(false);
    // Hands the inner layout back through the reference parameter, replacing whatever the caller's
    // pointer held. The layout is installed before setWidget(), as QScrollArea requires for the
    // content to be sized and shown properly.
    layout = new QHBoxLayout(inner);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    area->setWidget(inner);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

// setEraserSize() passes each requested size through here, so the plus and minus buttons can ask
// for values beyond the ends: 6 - 4 = 2 becomes 6, and 58 + 4 = 62 becomes 60.
double toolbarClampEraser(double size) { return std::clamp(size, kToolbarEraserMin, kToolbarEraserMax); }

// A swatch: a round button in its colour with a ring when selected.
class ToolbarSwatch : public QToolButton {
public:
    ToolbarSwatch(QColor color, QWidget* parent) : QToolButton(parent), _color(color) {
        setFixedSize(30, 30);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Paints the whole button without calling the base class, so the selection ring and the focus
    // frame have to be drawn here as well. In the 30 px square the disc takes 22 px (4 px inset on
    // each side) and the glow behind it 29 px, which leaves a visible rim of about 3.5 px when
    // checked.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (isChecked()) {
            QColor glow = _color;
            glow.setAlphaF(0.35f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter.setBrush(_color);
        // The ring takes the tone opposite to the theme, so a selected black or white swatch still
        // stands out from the background.
        if (isChecked()) painter.setPen(QPen(AppColors::isDark(this) ? Qt::white : Qt::black, 2.5));
        else painter.setPen(QPen(AppColors::shade(AppColors::Shade::grey, 80), 1));
        painter.drawEllipse(box);
        // The brush is cleared first; otherwise the frame would be filled with the pen colour and
        // cover the disc.
        if (FocusRing::shown(this)) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor::fromRgba(kToolbarAmber), 1, Qt::DotLine));
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    QColor _color;
};

// The picker's preview: a circle of the eraser's size in its accent.
class EraserSizePreview : public QWidget {
public:
    // Keeps a reference to the pad's state and reads it at each paint, so a caller changes the
    // state and then calls update(). The state must outlive this widget.
    EraserSizePreview(const DrawingPadState& state, QWidget* parent) : QWidget(parent), _state(state) {
        setFixedHeight(80);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = QColor::fromRgba(eraserAccent(_state.eraserType));
        // Scaled up by 1.3 and limited: size 22 gives 28.6, size 6 gives 7.8 and is raised to 16
        // so the number has some room, and size 60 gives 78, which with its 1.5 px outline just
        // fits the fixed height of 80.
        const double d = std::clamp(_state.eraserSize * 1.3, 16.0, 78.0);
        const QRectF circle(width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d);
        QColor fill = accent;
        fill.setAlphaF(0.2f);
        painter.setBrush(fill);
        painter.setPen(QPen(accent, 1.5));
        painter.drawEllipse(circle);
        painter.setPen(accent);
        painter.drawText(circle, Qt::AlignCenter, QString::number(int(_state.eraserSize)));
    }

private:
    const DrawingPadState& _state;
};

// The kind goes into the frameButton property, from which the style sheet can pick the look:
// outlined, danger or accent here.
QPushButton* toolbarDialogButton(const QString& objectName, const QString& text, const QString& kind, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("frameButton", kind);
    return button;
}
} // namespace

// The pointers to the pad's controls, grouped so that refresh() can reach each one. They own
// nothing: the widgets have Qt parents that delete them. The size dialog alone is a QPointer,
// because it can disappear while the pad lives on and the pointer must then read as null.
struct HandwritingCanvas::Controls {
    QWidget* penHeader = nullptr;
    QToolButton* mode = nullptr;
    std::array<QToolButton*, 4> tools{};
    QToolButton* paper = nullptr;
    QToolButton* undo = nullptr;
    QToolButton* redo = nullptr;
    QToolButton* clear = nullptr;
    QToolButton* remove = nullptr;
    QToolButton* done = nullptr;
    QWidget* viewHeader = nullptr;
    QPushButton* editLink = nullptr;
    QWidget* palette = nullptr;
    std::array<ToolbarSwatch*, 8> swatches{};
    std::array<QToolButton*, 3> widths{};
    QWidget* eraserRow = nullptr;
    std::array<QToolButton*, 3> eraserModes{};
    QToolButton* smaller = nullptr;
    QToolButton* sizeIndicator = nullptr;
    QToolButton* larger = nullptr;
    std::array<QToolButton*, 3> presets{};
    QPointer<OverlayCard> sizeDialog;
};

namespace {
// Label and icon of each tool, in the same order as kToolbarToolValues below. The two arrays are
// joined by index, so an insertion or a swap must be made in both; the third entry, for example,
// shows "Marker" and selects DrawingTool::highlighter.
constexpr std::array<std::pair<const char*, const char*>, 4> kToolbarTools = {
    {{"Pen", "edit"}, {"Pencil", "create"}, {"Marker", "brush"}, {"Eraser", "cleaning_services"}}};
constexpr std::array<DrawingTool, 4> kToolbarToolValues = {DrawingTool::pen, DrawingTool::pencil,
                                                           DrawingTool::highlighter, DrawingTool::eraser};
struct ToolbarEraserMode {
    const char* label;
    const char* icon;
    EraserType type;
};
constexpr std::array<ToolbarEraserMode, 3> kToolbarEraserModes = {{{"Stroke", "auto_fix_high", EraserType::stroke},
                                                                   {"Standard", "blur_on", EraserType::standard},
                                                                   {"Precision", "center_focus_strong", EraserType::precision}}};
} // namespace

// Defined here because Controls is complete only in this file, while the header merely declares
// it. It frees the struct of pointers and leaves the widgets to their Qt parents.
void HandwritingCanvas::ControlsDeleter::operator()(Controls* controls) const { delete controls; }

HandwritingCanvas::~HandwritingCanvas() {
    // The state's callbacks point back here.
    _state.onChanged = nullptr;
    // The picker's preview reads _state by reference and its slider writes to this pad, so an open
    // picker is closed along with it. Both checks are needed: the controls may not have been
    // built, and the dialog may be gone already.
    if (_controls && _controls->sizeDialog) _controls->sizeDialog->close();
}

// Creates every control once, connects it and adds the two headers and two second rows to _layout
// from top to bottom. Visibility, selection and most icons are left to refresh(), so that must run
// before the pad looks right. Most handlers change _state and then call refresh(), rather than
// touching the buttons themselves.
void HandwritingCanvas::buildControls() {
    _controls.reset(new Controls());
    Controls& c = *_controls;

    // The header in pen mode.
    QHBoxLayout* row = nullptr;
    // The variable row is reused: each toolbarRow() call points it at the new row's layout, so the
    // addWidget calls that follow fill the row made last.
    c.penHeader = toolbarRow(this, row, QStringLiteral("drawingToolbar"));
    c.mode = toolbarButton(QStringLiteral("drawModeChip"), QStringLiteral("Draw Active"), c.penHeader, true);
    connect(c.mode, &QToolButton::clicked, this, [this] { setDrawActive(!_state.drawActive); });
    row->addWidget(c.mode);
    row->addWidget(toolbarSeparator(c.penHeader));
    for (std::size_t i = 0; i < c.tools.size(); ++i) {
        const QString label = QString::fromLatin1(kToolbarTools[i].first);
        c.tools[i] = toolbarButton(QStringLiteral("drawTool") + label, label, c.penHeader, true);
        // Copied into a local so that the handler captures this tool's value and not the loop
        // index.
        const DrawingTool tool = kToolbarToolValues[i];
        // A click makes Qt toggle a checkable button before this runs, so clicking the selected
        // tool would uncheck it. refresh() sets the checked state from _state again and thereby
        // restores it. The same holds for the swatches, widths, eraser modes and presets.
        connect(c.tools[i], &QToolButton::clicked, this, [this, tool] {
            _state.tool = tool;
            refresh();
            _paintArea->update();
        });
        row->addWidget(c.tools[i]);
    }
    row->addWidget(toolbarSeparator(c.penHeader));
    c.paper = toolbarButton(QStringLiteral("paperStyleButton"), QStringLiteral("Change Paper Style"), c.penHeader, true);
    // The whole button opens the menu on press, so it has no click handler of its own; the choice
    // arrives through the actions.
    c.paper->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(c.paper);
    menu->setObjectName(QStringLiteral("paperStyleMenu"));
    for (const ToolbarPaper& paper : kToolbarPapers) {
        QAction* action = menu->addAction(Icon::icon(QString::fromLatin1(paper.icon), 18, ThemeColor::TextMuted),
                                          QString::fromLatin1(paper.entry));
        const PaperStyle style = paper.style;
        connect(action, &QAction::triggered, this, [this, style] {
            _state.paperStyle = style;
            refresh();
            _paintArea->update();
        });
    }
    c.paper->setMenu(menu);
    row->addWidget(c.paper);
    row->addWidget(toolbarSeparator(c.penHeader));
    c.undo = toolbarButton(QStringLiteral("drawUndo"), QStringLiteral("Undo"), c.penHeader, false);
    // Undo changes both the picture and which history buttons are usable, so the paint area and
    // the controls are both brought up to date. Redo does the same.
    connect(c.undo, &QToolButton::clicked, this, [this] {
        _state.undo();
        _paintArea->update();
        refresh();
    });
    c.redo = toolbarButton(QStringLiteral("drawRedo"), QStringLiteral("Redo"), c.penHeader, false);
    connect(c.redo, &QToolButton::clicked, this, [this] {
        _state.redo();
        _paintArea->update();
        refresh();
    });
    c.clear = toolbarButton(QStringLiteral("drawClear"), QStringLiteral("Clear Canvas"), c.penHeader, false);
    connect(c.clear, &QToolButton::clicked, this, [this] { clearCanvas(); });
    c.remove = toolbarButton(QStringLiteral("drawDelete"), QStringLiteral("Delete Drawing Pad"), c.penHeader, false);
    // Deleting and finishing are left to the owner: the pad only calls back, and without a
    // callback the button does nothing.
    connect(c.remove, &QToolButton::clicked, this, [this] {
        if (onDelete) onDelete();
    });
    for (QToolButton* b : {c.undo, c.redo, c.clear, c.remove}) row->addWidget(b);
    row->addWidget(toolbarSeparator(c.penHeader));
    c.done = toolbarButton(QStringLiteral("drawDone"), QStringLiteral("Done Drawing / Collapse"), c.penHeader, false);
    connect(c.done, &QToolButton::clicked, this, [this] {
        if (onDone) onDone();
    });
    row->addWidget(c.done);
    row->addStretch(1);
    // Measured after the last button was added, since the height is fixed here and a taller button
    // added later would be cut off. The extra 12 px leave space below the content for the
    // horizontal scroll bar that appears when the row is too narrow. The cast holds because
    // toolbarRow() made this widget.
    c.penHeader->setFixedHeight(static_cast<QScrollArea*>(c.penHeader)->widget()->sizeHint().height() + 12);
    _layout->addWidget(c.penHeader);

    // The header outside pen mode.
    c.viewHeader = new QWidget(this);
    c.viewHeader->setObjectName(QStringLiteral("drawingTitleRow"));
    auto* title = new QHBoxLayout(c.viewHeader);
    title->setContentsMargins(12, 8, 8, 8);
    auto* icon = new QLabel(c.viewHeader);
    icon->setPixmap(Icon::pixmap(QStringLiteral("draw"), 16, QColor::fromRgba(kToolbarAmber)));
    title->addWidget(icon);
    auto* titleText = frame::label(QStringLiteral("Handwritten Notes"), 13, 700, QStringLiteral("primary"), c.viewHeader);
    titleText->setObjectName(QStringLiteral("drawingTitle"));
    title->addWidget(titleText);
    title->addStretch(1);
    c.editLink = new QPushButton(Icon::icon(QStringLiteral("edit"), 14, QColor::fromRgba(kToolbarAmber)),
                                 QStringLiteral("Edit with Pencil"), c.viewHeader);
    c.editLink->setObjectName(QStringLiteral("editWithPencil"));
    c.editLink->setAccessibleName(QStringLiteral("Edit with Pencil"));
    c.editLink->setFlat(true);
    c.editLink->setCursor(Qt::PointingHandCursor);
    connect(c.editLink, &QPushButton::clicked, this, [this] { requestEdit(); });
    title->addWidget(c.editLink);
    _layout->addWidget(c.viewHeader);

    // The palette.
    c.palette = toolbarRow(this, row, QStringLiteral("drawingPalette"));
    // Writes into the eight-element swatches array using the palette's own length, so the palette
    // must not grow beyond eight without enlarging the array.
    for (std::size_t i = 0; i < kToolbarPalette.size(); ++i) {
        const QColor color = QColor::fromRgba(kToolbarPalette[i]);
        c.swatches[i] = new ToolbarSwatch(color, c.palette);
        c.swatches[i]->setObjectName(QStringLiteral("penColor%1").arg(i));
        c.swatches[i]->setAccessibleName(QStringLiteral("Colour %1").arg(color.name().toUpper()));
        const quint32 argb = kToolbarPalette[i];
        // Sets only the colour in the state. The paint area is not asked to repaint, in contrast
        // to a change of tool or paper.
        connect(c.swatches[i], &QToolButton::clicked, this, [this, argb] {
            _state.penColor = argb;
            refresh();
        });
        row->addWidget(c.swatches[i]);
    }
    row->addWidget(toolbarSeparator(c.palette));
    for (std::size_t i = 0; i < kToolbarWidths.size(); ++i) {
        const QString label = QString::fromLatin1(kToolbarWidths[i].label);
        c.widths[i] = toolbarButton(QStringLiteral("penWidth") + label, label, c.palette, true);
        // Overrides the style chosen by toolbarButton(): these chips never get an icon, as
        // refresh() passes an empty icon name for them.
        c.widths[i]->setToolButtonStyle(Qt::ToolButtonTextOnly);
        const double width = kToolbarWidths[i].width;
        connect(c.widths[i], &QToolButton::clicked, this, [this, width] {
            _state.penWidth = width;
            refresh();
        });
        row->addWidget(c.widths[i]);
    }
    row->addStretch(1);
    c.palette->setFixedHeight(static_cast<QScrollArea*>(c.palette)->widget()->sizeHint().height() + 12);
    _layout->addWidget(c.palette);

    // The eraser controls.
    c.eraserRow = toolbarRow(this, row, QStringLiteral("eraserToolbar"));
    for (std::size_t i = 0; i < kToolbarEraserModes.size(); ++i) {
        const QString label = QString::fromLatin1(kToolbarEraserModes[i].label);
        c.eraserModes[i] = toolbarButton(QStringLiteral("eraser") + label, label, c.eraserRow, true);
        const EraserType type = kToolbarEraserModes[i].type;
        connect(c.eraserModes[i], &QToolButton::clicked, this, [this, type] { setEraserType(type); });
        row->addWidget(c.eraserModes[i]);
    }
    row->addWidget(toolbarSeparator(c.eraserRow));
    c.smaller = toolbarButton(QStringLiteral("eraserSmaller"), QStringLiteral("Smaller eraser"), c.eraserRow, false);
    // Reads the size at click time and moves it by 4. The result may leave the range because
    // setEraserSize() clamps it. Starting from the Medium preset of 22, four clicks on the plus
    // button pass 26, 30 and 34 and land on 38, the Thick preset.
    connect(c.smaller, &QToolButton::clicked, this, [this] { setEraserSize(_state.eraserSize - 4); });
    c.sizeIndicator = toolbarButton(QStringLiteral("eraserSizeIndicator"), QStringLiteral("Adjust Eraser Size"),
                                    c.eraserRow, true);
    c.sizeIndicator->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(c.sizeIndicator, &QToolButton::clicked, this, [this] { showEraserSizePicker(); });
    c.larger = toolbarButton(QStringLiteral("eraserLarger"), QStringLiteral("Larger eraser"), c.eraserRow, false);
    connect(c.larger, &QToolButton::clicked, this, [this] { setEraserSize(_state.eraserSize + 4); });
    for (QToolButton* b : {c.smaller, c.sizeIndicator, c.larger}) row->addWidget(b);
    for (std::size_t i = 0; i < kToolbarEraserSizes.size(); ++i) {
        const QString label = QString::fromLatin1(kToolbarEraserSizes[i].label);
        c.presets[i] = toolbarButton(QStringLiteral("eraserPreset") + label, label, c.eraserRow, true);
        c.presets[i]->setToolButtonStyle(Qt::ToolButtonTextOnly);
        const double size = kToolbarEraserSizes[i].width;
        connect(c.presets[i], &QToolButton::clicked, this, [this, size] { setEraserSize(size); });
        row->addWidget(c.presets[i]);
    }
    row->addStretch(1);
    // The chips that show a selection report it as their checked state.
    for (QToolButton* chip : {c.mode, c.tools[0], c.tools[1], c.tools[2], c.tools[3], c.widths[0], c.widths[1],
                              c.widths[2], c.eraserModes[0], c.eraserModes[1], c.eraserModes[2], c.presets[0],
                              c.presets[1], c.presets[2]})
        chip->setCheckable(true);
    c.eraserRow->setFixedHeight(static_cast<QScrollArea*>(c.eraserRow)->widget()->sizeHint().height() + 12);
    _layout->addWidget(c.eraserRow);
}

// Copies the state into the controls and is the single place where their look is decided. It
// changes no drawing data, so it may be called after any change and more than once. Before the
// controls exist it returns at once.
void HandwritingCanvas::refresh() {
    if (!_controls) return;
    _shownHistory = historyLook();
    Controls& c = *_controls;
    const QColor amber = QColor::fromRgba(kToolbarAmber);
    const ThemeColor muted = ThemeColor::TextMuted;
    const QColor red = QColor::fromRgba(kToolbarRed);

    // One header is always chosen, and a second row only in pen mode. Editing with the eraser
    // shows the pen header and the eraser row; editing with another tool swaps that row for the
    // palette; viewing shows the title row alone.
    c.penHeader->setVisible(_editing);
    c.viewHeader->setVisible(!_editing);
    c.palette->setVisible(_editing && _state.tool != DrawingTool::eraser);
    c.eraserRow->setVisible(_editing && _state.tool == DrawingTool::eraser);

    // The text names the current mode rather than what a click would do. The accessible name
    // follows it, since toolbarButton() set that only once.
    c.mode->setText(_state.drawActive ? QStringLiteral("Draw Active") : QStringLiteral("Scroll Mode"));
    c.mode->setAccessibleName(c.mode->text());
    toolbarStyleChip(c.mode, _state.drawActive, "pen", amber, muted,
                     _state.drawActive ? QStringLiteral("edit") : QStringLiteral("pan_tool"));
    for (std::size_t i = 0; i < c.tools.size(); ++i)
        toolbarStyleChip(c.tools[i], _state.tool == kToolbarToolValues[i], "pen", amber, muted,
                         QString::fromLatin1(kToolbarTools[i].second));
    // Finds the table entry of the current style. A style missing from the table would leave the
    // button with its former text and icon.
    for (const ToolbarPaper& paper : kToolbarPapers) {
        if (paper.style != _state.paperStyle) continue;
        c.paper->setText(QString::fromLatin1(paper.shortLabel));
        toolbarStyleChip(c.paper, false, "pen", amber, muted, QString::fromLatin1(paper.icon));
    }
    // The enabled states are set before the toolbarStyleChip() calls below, which choose between
    // the normal and the grey icon tint by them. In the reverse order a button would keep the tint
    // of its previous state.
    c.undo->setEnabled(!_state.undoStack.empty());
    c.redo->setEnabled(!_state.redoStack.empty());
    c.clear->setEnabled(!_state.strokes.empty());
    toolbarStyleChip(c.undo, false, "pen", amber, muted, QStringLiteral("undo"));
    toolbarStyleChip(c.redo, false, "pen", amber, muted, QStringLiteral("redo"));
    toolbarStyleChip(c.clear, false, "pen", amber, red, QStringLiteral("cleaning_services"), true);
    toolbarStyleChip(c.remove, false, "pen", amber, red, QStringLiteral("delete_outline"), true);
    toolbarStyleChip(c.done, false, "pen", amber, muted, QStringLiteral("expand_less"));

    for (std::size_t i = 0; i < c.swatches.size(); ++i) {
        // Compares the packed colour exactly, so a pen colour outside the palette leaves every
        // swatch unselected.
        c.swatches[i]->setChecked(_state.penColor == kToolbarPalette[i]);
        c.swatches[i]->update();
    }
    // Selected by exact value: the starting width 3 matches no chip.
    for (std::size_t i = 0; i < c.widths.size(); ++i)
        toolbarStyleChip(c.widths[i], _state.penWidth == kToolbarWidths[i].width, "pen", amber, muted, {});

    const QColor accent = QColor::fromRgba(eraserAccent(_state.eraserType));
    for (std::size_t i = 0; i < c.eraserModes.size(); ++i) {
        // Each mode chip carries the accent of its own type, while the size controls further down
        // use the accent of the type now selected.
        const QColor own = QColor::fromRgba(eraserAccent(kToolbarEraserModes[i].type));
        toolbarStyleChip(c.eraserModes[i], _state.eraserType == kToolbarEraserModes[i].type,
                         toolbarAccentName(kToolbarEraserModes[i].type), own, muted,
                         QString::fromLatin1(kToolbarEraserModes[i].icon));
    }
    toolbarStyleChip(c.smaller, false, toolbarAccentName(_state.eraserType), accent, muted, QStringLiteral("remove_circle_outline"));
    toolbarStyleChip(c.larger, false, toolbarAccentName(_state.eraserType), accent, muted, QStringLiteral("add_circle_outline"));
    c.sizeIndicator->setText(QStringLiteral("%1 px").arg(int(_state.eraserSize)));
    c.sizeIndicator->setAccessibleName(QStringLiteral("Adjust Eraser Size, %1 px").arg(int(_state.eraserSize)));
    // Always styled as selected so that the current size stands out in the accent colour, although
    // the button is not checkable. The empty icon name keeps toolbarStyleChip() away from the
    // icon, which is drawn below.
    toolbarStyleChip(c.sizeIndicator, true, toolbarAccentName(_state.eraserType), accent, muted, {});
    // A miniature of the eraser size that has to fit a 16 px icon: 10 / 2.6 is about 3.8 and is
    // raised to 6, 22 gives 8, 38 gives 14, and 60 would give 23 and is held at 16.
    const int dot = int(std::clamp(_state.eraserSize / 2.6, 6.0, 16.0));
    QPixmap dotPixmap(16, 16);
    dotPixmap.fill(Qt::transparent);
    {
        // The enclosing braces end the painter here, so drawing on the pixmap is finished before
        // QIcon takes it.
        QPainter painter(&dotPixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(QRectF(8 - dot / 2.0, 8 - dot / 2.0, dot, dot));
    }
    c.sizeIndicator->setIcon(QIcon(dotPixmap));
    // A preset counts as selected when the size is less than 2 px away: 23 still lights Medium
    // (22), while 24 does not.
    for (std::size_t i = 0; i < c.presets.size(); ++i)
        toolbarStyleChip(c.presets[i], std::abs(_state.eraserSize - kToolbarEraserSizes[i].width) < 2, toolbarAccentName(_state.eraserType), accent, muted,
                         {});
    update();
}

void HandwritingCanvas::setEraserType(EraserType type) {
    _state.eraserType = type;
    // Moves a size that suits the new type badly to that type's preset: precision at 22 drops to
    // 10, and standard at 10 rises to 22. Sizes already in bounds are kept, as precision at 18 is,
    // and the stroke type accepts any size.
    if (type == EraserType::precision && _state.eraserSize > 20) _state.eraserSize = 10;
    else if (type == EraserType::standard && _state.eraserSize < 14) _state.eraserSize = 22;
    refresh();
}

// The plus and minus buttons, the presets and the picker's slider all set the size here, which
// keeps it within 6 to 60 and updates the indicator and preset chips.
void HandwritingCanvas::setEraserSize(double size) {
    _state.eraserSize = toolbarClampEraser(size);
    refresh();
}

// Asks first and clears only after confirmation. The method returns as soon as the dialog is open;
// the clearing happens later in the closed handler. With no strokes, or no navigator to open the
// dialog on, nothing happens.
void HandwritingCanvas::clearCanvas() {
    if (_state.strokes.empty()) return;
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) return;
    auto* dialog = new OverlayCard(OverlayCard::Shape::Card);
    dialog->setObjectName(QStringLiteral("clearCanvasDialog"));
    dialog->setAccessibleName(QStringLiteral("Clear Canvas?"));
    frame::setAccessibleRole(dialog, QAccessible::Dialog);
    dialog->setCardWidthLimit(380);
    QWidget* content = dialog->scrollPage()->column();
    QVBoxLayout* column = dialog->body();
    column->setContentsMargins(22, 22, 22, 20);
    column->setSpacing(10);
    column->addWidget(frame::label(QStringLiteral("Clear Canvas?"), 18, 800, QStringLiteral("primary"), content));
    auto* message = frame::label(QStringLiteral("All drawing strokes will be permanently cleared from this note."), 14,
                                 500, QStringLiteral("secondary"), content);
    message->setWordWrap(true);
    column->addWidget(message);
    auto* buttons = new QHBoxLayout();
    auto* cancel = toolbarDialogButton(QStringLiteral("clearCanvasCancel"), QStringLiteral("Cancel"),
                                       QStringLiteral("outlined"), content);
    auto* confirm = toolbarDialogButton(QStringLiteral("clearCanvasConfirm"), QStringLiteral("Clear All"),
                                        QStringLiteral("danger"), content);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    column->addLayout(buttons);
    // The value given to close() reaches the closed handler as its result, so Cancel and Clear All
    // differ only in this flag. A close without a valid value counts as a cancel there.
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(false); });
    connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->close(true); });
    QPointer<HandwritingCanvas> self(this);
    connect(dialog, &OverlayCard::closed, this, [self](const QVariant& result) {
        // The answer of a dialog that outlived its pad changes nothing.
        if (!self || !result.isValid() || !result.toBool()) return;
        self->_state.clear();
        self->_paintArea->update();
        self->refresh();
    });
    dialog->openOn(*navigator);
}

// Opens the size picker, which works on the live state: each slider step takes effect at once, so
// Done merely closes it and there is nothing to apply or revert.
void HandwritingCanvas::showEraserSizePicker() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    // One picker at a time. A dialog that has closed but is not yet deleted still has a non-null
    // pointer, hence the extra isClosed() test, which lets a new one open in that interval.
    if (!navigator || (_controls->sizeDialog && !_controls->sizeDialog->isClosed())) return;
    auto* dialog = new OverlayCard(OverlayCard::Shape::Card);
    _controls->sizeDialog = dialog;
    dialog->setObjectName(QStringLiteral("eraserSizeDialog"));
    dialog->setAccessibleName(QStringLiteral("Adjust Eraser Size"));
    frame::setAccessibleRole(dialog, QAccessible::Dialog);
    dialog->setCardWidthLimit(380);
    const QColor accent = QColor::fromRgba(eraserAccent(_state.eraserType));
    QWidget* content = dialog->scrollPage()->column();
    QVBoxLayout* column = dialog->body();
    column->setContentsMargins(22, 22, 22, 20);
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout();
    auto* icon = new QLabel(content);
    icon->setPixmap(Icon::pixmap(QStringLiteral("cleaning_services"), 20, accent));
    titleRow->addWidget(icon);
    titleRow->addWidget(frame::label(QStringLiteral("Adjust Eraser Size"), 17, 800, QStringLiteral("primary"), content), 1);
    column->addLayout(titleRow);
    auto* preview = new EraserSizePreview(_state, content);
    column->addWidget(preview);
    auto* slider = new QSlider(Qt::Horizontal, content);
    slider->setObjectName(QStringLiteral("eraserSizeSlider"));
    slider->setAccessibleName(QStringLiteral("Eraser size"));
    // Counted in steps of 2 px: 0..27 is 6..60.
    slider->setRange(0, 27);
    slider->setSingleStep(1);
    // A page step equal to the single step means that the page keys also move the size by 2 px;
    // the default of 10 would jump by 20 px.
    slider->setPageStep(1);
    // The inverse of the formula in the handler below: size 22 gives (22 - 6) / 2 = 8, and step 8
    // gives 6 + 2 * 8 = 22. It is set before the handler is connected, so opening the picker
    // cannot round a size that lies between two steps.
    slider->setValue(int(std::lround((_state.eraserSize - kToolbarEraserMin) / 2)));
    slider->setProperty("padAccent", QString::fromLatin1(toolbarAccentName(_state.eraserType)));
    column->addWidget(slider);
    auto* ends = new QHBoxLayout();
    ends->addWidget(frame::label(QStringLiteral("6 px (Fine)"), 12, 500, QStringLiteral("muted"), content));
    ends->addStretch(1);
    ends->addWidget(frame::label(QStringLiteral("60 px (Wide)"), 12, 500, QStringLiteral("muted"), content));
    column->addLayout(ends);
    auto* done = toolbarDialogButton(QStringLiteral("eraserSizeDone"), QStringLiteral("Done"), QStringLiteral("accent"),
                                     content);
    column->addWidget(done, 0, Qt::AlignRight);
    dialog->setInitialFocus(slider);
    QPointer<HandwritingCanvas> self(this);
    // Uses the dialog as context, so the connection ends with it, and guards the pad through self.
    // The size is stored before preview->update() because the preview reads it from the pad's
    // state.
    connect(slider, &QSlider::valueChanged, dialog, [self, preview](int step) {
        if (!self) return;
        self->setEraserSize(kToolbarEraserMin + 2.0 * step);
        preview->update();
    });
    connect(done, &QPushButton::clicked, dialog, [dialog] { dialog->close(true); });
    // Opened last, when the content, the initial focus and the connections are in place.
    dialog->openOn(*navigator);
}
