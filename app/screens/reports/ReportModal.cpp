/*
 * Runs the sheet in which the user writes a bug report or a suggestion, attaches one picture if
 * wanted, and sends it. The fields hold the texts and the members hold the rest, and refresh()
 * brings the widgets into line after a change. A picture goes through runPick(), which prepares
 * and uploads it and leaves its address for runSubmit(); sending is refused while that is under
 * way. Both coroutines can outlast the form, so after each wait they check that it is still there
 * and open before touching it.
 */
#include "screens/reports/ReportModal.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "screens/reports/ReportFlows.h"
#include "services/reports/ReportsService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/ThinBar.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/ScrollPage.h"
#include "theme/ShadeColors.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One half of the bug / suggestion switch: raised with a bold label in its colour when selected.
class TypeSegment : public QAbstractButton {
public:
    TypeSegment(const QString& emoji, const QString& text, const QColor& color, QWidget* parent)
        : QAbstractButton(parent), _emoji(emoji), _color(color) {
        setText(text);
        // The emoji stays out of the accessible name, so a screen reader hears the words alone;
        // paintEvent() puts it in front of the text.
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(40);
        frame::setAccessibleRole(this, QAccessible::RadioButton);
    }
    // The form decides which half is selected. A click toggles a checkable button by itself, so
    // pressing the half already selected unchecks it for a moment, until setType() and refresh()
    // call this again with the real state.
    void setSelected(bool selected) {
        setChecked(selected);
        setProperty("selected", selected);
        frame::setAccessibleSelected(this, selected);
        update();
    }
    QSize sizeHint() const override { return {140, 40}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        if (selected) {
            const bool dark = AppColors::isDark(this);
            p.setPen(QPen(QColor(0, 0, 0, dark ? 60 : 22), 1));
            p.setBrush(dark ? QColor(AppColors::Shade::slate900) : QColor(Qt::white));
            // The pen is centred on the path, so an inset ending in .5 puts the 1 px border on
            // whole pixels: at 2.5 it covers 2 to 3 instead of blurring over two pixels.
            p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 10, 10);
        }
        if (FocusRing::shown(this)) {
            p.setPen(QPen(kAccent, 1.5));
            // Without clearing the brush the ring would be filled and would cover the raised panel
            // drawn just before it.
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
        }
        QFont f = AppTheme::font(13, selected ? 800 : 500);
        p.setFont(f);
        p.setPen(selected ? _color : AppColors::getTextSecondary(this));
        p.drawText(rect(), Qt::AlignCenter, _emoji + QStringLiteral("  ") + text());
    }

private:
    QString _emoji;
    QColor _color;
};

// The tappable box that opens the source sheet while no screenshot is attached.
class AttachBox : public QAbstractButton {
public:
    explicit AttachBox(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("Attach Screenshot (Optional)"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {200, 56}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool ring = FocusRing::shown(this);
        // The dashed outline doubles as the focus mark: with keyboard focus the same line turns to
        // the accent colour and grows to 1.5, so no second shape is needed.
        QPen pen(ring ? kAccent : AppColors::getCardBorder(this), ring ? 1.5 : 1, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const QFont f = AppTheme::font(13, 600);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text());
        // Centres icon and text as one group, where 28 is the 20 px icon plus a gap of 8. With a
        // width of 200 and a text of 120, x is 26, the text runs from 54 to 174, and 26 remain on
        // the right.
        const qreal x = (width() - textWidth - 28) / 2.0;
        Icon::paint(p, QRectF(x, (height() - 20) / 2.0, 20, 20), QStringLiteral("add_photo_alternate"),
                    AppColors::getTextSecondary(this));
        p.setFont(f);
        p.setPen(AppColors::getTextSecondary(this));
        p.drawText(QRectF(x + 28, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// Adding the field to the box's layout makes the box its parent, so the field is destroyed with
// the box even though it was created as a child of another widget.
frame::Panel* fieldBox(QWidget* field, QWidget* parent) {
    auto* box = new frame::Panel(parent);
    box->setFill(frame::Panel::Fill::CardLight);
    box->setRadius(12);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(12, 8, 12, 8);
    l->addWidget(field);
    return box;
}

// A style sheet rule that selects on a property is not applied again when the property changes.
// Unpolishing and polishing the label makes the style read it anew; without that the old colour
// would stay.
void setTone(QLabel* label, const QString& role) {
    label->setProperty("textRole", role);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

// Uses the app's navigator and needs nothing from the form, so it also works from a coroutine.
// Without a navigator the message is dropped.
void showSnack(const QString& text, SnackKind kind) {
    if (Navigator* n = NavigationService::instance().navigator()) n->showSnackBar(text, kind, 4000);
}

} // namespace

// Builds the widgets once for both report types. Labels whose wording depends on the type or on
// the input are created empty and filled by the refresh() at the end, which must stay after the
// last widget is made because it uses them without null checks.
ReportModal::ReportModal(const QString& initialType, std::function<void()> onSubmitted, QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent), _onSubmitted(std::move(onSubmitted)) {
    // Letter case does not matter, and _type ends up as one of two values: "suggestion" gives
    // "SUGGESTION", while "idea" or an empty text gives "BUG". setType() applies the same rule.
    _type = initialType.toUpper() == u"SUGGESTION" ? QStringLiteral("SUGGESTION") : QStringLiteral("BUG");
    setObjectName(QStringLiteral("reportModal"));
    setCardWidthLimit(620);
    frame::setAccessibleRole(this, QAccessible::Dialog);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(22, 10, 22, 22);
    column->setSpacing(12);

    // A short bar at the top of the sheet.
    auto* handle = new ThinBar(5, QColor(), content);
    handle->setFixedWidth(40);
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* headerRow = new QHBoxLayout();
    _header = frame::label(QString(), 19, 800, QStringLiteral("primary"), content);
    _header->setObjectName(QStringLiteral("reportHeader"));
    headerRow->addWidget(_header, 1);
    auto* closeButton = new QToolButton(content);
    closeButton->setObjectName(QStringLiteral("reportClose"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setIcon(Icon::icon(QStringLiteral("close"), 22, ThemeColor::TextSecondary));
    closeButton->setIconSize(QSize(22, 22));
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    headerRow->addWidget(closeButton);
    column->addLayout(headerRow);

    // The type switch.
    auto* track = new frame::Panel(content);
    track->setObjectName(QStringLiteral("reportTypeSwitch"));
    track->setAccessibleName(QStringLiteral("Report type"));
    track->setFill(frame::Panel::Fill::CardLight);
    track->setRadius(12);
    auto* trackRow = new QHBoxLayout(track);
    trackRow->setContentsMargins(2, 2, 2, 2);
    trackRow->setSpacing(0);
    auto* bug = new TypeSegment(QStringLiteral("🐞"), QStringLiteral("Report Bug"),
                                report_view::typeColor(true), track);
    bug->setObjectName(QStringLiteral("reportTypeBug"));
    auto* suggestion = new TypeSegment(QStringLiteral("💡"), QStringLiteral("Suggest Idea"),
                                       report_view::typeColor(false), track);
    suggestion->setObjectName(QStringLiteral("reportTypeSuggestion"));
    trackRow->addWidget(bug, 1);
    trackRow->addWidget(suggestion, 1);
    _bugSegment = bug;
    _suggestionSegment = suggestion;
    // The handlers listen to clicked, not toggled: setSelected() changes the checked state from
    // inside refresh(), which would emit toggled and lead straight back into setType().
    connect(bug, &QAbstractButton::clicked, this, [this] { setType(QStringLiteral("BUG")); });
    connect(suggestion, &QAbstractButton::clicked, this, [this] { setType(QStringLiteral("SUGGESTION")); });
    column->addWidget(track);

    // The info banner.
    _banner = new frame::Panel(content);
    _banner->setObjectName(QStringLiteral("reportBanner"));
    _banner->setRadius(12);
    auto* bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(12, 10, 12, 10);
    bannerRow->setSpacing(10);
    _bannerIcon = new QLabel(_banner);
    bannerRow->addWidget(_bannerIcon, 0, Qt::AlignTop);
    _bannerText = frame::label(QString(), 13, 500, QStringLiteral("secondary"), _banner);
    _bannerText->setObjectName(QStringLiteral("reportBannerText"));
    _bannerText->setWordWrap(true);
    bannerRow->addWidget(_bannerText, 1);
    column->addWidget(_banner);

    // The inline error.
    _errorBox = new frame::Panel(content);
    _errorBox->setObjectName(QStringLiteral("reportErrorBox"));
    _errorBox->setFill(frame::Panel::Fill::Custom, frame::withAlpha(AppColors::error(), 0.10));
    _errorBox->setBorder(AppColors::error());
    _errorBox->setRadius(12);
    auto* errorRow = new QHBoxLayout(_errorBox);
    errorRow->setContentsMargins(12, 10, 12, 10);
    _errorText = frame::label(QString(), 13, 600, QStringLiteral("danger"), _errorBox);
    _errorText->setObjectName(QStringLiteral("reportError"));
    _errorText->setWordWrap(true);
    frame::setAccessibleRole(_errorText, QAccessible::AlertMessage);
    errorRow->addWidget(_errorText, 1);
    column->addWidget(_errorBox);

    // Title.
    auto* titleRow = new QHBoxLayout();
    auto* titleLabel = frame::label(QStringLiteral("Title"), 13, 700, QStringLiteral("primary"), content);
    titleRow->addWidget(titleLabel, 1);
    _titleCounter = frame::label(QString(), 12, 500, QStringLiteral("secondary"), content);
    _titleCounter->setObjectName(QStringLiteral("reportTitleCounter"));
    titleRow->addWidget(_titleCounter);
    column->addLayout(titleRow);
    _title = new QLineEdit(content);
    _title->setObjectName(QStringLiteral("reportTitleField"));
    _title->setAccessibleName(QStringLiteral("Title"));
    _title->setProperty("bare", true);
    _title->setFrame(false);
    _title->setFont(AppTheme::font(14, 500));
    // QLineEdit enforces this limit itself, for typing and pasting alike. QPlainTextEdit has no
    // such setting, which is why the description is cut by hand in its handler.
    _title->setMaxLength(kTitleLimit);
    titleLabel->setBuddy(_title);
    // Each edit updates the counter. refresh() sets the placeholder of the field but not its text,
    // so this does not call itself again.
    connect(_title, &QLineEdit::textChanged, this, &ReportModal::refresh);
    column->addWidget(fieldBox(_title, content));

    // Description.
    auto* descriptionRow = new QHBoxLayout();
    auto* descriptionLabel =
        frame::label(QStringLiteral("Description"), 13, 700, QStringLiteral("primary"), content);
    descriptionRow->addWidget(descriptionLabel, 1);
    _descriptionCounter = frame::label(QString(), 12, 500, QStringLiteral("secondary"), content);
    _descriptionCounter->setObjectName(QStringLiteral("reportDescriptionCounter"));
    descriptionRow->addWidget(_descriptionCounter);
    column->addLayout(descriptionRow);
    _description = new QPlainTextEdit(content);
    _description->setObjectName(QStringLiteral("reportDescriptionField"));
    _description->setAccessibleName(QStringLiteral("Description"));
    _description->setProperty("bare", true);
    _description->setFrameShape(QFrame::NoFrame);
    // Otherwise Tab would insert a tab character, and keyboard users could not move on from this
    // field with it.
    _description->setTabChangesFocus(true);
    _description->setFont(AppTheme::font(14, 500));
    // Room for four lines of the field's own font and a little margin: with a line spacing of 20
    // the height is 92. Longer text scrolls inside the field.
    _description->setFixedHeight(QFontMetrics(_description->font()).lineSpacing() * 4 + 12);
    connect(_description, &QPlainTextEdit::textChanged, this, [this] {
        // The field takes no more than its limit, whether typed or pasted.
        const QString text = _description->toPlainText();
        if (text.size() > kDescriptionLimit) {
            // setPlainText() emits textChanged, which would run this handler again from within
            // itself. The blocker lasts only to the end of this block.
            const QSignalBlocker block(_description);
            _description->setPlainText(text.left(kDescriptionLimit));
            // Replacing the text puts the cursor at the start, so the next typed letter would land
            // in front of everything.
            _description->moveCursor(QTextCursor::End);
        }
        // Runs after any cut, so the counter shows the length that was kept and not the length
        // that was pasted.
        refresh();
    });
    column->addWidget(fieldBox(_description, content));

    // Attachment.
    column->addWidget(
        frame::label(QStringLiteral("Attachment (Optional)"), 13, 700, QStringLiteral("primary"), content));
    auto* attach = new AttachBox(content);
    attach->setObjectName(QStringLiteral("reportAttachBox"));
    connect(attach, &QAbstractButton::clicked, this, &ReportModal::showImagePickerSheet);
    _attachBox = attach;
    column->addWidget(attach);
    // Takes the place of the attach box once a picture is chosen: both are in the column, and
    // refresh() shows exactly one of them.
    auto* attachmentPanel = new frame::Panel(content);
    attachmentPanel->setObjectName(QStringLiteral("reportAttachment"));
    attachmentPanel->setFill(frame::Panel::Fill::CardLight);
    attachmentPanel->setRadius(12);
    _attachmentRow = attachmentPanel;
    auto* attachmentRow = new QHBoxLayout(attachmentPanel);
    attachmentRow->setContentsMargins(10, 8, 8, 8);
    attachmentRow->setSpacing(10);
    _thumbnail = new QLabel(attachmentPanel);
    _thumbnail->setObjectName(QStringLiteral("reportThumbnail"));
    _thumbnail->setFixedSize(48, 48);
    _thumbnail->setAlignment(Qt::AlignCenter);
    attachmentRow->addWidget(_thumbnail);
    auto* attachmentTexts = new QVBoxLayout();
    attachmentTexts->setSpacing(2);
    _attachmentName = frame::label(QString(), 13, 700, QStringLiteral("primary"), attachmentPanel);
    _attachmentName->setObjectName(QStringLiteral("reportAttachmentName"));
    attachmentTexts->addWidget(_attachmentName);
    _attachmentStatus = frame::label(QString(), 12, 600, QStringLiteral("accent"), attachmentPanel);
    _attachmentStatus->setObjectName(QStringLiteral("reportAttachmentStatus"));
    attachmentTexts->addWidget(_attachmentStatus);
    attachmentRow->addLayout(attachmentTexts, 1);
    _attachmentBusy = frame::label(QStringLiteral("…"), 16, 800, QStringLiteral("accent"), attachmentPanel);
    _attachmentBusy->setAccessibleName(QStringLiteral("Uploading"));
    attachmentRow->addWidget(_attachmentBusy);
    _removeAttachment = new QToolButton(attachmentPanel);
    _removeAttachment->setObjectName(QStringLiteral("reportRemoveAttachment"));
    _removeAttachment->setAccessibleName(QStringLiteral("Remove attachment"));
    _removeAttachment->setToolTip(QStringLiteral("Remove attachment"));
    _removeAttachment->setAutoRaise(true);
    _removeAttachment->setCursor(Qt::PointingHandCursor);
    _removeAttachment->setIcon(Icon::icon(QStringLiteral("delete_outline"), 20, AppColors::error()));
    connect(_removeAttachment, &QToolButton::clicked, this, &ReportModal::removeAttachment);
    attachmentRow->addWidget(_removeAttachment);
    column->addWidget(attachmentPanel);

    column->addSpacing(4);
    _submit = new BusyButton(QString(), content);
    _submit->setObjectName(QStringLiteral("reportSubmit"));
    _submit->setButtonHeight(46);
    _submit->setRadius(12);
    _submit->setTextColor(Qt::white);
    _submit->setLeadingIcon(QStringLiteral("send"));
    connect(_submit, &QAbstractButton::clicked, this, &ReportModal::submit);
    column->addWidget(_submit);

    // "&&": a single "&" would turn the next letter into a keyboard shortcut.
    auto* viewMine = new QPushButton(QStringLiteral("View My Submitted Reports && Replies"), content);
    viewMine->setObjectName(QStringLiteral("reportViewMine"));
    viewMine->setAccessibleName(QStringLiteral("View My Submitted Reports & Replies"));
    viewMine->setProperty("frameButton", QStringLiteral("text"));
    viewMine->setIcon(Icon::icon(QStringLiteral("list_alt"), 18, kAccent));
    viewMine->setCursor(Qt::PointingHandCursor);
    connect(viewMine, &QPushButton::clicked, this, [this] {
        // The navigator is looked up from the form, so this has to happen before the form closes.
        // The guarded pointer covers the case that closing takes the navigator away too.
        QPointer<Navigator> navigator = navigatorFor(this);
        close();
        if (navigator) openMyReports(navigator);
    });
    column->addWidget(viewMine, 0, Qt::AlignHCenter);

    setInitialFocus(_title);
    setClosesWithFrame(true); // the signed-in frame's data: it goes when the session ends
    refresh();
}

ReportModal::~ReportModal() = default;

// The form can close by itself, after a successful send or from its close button, so a caller that
// keeps the returned pointer should hold it in a QPointer.
ReportModal* ReportModal::show(Navigator& navigator, const QString& type, std::function<void()> onSubmitted) {
    auto* modal = new ReportModal(type, std::move(onSubmitted));
    modal->openOn(navigator);
    return modal;
}

// Only the type and what depends on it change. Texts, picture and a shown error stay, so the user
// can switch halfway through writing. A send already running keeps the type it started with,
// because runSubmit() works on copies.
void ReportModal::setType(const QString& type) {
    _type = type.toUpper() == u"SUGGESTION" ? QStringLiteral("SUGGESTION") : QStringLiteral("BUG");
    refresh();
}

// Sets the widgets from the members and the two fields without altering the form's state, so it
// can be called after any change and as often as needed. A new piece of state that shows on screen
// belongs here and not in the method that changes it.
void ReportModal::refresh() {
    const bool bug = isBug();
    const QColor color = report_view::typeColor(bug);
    _header->setText(bug ? QStringLiteral("Report a Bug") : QStringLiteral("Suggest a Feature"));
    setAccessibleName(_header->text());
    // The casts are unchecked and rely on the constructor having put TypeSegment objects in both
    // members. Passing opposite values keeps exactly one half selected, as the buttons are not in
    // an exclusive group.
    static_cast<TypeSegment*>(_bugSegment)->setSelected(bug);
    static_cast<TypeSegment*>(_suggestionSegment)->setSelected(!bug);

    _banner->setFill(frame::Panel::Fill::Custom, frame::withAlpha(color, 0.10));
    _banner->setBorder(frame::withAlpha(color, 0.35));
    _bannerIcon->setPixmap(Icon::pixmap(bug ? QStringLiteral("bug_report") : QStringLiteral("lightbulb"), 20,
                                        color, devicePixelRatioF()));
    _bannerText->setText(
        bug ? QStringLiteral("Found something broken? Tell us what went wrong so we can fix it promptly.")
            : QStringLiteral("Have an idea to make your study experience better? We review every "
                             "suggestion."));

    _errorBox->setVisible(_error.has_value());
    _errorText->setText(_error.value_or(QString()));

    const int titleLength = int(_title->text().size());
    // The figure after the slash is plain text and not taken from kTitleLimit, so a change to the
    // limit needs a change here as well; the description counter works the same way.
    _titleCounter->setText(QString::number(titleLength) + QStringLiteral("/140"));
    setTone(_titleCounter,
            titleLength > kTitleLimit ? QStringLiteral("danger") : QStringLiteral("secondary"));
    _title->setPlaceholderText(bug ? QStringLiteral("Short summary (e.g. Timer resets unexpectedly)")
                                   : QStringLiteral("Feature title (e.g. Dark mode OLED theme)"));
    const int descriptionLength = int(_description->toPlainText().size());
    _descriptionCounter->setText(QString::number(descriptionLength) + QStringLiteral("/4000"));
    setTone(_descriptionCounter,
            descriptionLength > kDescriptionLimit ? QStringLiteral("danger") : QStringLiteral("secondary"));
    _description->setPlaceholderText(
        bug ? QStringLiteral(
                  "Please describe what happened, steps to reproduce, or what you expected to see...")
            : QStringLiteral("How would this help your preparation? Any specific layout or options you have "
                             "in mind?..."));

    // Either condition is enough because the bytes come later than the flag: while a chosen
    // picture is being prepared, only _isUploadingImage is set, and the row shows "…" in place of
    // the thumbnail.
    const bool hasAttachment = _imageBytes.has_value() || _isUploadingImage;
    _attachBox->setVisible(!hasAttachment);
    _attachmentRow->setVisible(hasAttachment);
    if (hasAttachment) {
        if (_imageBytes && !_imagePreview.isNull()) {
            const qreal ratio = devicePixelRatioF();
            // Works in device pixels so the thumbnail stays sharp. At a ratio of 2 the side is 96:
            // a 1000 x 500 picture is scaled to 192 x 96, enough to fill the square, and the copy
            // keeps its left 96 x 96.
            const QSize side(qRound(48 * ratio), qRound(48 * ratio));
            QPixmap thumb = QPixmap::fromImage(
                _imagePreview.scaled(side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                    .copy(QRect(QPoint(0, 0), side)));
            // Tells Qt that these are device pixels; without it the 96 px image would count as 96
            // units wide and overflow the 48 px label.
            thumb.setDevicePixelRatio(ratio);
            _thumbnail->setPixmap(thumb);
        } else
            _thumbnail->setText(QStringLiteral("…"));
        _attachmentName->setText(_imageName.value_or(QStringLiteral("Screenshot.jpg")));
        _attachmentStatus->setText(_isUploadingImage ? QStringLiteral("Uploading screenshot...")
                                                     : QStringLiteral("Uploaded ready"));
        // Set before setTone(), whose repolish makes the style read this property along with the
        // role. The role is emptied once the upload is done, leaving the label to its "success"
        // tone.
        _attachmentStatus->setProperty("tone", _isUploadingImage ? QStringLiteral("accent")
                                                                 : QStringLiteral("success"));
        setTone(_attachmentStatus, _isUploadingImage ? QStringLiteral("accent") : QString());
        _attachmentBusy->setVisible(_isUploadingImage);
        // The busy mark and the remove button take turns, so the user can remove a picture only
        // after its upload has finished.
        _removeAttachment->setVisible(!_isUploadingImage);
    }

    _submit->setFill(bug ? QColor(AppColors::Shade::red600) : QColor(AppColors::Shade::violet600));
    _submit->setLabel(bug ? QStringLiteral("Submit Bug Report") : QStringLiteral("Submit Suggestion"));
    _submit->setAccessibleName(_submit->label());
    _submit->setBusy(_isSubmitting);
    // The same two conditions as the guard in submit(); keep them in step, or the button would
    // look usable and do nothing.
    _submit->setEnabled(!_isSubmitting && !_isUploadingImage);
    // Last, because the error box, the banner text and the attachment row may just have changed
    // the height the content needs.
    relayout();
}

void ReportModal::submit() {
    // Stops a second send while one is running, also for a call that does not come from the
    // button. Waiting for the upload matters because the report would otherwise go out without the
    // picture's address.
    if (_isSubmitting || _isUploadingImage) return;
    async::startDetached(runSubmit(), QStringLiteral("report submit"));
}

// Checks the input, sends the report and closes the form on success. Input that is too short ends
// the run before _isSubmitting is set, so the form stays usable with the reason shown. After a
// failed send the texts and the picture are kept for another try.
QCoro::Task<> ReportModal::runSubmit() {
    QPointer<ReportModal> self(this);
    const QString title = _title->text().trimmed();
    const QString description = _description->toPlainText().trimmed();
    // Lengths are taken after trimming, so spaces do not help: "  ab  " counts as 2 and is
    // refused. For the description below, "too short" has 9 characters and is refused as well.
    if (title.size() < 3) {
        _error = QStringLiteral("Please enter a title of at least 3 characters");
        refresh();
        co_return;
    }
    if (description.size() < 10) {
        _error = QStringLiteral("Please describe the issue in at least 10 characters");
        refresh();
        co_return;
    }
    _isSubmitting = true;
    _error.reset();
    refresh();
    // Made on the first try and kept when sending fails, so each further try from this form goes
    // out under the same id. Creating a new one each time would make a repeat look like a separate
    // report.
    if (_unsentId.isEmpty()) _unsentId = ReportsService::newLocalId();
    // These copies live in the coroutine, so changes made in the form during the wait do not reach
    // the request, and bug still selects the right message after the form has closed.
    const QString type = _type;
    const std::optional<QString> imageUrl = _uploadedImageUrl;
    const std::optional<QString> retryOf = _unsentId;
    const bool bug = isBug();
    try {
        co_await ReportsService::instance().submitReport(type, title, description, imageUrl, retryOf);
    } catch (...) {
        const QString text = report_view::inlineErrorText(std::current_exception());
        // If the form was closed during the wait, the failure is not reported, as there is no
        // place left to show it. The error text was read before this check and needs nothing from
        // the form.
        if (!self || self->isClosed()) co_return;
        self->_isSubmitting = false;
        self->_error = text;
        self->refresh();
        co_return;
    }
    if (!self || self->isClosed()) co_return;
    // Navigator and callback are both taken before close(), after which the form's members must no
    // longer be relied on. From there on only locals are used.
    QPointer<Navigator> navigator = navigatorFor(self);
    const std::function<void()> onSubmitted = self->_onSubmitted;
    self->close();
    if (onSubmitted) onSubmitted();
    // Tested after the callback, which runs outside code and might have taken the navigator down.
    // The callback runs even when there is no navigator; only the message is skipped.
    if (!navigator) co_return;
    ReportSnackBar::show(*navigator, bug ? QStringLiteral("check_circle") : QStringLiteral("lightbulb"),
                         bug ? QStringLiteral("Bug reported! Thank you for helping us improve.")
                             : QStringLiteral("Suggestion sent! We really appreciate your idea."),
                         QStringLiteral("View Reports"), [navigator] {
                             // The button in the bar may be pressed much later, so the navigator
                             // is checked once more at that moment.
                             if (navigator) openMyReports(navigator);
                         });
}

// Offers camera or gallery in a second sheet over the form. The form itself does not change until
// one of the two entries is pressed and runPick() starts.
void ReportModal::showImagePickerSheet() {
    Navigator* navigator = navigatorFor(this);
    if (!navigator) return;
    auto* sheet = new frame::Panel();
    sheet->setObjectName(QStringLiteral("reportSourceSheet"));
    sheet->setAccessibleName(QStringLiteral("Attach Screenshot"));
    sheet->setRadius(20);
    frame::setAccessibleRole(sheet, QAccessible::Dialog);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(
        frame::label(QStringLiteral("Attach Screenshot"), 17, 800, QStringLiteral("primary"), sheet));
    // The buttons need the overlay's handle to close the sheet, but it exists only after
    // openOverlay() returns, when they are already built. They therefore share this holder, which
    // is filled at the end.
    auto handle = std::make_shared<QPointer<OverlayHandle>>();
    QPointer<ReportModal> self(this);
    // Capturing by reference is fine for this helper, as it is called only within this method. The
    // click handlers inside it run after the method has returned and so capture by value.
    auto entry = [&](const QString& text, const QString& icon, const QString& objectName,
                     ImageSource source) {
        auto* b = new QPushButton(text, sheet);
        b->setObjectName(objectName);
        b->setAccessibleName(text);
        b->setProperty("frameButton", QStringLiteral("outlined"));
        b->setIcon(Icon::icon(icon, 20, kAccent));
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, b, [handle, self, source] {
            if (*handle) (*handle)->close();
            if (self) self->pickImage(source);
        });
        layout->addWidget(b);
    };
    entry(QStringLiteral("Take Photo"), QStringLiteral("photo_camera"), QStringLiteral("reportTakePhoto"),
          ImageSource::Camera);
    entry(QStringLiteral("Choose from Gallery"), QStringLiteral("photo_library"),
          QStringLiteral("reportChooseGallery"), ImageSource::Gallery);
    OverlayOptions options;
    options.bottomSheet = true;
    options.maxWidth = 560;
    options.closesWithFrame = true; // as the form it belongs to
    *handle = navigator->openOverlay(sheet, options);
}

void ReportModal::pickImage(ImageSource source) {
    async::startDetached(runPick(source), QStringLiteral("report screenshot"));
}

// Takes one picture from choice to uploaded address in three steps: pick, prepare, upload. A
// failure in any of them clears the attachment and shows a message, and the form can then be sent
// without a picture.
QCoro::Task<> ReportModal::runPick(ImageSource source) {
    QPointer<ReportModal> self(this);
    std::optional<PickedImage> picked;
    try {
        picked = image_picker::pick(source, report_image::pickOptions(), window());
    } catch (...) {
        const QString text = report_view::errorTextForm(std::current_exception());
        if (self && !self->isClosed()) {
            self->clearAttachment();
            showSnack(QStringLiteral("Failed to upload image: ") + text, SnackKind::Error);
        }
        co_return;
    }
    if (!picked || !self || self->isClosed()) co_return; // cancelled
    // Refused before any member changes, so the form stays exactly as it was. The limit is tested
    // again after preparation, because the bytes that are uploaded are the ones prepare()
    // returned.
    if (picked->bytes.size() > kMaxImageBytes) {
        showSnack(QStringLiteral("Image size must be under 10 MB"), SnackKind::Error);
        co_return;
    }
    // Shown as on its way at once (the form cannot be sent without it), while it is checked, decoded and made
    // ready off the interface's thread; a picture that cannot be used is told, and nothing is sent.
    _imageBytes.reset();
    _imagePreview = QImage();
    _imageName = picked->name;
    _uploadedImageUrl.reset();
    _isUploadingImage = true;
    _error.reset();
    // Marks this run as the current one. If it is number 1 and clearAttachment() raises the
    // counter to 2 during a wait, the run finds 1 against 2 when it resumes and ends without
    // touching the form.
    const quint64 attempt = ++_uploadAttempt;
    refresh();
    try {
        const qreal ratio = devicePixelRatioF();
        // Given named values: g++ 12 may destroy a temporary handed straight to a coroutine twice.
        PickedImage chosen = std::move(*picked);
        const ImagePickOptions options = report_image::pickOptions();
        const QSize thumbnail(qRound(48 * ratio), qRound(48 * ratio));
        QCoro::Task<PickedImage> preparing = image_picker::prepare(std::move(chosen), options, thumbnail);
        // Until this assignment picked holds a moved-from value; the handler below does not read
        // it. The name on the form was stored before the move.
        picked = co_await std::move(preparing);
    } catch (...) {
        const QString text = report_view::errorTextForm(std::current_exception());
        if (!self || self->isClosed() || attempt != self->_uploadAttempt) co_return;
        self->clearAttachment();
        showSnack(QStringLiteral("Failed to upload image: ") + text, SnackKind::Error);
        co_return;
    }
    if (!self || self->isClosed() || attempt != self->_uploadAttempt) co_return;
    if (picked->bytes.size() > kMaxImageBytes) {
        // Unlike at the first size test, the row already shows the picture as on its way, so it
        // has to be cleared here; otherwise the form would stay locked in its uploading state.
        clearAttachment();
        showSnack(QStringLiteral("Image size must be under 10 MB"), SnackKind::Error);
        co_return;
    }
    // The check above holds until the next co_await, since nothing else runs in between, so
    // members are used directly here. After the next wait they go through self again.
    _imageBytes = picked->bytes;
    _imagePreview = picked->preview;
    refresh();
    const QByteArray bytes = picked->bytes;
    const QString fileName = report_view::uploadFileName(picked->name, Clock::current().nowMs());
    try {
        const QString address = co_await ReportsService::instance().uploadReportImage(bytes, fileName);
        if (!self || self->isClosed() || attempt != self->_uploadAttempt) co_return;
        // The address is stored before the flag is dropped, with no wait between them, so once
        // sending is allowed again the picture on show has its address.
        self->_uploadedImageUrl = address;
        self->_isUploadingImage = false;
        self->refresh();
    } catch (...) {
        const QString text = report_view::errorTextForm(std::current_exception());
        // The attempt is compared before clearing, or the late failure of an abandoned upload
        // would wipe the picture chosen after it.
        if (!self || self->isClosed() || attempt != self->_uploadAttempt) co_return;
        self->clearAttachment();
        showSnack(QStringLiteral("Failed to upload image: ") + text, SnackKind::Error);
    }
}

// Returns the attachment to its empty state and redraws, so callers need no refresh() of their
// own. A shown error is left alone.
void ReportModal::clearAttachment() {
    ++_uploadAttempt; // an upload still running no longer belongs to the form
    _imageBytes.reset();
    _imagePreview = QImage();
    _imageName.reset();
    _uploadedImageUrl.reset();
    _isUploadingImage = false;
    refresh();
}

// Only the form forgets the picture and its address; no request goes out to delete what was
// already uploaded.
void ReportModal::removeAttachment() {
    clearAttachment();
}
