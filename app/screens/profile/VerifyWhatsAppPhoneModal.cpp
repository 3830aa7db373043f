/*
 * Runs a two-step sheet that sends a verification code to a phone number and then checks the code
 * to link that number. The handlers change a few state members (step, sending, verifying, error,
 * development code, cooldown) and then call refresh(), which derives all visible widgets from
 * them. Each request is a detached coroutine behind a busy flag; after its await it checks that
 * the sheet still exists and is open before it touches a member. A successful send moves to the
 * code step and starts the resend cooldown. A successful check closes the sheet, runs the callback
 * and shows a snack bar.
 */
#include "screens/profile/VerifyWhatsAppPhoneModal.h"

#include "constants/AppEnv.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "models/profile/PhoneNumberRules.h"
#include "screens/profile/ProfileWidgets.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiException.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"
#include "widgets/form/IconInputBox.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ScrollPage.h"
#include "theme/ShadeColors.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kVerifiedSnack = QStringLiteral("Mobile number verified & linked to your profile! ✨");

// The text a failed request shows: the server's own message where it sent one.
QString failureMessage(const std::exception_ptr& failure, const QString& fallback) {
    // Rethrowing is the way to look at a stored exception by type. The pointer must not be null,
    // so the callers test it first. Anything that is not an ApiException ends in the fallback
    // text.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
    }
    return fallback;
}

QPushButton* linkButton(const QString& objectName, const QString& text, const QString& tone,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("buttonStyle", QStringLiteral("link"));
    button->setProperty("profileLink", tone);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppTheme::font(13, 700));
    button->setAccessibleName(text);
    return button;
}

// Accepts the ASCII digits only; QChar::isDigit() would also let digits of other scripts through.
bool isDigitText(const QString& text) {
    return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

} // namespace

// Builds both steps up front, one below the other in the same column. Switching steps only shows
// one and hides the other, so the typed number survives while the code is entered.
VerifyWhatsAppPhoneModal::VerifyWhatsAppPhoneModal(std::function<void()> onVerified, QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent), _onVerified(std::move(onVerified)) {
    setObjectName(QStringLiteral("verifyPhoneSheet"));
    setCardWidthLimit(560);
    setDismissible(true);
    setClosesWithFrame(true); // the signed-in frame's data: it goes when the session ends
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(0);

    // Grab handle.
    auto* handleBar = new QFrame(content);
    handleBar->setObjectName(QStringLiteral("sheetGrabHandle"));
    handleBar->setProperty("sheetHandle", true);
    handleBar->setFixedSize(44, 5);
    column->addWidget(handleBar, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    // Header.
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    // The green disc behind the chat icon of the header.
    auto* disc = new TintedDisc(44, 22, content);
    disc->icon()->setIconName(QStringLiteral("chat"));
    disc->setColor(kGreen);
    header->addWidget(disc, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    _title = profile_ui::label(QStringLiteral("verifyPhoneTitle"), QString(), 18, 800,
                               QStringLiteral("primary"), content);
    _title->setWordWrap(true);
    _subtitle = profile_ui::label(QStringLiteral("verifyPhoneSubtitle"), QString(), 13, 500,
                                  QStringLiteral("secondary"), content);
    _subtitle->setWordWrap(true);
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    auto* closeButton = new QToolButton(content);
    closeButton->setObjectName(QStringLiteral("verifyPhoneClose"));
    closeButton->setProperty("buttonStyle", QStringLiteral("icon"));
    closeButton->setIcon(Icon::icon(QStringLiteral("close"), 22, ThemeColor::TextSecondary));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    header->addWidget(closeButton, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(16);

    // Banners.
    _errorBanner = new MessageBanner(QStringLiteral("verifyPhoneError"), QStringLiteral("error"),
                                     QStringLiteral("error_outline"), content);
    column->addWidget(_errorBanner);
    _devBanner = new MessageBanner(QStringLiteral("verifyPhoneDevCode"), QStringLiteral("info"),
                                   QStringLiteral("developer_mode"), content);
    _fillButton = linkButton(QStringLiteral("verifyPhoneFillOtp"), QStringLiteral("Fill OTP"),
                             QStringLiteral("accent"), _devBanner);
    // The cast relies on MessageBanner using a QHBoxLayout. The message there has the stretch, so
    // the button ends up at the right edge.
    static_cast<QHBoxLayout*>(_devBanner->layout())->addWidget(_fillButton, 0, Qt::AlignVCenter);
    connect(_fillButton, &QPushButton::clicked, this, [this] {
        if (_devCode) fillOtp(*_devCode);
    });
    column->addWidget(_devBanner);

    // Number step.
    _numberStep = new QWidget(content);
    _numberStep->setObjectName(QStringLiteral("verifyPhoneNumberStep"));
    auto* numberLayout = new QVBoxLayout(_numberStep);
    numberLayout->setContentsMargins(0, 12, 0, 0);
    numberLayout->setSpacing(10);
    _phoneController = new QLineEdit();
    _phoneController->setObjectName(QStringLiteral("verifyPhoneNumber"));
    _phoneController->setProperty("bare", true);
    _phoneController->setFont(AppTheme::font(15, 600));
    _phoneController->setPlaceholderText(QStringLiteral("+91 0000000000"));
    _phoneController->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneController->setAccessibleName(QStringLiteral("Mobile / WhatsApp Number"));
    const auto& user = AuthService::instance().currentUser();
    // A user without a number starts with the country prefix already typed.
    _phoneController->setText(user && !user->phone.isEmpty() ? user->phone : QStringLiteral("+91 "));
    auto* numberBox =
        new IconInputBox(QStringLiteral("verifyPhoneNumberBox"), QStringLiteral("Mobile / WhatsApp Number"),
                         QStringLiteral("phone"), _phoneController, _numberStep);
    numberLayout->addWidget(numberBox);
    auto* note =
        profile_ui::label(QStringLiteral("verifyPhoneNote"),
                          QStringLiteral("We will dispatch a secure 6-digit verification code via WhatsApp."),
                          12, 500, QStringLiteral("muted"), _numberStep);
    note->setWordWrap(true);
    numberLayout->addWidget(note);
    _sendButton =
        new ProgressButton(QStringLiteral("Send WhatsApp Code"), QStringLiteral("send"), kGreen, _numberStep);
    _sendButton->setObjectName(QStringLiteral("verifyPhoneSend"));
    connect(_sendButton, &QAbstractButton::clicked, this, &VerifyWhatsAppPhoneModal::_handleSendOtp);
    // Return in the field takes the same path as the button. The disabled button does not stop
    // this key while a send runs; the check in _handleSendOtp() does.
    connect(_phoneController, &QLineEdit::returnPressed, this, &VerifyWhatsAppPhoneModal::_handleSendOtp);
    numberLayout->addSpacing(6);
    numberLayout->addWidget(_sendButton);
    column->addWidget(_numberStep);

    // Code step.
    _codeStep = new QWidget(content);
    _codeStep->setObjectName(QStringLiteral("verifyPhoneCodeStep"));
    auto* codeLayout = new QVBoxLayout(_codeStep);
    codeLayout->setContentsMargins(0, 12, 0, 0);
    codeLayout->setSpacing(14);
    auto* codeHeader = new QHBoxLayout();
    codeHeader->addWidget(profile_ui::label(QStringLiteral("verifyPhoneCodeLabel"),
                                            QStringLiteral("Enter 6-Digit Code"), 13, 700,
                                            QStringLiteral("secondary"), _codeStep));
    codeHeader->addStretch(1);
    auto* change = linkButton(QStringLiteral("verifyPhoneChangeNumber"), QStringLiteral("Change number"),
                              QStringLiteral("accent"), _codeStep);
    connect(change, &QPushButton::clicked, this, &VerifyWhatsAppPhoneModal::_changeNumber);
    codeHeader->addWidget(change);
    codeLayout->addLayout(codeHeader);
    auto* boxes = new QHBoxLayout();
    boxes->setSpacing(8);
    // The digit is optional in the pattern, so an emptied box is still valid input. All six boxes
    // share this one validator, which the sheet owns.
    const auto* digit = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]?")), this);
    for (int i = 0; i < 6; ++i) {
        auto* box = new QLineEdit(_codeStep);
        box->setObjectName(QStringLiteral("verifyPhoneOtp%1").arg(i));
        box->setProperty("otpBox", true);
        box->setMaxLength(1);
        box->setValidator(digit);
        box->setAlignment(Qt::AlignCenter);
        box->setFont(AppTheme::font(20, 800));
        box->setFixedSize(46, 54);
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        box->setAccessibleName(QStringLiteral("Digit %1 of 6").arg(i + 1));
        // textChanged also fires when code sets the text, which is why fillOtp() and runSend()
        // block signals while they write to the boxes.
        connect(box, &QLineEdit::textChanged, this, [this, i] { _onBoxEdited(i); });
        box->installEventFilter(this);
        _otpControllers << box;
        // A stretch before each box and one after the last share the spare width equally, which
        // keeps the row centred.
        boxes->addStretch(1);
        boxes->addWidget(box);
    }
    boxes->addStretch(1);
    codeLayout->addLayout(boxes);

    _cooldownLabel = profile_ui::label(QStringLiteral("verifyPhoneCooldown"), QString(), 13, 600,
                                       QStringLiteral("muted"), _codeStep);
    _cooldownLabel->setAlignment(Qt::AlignCenter);
    codeLayout->addWidget(_cooldownLabel);
    _resendRow = new QWidget(_codeStep);
    auto* resendLayout = new QHBoxLayout(_resendRow);
    resendLayout->setContentsMargins(0, 0, 0, 0);
    resendLayout->setSpacing(6);
    resendLayout->addStretch(1);
    resendLayout->addWidget(profile_ui::label(QStringLiteral("verifyPhoneNoCode"),
                                              QStringLiteral("Didn't receive the code?"), 13, 500,
                                              QStringLiteral("muted"), _resendRow));
    _resendLink = linkButton(QStringLiteral("verifyPhoneResend"), QStringLiteral("Resend Code"),
                             QStringLiteral("success"), _resendRow);
    connect(_resendLink, &QPushButton::clicked, this, [this] {
        if (!_isSending) _handleSendOtp();
    });
    resendLayout->addWidget(_resendLink);
    resendLayout->addStretch(1);
    codeLayout->addWidget(_resendRow);

    _verifyButton = new ProgressButton(QStringLiteral("Verify & Link Phone"), QStringLiteral("check_circle"),
                                       kGreen, _codeStep);
    _verifyButton->setObjectName(QStringLiteral("verifyPhoneVerify"));
    connect(_verifyButton, &QAbstractButton::clicked, this, &VerifyWhatsAppPhoneModal::_handleVerifyOtp);
    codeLayout->addWidget(_verifyButton);
    column->addWidget(_codeStep);

    // The timer comes from the current Clock, so the cooldown follows that clock. It repeats until
    // _onCooldownTick() or a restart stops it.
    _resendTimer = Clock::current().createTimer(this);
    _resendTimer->setSingleShot(false);
    connect(_resendTimer, &ClockTimer::timeout, this, &VerifyWhatsAppPhoneModal::_onCooldownTick);

    setInitialFocus(_phoneController);
    // Has to come last: refresh() uses nearly all the widgets made above, and it sets the first
    // visible state.
    refresh();
}

VerifyWhatsAppPhoneModal::~VerifyWhatsAppPhoneModal() {
    if (_resendTimer) _resendTimer->stop();
}

// The flag is set once the sheet is on the navigator; before that, isGone() is false whatever
// isClosed() says. The sheet is created without a parent.
VerifyWhatsAppPhoneModal* VerifyWhatsAppPhoneModal::open(QWidget* context, std::function<void()> onVerified) {
    Navigator* navigator = OverlayCard::navigatorFor(context);
    if (!navigator) return nullptr;
    auto* sheet = new VerifyWhatsAppPhoneModal(std::move(onVerified));
    sheet->openOn(*navigator);
    sheet->_hadHandle = true;
    return sheet;
}

QCoro::Task<> VerifyWhatsAppPhoneModal::show(QWidget* context, std::function<void()> onVerified) {
    Navigator* navigator = OverlayCard::navigatorFor(context);
    if (!navigator) co_return;
    auto* sheet = new VerifyWhatsAppPhoneModal(std::move(onVerified));
    // Set before the await, unlike in open(), since the code after the await runs only when the
    // sheet has closed. The pointer is not used again after that.
    sheet->_hadHandle = true;
    co_await sheet->showOn(*navigator);
}

bool VerifyWhatsAppPhoneModal::eventFilter(QObject* watched, QEvent* event) {
    // A box that takes the focus selects its digit, so typing replaces it rather than being refused.
    if (event->type() == QEvent::FocusIn) {
        // The selection waits for the next turn of the event loop, because a mouse press that
        // gives the focus goes on to place the cursor and would undo it. With the box as context,
        // the call is dropped if the box is destroyed first. The event itself still goes on to the
        // base class.
        if (auto* box = qobject_cast<QLineEdit*>(watched); box && _otpControllers.contains(box))
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
    }
    return OverlayCard::eventFilter(watched, event);
}

// runSend() asks this before it looks at the answer, so in production a code never reaches
// _devCode.
bool VerifyWhatsAppPhoneModal::showsDevCodes() {
    return !AppEnv::isProduction();
}

// An empty box adds nothing, so the length is the number of filled boxes and gaps close up: 1, 2,
// empty, 4 gives "124". Only a length of 6 means that each box has its digit.
QString VerifyWhatsAppPhoneModal::enteredOtp() const {
    QString code;
    for (const QLineEdit* box : _otpControllers)
        code += box->text();
    return code;
}

// A sheet counts as gone only after it was opened through open() or show(), so one that was merely
// constructed can still be driven.
bool VerifyWhatsAppPhoneModal::isGone() const {
    return _hadHandle && isClosed();
}

void VerifyWhatsAppPhoneModal::setError(const std::optional<QString>& message) {
    _errorMessage = message;
    refresh();
}

// Can be called at any time and as often as needed, since it only reads state and writes widgets.
// Code that changes a state member has to call it afterwards, or the sheet keeps showing the old
// state.
void VerifyWhatsAppPhoneModal::refresh() {
    const auto& user = AuthService::instance().currentUser();
    const bool hasPhone = user && !user->phone.isEmpty();
    if (_step == 1)
        _title->setText(QStringLiteral("Verify WhatsApp OTP"));
    else
        _title->setText(hasPhone ? QStringLiteral("Update Mobile Number")
                                 : QStringLiteral("Link WhatsApp Number"));
    // The number is read from the hidden field of the first step and cleaned as in runSend(), so
    // the text names the number the code went to.
    _subtitle->setText(_step == 1 ? QStringLiteral("Enter the 6-digit code sent to ") +
                                        PhoneNumberRules::cleanPhoneNumber(_phoneController->text())
                                  : QStringLiteral("Receive instant exam notifications & study alerts"));
    setAccessibleName(_title->text());

    _errorBanner->setVisible(_errorMessage.has_value());
    _errorBanner->setMessage(_errorMessage.value_or(QString()));
    // A code left in _devCode is shown on the code step only. The same flag guards the dereference
    // below.
    const bool devVisible = _devCode.has_value() && _step == 1;
    _devBanner->setVisible(devVisible);
    _devBanner->setMessage(devVisible ? QStringLiteral("Dev Sandbox Code: ") + *_devCode +
                                            QStringLiteral(" (auto-fill available)")
                                      : QString());

    _numberStep->setVisible(_step == 0);
    _codeStep->setVisible(_step == 1);
    _sendButton->setBusy(_isSending, QStringLiteral("Sending Verification Code..."));

    // The countdown and the resend row are never visible together: values from 1 up show the
    // countdown, 0 shows the row.
    _cooldownLabel->setVisible(_resendCooldown >= 1);
    _cooldownLabel->setText(QStringLiteral("Resend code in ") + QString::number(_resendCooldown) +
                            QStringLiteral("s"));
    _resendRow->setVisible(_resendCooldown < 1);
    _resendLink->setEnabled(!_isSending);

    _verifyButton->setBusy(_isVerifying, QStringLiteral("Verifying Code..."));
    // Must follow setBusy(), which enables the button whenever it is not busy. Here it is disabled
    // again until all six digits are in.
    if (!_isVerifying) _verifyButton->setEnabled(enteredOtp().size() == 6);
    relayout();
}

// Serves the send button, the Return key and the resend link. A QCoro task runs at once up to its
// first suspension, so with a valid number _isSending is already set when this returns and a
// second press is ignored.
void VerifyWhatsAppPhoneModal::_handleSendOtp() {
    if (_isSending) return;
    async::startDetached(runSend(), QStringLiteral("phone code send"));
}

QCoro::Task<> VerifyWhatsAppPhoneModal::runSend() {
    const QString typed = _phoneController->text().trimmed();
    // A bad number ends here with an error and without a request; the step and the cooldown stay
    // as they are.
    if (!PhoneNumberRules::isValidPhone(typed)) {
        setError(PhoneNumberRules::invalidNumberMessage);
        co_return;
    }
    const QString cleaned = PhoneNumberRules::cleanPhoneNumber(typed);
    // The state is set and drawn before the await. Clearing the old development code here keeps it
    // from being offered while a new one is on its way.
    _isSending = true;
    _errorMessage.reset();
    _devCode.reset();
    refresh();

    // The sheet may be destroyed while the request runs, so the pointer is taken before the await.
    QPointer<VerifyWhatsAppPhoneModal> self(this);
    Json answer;
    std::exception_ptr failure;
    try {
        answer = co_await AuthService::instance().sendPhoneVerificationOtp(cleaned);
    } catch (...) {
        // The failure is only stored, so that the check below comes before either outcome touches
        // the sheet.
        failure = std::current_exception();
    }
    // The pointer is tested first because isGone() is a member call and needs a living sheet. A
    // late result is dropped in silence, be it a success or a failure.
    if (!self || isGone()) co_return;
    // Cleared before setError(), whose refresh would otherwise leave the button busy.
    _isSending = false;
    if (failure) {
        // The step does not change: a failed first send stays on the number, a failed resend stays
        // on the code boxes with their digits.
        setError(PhoneNumberRules::userFacingError(failureMessage(failure, PhoneNumberRules::sendFailedMessage)));
        co_return;
    }
    std::optional<QString> devCode;
    // The answer may be something other than an object, and the member may be absent or null; in
    // each of these cases no banner appears.
    if (showsDevCodes() && answer.is_object()) {
        if (auto it = answer.find("devCode"); it != answer.end() && !it->is_null())
            devCode = json::textForm(*it);
    }
    _step = 1;
    _devCode = devCode;
    _errorMessage.reset();
    _startCooldown();
    for (QLineEdit* box : _otpControllers) {
        // Without the blocker each cleared box would run _onBoxEdited(), which moves the focus
        // back a box and refreshes the sheet.
        const QSignalBlocker quiet(box);
        box->clear();
    }
    refresh();
    // The focus is set in the next turn of the event loop, after the code step has been shown. By
    // then the sheet may have closed or the user may have gone back to the number, so both are
    // checked again.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->isGone() && self->_step == 1) self->_otpControllers.first()->setFocus();
    });
}

// Stopping first gives a resend a full new minute, not the rest of the old one.
void VerifyWhatsAppPhoneModal::_startCooldown() {
    _resendTimer->stop();
    _resendCooldown = kResendCooldownSeconds;
    _resendTimer->start(1000);
}

void VerifyWhatsAppPhoneModal::_onCooldownTick() {
    if (isGone()) {
        _resendTimer->stop();
        return;
    }
    // From 60, the first 59 ticks count down to 1 and the 60th lands here in the other branch,
    // which stops the timer and sets 0. The resend row therefore appears after 60 seconds.
    if (_resendCooldown > 1) {
        --_resendCooldown;
    } else {
        _resendTimer->stop();
        _resendCooldown = 0;
    }
    refresh();
}

// Moves the focus along as digits are typed or deleted. A digit in box 2 goes on to box 3, and
// emptying box 3 goes back to box 2; the first box has nowhere to go back to.
void VerifyWhatsAppPhoneModal::_onBoxEdited(int index) {
    QLineEdit* box = _otpControllers.at(index);
    if (isDigitText(box->text())) {
        if (index < 5) {
            _otpControllers.at(index + 1)->setFocus();
        } else {
            box->clearFocus();
            // Typing the last digit submits by itself, but only when no earlier box is empty. If a
            // gap is filled later, this branch is not reached and the user presses the button,
            // which refresh() has enabled. The early return is enough because runVerify()
            // refreshes too.
            if (enteredOtp().size() == 6) {
                refresh();
                _handleVerifyOtp();
                return;
            }
        }
    } else if (box->text().isEmpty() && index > 0) {
        _otpControllers.at(index - 1)->setFocus();
    }
    refresh();
}

// Signals are blocked, so the focus stays put and the sixth digit does not submit. A short code
// such as "4821" fills the first four boxes and leaves the last two as they were. The refresh then
// enables the verify button if all six are filled.
void VerifyWhatsAppPhoneModal::fillOtp(const QString& code) {
    for (int i = 0; i < qMin(6, int(code.size())); ++i) {
        const QSignalBlocker quiet(_otpControllers.at(i));
        _otpControllers.at(i)->setText(code.mid(i, 1));
    }
    refresh();
}

// Returns to the number step with the number still in the field. The digits in the boxes stay
// until the next successful send clears them.
void VerifyWhatsAppPhoneModal::_changeNumber() {
    _step = 0;
    _errorMessage.reset();
    _devCode.reset();
    refresh();
    _phoneController->setFocus();
}

// The last digit and the button both lead here, so the flag keeps one code from being submitted
// twice at the same time.
void VerifyWhatsAppPhoneModal::_handleVerifyOtp() {
    if (_isVerifying) return;
    async::startDetached(runVerify(), QStringLiteral("phone code verify"));
}

QCoro::Task<> VerifyWhatsAppPhoneModal::runVerify() {
    const QString code = enteredOtp();
    // Counts the filled boxes before anything is sent; an incomplete code shows an error and
    // leaves the busy flag alone.
    if (code.size() != 6) {
        setError(PhoneNumberRules::incompleteCodeMessage);
        co_return;
    }
    const QString cleaned = PhoneNumberRules::cleanPhoneNumber(_phoneController->text());
    _isVerifying = true;
    _errorMessage.reset();
    refresh();

    QPointer<VerifyWhatsAppPhoneModal> self(this);
    std::exception_ptr failure;
    try {
        co_await AuthService::instance().verifyAndAttachPhone(code, cleaned);
    } catch (...) {
        failure = std::current_exception();
    }
    // The same test as in runSend(): nothing of the sheet may be used until it is known to exist
    // and be open.
    if (!self || isGone()) co_return;
    _isVerifying = false;
    if (failure) {
        // The digits stay in the boxes after a failure, so a single wrong one can be corrected.
        setError(
            PhoneNumberRules::userFacingError(failureMessage(failure, PhoneNumberRules::verifyFailedMessage)));
        co_return;
    }
    // Closing may end the sheet's life, so the navigator and the callback are copied to locals
    // first, and nothing after close() reads a member.
    QPointer<Navigator> navigator = OverlayCard::navigatorFor(this);
    const std::function<void()> onVerified = _onVerified;
    close();
    // The callback may be empty, hence the test. It runs before the snack bar and could bring the
    // navigator down, which the QPointer then shows as null.
    if (onVerified) onVerified();
    if (navigator) navigator->showSnackBar(kVerifiedSnack, SnackKind::Success, 4000);
}
