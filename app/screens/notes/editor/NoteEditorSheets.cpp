/*
 * Builds the surfaces that open from the note editor: the row of attachment tiles, the picture
 * preview, and the sheets and dialog that ask for a choice. None of them changes the note itself.
 * The strip and the options sheet report through callbacks as the user clicks, while the media,
 * raw markdown and template surfaces end by closing with a short word that names the choice. The
 * three bottom sheets call prepareNoteSheet before adding anything, because it puts the drag
 * handle at the top of the column. The preview builds its frame at once and fills its box later,
 * when the picture has been decoded or loaded or has failed.
 */
#include "screens/notes/editor/NoteEditorSheets.h"

#include "models/notes/NotePhotos.h"
#include "screens/notes/editor/NoteEditorRules.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/common/NetworkImage.h"
#include "widgets/common/PictureDecoder.h"
#include "widgets/common/ZoomImageView.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"
#include "widgets/notes/NotePicture.h"
#include "widgets/notes/NoteThumbnails.h"
#include "theme/ThemeFollow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// fromRgba keeps the alpha byte of the shade; building a QColor straight from the number would
// drop it.
const QColor kSheetAmber = QColor::fromRgba(AppColors::Shade::yellow500);
const QColor kSheetSky = QColor::fromRgba(AppColors::Shade::sky400);
const QColor kSheetGreen = QColor::fromRgba(AppColors::Shade::emerald500);

QWidget* sheetHandle(QWidget* parent) {
    auto* handle = new QFrame(parent);
    handle->setObjectName(QStringLiteral("sheetDragHandle"));
    handle->setFixedSize(40, 4);
    return handle;
}

// The colour may be a theme role or a plain QColor, since ThemeColor is made from either; callers
// here pass both. The fixed size keeps the layout from stretching the label around its icon.
QLabel* sheetIcon(const QString& icon, int size, const ThemeColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    ThemeFollow::setIconPicture(label, icon, size, color);
    label->setFixedSize(size, size);
    return label;
}

// A square attachment tile: the picture fills it; the tile itself is the button that opens the preview.
class AttachmentTile : public QAbstractButton {
public:
    AttachmentTile(const NoteAttachment& attachment, bool picture, QWidget* parent)
        : QAbstractButton(parent), _picture(picture) {
        setObjectName(QStringLiteral("attachmentTile"));
        setAccessibleName(attachment.name);
        setFixedSize(90, 90);
        // Only picture tiles have a click handler in the strip, so a file tile takes no focus and
        // keeps the arrow cursor: otherwise the keyboard would stop on a button that does nothing.
        setFocusPolicy(picture ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(picture ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (picture) {
            auto* layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            _image = new NotePicture(attachment.id, attachment.url, true, 10, this);
            layout->addWidget(_image);
        }
    }
    [[nodiscard]] NotePicture* picture() const { return _image; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A picture tile leaves its surface to the NotePicture child, which the layout without
        // margins stretches over the whole tile. A file tile has no child for that and draws its
        // own card here.
        if (!_picture) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::getCardSurfaceLight(this));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
            // Taking 30 off each side of the 90 pixel tile leaves a centred 30 by 30 square for
            // the icon.
            Icon::paint(p, QRectF(rect()).adjusted(30, 30, -30, -30), QStringLiteral("insert_drive_file"),
                        AppColors::getTextMuted(this));
        }
        if (FocusRing::shown(this)) {
            p.setPen(QPen(kSheetAmber, 2));
            p.setBrush(Qt::NoBrush);
            // A pen of width 2 is centred on its path, so the inset of 1 keeps the whole stroke
            // inside the tile.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
    }

private:
    bool _picture;
    // Stays null for a file tile.
    NotePicture* _image = nullptr;
};
} // namespace

// ---- attachments strip ----

QWidget* buildNoteAttachmentsStrip(const QList<NoteAttachment>& attachments, QWidget* parent,
                                   std::function<void(int)> onOpen, std::function<void(int)> onRemove) {
    // Every tile remembers its position in the list as it was when the strip was built. After an
    // attachment is added, removed or moved, the strip must be built again, or a click would
    // report the wrong index. Both callbacks are called without a check, so they must not be
    // empty.
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("noteAttachmentsStrip"));
    auto* column = new QVBoxLayout(strip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    heading->addWidget(sheetIcon(QStringLiteral("attach_file"), 16, ThemeColor::TextSecondary, strip));
    auto* title = frame::label(QStringLiteral("Attachments (") + QString::number(attachments.size()) + u')', 13, 700,
                               QStringLiteral("secondary"), strip);
    title->setObjectName(QStringLiteral("noteAttachmentsTitle"));
    heading->addWidget(title);
    heading->addStretch(1);
    column->addLayout(heading);

    auto* scroll = new QScrollArea(strip);
    scroll->setFrameShape(QFrame::NoFrame);
    // The tiles are 90 high, which leaves 6 pixels over. With the vertical bar off, the row offers
    // a bar only sideways.
    scroll->setFixedHeight(96);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setProperty("slimScrollBars", true);
    scroll->setWidgetResizable(true);
    auto* rowHost = new QWidget(scroll);
    auto* row = new QHBoxLayout(rowHost);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (int i = 0; i < attachments.size(); ++i) {
        const NoteAttachment& a = attachments.at(i);
        // The declared type alone does not decide: an attachment also counts as a picture when its
        // address holds embedded image data or refers to a photo stored on this device. Anything
        // else becomes a file tile without a preview.
        const bool picture = a.isImage() || a.url.startsWith(QStringLiteral("data:image/")) || note_photos::isRef(a.url);
        auto* tile = new AttachmentTile(a, picture, rowHost);
        // onOpen runs directly inside the click, unlike onRemove below, which is put off until the
        // click is over.
        if (picture) QObject::connect(tile, &QAbstractButton::clicked, tile, [onOpen, i] { onOpen(i); });
        // Either sign is enough: an attachment named "Page" with the id "drawing_7" gets the
        // badge, and so does one named "Drawing 2" with any id. Both tests are case-sensitive.
        if (a.name.contains(QStringLiteral("Drawing")) || a.id.startsWith(QStringLiteral("drawing_"))) {
            auto* badge = new QLabel(QStringLiteral("✎ Sketch"), tile);
            badge->setObjectName(QStringLiteral("attachmentSketchBadge"));
            badge->setTextFormat(Qt::PlainText);
            badge->setFont(AppTheme::font(9, 700));
            badge->setAutoFillBackground(true);
            QPalette pal = badge->palette();
            pal.setColor(QPalette::Window, frame::withAlpha(QColor::fromRgba(AppColors::Shade::slate900), 0.8));
            pal.setColor(QPalette::WindowText, Qt::white);
            badge->setPalette(pal);
            // The badge is in no layout, so it must be given its size before its height is used to
            // place it. With a height of 14, for example, it goes to y = 90 - 14 - 4 = 72 and ends
            // 4 pixels above the tile's bottom edge. Being created after the tile's picture, it is
            // stacked above it.
            badge->adjustSize();
            badge->move(4, 90 - badge->height() - 4);
        }
        auto* remove = frame::iconButton(QStringLiteral("close"), QStringLiteral("Remove ") + a.name, Qt::white, tile, 14);
        remove->setObjectName(QStringLiteral("attachmentRemove"));
        remove->setProperty("noteRemoveBadge", true);
        remove->setFixedSize(22, 22);
        // Also placed by hand: the button starts at x = 66 and is 22 wide, so it ends at 88, 2
        // pixels from the right edge and 2 from the top.
        remove->move(90 - 24, 2);
        // The queued call belongs to qApp and carries its own copies of the callback and the
        // index, so it still runs when the button and its tile are gone by then.
        QObject::connect(remove, &QToolButton::clicked, remove, [onRemove, i] {
            // The strip is rebuilt by the removal: act after this click has returned.
            QMetaObject::invokeMethod(qApp, [onRemove, i] { onRemove(i); }, Qt::QueuedConnection);
        });
        row->addWidget(tile);
    }
    // The scroll area widens the row to its viewport; this stretch takes the spare width, so a few
    // tiles stay together at the left instead of spreading out.
    row->addStretch(1);
    scroll->setWidget(rowHost);
    column->addWidget(scroll);
    return strip;
}

// ---- image preview ----

NoteImagePreviewDialog::NoteImagePreviewDialog(const NoteAttachment& attachment, QWidget* parent)
    : OverlayCard(Shape::Card, parent) {
    // The frame is complete before any picture is there. After that the address picks one of three
    // routes: embedded data, a photo stored on this device, or a network address. The first two
    // return early, so only one route is ever started, and each reports through showPicture or
    // showFailure.
    setObjectName(QStringLiteral("noteImagePreview"));
    setAccessibleName(attachment.name);
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setClosesWithFrame(true);
    setScrimOpacity(0.87);
    setCardWidthLimit(1200);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(14, 10, 8, 10);
    header->setSpacing(8);
    const bool drawing = attachment.name.contains(QStringLiteral("Drawing"));
    header->addWidget(sheetIcon(drawing ? QStringLiteral("edit") : QStringLiteral("image"), 18, kSheetAmber, content));
    auto* name = frame::label(attachment.name, 14, 700, QStringLiteral("primary"), content);
    name->setObjectName(QStringLiteral("noteImagePreviewName"));
    // Ignoring the width hint keeps a long attachment name from forcing the card wider; the label
    // simply takes what the icon and the close button leave.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(name, 1);
    auto* closeButton = frame::iconButton(QStringLiteral("close"), QStringLiteral("Close preview"),
                                          ThemeColor::TextSecondary, content, 20);
    closeButton->setObjectName(QStringLiteral("noteImagePreviewClose"));
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    header->addWidget(closeButton);
    column->addLayout(header);
    _box = new QWidget(content);
    _box->setObjectName(QStringLiteral("noteImagePreviewBox"));
    auto* boxLayout = new QVBoxLayout(_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    // The box may take 72 percent of the parent's height, but its limit never drops below 240. A
    // parent 1000 high gives 720, one 300 high gives 216 and so 240, and without a parent the
    // assumed 800 gives 576.
    const int maxHeight = std::max(240, int((parent ? parent->height() : 800) * 0.72));
    // Taking the smaller value keeps the minimum from passing the maximum: with a limit of 720 the
    // box may be 420 to 720 high, with a limit of 240 it is exactly 240.
    _box->setMinimumHeight(std::min(maxHeight, 420));
    _box->setMaximumHeight(maxHeight);
    column->addWidget(_box, 1);
    // The viewer does not exist yet at this point, so the focus starts on the one control that is
    // certain to be there.
    setInitialFocus(closeButton);

    if (attachment.url.startsWith(QStringLiteral("data:image/"))) {
        // The one place a photo is read whole (the viewer zooms into it), on a decoding thread: the box stays
        // empty until it is there.
        const QString address = attachment.url;
        // The work function holds its own copy of the address, because the attachment is only a
        // reference to the caller's object and may be gone when the thread gets to it. It hands
        // back a QImage, as pixmaps and widgets belong to the GUI thread; the last function turns
        // it into a pixmap. A failed decode becomes a null image, which is how the last function
        // recognises the failure.
        PictureDecoder::instance().run(
            this,
            [address](const std::atomic<bool>& cancelled) {
                return PictureDecoder::Decoded{NoteThumbnails::decode(address, {}, &cancelled).value_or(QImage()), {}};
            },
            [this](const PictureDecoder::Decoded& result) {
                if (result.image.isNull()) showFailure();
                else showPicture(QPixmap::fromImage(result.image));
            });
        return;
    }
    if (note_photos::isRef(attachment.url)) {
        // A photo kept on this device: its bytes read here, decoded whole on a decoding thread.
        const std::optional<QByteArray> bytes = NoteThumbnails::storedBytes(attachment.url);
        // No stored bytes means there is nothing to decode, so the failure is shown while the
        // dialog is still being built.
        if (!bytes) {
            showFailure();
            return;
        }
        // Capturing the bytes by value keeps them alive for the thread. QByteArray shares its
        // data, so the photo itself is not duplicated by this.
        PictureDecoder::instance().run(
            this,
            [bytes = *bytes](const std::atomic<bool>& cancelled) {
                return PictureDecoder::Decoded{NoteThumbnails::decodeBytes(bytes, {}, &cancelled).value_or(QImage()),
                                               {}};
            },
            [this](const PictureDecoder::Decoded& result) {
                if (result.image.isNull()) showFailure();
                else showPicture(QPixmap::fromImage(result.image));
            });
        return;
    }
    // The loader only fetches and is never seen: it is hidden explicitly, as it would otherwise
    // appear together with the box, and it is not in the box's layout. What the user sees is the
    // viewer that showPicture makes from its pixmap.
    auto* loader = new NetworkImage(_box);
    loader->hide();
    // Connected before the address is set, so a state reported during setUrl is not missed. States
    // other than Loaded and Failed leave the box empty.
    connect(loader, &NetworkImage::stateChanged, this, [this, loader](NetworkImage::State state) {
        if (state == NetworkImage::State::Loaded) showPicture(loader->pixmap());
        else if (state == NetworkImage::State::Failed) showFailure();
    });
    loader->setUrl(attachment.url); // a note's picture may point anywhere: never with the API token
}

// Can run long after the dialog has opened. Adding the view to the layout of a visible box also
// makes it visible, so no show call is needed, and the layout without margins gives it the whole
// box. The box owns the view.
void NoteImagePreviewDialog::showPicture(const QPixmap& pixmap) {
    auto* view = new ZoomImageView(_box, 8);
    view->setObjectName(QStringLiteral("noteImagePreviewViewer"));
    view->setAccessibleName(QStringLiteral("Picture, zoom with plus and minus"));
    view->setPixmap(pixmap);
    _box->layout()->addWidget(view);
}

// Puts the icon and the message in the middle of the box, held there by a stretch above and one
// below. It can run from within the constructor, so it may rely only on what is built before the
// address is examined, above all _box and its layout.
void NoteImagePreviewDialog::showFailure() {
    _failed = true;
    auto* column = new QVBoxLayout();
    column->addStretch(1);
    column->addWidget(sheetIcon(QStringLiteral("broken_image"), 48, ThemeColor::TextMuted, _box), 0,
                      Qt::AlignHCenter);
    auto* text = frame::label(QStringLiteral("Could not load image"), 12, 500, QStringLiteral("muted"), _box);
    text->setObjectName(QStringLiteral("noteImagePreviewError"));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // QLayout itself has no addLayout. The cast holds because the constructor gives the box a
    // QVBoxLayout; another kind of layout there would make it invalid.
    static_cast<QVBoxLayout*>(_box->layout())->addLayout(column);
}

// Gives a bottom sheet its names, dialog role, width limit, margins and spacing. It must run
// before the sheet adds its own content: the handle is appended to the column like any other
// widget, so it is on top only when it comes first.
void prepareNoteSheet(OverlayCard* sheet, const QString& objectName, const QString& accessibleName, int widthLimit,
                      const QMargins& margins, int spacing) {
    sheet->setObjectName(objectName);
    sheet->setAccessibleName(accessibleName);
    frame::setAccessibleRole(sheet, QAccessible::Dialog);
    sheet->setClosesWithFrame(true);
    sheet->setCardWidthLimit(widthLimit);
    QVBoxLayout* column = sheet->body();
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    column->addWidget(sheetHandle(sheet->scrollPage()->column()), 0, Qt::AlignHCenter);
}

// ---- media source sheet ----

NoteMediaSourceSheet::NoteMediaSourceSheet(QWidget* parent) : OverlayCard(Shape::BottomSheet, parent) {
    // The sheet does none of the work of a choice. Each row closes it with its own word, and
    // whoever opened it acts on that result.
    prepareNoteSheet(this, QStringLiteral("noteMediaSheet"), QStringLiteral("Add Attachment"), 560, QMargins(20, 10, 20, 20), 8);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->addWidget(frame::label(QStringLiteral("Add Attachment"), 17, 800, QStringLiteral("primary"), content));
    struct Row {
        const char* value;
        QString title;
        QString subtitle;
        QString icon;
        QColor color;
    };
    // The first entry of each row is both the result the sheet closes with and the end of the
    // button's object name, as in mediaSource_camera. Changing one affects whoever tells the
    // choices or the buttons apart by it.
    const Row rows[] = {
        {"camera", QStringLiteral("Take Photo"), QStringLiteral("Capture document or whiteboard using camera"),
         QStringLiteral("photo_camera"), kSheetSky},
        {"gallery", QStringLiteral("Photo Library"), QStringLiteral("Select image or diagram from gallery"),
         QStringLiteral("photo_library"), kSheetGreen},
        {"drawing", QStringLiteral("Insert Apple Pencil Drawing Block"),
         QStringLiteral("Draw handwriting, equations, or diagrams in the text"), QStringLiteral("edit"), kSheetAmber},
    };
    bool first = true;
    for (const Row& r : rows) {
        // A line goes before every row but the first, so three rows get two lines and none stands
        // at the top or the bottom.
        if (!first) {
            auto* line = new QFrame(content);
            line->setFrameShape(QFrame::HLine);
            line->setObjectName(QStringLiteral("sheetDivider"));
            column->addWidget(line);
        }
        first = false;
        auto* button = new QPushButton(content);
        button->setObjectName(QStringLiteral("mediaSource_") + QString::fromLatin1(r.value));
        button->setFlat(true);
        // The visible words are in child labels and the button's own text is empty, so without
        // these two calls a screen reader would have no name or description for it.
        button->setAccessibleName(r.title);
        button->setAccessibleDescription(r.subtitle);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it. With both empty, this minimum is what makes room for the icon and the two
        // lines of text.
        button->setMinimumHeight(56);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(4, 6, 4, 6);
        row->setSpacing(12);
        row->addWidget(sheetIcon(r.icon, 22, r.color, button));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(frame::label(r.title, 14, 700, QStringLiteral("primary"), button));
        texts->addWidget(frame::label(r.subtitle, 12, 500, QStringLiteral("secondary"), button));
        row->addLayout(texts, 1);
        // The rows are local to the constructor and gone when a click comes, so the handler needs
        // its own copy of the word.
        const QString value = QString::fromLatin1(r.value);
        connect(button, &QPushButton::clicked, this, [this, value] { close(value); });
        column->addWidget(button);
    }
}

// ---- options sheet ----

NoteOptionsSheet::NoteOptionsSheet(Callbacks callbacks, QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent), _callbacks(std::move(callbacks)) {
    // The sheet keeps no copy of folder, subject or colour. A click hands the choice to a setter
    // callback, then refresh reads everything back through the getters, so the controls show what
    // was really accepted. Every callback may be empty: a missing setter changes nothing and a
    // missing getter counts as no value.
    prepareNoteSheet(this, QStringLiteral("noteOptionsSheet"), QStringLiteral("Note Details & Options"), 640, QMargins(20, 10, 20, 24), 10);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->addWidget(
        frame::label(QStringLiteral("Note Details & Options"), 17, 800, QStringLiteral("primary"), content));

    column->addWidget(frame::label(QStringLiteral("Folder"), 13, 700, QStringLiteral("secondary"), content));
    _folder = new QComboBox(content);
    _folder->setObjectName(QStringLiteral("noteFolderChoice"));
    _folder->setAccessibleName(QStringLiteral("Folder"));
    _folder->setPlaceholderText(QStringLiteral("Select folder"));
    _folder->addItems(NoteEditorRules::folderChoices());
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so the
    // refresh call here cannot lead back into this handler.
    connect(_folder, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && _callbacks.setFolder) _callbacks.setFolder(_folder->itemText(index));
        refresh();
    });
    column->addWidget(_folder);

    column->addWidget(frame::label(QStringLiteral("Subject"), 13, 700, QStringLiteral("secondary"), content));
    auto* chips = new QScrollArea(content);
    chips->setFrameShape(QFrame::NoFrame);
    chips->setWidgetResizable(true);
    chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->setProperty("slimScrollBars", true);
    chips->setFixedHeight(48);
    auto* chipHost = new QWidget(chips);
    auto* chipRow = new QHBoxLayout(chipHost);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const QString& subject : NoteEditorRules::subjectChoices()) {
        auto* chip = new QPushButton(subject, chipHost);
        chip->setObjectName(QStringLiteral("noteSubjectChip"));
        chip->setCheckable(true);
        chip->setProperty("pill", true);
        connect(chip, &QPushButton::clicked, this, [this, subject] {
            // The current subject is asked for at the moment of the click, which makes the chip a
            // toggle: with subject A set, clicking A passes none and clears it, while clicking B
            // passes B.
            const std::optional<QString> now = _callbacks.subject ? _callbacks.subject() : std::nullopt;
            if (_callbacks.setSubject)
                _callbacks.setSubject(now && *now == subject ? std::nullopt : std::optional<QString>(subject));
            // A checkable button has already flipped its own check mark when clicked arrives.
            // Reading the state back corrects that and also clears the chip that was chosen
            // before.
            refresh();
        });
        chipRow->addWidget(chip);
        _subjects << chip;
    }
    chipRow->addStretch(1);
    chips->setWidget(chipHost);
    column->addWidget(chips);

    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("sheetDivider"));
    column->addWidget(line);
    column->addWidget(frame::label(QStringLiteral("Card Color Theme"), 13, 700, QStringLiteral("secondary"), content));
    auto* swatchRow = new QHBoxLayout();
    for (const NoteEditorRules::ColorSwatch& swatch : NoteEditorRules::colorSwatches()) {
        auto* button = new QPushButton(content);
        button->setObjectName(QStringLiteral("noteColorSwatch"));
        // refresh finds the chosen swatch by this property, as the button has no text to compare;
        // the chips above are compared by their text instead.
        button->setProperty("colorKey", swatch.key);
        button->setAccessibleName(QStringLiteral("Card color ") + swatch.key);
        button->setCheckable(true);
        button->setFixedSize(40, 40);
        button->setIcon(Icon::icon(QStringLiteral("circle"), 32, QColor::fromRgba(swatch.color)));
        button->setIconSize(QSize(32, 32));
        button->setFlat(true);
        // The handler outlives the loop, so it captures a copy of the key and not the reference to
        // the swatch.
        const QString key = swatch.key;
        connect(button, &QPushButton::clicked, this, [this, key] {
            if (_callbacks.setColorKey) _callbacks.setColorKey(key);
            refresh();
        });
        swatchRow->addWidget(button);
        _swatches << button;
    }
    column->addLayout(swatchRow);
    // Shows the note's present values on opening. It has to come last, since refresh uses the
    // folder box and walks the lists of chips and swatches filled above.
    refresh();
}

// Brings all three groups of controls in line with the getters. It only reads, so it can be called
// at any time after construction without changing the note.
void NoteOptionsSheet::refresh() {
    const std::optional<QString> folder = _callbacks.folder ? _callbacks.folder() : std::nullopt;
    // indexOf also gives -1 for a folder that is not among the choices. Such a folder looks like
    // none at all: the box shows its placeholder, and the note keeps its folder until the user
    // picks another.
    const int at = folder ? int(NoteEditorRules::folderChoices().indexOf(*folder)) : -1;
    _folder->setCurrentIndex(at);
    const std::optional<QString> subject = _callbacks.subject ? _callbacks.subject() : std::nullopt;
    for (QPushButton* chip : std::as_const(_subjects)) {
        const bool selected = subject && *subject == chip->text();
        chip->setChecked(selected);
        chip->setProperty("selected", selected);
        frame::setAccessibleSelected(chip, selected);
        // A style sheet does not look again at a dynamic property when it changes. Removing and
        // applying the style makes rules that depend on "selected" take effect; without it the
        // chip could keep its old look.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
    }
    const QString key = _callbacks.colorKey ? _callbacks.colorKey() : QString();
    for (QPushButton* swatch : std::as_const(_swatches)) {
        const bool selected = swatch->property("colorKey").toString() == key;
        swatch->setChecked(selected);
        swatch->setProperty("selected", selected);
        swatch->style()->unpolish(swatch);
        swatch->style()->polish(swatch);
    }
}

// ---- raw markdown sheet ----

NoteRawMarkdownSheet::NoteRawMarkdownSheet(const QString& markdown, int height, QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent) {
    // Works on a copy of the markdown: typing here changes nothing in the note. The edited text is
    // not part of the closing result, so the opener has to fetch it through markdown() when the
    // result is "apply".
    prepareNoteSheet(this, QStringLiteral("noteRawMarkdownSheet"), QStringLiteral("Full Note Raw Markdown"), 900, QMargins(20, 10, 20, 16), 10);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    auto* heading = new QHBoxLayout();
    heading->addWidget(sheetIcon(QStringLiteral("code"), 20, kSheetSky, content));
    heading->addWidget(
        frame::label(QStringLiteral("Full Note Raw Markdown"), 17, 800, QStringLiteral("primary"), content), 1);
    auto* copy = frame::iconButton(QStringLiteral("content_copy"), QStringLiteral("Copy all"),
                                   ThemeColor::TextSecondary, content, 20);
    copy->setObjectName(QStringLiteral("rawSheetCopy"));
    heading->addWidget(copy);
    column->addLayout(heading);
    _field = new QPlainTextEdit(content);
    _field->setObjectName(QStringLiteral("rawSheetField"));
    _field->setAccessibleName(QStringLiteral("Note markdown"));
    // Lets the Tab key move on to the buttons instead of being caught by the field; in return, Tab
    // cannot type a tab character here.
    _field->setTabChangesFocus(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    _field->setFont(mono);
    _field->setPlainText(markdown);
    // Sets 150 pixels of the given height aside for the rest of the sheet, but keeps the field at
    // least 160 high: a height of 800 gives 650, and one of 250 gives 100 and so 160.
    _field->setMinimumHeight(std::max(160, height - 150));
    column->addWidget(_field, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("rawSheetCancel"));
    cancel->setProperty("frameButton", QStringLiteral("outlined"));
    auto* apply = new QPushButton(QStringLiteral("Apply Changes"), content);
    apply->setObjectName(QStringLiteral("rawSheetApply"));
    apply->setProperty("noteAmberButton", true);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    // Copies the field as it stands, including edits not yet applied. The signal follows once the
    // clipboard is set, so a listener can tell the user right away.
    connect(copy, &QToolButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(_field->toPlainText());
        Q_EMIT copied();
    });
    // Closes without a result, which is what sets it apart from "apply"; the edits go with the
    // sheet.
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(apply, &QPushButton::clicked, this, [this] { close(QStringLiteral("apply")); });
    setInitialFocus(_field);
}

// Reads the live field, so it must be called while the sheet still exists.
QString NoteRawMarkdownSheet::markdown() const {
    return _field->toPlainText();
}

// ---- apply template dialog ----

NoteApplyTemplateDialog::NoteApplyTemplateDialog(QWidget* parent) : OverlayCard(Shape::Card, parent) {
    // Only asks the question: the two buttons close with "append" or "replace", and applying the
    // template is left to the opener.
    setObjectName(QStringLiteral("noteApplyTemplateDialog"));
    setAccessibleName(QStringLiteral("Apply Template?"));
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setClosesWithFrame(true);
    setCardWidthLimit(420);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(22, 22, 22, 18);
    column->setSpacing(10);
    column->addWidget(frame::label(QStringLiteral("Apply Template?"), 18, 800, QStringLiteral("primary"), content));
    auto* message = frame::label(
        QStringLiteral("Do you want to append this study template to your document or replace existing content?"),
        14, 500, QStringLiteral("secondary"), content);
    message->setWordWrap(true);
    column->addWidget(message);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* append = new QPushButton(QStringLiteral("Append to Note"), content);
    append->setObjectName(QStringLiteral("templateAppend"));
    append->setFlat(true);
    auto* replace = new QPushButton(QStringLiteral("Replace All"), content);
    replace->setObjectName(QStringLiteral("templateReplace"));
    replace->setProperty("noteAmberButton", true);
    buttons->addWidget(append);
    buttons->addWidget(replace);
    column->addLayout(buttons);
    connect(append, &QPushButton::clicked, this, [this] { close(QStringLiteral("append")); });
    connect(replace, &QPushButton::clicked, this, [this] { close(QStringLiteral("replace")); });
}
