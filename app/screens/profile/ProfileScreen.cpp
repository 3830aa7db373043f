/*
 * Builds the profile page and keeps it in step with the session. The constructor lays out the
 * cards, fills them from the signed-in user and cached values, then starts three detached loads
 * that update the same widgets. A change of user goes through _onAuthUserChanged to
 * refreshIdentity and, outside edit mode, to fillFromUser. Edit mode shields the typed texts until
 * a save or Cancel ends it, while adding or removing an exam is saved at once through
 * _syncPreparingExams. Coroutines that may end after the screen is gone reach it through a
 * QPointer.
 */
#include "screens/profile/ProfileScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "models/profile/ExamChoices.h"
#include "screens/profile/AddExamSheet.h"
#include "screens/profile/FlowLayout.h"
#include "screens/profile/ProfileAccountCards.h"
#include "screens/profile/ProfileWidgets.h"
#include "screens/profile/VerifyWhatsAppPhoneModal.h"
#include "widgets/common/PullToRefreshArea.h"
#include "services/auth/AuthService.h"
#include "services/profile/ProfileService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/StyleProperty.h"
#include "widgets/common/AvatarActions.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"
#include "widgets/common/Skeleton.h"
#include "widgets/common/UserAvatarWidget.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/OverlayCard.h"
#include "theme/ShadeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using profile_ui::Snack;

namespace {
// Shown in place of an e-mail address while nobody is signed in.
const QString kPlaceholderEmail = QStringLiteral("aspirant@strivora.app");
constexpr int kProfileColumnWidth = 760;

// A field of the Personal Information card: its label above a box that is dimmed outside edit mode.
class ProfileInputField final : public QWidget {
public:
    // lines picks the editor: more than one gives a QPlainTextEdit in _multi, otherwise a
    // QLineEdit goes into _line. The other pointer stays null, and text, setText and setEditing
    // rely on exactly one of the two being set. An empty icon name leaves _icon null as well,
    // which setEditing checks.
    ProfileInputField(const QString& key, const QString& label, const QString& hint, int lines,
                      const QString& icon, QWidget* parent)
        : QWidget(parent) {
        setObjectName(key + QStringLiteral("Field"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(profile_ui::label(key + QStringLiteral("Label"), label, 12, 700,
                                            QStringLiteral("secondary"), this));
        _box = new QFrame(this);
        _box->setObjectName(key + QStringLiteral("Box"));
        auto* row = new QHBoxLayout(_box);
        row->setContentsMargins(12, 4, 12, 4);
        row->setSpacing(10);
        if (!icon.isEmpty()) {
            _icon = new IconLabel(icon, 18, _box);
            // Beside several lines of text the icon sits at the top, next to the first line;
            // beside a single line it is centred.
            row->addWidget(_icon, 0, lines > 1 ? Qt::AlignTop : Qt::AlignVCenter);
        }
        if (lines > 1) {
            _multi = new QPlainTextEdit(_box);
            _multi->setObjectName(key);
            _multi->setProperty("bare", true);
            _multi->setFont(AppTheme::font(14, 500));
            _multi->setPlaceholderText(hint);
            // By default a QPlainTextEdit takes Tab as a character. With this set, Tab moves on to
            // the next field, as it does from the single-line ones.
            _multi->setTabChangesFocus(true);
            _multi->setAccessibleName(label);
            _multi->setFrameShape(QFrame::NoFrame);
            // The fixed height shows the asked number of lines plus 16 pixels of room: 3 lines
            // with a line spacing of 20 give 76. Longer text scrolls inside. The font has to be
            // set first, since the metrics come from it.
            _multi->setFixedHeight(QFontMetrics(_multi->font()).lineSpacing() * lines + 16);
            row->addWidget(_multi, 1);
        } else {
            _line = new QLineEdit(_box);
            _line->setObjectName(key);
            _line->setProperty("bare", true);
            _line->setFont(AppTheme::font(14, 500));
            _line->setPlaceholderText(hint);
            _line->setAccessibleName(label);
            _line->setMinimumHeight(40);
            row->addWidget(_line, 1);
        }
        column->addWidget(_box);
        // Starts in view mode. This comes last because setEditing styles _box and reaches for the
        // editor and the icon created above.
        setEditing(false);
    }

    // With no _line the field must be the multi-line one, so _multi is used without a test.
    [[nodiscard]] QString text() const { return _line ? _line->text() : _multi->toPlainText(); }
    void setText(const QString& text) {
        if (_line)
            _line->setText(text);
        else
            _multi->setPlainText(text);
    }
    void setEditing(bool editing) {
        StyleProperty::set(_box, "profileField", editing ? QStringLiteral("edit") : QStringLiteral("view"));
        // Read-only is used rather than disabling the editor, so the text can still be selected
        // and copied in view mode.
        if (_line) _line->setReadOnly(!editing);
        if (_multi) _multi->setReadOnly(!editing);
        if (_icon) _icon->setColor(editing ? kSky : ThemeColor::TextMuted);
    }

private:
    QFrame* _box = nullptr;
    IconLabel* _icon = nullptr;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _multi = nullptr;
};

// An icon followed by one line of text cut with an ellipsis (the identity card's lines).
class IconLine final : public QWidget {
public:
    IconLine(const QString& key, const QString& icon, const QString& tone, QWidget* parent)
        : QWidget(parent) {
        setObjectName(key);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        _icon = new IconLabel(icon, 15, this);
        _icon->setColor(tone == QLatin1String("accent") ? kSky : ThemeColor::TextMuted);
        row->addWidget(_icon);
        _text = new ElidedLabel(key + QStringLiteral("Text"), 13, 500, tone, this);
        row->addWidget(_text, 1);
    }
    void setText(const QString& text) { _text->setText(text); }
    [[nodiscard]] QString text() const { return _text->fullText(); }

private:
    IconLabel* _icon;
    ElidedLabel* _text;
};

// A button whose face is a laid-out card (the My Reports card, the phone box): it takes its layout's size.
class CardButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // QPushButton sizes itself from its own text and icon and takes no account of child widgets.
    // Here the face is a layout, so the sizes are taken from it, with the button's own answer as
    // the fallback while no layout is set.
    [[nodiscard]] QSize sizeHint() const override {
        return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint();
    }
    [[nodiscard]] QSize minimumSizeHint() const override {
        return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
    }
    // Lets a word-wrapped label inside the card make the button taller as it gets narrower;
    // without it the wrapped text could be cut off.
    [[nodiscard]] bool hasHeightForWidth() const override {
        return layout() && layout()->hasHeightForWidth();
    }
    [[nodiscard]] int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }
};

QPushButton* textButton(const QString& objectName, const QString& text, const QString& icon,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("profileButton", QStringLiteral("accent"));
    button->setFont(AppTheme::font(13, 700));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    if (!icon.isEmpty()) button->setIcon(Icon::icon(icon, 16, kSky));
    return button;
}

// A card's heading: an icon and its bold title, the title taking the row's free width.
QHBoxLayout* iconTitleRow(QFrame* card, const QString& icon, const QColor& iconColor, const QString& titleName,
                          const QString& title) {
    // The row is returned without being added to the card, so the caller must add it, which also
    // gives it an owner. The title has the stretch, so a widget added afterwards ends up at the
    // right edge, as Add Exam does.
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* glyph = new IconLabel(icon, 22, card);
    glyph->setColor(iconColor);
    row->addWidget(glyph);
    row->addWidget(profile_ui::label(titleName, title, 16, 800, QStringLiteral("primary"), card), 1);
    return row;
}

// With nobody signed in, the placeholder address takes the place of the user's e-mail, so the
// sentence stays whole.
QString signedInText(const std::optional<UserProfile>& user) {
    return QStringLiteral("Signed in as ") + (user ? user->email : kPlaceholderEmail) +
           QStringLiteral(". You can log out anytime to switch accounts.");
}

} // namespace

// The screen's private data, reached through d. The plain widget pointers are set in the
// constructor and belong to the Qt widget tree, so State does not delete them. The flags and lists
// are what the refresh methods draw from, so change those first and redraw afterwards.
struct ProfileScreen::State {
    bool _isLoading = false;
    bool _isEditing = false;
    bool _isSaving = false;
    bool _isLoadingPresets = false;
    // Order matters: refreshExams treats the first entry as the target exam and gives it the star.
    QStringList _preparingExams;
    // The presets offered in the sheet: cached names at first, the server's once they arrive.
    QStringList _examPresets;

    SkeletonLoader* loader = nullptr;
    PullToRefreshArea* scroll = nullptr;
    QPushButton* editToggle = nullptr;

    // Identity card.
    UserAvatarWidget* avatar = nullptr;
    ElidedLabel* name = nullptr;
    QLabel* role = nullptr;
    IconLine* email = nullptr;
    IconLine* exams = nullptr;
    IconLine* phone = nullptr;
    IconLine* city = nullptr;

    // Personal Information card.
    QProgressBar* savingSpinner = nullptr;
    ProfileInputField* _nameController = nullptr;
    ProfileInputField* _examController = nullptr;
    ProfileInputField* _cityController = nullptr;
    ProfileInputField* _bioController = nullptr;
    QString _phoneController;
    QFrame* verifiedBadge = nullptr;
    QPushButton* phoneLink = nullptr;
    QPushButton* phoneBox = nullptr;
    QLabel* phoneText = nullptr;
    IconLabel* phoneTrailing = nullptr;
    ProgressButton* saveButton = nullptr;

    // Exams card.
    QWidget* chips = nullptr;
    FlowLayout* chipLayout = nullptr;
    QFrame* examsEmpty = nullptr;

    BetaProgramCard* beta = nullptr;
    // The sheet can be closed and destroyed while the screen lives on, so it is held through a
    // QPointer and tested before each use.
    QPointer<AddExamSheet> examSheet;

    // The Personal Information texts as the signed-in user has them.
    void showUserTexts() {
        // With nobody signed in the fields become empty. Whatever was typed is overwritten, so
        // this must not run in the middle of an edit: _onAuthUserChanged stops before it in edit
        // mode, and setEditing calls it when the form closes.
        const auto& user = AuthService::instance().currentUser();
        _nameController->setText(user ? user->name : QString());
        _cityController->setText(user ? user->city : QString());
        _bioController->setText(user ? user->bio : QString());
        _phoneController = user ? user->phone : QString();
        _examController->setText(user ? user->targetExam : QString());
    }
};

ProfileScreen::ProfileScreen(QWidget* parent) : QWidget(parent), d(std::make_unique<State>()) {
    setObjectName(QStringLiteral("profileScreen"));
    setAccessibleName(QStringLiteral("Profile"));
    AuthService& auth = AuthService::instance();
    ProfileService& profiles = ProfileService::instance();
    // The skeleton is shown when there is no user to display yet. With a user at hand the page
    // appears at once and the server's answer updates it in place.
    d->_isLoading = !auth.currentUser().has_value();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    d->scroll = new PullToRefreshArea();
    d->scroll->setObjectName(QStringLiteral("profileScroll"));
    d->scroll->setProperty("frameScroll", true);
    d->scroll->setProperty("slimScrollBars", true);
    d->scroll->setFrameShape(QFrame::NoFrame);
    d->scroll->setWidgetResizable(true);
    d->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("profilePage"));
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(16, 20, 16, 0);
    auto* content = new QWidget(page);
    content->setObjectName(QStringLiteral("profileColumn"));
    content->setMaximumWidth(kProfileColumnWidth);
    // The column takes the row's width up to its maximum, and what is left goes to the two
    // stretches, which centres it. A page 1032 wide has 1000 inside its margins, so 240 remain and
    // 120 go to either side.
    pageRow->addStretch(0);
    pageRow->addWidget(content, 1);
    pageRow->addStretch(0);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    d->scroll->setWidget(page);
    d->loader = new SkeletonLoader(
        d->_isLoading, [] { return ProfileSkeleton(); }, d->scroll, this);
    outer->addWidget(d->loader);
    connect(d->scroll, &PullToRefreshArea::refreshRequested, this, [this] {
        QPointer<ProfileScreen> self(this);
        // The screen travels as a coroutine parameter, which is copied into the frame. A capture
        // would live in the lambda object, a temporary that is gone after this statement.
        async::startDetached(
            [](QPointer<ProfileScreen> screen) -> QCoro::Task<> {
                if (!screen) co_return;
                co_await screen->refresh();
                // refresh has ended by now, so the pull indicator can go. The screen is tested
                // again because it may have been destroyed during the wait.
                if (screen) screen->d->scroll->finishRefresh();
            }(self),
            QStringLiteral("profile pull to refresh"));
    });

    // 1. Header.
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(profile_ui::label(QStringLiteral("profileTitle"), QStringLiteral("Profile"), 26, 800,
                                        QStringLiteral("primary"), content));
    auto* subtitle = profile_ui::label(QStringLiteral("profileSubtitle"),
                                       QStringLiteral("Your personal information and exam preferences"), 13,
                                       500, QStringLiteral("secondary"), content);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    d->editToggle = textButton(QStringLiteral("profileEditToggle"), QStringLiteral("Edit"),
                               QStringLiteral("edit"), content);
    // One button serves both ways: Edit opens the form, and Cancel, its text in edit mode, drops
    // what was typed through setEditing(false).
    connect(d->editToggle, &QPushButton::clicked, this, [this] { setEditing(!d->_isEditing); });
    header->addWidget(d->editToggle, 0, Qt::AlignTop);
    column->addLayout(header);

    // 2. Identity card.
    QFrame* identity = profile_ui::card(QStringLiteral("profileIdentityCard"), content);
    auto* identityRow = new QHBoxLayout();
    identityRow->setSpacing(16);
    d->avatar = new UserAvatarWidget(64, identity);
    d->avatar->setObjectName(QStringLiteral("profileAvatar"));
    d->avatar->setInitialsSize(22);
    d->avatar->setShowEditBadge(true);
    d->avatar->setShowRemoveBadge(true);
    d->avatar->setShowCometTail(false);
    // The avatar's callbacks hold the screen through this guard rather than through a bare this,
    // so a late call finds null and does nothing.
    QPointer<QWidget> guard(this);
    d->avatar->setOnTap([guard] {
        if (guard) avatar_actions::showAvatarOptionsSheet(guard);
    });
    d->avatar->setOnRemove([guard] {
        if (guard) async::startDetached(avatar_actions::removeAvatar(guard), QStringLiteral("avatar remove"));
    });
    identityRow->addWidget(d->avatar, 0, Qt::AlignTop);
    auto* details = new QVBoxLayout();
    details->setSpacing(5);
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(8);
    d->name = new ElidedLabel(QStringLiteral("profileName"), 18, 800, QStringLiteral("primary"), identity);
    nameRow->addWidget(d->name, 0);
    auto* roleChip = new QFrame(identity);
    roleChip->setObjectName(QStringLiteral("profileRoleChip"));
    roleChip->setProperty("pill", QStringLiteral("accent"));
    auto* roleLayout = new QHBoxLayout(roleChip);
    roleLayout->setContentsMargins(8, 2, 8, 2);
    d->role = profile_ui::label(QStringLiteral("profileRole"), QString(), 10, 800, QStringLiteral("accent"),
                                roleChip);
    roleLayout->addWidget(d->role);
    nameRow->addWidget(roleChip, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    details->addLayout(nameRow);
    d->email = new IconLine(QStringLiteral("profileEmail"), QStringLiteral("mail"),
                            QStringLiteral("secondary"), identity);
    d->exams = new IconLine(QStringLiteral("profileExams"), QStringLiteral("school"),
                            QStringLiteral("accent"), identity);
    d->phone = new IconLine(QStringLiteral("profilePhone"), QStringLiteral("phone"),
                            QStringLiteral("secondary"), identity);
    d->city = new IconLine(QStringLiteral("profileCity"), QStringLiteral("location_on"),
                           QStringLiteral("secondary"), identity);
    for (QWidget* line : {static_cast<QWidget*>(d->email), static_cast<QWidget*>(d->exams),
                          static_cast<QWidget*>(d->phone), static_cast<QWidget*>(d->city)})
        details->addWidget(line);
    identityRow->addLayout(details, 1);
    static_cast<QVBoxLayout*>(identity->layout())->addLayout(identityRow);
    column->addWidget(identity);

    // 3, 4. Cloud sync and theme.
    column->addWidget(new CloudSyncCard(content));
    column->addWidget(new ThemeSelectorCard(content));

    // 5. Personal Information.
    QFrame* personal = profile_ui::card(QStringLiteral("profilePersonalCard"), content);
    auto* personalLayout = static_cast<QVBoxLayout*>(personal->layout());
    auto* personalTitle = new QHBoxLayout();
    personalTitle->addWidget(profile_ui::label(QStringLiteral("profilePersonalTitle"),
                                               QStringLiteral("Personal Information"), 16, 800,
                                               QStringLiteral("primary"), personal));
    d->savingSpinner = new QProgressBar(personal);
    d->savingSpinner->setObjectName(QStringLiteral("profileSavingSpinner"));
    // A minimum and maximum of 0 turn the bar into Qt's busy indicator, which suits a save whose
    // progress is not known. refreshPersonal shows it while _isSaving is set.
    d->savingSpinner->setRange(0, 0);
    d->savingSpinner->setTextVisible(false);
    d->savingSpinner->setFixedSize(40, 4);
    d->savingSpinner->setAccessibleName(QStringLiteral("Saving"));
    personalTitle->addWidget(d->savingSpinner, 0, Qt::AlignVCenter);
    personalTitle->addStretch(1);
    personalLayout->addLayout(personalTitle);
    d->_nameController =
        new ProfileInputField(QStringLiteral("profileNameInput"), QStringLiteral("Full Name"),
                              QStringLiteral("Your Full Name"), 1, QString(), personal);
    d->_examController = new ProfileInputField(
        QStringLiteral("profileTargetExamInput"), QStringLiteral("Target Exam"),
        QStringLiteral("e.g. SBI PO & SSC CGL 2026"), 1, QStringLiteral("school"), personal);
    personalLayout->addWidget(d->_nameController);
    personalLayout->addWidget(d->_examController);

    // The phone field: works in and out of edit mode and shows the signed-in user's phone.
    auto* phoneField = new QWidget(personal);
    phoneField->setObjectName(QStringLiteral("profilePhoneField"));
    auto* phoneColumn = new QVBoxLayout(phoneField);
    phoneColumn->setContentsMargins(0, 0, 0, 0);
    phoneColumn->setSpacing(6);
    auto* phoneLabelRow = new QHBoxLayout();
    phoneLabelRow->setSpacing(8);
    phoneLabelRow->addWidget(profile_ui::label(QStringLiteral("profilePhoneLabel"),
                                               QStringLiteral("Phone Number (WhatsApp)"), 12, 700,
                                               QStringLiteral("secondary"), phoneField));
    d->verifiedBadge = new QFrame(phoneField);
    d->verifiedBadge->setObjectName(QStringLiteral("profilePhoneVerified"));
    d->verifiedBadge->setProperty("pill", QStringLiteral("success"));
    auto* verifiedRow = new QHBoxLayout(d->verifiedBadge);
    verifiedRow->setContentsMargins(6, 1, 8, 1);
    verifiedRow->setSpacing(3);
    auto* check = new IconLabel(QStringLiteral("check_circle"), 12, d->verifiedBadge);
    check->setColor(kGreen);
    verifiedRow->addWidget(check);
    verifiedRow->addWidget(profile_ui::label(QStringLiteral("profilePhoneVerifiedText"),
                                             QStringLiteral("Verified"), 10, 800, QStringLiteral("success"),
                                             d->verifiedBadge));
    phoneLabelRow->addWidget(d->verifiedBadge);
    phoneLabelRow->addStretch(1);
    // Created without text; refreshIdentity sets "Update" or "Verify via OTP", depending on
    // whether the user has a phone.
    d->phoneLink = new QPushButton(phoneField);
    d->phoneLink->setObjectName(QStringLiteral("profilePhoneLink"));
    d->phoneLink->setProperty("buttonStyle", QStringLiteral("link"));
    d->phoneLink->setProperty("profileLink", QStringLiteral("success"));
    d->phoneLink->setFont(AppTheme::font(12, 800));
    d->phoneLink->setCursor(Qt::PointingHandCursor);
    connect(d->phoneLink, &QPushButton::clicked, this, &ProfileScreen::showPhoneVerification);
    phoneLabelRow->addWidget(d->phoneLink);
    phoneColumn->addLayout(phoneLabelRow);
    d->phoneBox = new CardButton(phoneField);
    d->phoneBox->setObjectName(QStringLiteral("profilePhoneBox"));
    d->phoneBox->setCursor(Qt::PointingHandCursor);
    d->phoneBox->setMinimumHeight(48);
    auto* phoneBoxRow = new QHBoxLayout(d->phoneBox);
    phoneBoxRow->setContentsMargins(12, 6, 12, 6);
    phoneBoxRow->setSpacing(10);
    auto* phoneIcon = new IconLabel(QStringLiteral("phone"), 18, d->phoneBox);
    phoneIcon->setColor(kGreen);
    phoneBoxRow->addWidget(phoneIcon);
    d->phoneText = profile_ui::label(QStringLiteral("profilePhoneText"), QString(), 14, 600,
                                     QStringLiteral("primary"), d->phoneBox);
    d->phoneText->setWordWrap(true);
    phoneBoxRow->addWidget(d->phoneText, 1);
    d->phoneTrailing = new IconLabel(QString(), 18, d->phoneBox);
    phoneBoxRow->addWidget(d->phoneTrailing);
    // With the children transparent to the mouse, presses on the icon, the number or the arrow go
    // to the button itself, so the whole box acts as one target. The casts give the braced list a
    // single element type, which the mixed label classes would not.
    for (QWidget* w : {static_cast<QWidget*>(phoneIcon), static_cast<QWidget*>(d->phoneText),
                       static_cast<QWidget*>(d->phoneTrailing)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The box and the link above it share one handler, so both open the same dialog.
    connect(d->phoneBox, &QPushButton::clicked, this, &ProfileScreen::showPhoneVerification);
    phoneColumn->addWidget(d->phoneBox);
    personalLayout->addWidget(phoneField);

    d->_cityController = new ProfileInputField(
        QStringLiteral("profileCityInput"), QStringLiteral("Location / City"),
        QStringLiteral("e.g. Delhi, Mumbai"), 1, QStringLiteral("location_on"), personal);
    d->_bioController =
        new ProfileInputField(QStringLiteral("profileBioInput"), QStringLiteral("Bio"),
                              QStringLiteral("Your aspirant target & daily goal..."), 3, QString(), personal);
    personalLayout->addWidget(d->_cityController);
    personalLayout->addWidget(d->_bioController);
    d->saveButton =
        new ProgressButton(QStringLiteral("Save Profile Changes"), QStringLiteral("check"), kSky, personal);
    d->saveButton->setObjectName(QStringLiteral("profileSaveButton"));
    d->saveButton->setTextColor(AppColors::onSky());
    connect(d->saveButton, &QAbstractButton::clicked, this, &ProfileScreen::_saveProfile);
    personalLayout->addWidget(d->saveButton);
    column->addWidget(personal);

    // 6. Exams I'm Preparing For.
    QFrame* examsCard = profile_ui::card(QStringLiteral("profileExamsCard"), content);
    auto* examsLayout = static_cast<QVBoxLayout*>(examsCard->layout());
    auto* examsTitle = iconTitleRow(examsCard, QStringLiteral("school"), kSky, QStringLiteral("profileExamsTitle"),
                                    QStringLiteral("Exams I'm Preparing For"));
    auto* addExam = textButton(QStringLiteral("profileAddExam"), QStringLiteral("Add Exam"),
                               QStringLiteral("add"), examsCard);
    connect(addExam, &QPushButton::clicked, this, [this] { _showAddExamSheet(); });
    examsTitle->addWidget(addExam);
    examsLayout->addLayout(examsTitle);
    auto* examsIntro =
        profile_ui::label(QStringLiteral("profileExamsIntro"),
                          QStringLiteral("Add exams you're preparing for. Your leaderboards, mock tests, "
                                         "and error analysis will adapt to these exams."),
                          13, 500, QStringLiteral("secondary"), examsCard);
    examsIntro->setWordWrap(true);
    examsLayout->addWidget(examsIntro);
    // The chips and the empty notice below share this place in the card. refreshExams shows the
    // one that fits the list and hides the other.
    d->chips = new QWidget(examsCard);
    d->chips->setObjectName(QStringLiteral("profileExamChips"));
    d->chipLayout = new FlowLayout(d->chips, 8);
    examsLayout->addWidget(d->chips);
    d->examsEmpty = new QFrame(examsCard);
    d->examsEmpty->setObjectName(QStringLiteral("profileExamsEmpty"));
    d->examsEmpty->setProperty("card", QStringLiteral("raised"));
    auto* emptyColumn = new QVBoxLayout(d->examsEmpty);
    emptyColumn->setContentsMargins(16, 16, 16, 16);
    emptyColumn->setSpacing(6);
    auto* emptyIcon = new IconLabel(QStringLiteral("school"), 28, d->examsEmpty);
    emptyIcon->setColor(ThemeColor::TextMuted);
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto* emptyTitle = profile_ui::label(QStringLiteral("profileExamsEmptyTitle"),
                                         QStringLiteral("No target exams selected yet"), 14, 700,
                                         QStringLiteral("primary"), d->examsEmpty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyHint =
        profile_ui::label(QStringLiteral("profileExamsEmptyHint"),
                          QStringLiteral("Tap \"+ Add Exam\" above to choose from active presets or add "
                                         "custom exams."),
                          12, 500, QStringLiteral("muted"), d->examsEmpty);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setWordWrap(true);
    emptyColumn->addWidget(emptyHint);
    examsLayout->addWidget(d->examsEmpty);
    column->addWidget(examsCard);

    // 7. Security.
    column->addWidget(new SecurityCard(content));

    // 8. My Reports: the whole card is the button.
    auto* reports = new CardButton(content);
    reports->setObjectName(QStringLiteral("profileReportsCard"));
    reports->setAccessibleName(QStringLiteral("My Reports"));
    reports->setCursor(Qt::PointingHandCursor);
    auto* reportsColumn = new QVBoxLayout(reports);
    reportsColumn->setContentsMargins(20, 18, 20, 18);
    reportsColumn->setSpacing(8);
    auto* reportsTitle = new QHBoxLayout();
    reportsTitle->addWidget(profile_ui::label(QStringLiteral("profileReportsTitle"),
                                              QStringLiteral("My Reports"), 16, 800,
                                              QStringLiteral("primary"), reports),
                            1);
    reportsTitle->addWidget(profile_ui::label(QStringLiteral("profileReportsOpen"), QStringLiteral("Open"),
                                              13, 700, QStringLiteral("accent"), reports));
    auto* arrow = new IconLabel(QStringLiteral("arrow_forward"), 16, reports);
    arrow->setColor(kSky);
    reportsTitle->addWidget(arrow);
    reportsColumn->addLayout(reportsTitle);
    auto* reportsText =
        profile_ui::label(QStringLiteral("profileReportsText"),
                          QStringLiteral("Track the status of bugs and suggestions you've submitted, and "
                                         "chat with admins when a conversation is opened."),
                          13, 500, QStringLiteral("secondary"), reports);
    reportsText->setWordWrap(true);
    reportsColumn->addWidget(reportsText);
    // findChildren searches the whole tree below the button, so this has to run after the last
    // child is made; a label added later would not be covered.
    for (QWidget* w : reports->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Passed on as the screen's own signal, so opening the reports is left to whoever listens.
    connect(reports, &QPushButton::clicked, this, &ProfileScreen::myReportsRequested);
    column->addWidget(reports);

    // 9. Push Notifications.
    QFrame* push = profile_ui::card(QStringLiteral("profilePushCard"), content);
    static_cast<QVBoxLayout*>(push->layout())
        ->addLayout(iconTitleRow(push, QStringLiteral("notifications_active"), kSky,
                                 QStringLiteral("profilePushTitle"), QStringLiteral("Push Notifications")));
    auto* pushText =
        profile_ui::label(QStringLiteral("profilePushText"),
                          QStringLiteral("On iPhone/iPad, push notifications work seamlessly after adding "
                                         "Strivora to your device."),
                          13, 500, QStringLiteral("secondary"), push);
    pushText->setWordWrap(true);
    push->layout()->addWidget(pushText);
    column->addWidget(push);

    // 10. Beta Program.
    d->beta = new BetaProgramCard(profiles.cachedIsBeta(), content);
    column->addWidget(d->beta);

    // 11. Account Session.
    QFrame* session = profile_ui::card(QStringLiteral("profileSessionCard"), content);
    static_cast<QVBoxLayout*>(session->layout())
        ->addLayout(iconTitleRow(session, QStringLiteral("account_circle"), kRed,
                                 QStringLiteral("profileSessionTitle"), QStringLiteral("Account Session")));
    auto* sessionText = profile_ui::label(QStringLiteral("profileSessionText"), QString(), 13, 500,
                                          QStringLiteral("secondary"), session);
    sessionText->setWordWrap(true);
    session->layout()->addWidget(sessionText);
    auto* logout = new QPushButton(QStringLiteral("Log Out of Strivora"), session);
    logout->setObjectName(QStringLiteral("profileLogout"));
    logout->setProperty("profileButton", QStringLiteral("dangerOutline"));
    logout->setIcon(Icon::icon(QStringLiteral("logout"), 18, kRed));
    logout->setFont(AppTheme::font(14, 800));
    logout->setMinimumHeight(46);
    logout->setCursor(Qt::PointingHandCursor);
    logout->setAccessibleName(QStringLiteral("Log Out of Strivora"));
    connect(logout, &QPushButton::clicked, this,
            [] { async::startDetached(AuthService::instance().logout(), QStringLiteral("log out")); });
    session->layout()->addWidget(logout);
    column->addWidget(session);
    // The label is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    connect(&auth, &AuthService::changed, sessionText,
            [sessionText] { sessionText->setText(signedInText(AuthService::instance().currentUser())); });
    // Set by hand once, because the signal reports later changes and not the present user.
    sessionText->setText(signedInText(auth.currentUser()));

    // 12. Free space at the end.
    column->addSpacing(40);
    column->addStretch(1);

    // The state's start.
    fillFromUser();
    // Cached names serve as the sheet's choices until _loadExamPresets gets an answer. With an
    // empty cache the list simply stays empty.
    const QStringList cachedPresets = profiles.cachedExamPresets();
    if (!cachedPresets.isEmpty()) d->_examPresets = cachedPresets;
    // Connected after the first fill, when the widgets that _onAuthUserChanged touches exist.
    connect(&auth, &AuthService::changed, this, &ProfileScreen::_onAuthUserChanged);
    // _isEditing is already false, so this does not count as leaving edit mode and the texts just
    // filled stay. The call gives the toggle, the fields and the save button their view-mode look.
    setEditing(false);
    refreshIdentity();
    // The loads start last, since a QCoro task runs at once up to its first wait and
    // _loadExamPresets touches the state before that. They run side by side, and their answers may
    // come in any order because they update different parts of the screen.
    async::startDetached(_loadProfileFromServer(), QStringLiteral("profile load"));
    async::startDetached(_loadBetaStatus(), QStringLiteral("beta status load"));
    async::startDetached(_loadExamPresets(), QStringLiteral("exam presets load"));
}

ProfileScreen::~ProfileScreen() {
    // The sheet is opened on the navigator and not inside this screen, so it has to be closed by
    // hand. d is still whole here, as members are destroyed after the destructor's body.
    if (d->examSheet) d->examSheet->close();
}

bool ProfileScreen::isLoading() const {
    return d->_isLoading;
}
bool ProfileScreen::isEditing() const {
    return d->_isEditing;
}
bool ProfileScreen::isSaving() const {
    return d->_isSaving;
}
bool ProfileScreen::isLoadingPresets() const {
    return d->_isLoadingPresets;
}
QStringList ProfileScreen::preparingExams() const {
    return d->_preparingExams;
}
QStringList ProfileScreen::examPresets() const {
    return d->_examPresets;
}
BetaProgramCard* ProfileScreen::betaCard() const {
    return d->beta;
}

// Copies the session's user into the editable state: the texts, then the exam list, then the chips
// drawn from that list. Local values are replaced without asking.
void ProfileScreen::fillFromUser() {
    d->showUserTexts();
    const auto& user = AuthService::instance().currentUser();
    d->_preparingExams = user ? user->preparingExams : QStringList();
    // A user with a target exam but no list gets a list made of it: a targetExam of "SBI PO" and
    // empty preparingExams show one chip, "SBI PO". The placeholder value is no real choice and is
    // left out, so the empty notice shows instead.
    if (user && d->_preparingExams.isEmpty() && !user->targetExam.isEmpty() &&
        user->targetExam != ExamChoices::placeholderTargetExam)
        d->_preparingExams.append(user->targetExam);
    refreshExams();
}

// Runs on the changed signal and also directly after a successful profile load, so it has to give
// the same result when it is called twice for the same user.
void ProfileScreen::_onAuthUserChanged() {
    // The identity card and the phone field always show the session's user; the editable texts are left alone
    // while the user is typing.
    refreshIdentity();
    // The return leaves the exam list and its chips as they are too, since fillFromUser replaces
    // them together with the texts.
    if (d->_isEditing) return;
    fillFromUser();
}

void ProfileScreen::setLoading(bool loading) {
    d->_isLoading = loading;
    d->loader->setLoading(loading);
}

// Fetches the user into the session and redraws from there. A std::exception is logged and goes no
// further, so the screen carries on with the user it had.
QCoro::Task<> ProfileScreen::_loadProfileFromServer() {
    // Taken before the wait: afterwards this may point to a destroyed screen, so the code below
    // goes through self.
    QPointer<ProfileScreen> self(this);
    try {
        co_await AuthService::instance().fetchCurrentUser();
        if (self) self->_onAuthUserChanged();
    } catch (const std::exception& e) {
        logx::line(lcUi(), QStringLiteral("[ProfileScreen server fetch error]: ") + async::errorText(e));
    }
    // Stands after the try block so that the skeleton goes away on a caught failure too; otherwise
    // a screen without a user would keep showing it.
    if (self) self->setLoading(false);
}

QCoro::Task<> ProfileScreen::_loadExamPresets() {
    QPointer<ProfileScreen> self(this);
    d->_isLoadingPresets = true;
    // An open sheet is told that a load is running and gets the presets known so far. d can be
    // used directly here because nothing has been awaited yet.
    if (d->examSheet) d->examSheet->setPresets(d->_examPresets, true);
    const std::optional<QStringList> names = co_await ProfileService::instance().fetchExamPresets();
    if (!self) co_return;
    // No value means there are no new names: the presets in hand stay, and so does the cache. An
    // empty list does count as a value and replaces both.
    if (names) {
        d->_examPresets = *names;
        ProfileService::instance().cacheExamPresets(*names);
    }
    d->_isLoadingPresets = false;
    // Sent with or without new names, so the sheet's loading state ends in both cases.
    if (d->examSheet) d->examSheet->setPresets(d->_examPresets, false);
}

QCoro::Task<> ProfileScreen::_loadBetaStatus() {
    QPointer<ProfileScreen> self(this);
    const std::optional<BetaStatus> status = co_await ProfileService::instance().fetchBetaStatus();
    // Without a status the card keeps what it shows, which at first is the cached flag, and the
    // cache is not overwritten.
    if (!self || !status) co_return;
    d->beta->setStatus(status->isActive(), status->isPending());
    // Kept for the next time the screen is built, when the constructor reads it back through
    // cachedIsBeta.
    ProfileService::instance().cacheIsBeta(status->isActive());
}

// Runs two loads one after the other and returns when both have ended. The beta status is not part
// of it.
QCoro::Task<> ProfileScreen::refresh() {
    QPointer<ProfileScreen> self(this);
    co_await _loadProfileFromServer();
    // _loadExamPresets is called on this, which may be gone after the first wait, so the test has
    // to stand between the two loads.
    if (!self) co_return;
    co_await _loadExamPresets();
}

void ProfileScreen::setEditing(bool editing) {
    // Worked out before _isEditing is overwritten. It is true for the step from editing to viewing
    // alone, so opening the form or repeating setEditing(false) leaves the texts untouched.
    const bool leaving = d->_isEditing && !editing;
    d->_isEditing = editing;
    // Puts back the texts of the session's user. After Cancel this discards what was typed; after
    // a save it shows what the session holds by then.
    if (leaving) d->showUserTexts();
    d->editToggle->setText(editing ? QStringLiteral("Cancel") : QStringLiteral("Edit"));
    d->editToggle->setAccessibleName(d->editToggle->text());
    d->editToggle->setIcon(Icon::icon(editing ? QStringLiteral("close") : QStringLiteral("edit"), 16,
                                      editing ? kSky : ThemeColor::TextSecondary));
    StyleProperty::set(d->editToggle, "editing", editing);
    for (ProfileInputField* field :
         {d->_nameController, d->_examController, d->_cityController, d->_bioController})
        field->setEditing(editing);
    refreshPersonal();
}

// Draws the saving state from the two flags. _saveProfile calls it when a save starts and when one
// fails; setEditing calls it at its end, which covers the successful way out.
void ProfileScreen::refreshPersonal() {
    d->savingSpinner->setVisible(d->_isSaving);
    d->saveButton->setVisible(d->_isEditing);
    d->saveButton->setBusy(d->_isSaving, QStringLiteral("Saving Changes..."));
}

// Draws the identity card and the phone field from the session's user and touches none of the
// editable texts, which is why it may run in edit mode.
void ProfileScreen::refreshIdentity() {
    const auto& user = AuthService::instance().currentUser();
    d->name->setText(user ? user->name : QStringLiteral("Aspirant"));
    d->role->setText(user ? user->role : QStringLiteral("STUDENT"));
    d->email->setText(user ? user->email : kPlaceholderEmail);
    QString exams;
    // Takes the list first, then the target exam, then a fixed text. A list of "SBI PO" and "SSC
    // CGL" reads "SBI PO, SSC CGL"; with an empty list, a target other than the placeholder stands
    // alone. fillFromUser follows the same order for the chips.
    if (user && !user->preparingExams.isEmpty())
        exams = user->preparingExams.join(QStringLiteral(", "));
    else if (user && !user->targetExam.isEmpty() && user->targetExam != ExamChoices::placeholderTargetExam)
        exams = user->targetExam;
    else
        exams = QStringLiteral("No target exams selected");
    d->exams->setText(exams);
    const QString phone = user ? user->phone : QString();
    // A line with nothing to show is hidden together with its icon, so no bare icon is left in the
    // card. The city below is treated the same way.
    d->phone->setVisible(!phone.isEmpty());
    d->phone->setText(phone);
    const QString city = user ? user->city : QString();
    d->city->setVisible(!city.isEmpty());
    d->city->setText(city);

    // The phone field.
    const bool linked = !phone.isEmpty();
    // A non-empty phone is what counts as linked. The badge, the link's text, the tone, the
    // trailing icon and the box's style follow this one value, so they change together.
    d->verifiedBadge->setVisible(linked);
    d->phoneLink->setText(linked ? QStringLiteral("Update") : QStringLiteral("Verify via OTP"));
    d->phoneLink->setAccessibleName(d->phoneLink->text());
    d->phoneText->setText(linked ? phone
                                 : QStringLiteral("No phone number linked yet (Tap to link via OTP)"));
    StyleProperty::set(d->phoneText, "tone", linked ? QStringLiteral("primary") : QStringLiteral("muted"));
    d->phoneTrailing->setIconName(linked ? QStringLiteral("edit") : QStringLiteral("arrow_forward"));
    d->phoneTrailing->setColor(linked ? kGreen : ThemeColor::TextMuted);
    StyleProperty::set(d->phoneBox, "phoneLinked", linked);
    // Read back from the label after its text was set above, so a screen reader gets the same
    // number or hint that the box shows.
    d->phoneBox->setAccessibleName(QStringLiteral("Phone Number (WhatsApp): ") + d->phoneText->text());
}

// Rebuilds the chips from _preparingExams instead of changing them one by one, so the first place
// can pass to another exam without special handling. Call it after each change to the list.
void ProfileScreen::refreshExams() {
    // takeAt returns null once the layout is empty, which ends the loop. It also hands the item
    // over, so the item is deleted here; the chip widget is a separate object and has to be
    // removed on its own.
    while (QLayoutItem* item = d->chipLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion is put off because a click on a chip's own remove button leads here through
            // _removeExam, and that button must outlive its signal. hide takes the old chip off
            // the screen until the event loop deletes it.
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < d->_preparingExams.size(); ++i) {
        const QString name = d->_preparingExams.at(i);
        auto* chip = new QFrame(d->chips);
        chip->setObjectName(QStringLiteral("profileExamChip"));
        chip->setProperty("profileChip", i == 0 ? QStringLiteral("target") : QStringLiteral("plain"));
        chip->setAccessibleName(name);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(6);
        // The star marks the target. Removing "SBI PO" from a list of "SBI PO" and "SSC CGL" makes
        // "SSC CGL" the first entry, and the rebuild gives it the star.
        if (i == 0) {
            auto* star = new IconLabel(QStringLiteral("star"), 14, chip);
            star->setObjectName(QStringLiteral("profileExamStar"));
            star->setColor(kSky);
            row->addWidget(star);
        }
        row->addWidget(profile_ui::label(QStringLiteral("profileExamChipName"), name, 13, 700,
                                         i == 0 ? QStringLiteral("accent") : QStringLiteral("primary"),
                                         chip));
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("profileExamRemove"));
        remove->setProperty("profileChipRemove", true);
        remove->setIcon(Icon::icon(QStringLiteral("close"), 12, Qt::white));
        remove->setFixedSize(20, 20);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setAccessibleName(QStringLiteral("Remove ") + name);
        // The name is captured by value, and not the index, so the button goes on meaning the same
        // exam whatever the list looks like when it is clicked.
        connect(remove, &QToolButton::clicked, this, [this, name] { _removeExam(name); });
        row->addWidget(remove);
        d->chipLayout->addWidget(chip);
        // Shown now rather than on a later turn, so the list and what is drawn never disagree.
        chip->show();
    }
    d->chips->setVisible(!d->_preparingExams.isEmpty());
    d->examsEmpty->setVisible(d->_preparingExams.isEmpty());
    // The new set of chips may need another height from the flow layout, so the parent layout is
    // told to ask again.
    d->chips->updateGeometry();
    // Hands an open sheet the new list, also when the change came from that sheet or from a chip's
    // remove button.
    if (d->examSheet) d->examSheet->setChosen(d->_preparingExams);
}

void ProfileScreen::_saveProfile() {
    // A second click while a save is running is ignored; the flag is set just below, before
    // anything is sent.
    if (d->_isSaving) return;
    d->_isSaving = true;
    refreshPersonal();
    // mergeTargetExam gets the list and the typed target exam, and the field takes the text it
    // returns. The chips are redrawn and the list is copied after this call, not before it.
    const QString field = ExamChoices::mergeTargetExam(d->_preparingExams, d->_examController->text());
    d->_examController->setText(field);
    refreshExams();
    // Copies are taken before the coroutine starts, so the save sends the texts as they were at
    // the click, even if the fields change while it waits.
    const QString name = d->_nameController->text();
    const QString bio = d->_bioController->text();
    const QString city = d->_cityController->text();
    const QStringList exams = d->_preparingExams;
    QPointer<ProfileScreen> self(this);
    async::startDetached(
        [](QPointer<ProfileScreen> screen, QString name, QString bio, QString city,
           QStringList exams) -> QCoro::Task<> {
            // Three results are kept apart: outcome for a call that returned, told for a
            // LocalSaveError, and unexpected for another std::exception with its text. They are
            // acted on after the try block, once the screen is known to exist.
            ProfileService::SaveOutcome outcome;
            std::optional<QString> unexpected;
            bool told = false;
            try {
                outcome = co_await ProfileService::instance().saveProfile(name, bio, city, exams);
            } catch (const LocalSaveError&) {
                told = true;
            } catch (const std::exception& e) {
                unexpected = async::errorText(e);
            }
            if (!screen) co_return;
            // Cleared ahead of the branches, so each way out redraws with the save over: the
            // failures through refreshPersonal, the success through setEditing(false).
            screen->d->_isSaving = false;
            using Kind = ProfileService::SaveOutcome::Kind;
            if (told) {
                // Not kept on this device (already told): the form stays open with what was typed.
                screen->refreshPersonal();
                co_return;
            }
            if (unexpected) {
                // The device could not keep the change (its store failed): nothing was saved anywhere.
                screen->refreshPersonal();
                profile_ui::snack(screen, *unexpected, Snack::Error);
                co_return;
            }
            // A rejected save leaves edit mode on, so the typed texts can be corrected and sent
            // again.
            if (outcome.kind == Kind::Rejected) {
                screen->refreshPersonal();
                profile_ui::snack(screen, outcome.message, Snack::Error);
                co_return;
            }
            // Leaving edit mode refills the fields from the session's user, not from the copies
            // that were sent.
            screen->setEditing(false);
            // Rejected has returned above, so a kind other than Saved gets the message about a
            // later sync.
            if (outcome.kind == Kind::Saved)
                profile_ui::snack(screen, QStringLiteral("Profile updated successfully! ✨"), Snack::Success);
            else
                profile_ui::snack(screen,
                                  QStringLiteral("Saved on this device — will sync when you're back online."),
                                  Snack::Amber);
        }(self, name, bio, city, exams),
        QStringLiteral("profile save"));
}

// The common end of adding and removing: the Target Exam text follows the list, the chips are
// rebuilt and the list is saved right away, without the form's save button. _preparingExams must
// already hold the new list when this is called.
void ProfileScreen::_syncPreparingExams() {
    d->_examController->setText(ExamChoices::targetOf(d->_preparingExams));
    refreshExams();
    QPointer<ProfileScreen> self(this);
    const QStringList exams = d->_preparingExams;
    // The service gets a way to ask whether the screen still exists; the QPointer answers false
    // after its destruction without touching it.
    async::startDetached(
        ProfileService::instance().syncPreparingExams(exams, [self] { return !self.isNull(); }),
        QStringLiteral("exam list save"));
}

void ProfileScreen::_addExam(const QString& name) {
    const QString trimmed = name.trimmed();
    // Blank and already listed names are dropped without a save or a message. With "SBI PO" in the
    // list, " SBI PO " is refused after trimming, but the comparison respects case, so "sbi po"
    // would be added.
    if (trimmed.isEmpty() || d->_preparingExams.contains(trimmed)) return;
    // Appended at the end, so the present target keeps the first place; in an empty list the new
    // exam becomes the target.
    d->_preparingExams.append(trimmed);
    _syncPreparingExams();
    profile_ui::snack(this, QStringLiteral("Added \"") + trimmed + QStringLiteral("\" to target exams ✨"),
                      Snack::Accent, 2000);
}

void ProfileScreen::_removeExam(const QString& name) {
    // The list changes before the sync, which draws and sends what it finds there. If the first
    // exam goes, the next one becomes the target; if the last one goes, the empty notice appears.
    d->_preparingExams.removeAll(name);
    _syncPreparingExams();
    profile_ui::snack(this, QStringLiteral("Removed \"") + name + QStringLiteral("\" from target exams"),
                      Snack::Error, 2000);
}

AddExamSheet* ProfileScreen::_showAddExamSheet() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    // Without a navigator there is nothing to open the sheet on, so callers must be ready for
    // null.
    if (!navigator) return nullptr;
    QPointer<ProfileScreen> self(this);
    // The sheet starts with the presets, the chosen exams and the loading flag of this moment;
    // later changes reach it through setPresets and setChosen.
    auto* sheet = new AddExamSheet(d->_examPresets, d->_preparingExams, d->_isLoadingPresets,
                                   [self](const QString& name) {
                                       if (self) self->_addExam(name);
                                   });
    // Remembered before it opens, so an update that arrives from then on finds it.
    d->examSheet = sheet;
    sheet->openOn(*navigator);
    return sheet;
}

void ProfileScreen::showPhoneVerification() {
    QPointer<ProfileScreen> self(this);
    // When the dialog calls back, the profile is fetched again, so a newly linked phone reaches
    // the session and from there the identity card and the phone field. The callback goes through
    // self because the screen may be gone by then.
    VerifyWhatsAppPhoneModal::open(this, [self] {
        if (self) async::startDetached(self->_loadProfileFromServer(), QStringLiteral("profile reload"));
    });
}
