/*
 * Builds the sign-in and registration form and runs its three requests: e-mail login, registration
 * and Google sign-in. AuthScreen is a thin shell that owns a State object, which holds the
 * widgets, the mode, the busy flag and the error text. A submit starts a detached coroutine that
 * marks the form busy, waits for the service and then either shows an error or calls
 * onAuthenticated. The screen may be destroyed during a wait, so State's coroutines test a
 * QPointer before they touch a member again. A mode change shows and hides widgets instead of
 * rebuilding the form.
 */
#include "screens/auth/AuthScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "models/auth/CredentialRules.h"
#include "platform/GoogleSignIn.h"
#include "screens/auth/AuthBrandHeader.h"
#include "screens/auth/AuthModeTab.h"
#include "screens/auth/AuthTermsRow.h"
#include "screens/auth/ForgotPasswordSheet.h"
#include "screens/auth/GoogleButton.h"
#include "screens/auth/ReferralCodeSection.h"
#include "services/auth/AuthService.h"
#include "services/shell/FeatureFlagService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/ErrorBanner.h"
#include "widgets/common/IconLabel.h"
#include "widgets/common/ToneLabel.h"
#include "widgets/form/IconInputBox.h"
#include "widgets/form/PasswordVisibilityToggle.h"
#include "widgets/form/StrengthMeter.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"
#include "widgets/navigation/ScrollPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// The card's own width, without the shadow room: buildPage allows the column 460 + 2 * 24 = 508
// pixels.
constexpr int kMaxColumnWidth = 460;
// Room around the card for its shadows.
constexpr int kCardShadowRoom = 24;
// Compact (smaller header, margins and gaps) under this window height or width.
constexpr int kCompactHeight = 720;
constexpr int kCompactWidth = 380;

QLabel* plainLabel(const QString& objectName, const QString& text, const QFont& font, const QString& tone,
                   QWidget* parent) {
    return toneLabel(objectName, text, font, tone, parent);
}

// Treats a missing text and an empty one alike, so a failed request has something to show: a login
// that fails with an empty lastError shows "Invalid email or password."
QString nonEmptyOr(const std::optional<QString>& text, const QString& fallback) {
    return text && !text->isEmpty() ? *text : fallback;
}

// The card box drawn around its body, with room left for the shadows.
class CardHost final : public QWidget {
public:
    explicit CardHost(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("authCardHost"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kCardShadowRoom, 0, kCardShadowRoom, kCardShadowRoom);
        _body = new QWidget(this);
        _body->setObjectName(QStringLiteral("authCard"));
        layout->addWidget(_body);
    }
    [[nodiscard]] QWidget* body() const { return _body; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Painted by the host and not by the body, because a widget can't paint outside its own
        // rectangle and the shadow would be cut off at the card's edge.
        AppTheme::cardDecoration(this).paint(p, QRectF(_body->geometry()));
    }

private:
    QWidget* _body = nullptr;
};

// Makes the field without a parent. The State constructor creates all six this way before
// buildPage, whose builders place them in their blocks.
QLineEdit* textField(const QString& objectName, const QString& label, const QString& hint) {
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    edit->setFrame(false);
    edit->setFont(AppTheme::font(15, 500));
    return edit;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

class AuthScreen::State : public QObject {
public:
    State(AuthScreen* screen, std::function<void()> onAuthenticated);

    // View state.
    bool _isCreateMode = false;
    // Written only by _setBusy, which changes the buttons along with it. onPasswordSubmitted reads
    // it to ignore Enter while a request runs.
    bool _busy = false;
    std::optional<QString> _errorMessage;
    QString _selectedExam;
    QStringList _examOptions;
    bool _compact = false;

    // The six text fields.
    QLineEdit* _nameController = nullptr;
    QLineEdit* _emailController = nullptr;
    QLineEdit* _phoneController = nullptr;
    QLineEdit* _passwordController = nullptr;
    QLineEdit* _confirmController = nullptr;
    QLineEdit* _referralController = nullptr;

    QCoro::Task<> _handleEmailAuth();
    QCoro::Task<> _handleGoogleSignIn();
    [[nodiscard]] bool _isGoogleConfigured() const;
    void _onFlagsUpdated();
    void _setMode(bool createAccount);
    void _setBusy(bool busy);
    void _setError(const std::optional<QString>& message);
    void applyCompact(bool compact);

    ScrollPage* _scroll = nullptr;

private:
    QWidget* _buildBrandHeader(bool compact);
    QWidget* _buildSegmentedTab();
    QWidget* _buildErrorBanner();
    IconInputBox* _buildInputField(QLineEdit* controller, const QString& objectName, const QString& icon,
                                   const QString& label, Qt::InputMethodHints keyboardType = Qt::ImhNone);
    QWidget* _buildPasswordField(QLineEdit* controller, const QString& objectName, const QString& icon,
                                 const QString& label, const QString& toggleName, const QString& what);
    QWidget* _buildTargetExamDropdown();
    QWidget* _buildPasswordStrengthBar();
    QWidget* _buildReferralCodeSection();
    QWidget* _buildTermsCheckbox();
    QWidget* _buildGoogleSignInButton();

    void buildPage();
    void refreshMode();
    void onPasswordSubmitted();

    // A plain back pointer is enough here, because the screen owns this object and so outlives it.
    // The coroutines can outlive both and take a QPointer instead.
    AuthScreen* _screen;
    // May be empty; the coroutines test it before the call, since calling an empty std::function
    // throws.
    std::function<void()> _onAuthenticated;

    AuthBrandHeader* _header = nullptr;
    CardHost* _card = nullptr;
    QVBoxLayout* _cardLayout = nullptr;
    AuthModeTab* _tab = nullptr;
    ErrorBanner* _banner = nullptr;
    QWidget* _registrationFields = nullptr;
    QComboBox* _examBox = nullptr;
    StrengthMeter* _meter = nullptr;
    QWidget* _confirmBlock = nullptr;
    ReferralCodeSection* _referralSection = nullptr;
    AuthTermsRow* _termsRow = nullptr;
    QWidget* _forgotRow = nullptr;
    QPushButton* _forgotButton = nullptr;
    BusyButton* _primary = nullptr;
    QWidget* _googleBlock = nullptr;
    GoogleButton* _googleButton = nullptr;
};

AuthScreen::State::State(AuthScreen* screen, std::function<void()> onAuthenticated)
    : _screen(screen), _onAuthenticated(std::move(onAuthenticated)) {
    // Set before buildPage, whose dropdown takes its items and its first selection from these two.
    _examOptions = AuthScreen::examOptions();
    _selectedExam = AuthScreen::defaultExam();
    // A session that just expired (or any earlier failure) opens the screen with its message.
    _errorMessage = AuthService::instance().lastError();
    if (_errorMessage && _errorMessage->isEmpty()) _errorMessage.reset();

    _nameController = textField(QStringLiteral("fullNameField"), QStringLiteral("Full Name"),
                                QStringLiteral("e.g. Ravel Kintar"));
    _emailController = textField(QStringLiteral("emailField"), QStringLiteral("Email Address"),
                                 QStringLiteral("you@example.com"));
    _phoneController = textField(QStringLiteral("phoneField"), QStringLiteral("Phone Number *"),
                                 QStringLiteral("+91 00000 00000"));
    // A real text, not a hint, so the placeholder shows only after the user clears the field. Left
    // untouched, the field yields "+91" after trimming and not an empty string.
    _phoneController->setText(QStringLiteral("+91 "));
    _passwordController =
        textField(QStringLiteral("passwordField"), QStringLiteral("Password"), QString(12, QChar(0x2022)));
    _confirmController = textField(QStringLiteral("confirmPasswordField"), QStringLiteral("Confirm Password"),
                                   QStringLiteral("Re-enter password"));
    _referralController =
        textField(QStringLiteral("referralCodeField"), QStringLiteral("Referral Code (Optional)"),
                  QStringLiteral("e.g. SVO2026"));

    buildPage();
    // The signal reports later changes only, so the current flags are applied by hand right after.
    // That call and the two below it need the widgets buildPage made.
    connect(&FeatureFlagService::instance(), &FeatureFlagService::changed, this, &State::_onFlagsUpdated);
    _onFlagsUpdated();
    refreshMode();
    _setError(_errorMessage);
}

void AuthScreen::State::buildPage() {
    auto* outer = new QVBoxLayout(_screen);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new ScrollPage(_screen);
    _scroll->setObjectName(QStringLiteral("authScroll"));
    _scroll->setMaxColumnWidth(kMaxColumnWidth + 2 * kCardShadowRoom);
    _scroll->setVerticallyCentred(true);
    _scroll->setPageMargins(QMargins(16, 32, 16, 16), QMargins(8, 16, 8, 8));
    _scroll->setCompactBreakpoints(kCompactHeight, kCompactWidth);
    connect(_scroll, &ScrollPage::compactChanged, this, &State::applyCompact);
    outer->addWidget(_scroll);

    QWidget* column = _scroll->column();
    column->setObjectName(QStringLiteral("authColumn"));
    QVBoxLayout* columnLayout = _scroll->columnLayout();
    columnLayout->addWidget(_buildBrandHeader(_compact));

    // Must exist before the builders below run, because they parent their widgets to its body.
    _card = new CardHost(column);
    columnLayout->addWidget(_card);
    _cardLayout = new QVBoxLayout(_card->body());
    _cardLayout->addWidget(_buildSegmentedTab());
    _cardLayout->addWidget(_buildErrorBanner());

    _registrationFields = new QWidget(_card->body());
    _registrationFields->setObjectName(QStringLiteral("registrationFields"));
    auto* registration = new QVBoxLayout(_registrationFields);
    registration->setContentsMargins(0, 0, 0, 0);
    registration->setSpacing(16);
    registration->addWidget(_buildInputField(_nameController, QStringLiteral("fullNameBlock"),
                                             QStringLiteral("person_outline"), QStringLiteral("Full Name")));
    registration->addWidget(_buildTargetExamDropdown());
    registration->addWidget(_buildInputField(_phoneController, QStringLiteral("phoneBlock"), QStringLiteral("phone"),
                                             QStringLiteral("Phone Number *"), Qt::ImhDialableCharactersOnly));
    // These three blocks show and hide as one. The e-mail and password fields that follow serve
    // both modes and stay outside, which is why the confirmation below them needs its own switch
    // in refreshMode.
    _cardLayout->addWidget(_registrationFields);

    _cardLayout->addWidget(_buildInputField(_emailController, QStringLiteral("emailBlock"),
                                            QStringLiteral("alternate_email"), QStringLiteral("Email Address"),
                                            Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase));
    _cardLayout->addWidget(_buildPasswordField(_passwordController, QStringLiteral("passwordBlock"),
                                               QStringLiteral("lock_outline"), QStringLiteral("Password"),
                                               QStringLiteral("passwordVisibilityButton"), QStringLiteral("password")));
    _cardLayout->addWidget(_buildPasswordStrengthBar());
    _confirmBlock = _buildPasswordField(_confirmController, QStringLiteral("confirmPasswordBlock"),
                                        QStringLiteral("lock_reset"), QStringLiteral("Confirm Password"),
                                        QStringLiteral("confirmPasswordVisibilityButton"),
                                        QStringLiteral("confirm password"));
    _cardLayout->addWidget(_confirmBlock);
    _cardLayout->addWidget(_buildReferralCodeSection());
    _cardLayout->addWidget(_buildTermsCheckbox());

    _forgotRow = new QWidget(_card->body());
    _forgotRow->setObjectName(QStringLiteral("forgotPasswordRow"));
    auto* forgotLayout = new QHBoxLayout(_forgotRow);
    forgotLayout->setContentsMargins(0, 0, 0, 0);
    forgotLayout->addStretch(1);
    _forgotButton = new QPushButton(QStringLiteral("Forgot password?"), _forgotRow);
    _forgotButton->setObjectName(QStringLiteral("forgotPasswordButton"));
    _forgotButton->setAccessibleName(_forgotButton->text());
    _forgotButton->setFlat(true);
    _forgotButton->setProperty("buttonStyle", QStringLiteral("link"));
    _forgotButton->setCursor(Qt::PointingHandCursor);
    _forgotButton->setFont(AppTheme::font(13, 600));
    forgotLayout->addWidget(_forgotButton);
    connect(_forgotButton, &QPushButton::clicked, this, [this] {
        async::startDetached(_screen->_showForgotPasswordSheet(), QStringLiteral("password reset sheet"));
    });
    _cardLayout->addWidget(_forgotRow);

    _primary = new BusyButton(QString(), _card->body());
    _primary->setObjectName(QStringLiteral("primaryButton"));
    _primary->setFill(AppColors::skyBlue());
    _primary->setTextColor(AppColors::onSky());
    _primary->setTrailingIcon(QStringLiteral("arrow_forward"));
    _primary->setButtonHeight(52);
    _primary->setFont(AppTheme::font(15, 700));
    connect(_primary, &QAbstractButton::clicked, this,
            [this] { async::startDetached(_handleEmailAuth(), QStringLiteral("e-mail sign-in")); });
    _cardLayout->addWidget(_primary);
    _cardLayout->addWidget(_buildGoogleSignInButton());

    connect(_emailController, &QLineEdit::returnPressed, this, [this] { _passwordController->setFocus(); });
    connect(_passwordController, &QLineEdit::returnPressed, this, &State::onPasswordSubmitted);
    connect(_passwordController, &QLineEdit::textChanged, this,
            [this](const QString& text) { _meter->setScore(CredentialRules::passwordStrength(text)); });
    // A click, and the accessibility bus's action (which toggles without clicking), both switch the mode; a
    // click on the shown mode clears the banner as a switch does.
    connect(_tab->signInHalf(), &QPushButton::clicked, this, [this] { _setMode(false); });
    connect(_tab->createAccountHalf(), &QPushButton::clicked, this, [this] { _setMode(true); });
    // Qt emits toggled before clicked. A click on Create Account in Sign In mode thus switches
    // here first, and the clicked handler repeats the switch with the same result. The test also
    // ends the loop with refreshMode, which checks a half itself: _setMode has already stored the
    // new mode by then, so the two values match. One half is enough to watch, as choosing Sign In
    // unchecks this one and sends false.
    connect(_tab->createAccountHalf(), &QPushButton::toggled, this, [this](bool create) {
        if (create != _isCreateMode) _setMode(create);
    });
}

QWidget* AuthScreen::State::_buildBrandHeader(bool compact) {
    _header = new AuthBrandHeader(compact, _scroll->column());
    return _header;
}

QWidget* AuthScreen::State::_buildSegmentedTab() {
    _tab = new AuthModeTab(_card->body());
    return _tab;
}

QWidget* AuthScreen::State::_buildErrorBanner() {
    _banner = new ErrorBanner(_card->body());
    return _banner;
}

IconInputBox* AuthScreen::State::_buildInputField(QLineEdit* controller, const QString& objectName,
                                                  const QString& icon, const QString& label,
                                                  Qt::InputMethodHints keyboardType) {
    // The hints only advise an on-screen keyboard and reject no typed key, so the phone and e-mail
    // texts still have to pass CredentialRules.
    controller->setInputMethodHints(keyboardType);
    return new IconInputBox(objectName, label, icon, controller, _card->body());
}

QWidget* AuthScreen::State::_buildPasswordField(QLineEdit* controller, const QString& objectName,
                                                const QString& icon, const QString& label,
                                                const QString& toggleName, const QString& what) {
    IconInputBox* block = _buildInputField(controller, objectName, icon, label,
                                           Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    auto* eye = new PasswordVisibilityToggle(controller, what);
    eye->setObjectName(toggleName);
    block->addSuffix(eye);
    return block;
}

QWidget* AuthScreen::State::_buildTargetExamDropdown() {
    _examBox = new QComboBox;
    _examBox->setObjectName(QStringLiteral("targetExamField"));
    _examBox->setAccessibleName(QStringLiteral("Target Competitive Exam"));
    _examBox->addItems(_examOptions);
    _examBox->setCurrentText(_selectedExam);
    _examBox->setFont(AppTheme::font(15, 500));
    _examBox->setCursor(Qt::PointingHandCursor);
    // Connected after the items are filled in, so the first fill doesn't call back; _selectedExam
    // already holds the first option.
    connect(_examBox, &QComboBox::currentTextChanged, this, [this](const QString& exam) { _selectedExam = exam; });
    auto* block = new IconInputBox(QStringLiteral("targetExamBlock"), QStringLiteral("Target Competitive Exam"),
                                   QStringLiteral("school"), _examBox, _card->body());
    auto* chevron = new IconLabel(QStringLiteral("expand_more"), 22);
    chevron->setColor(ThemeColor::TextMuted);
    // Lets a click on the arrow pass through to what lies under it instead of stopping at the
    // icon.
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    block->addSuffix(chevron);
    return block;
}

QWidget* AuthScreen::State::_buildPasswordStrengthBar() {
    _meter = new StrengthMeter(_card->body());
    return _meter;
}

QWidget* AuthScreen::State::_buildReferralCodeSection() {
    _referralSection = new ReferralCodeSection(_referralController, _card->body());
    return _referralSection;
}

QWidget* AuthScreen::State::_buildTermsCheckbox() {
    _termsRow = new AuthTermsRow(_card->body());
    return _termsRow;
}

QWidget* AuthScreen::State::_buildGoogleSignInButton() {
    // The divider and the button share one parent, so that hiding the block when the flag is off
    // leaves no lone "OR" behind.
    _googleBlock = new QWidget(_card->body());
    _googleBlock->setObjectName(QStringLiteral("googleBlock"));
    auto* column = new QVBoxLayout(_googleBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* divider = new QWidget(_googleBlock);
    divider->setObjectName(QStringLiteral("orDivider"));
    auto* row = new QHBoxLayout(divider);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QFrame* lines[2];
    for (QFrame*& line : lines) {
        line = new QFrame(divider);
        line->setProperty("divider", true);
        line->setFixedHeight(1);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QLabel* orLabel =
        plainLabel(QStringLiteral("orLabel"), QStringLiteral("OR"), AppTheme::font(12, 700), QStringLiteral("muted"), divider);
    row->addWidget(lines[0], 1, Qt::AlignVCenter);
    row->addWidget(orLabel);
    row->addWidget(lines[1], 1, Qt::AlignVCenter);
    column->addWidget(divider);
    _googleButton = new GoogleButton(_googleBlock);
    connect(_googleButton, &QAbstractButton::clicked, this,
            [this] { async::startDetached(_handleGoogleSignIn(), QStringLiteral("Google sign-in")); });
    column->addWidget(_googleButton);
    return _googleBlock;
}

// Derives the visible parts and the button labels from _isCreateMode alone, so it can run again
// with the same result. Hidden fields keep their text, so switching to Sign In and back loses no
// registration input.
void AuthScreen::State::refreshMode() {
    const bool create = _isCreateMode;
    _tab->setCreateMode(create);
    _registrationFields->setVisible(create);
    _meter->setVisible(create);
    _confirmBlock->setVisible(create);
    _referralSection->setVisible(create);
    _termsRow->setVisible(create);
    _forgotRow->setVisible(!create);
    _primary->setLabel(create ? QStringLiteral("Create Aspirant Account") : QStringLiteral("Sign In to Strivora"));
    _googleButton->setLabel(create ? QStringLiteral("Sign up with Google") : QStringLiteral("Continue with Google"));
}

void AuthScreen::State::_setMode(bool createAccount) {
    // Stored before refreshMode, which reads it and whose change of the checked half comes back
    // through the toggled handler.
    _isCreateMode = createAccount;
    _setError(std::nullopt);
    refreshMode();
}

// Locks what could start another request or open the reset sheet. The fields and the mode tab stay
// usable, so the coroutines copy what they send before they call the service.
void AuthScreen::State::_setBusy(bool busy) {
    _busy = busy;
    _primary->setBusy(busy);
    _googleButton->setEnabled(!busy);
    _forgotButton->setEnabled(!busy);
}

void AuthScreen::State::_setError(const std::optional<QString>& message) {
    // The conditional builds a new optional before the assignment, so the constructor may pass
    // _errorMessage itself. An empty text becomes nullopt here.
    _errorMessage = message && !message->isEmpty() ? message : std::nullopt;
    _banner->setMessage(_errorMessage);
    if (_errorMessage) {
        // The form may be scrolled past the banner (a long registration form): bring it into view once laid out.
        const QPointer<ScrollPage> scroll(_scroll);
        const QPointer<ErrorBanner> banner(_banner);
        // A zero timer runs once control is back in the event loop, when the banner has had the
        // chance to take its place. The banner is also the timer's context, so its destruction
        // cancels the call, and the visibility test skips a banner that has been hidden in the
        // meantime.
        QTimer::singleShot(0, _banner, [scroll, banner] {
            if (scroll && banner && banner->isVisible()) scroll->ensureWidgetVisible(banner, 0, 24);
        });
    }
}

bool AuthScreen::State::_isGoogleConfigured() const {
    return FeatureFlagService::instance().isEnabled(QStringLiteral("google_auth_enabled"));
}

void AuthScreen::State::_onFlagsUpdated() {
    _googleBlock->setVisible(_isGoogleConfigured());
}

// Enter in the password field means "next field" while creating an account, because the
// confirmation is still to come, and "submit" when signing in.
void AuthScreen::State::onPasswordSubmitted() {
    if (_isCreateMode) {
        _confirmController->setFocus();
        return;
    }
    // The disabled button stands for "a request is running"; Enter must not start a second one.
    if (_busy) return;
    async::startDetached(_handleEmailAuth(), QStringLiteral("e-mail sign-in"));
}

// The only place that sets the card's padding and spacing: 24 and 16 normally, 18 and 12 when
// compact. Reached through compactChanged and once from the AuthScreen constructor.
void AuthScreen::State::applyCompact(bool compact) {
    _compact = compact;
    _header->setCompact(compact);
    const int padding = compact ? 18 : 24;
    _cardLayout->setContentsMargins(padding, padding, padding, padding);
    _cardLayout->setSpacing(compact ? 12 : 16);
}

QCoro::Task<> AuthScreen::State::_handleEmailAuth() {
    // The screen owns this State, so if it is destroyed during a wait, the members and this object
    // itself are gone. The pointer lives in the coroutine's own frame and is tested right after
    // each co_await, before any member is used.
    QPointer<AuthScreen> alive(_screen);
    CredentialRules::Form form;
    form.createAccount = _isCreateMode;
    form.email = _emailController->text();
    form.password = _passwordController->text();
    form.name = _nameController->text();
    form.phone = _phoneController->text();
    form.confirmation = _confirmController->text();
    form.termsAccepted = _termsRow->isAccepted();
    // Runs before _setBusy, so a rejected form sends nothing and has no busy state to undo. The
    // rules get the raw texts; trimming follows below.
    if (const auto error = CredentialRules::firstError(form)) {
        _setError(error);
        co_return;
    }
    const QString email = form.email.trimmed();
    // Login and registration both send the trimmed password, so "abc123 " with a trailing space is
    // the same password as "abc123" in either request.
    const QString password = form.password.trimmed();
    AuthService& auth = AuthService::instance();

    if (!_isCreateMode) {
        _setBusy(true);
        _setError(std::nullopt);
        const bool ok = co_await auth.login(email, password);
        if (!alive) co_return;
        _setBusy(false);
        if (!ok) {
            _setError(nonEmptyOr(auth.lastError(), QStringLiteral("Invalid email or password.")));
            co_return;
        }
        // Called through a copy in the coroutine's frame: if the screen goes away inside the call,
        // State and its _onAuthenticated go with it while the function is still running. For the
        // same reason nothing of State is used afterwards.
        const auto onAuthenticated = _onAuthenticated; // the callback usually replaces this screen
        if (onAuthenticated) onAuthenticated();
        co_return;
    }

    _setBusy(true);
    _setError(std::nullopt);
    const QString name = form.name.trimmed();
    const QString phone = form.phone.trimmed();
    // Not covered by the form check; an empty code is passed on as an empty string, while the
    // Google path turns it into nullopt.
    const QString referral = _referralController->text().trimmed();
    const QString exam = _selectedExam;
    // Six strings in a row: the compiler won't notice two swapped arguments, and the name comes
    // before the password here.
    const bool ok = co_await auth.registerUser(email, name, password, phone, referral, exam);
    if (!alive) co_return;
    _setBusy(false);
    if (!ok) {
        _setError(nonEmptyOr(auth.lastError(), QStringLiteral("Registration failed. Please check your details.")));
        co_return;
    }
    const auto onAuthenticated = _onAuthenticated;
    if (onAuthenticated) onAuthenticated();
}

QCoro::Task<> AuthScreen::State::_handleGoogleSignIn() {
    QPointer<AuthScreen> alive(_screen);
    _setBusy(true);
    _setError(std::nullopt);
    // The catch block only stores the exception. The code after it then reports failures in one
    // way, whether they came from signIn, the check for an empty credential or the service call.
    std::exception_ptr failure;
    try {
        const std::optional<GoogleSignInTokens> account = co_await GoogleSignIn::instance().signIn();
        if (!alive) co_return;
        if (!account) {
            // Cancelled: not an error.
            _setBusy(false);
            co_return;
        }
        // The ID token is preferred and the access token stands in when that is empty. With both
        // empty, the throw below jumps to the catch block at the end.
        const QString credential = !account->idToken.isEmpty() ? account->idToken : account->accessToken;
        if (credential.isEmpty()) throw std::runtime_error("Unable to obtain Google verification token.");
        // Also in Sign In mode, where the field is hidden but keeps what was typed in Create Account mode.
        const QString referral = _referralController->text().trimmed();
        const std::optional<QString> referralCode =
            referral.isEmpty() ? std::nullopt : std::optional<QString>(referral);
        AuthService& auth = AuthService::instance();
        // Arguments are locals: the service's coroutine keeps references to them across its waits.
        const bool ok = co_await auth.loginWithGoogle(credential, referralCode);
        if (!alive) co_return;
        _setBusy(false);
        if (!ok) {
            _setError(nonEmptyOr(auth.lastError(), QStringLiteral("Google sign-in failed.")));
            co_return;
        }
        const auto onAuthenticated = _onAuthenticated;
        if (onAuthenticated) onAuthenticated();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed again here, since an exception can arrive after the screen is gone.
    if (!alive) co_return;
    _setBusy(false);
    // Drops each "Exception: " from the text: "Exception: timed out" becomes "Google Sign-In:
    // timed out".
    _setError(QStringLiteral("Google Sign-In: ") +
              async::errorText(failure).remove(QStringLiteral("Exception: ")));
}

// ---------------------------------------------------------------------------------------------------------------

AuthScreen::AuthScreen(std::function<void()> onAuthenticated, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authScreen"));
    setAccessibleName(QStringLiteral("Sign in to Strivora"));
    _state = std::make_unique<State>(this, std::move(onAuthenticated));
    // The State constructor sets neither the card's padding nor the header's bottom gap; this
    // gives them their normal values, 24 and 26, until the page reports a compact window.
    _state->applyCompact(false);
}

// Defined here, where State is a complete type, because the unique_ptr's deleter needs it. State
// dies before the child widgets, so no signal they send while being deleted can reach it.
AuthScreen::~AuthScreen() = default;

const QRegularExpression& AuthScreen::_emailPattern() {
    return CredentialRules::emailPattern();
}

bool AuthScreen::matchesEmailPattern(const QString& text) {
    return CredentialRules::matchesEmailPattern(text);
}

std::optional<QString> AuthScreen::_validatePassword(const QString& password) {
    return CredentialRules::validatePassword(password);
}

int AuthScreen::_getPasswordStrength(const QString& password) {
    return CredentialRules::passwordStrength(password);
}

QStringList AuthScreen::examOptions() {
    // The first entry is the default exam, so moving it changes the preselection, and the list
    // must not be empty. The chosen text itself is what registration sends.
    return {QStringLiteral("SSC CGL & CHSL 2026"),    QStringLiteral("UPSC CSE & State PSC"),
            QStringLiteral("SBI PO & IBPS PO 2026"),  QStringLiteral("JEE Mains & Advanced"),
            QStringLiteral("NEET UG 2026"),           QStringLiteral("Defence / NDA / CDS"),
            QStringLiteral("CAT / Management Exams"), QStringLiteral("Custom Target Exam")};
}

bool AuthScreen::isCompactWindow(const QSize& window) {
    // Uses the same two limits that buildPage gives the scroll page, so a caller's answer and the
    // page's own switch rest on the same numbers.
    return ScrollPage::isCompactWindow(window, kCompactHeight, kCompactWidth);
}

bool AuthScreen::isCreateAccountMode() const {
    return _state->_isCreateMode;
}
bool AuthScreen::isBusy() const {
    return _state->_busy;
}
bool AuthScreen::isCompact() const {
    return _state->_compact;
}
std::optional<QString> AuthScreen::errorMessage() const {
    return _state->_errorMessage;
}

QCoro::Task<> AuthScreen::_showForgotPasswordSheet() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) {
        qCWarning(lcUi) << "[AuthScreen] no navigator to show the password reset on";
        co_return;
    }
    // The typed e-mail goes along, so it is read before the wait. Both temporaries live until the
    // co_await expression ends, which keeps them valid while the sheet is open, and no member is
    // used after that.
    co_await ForgotPasswordSheet::open(*navigator, _state->_emailController->text().trimmed(),
                                       QPointer<QWidget>(this));
}

void AuthScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColors::getBg(this));
}
