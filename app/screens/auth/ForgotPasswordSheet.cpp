/*
 * Runs a password reset in one overlay whose fields are all built up front and then shown or
 * hidden per step. The button and Enter lead to submit, which drops the request while one is
 * running and otherwise starts runSubmit as a detached coroutine. That picks its branch from
 * _step, awaits AuthService, and moves on with showStep or reports with setError. The token kept
 * by the code step is what the password step sends. The sheet can go during a wait, so each branch
 * checks for closure before it touches a member again.
 */
#include "screens/auth/ForgotPasswordSheet.h"

#include "core/Async.h"
#include "models/auth/CredentialRules.h"
#include "services/auth/AuthService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/BusyButton.h"
#include "widgets/form/PasswordVisibilityToggle.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ScrollPage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kSidePadding = 24;
constexpr int kTopPadding = 24;
constexpr int kBottomPadding = 24;
constexpr int kFieldHeight = 56;

const QString kSnackText = QStringLiteral("Password reset. You can sign in now.");

// An outlined text field whose label sits inside while the field is empty and unfocused, and floats onto the
// outline otherwise.
class OutlinedField final : public QWidget {
public:
    OutlinedField(const QString& label, const QString& key, QWidget* parent)
        : QWidget(parent), _label(label) {
        setObjectName(key + QStringLiteral("_box"));
        // The 8 px above the 56 px outline hold the upper half of the floated label, 64 px in all.
        setFixedHeight(kFieldHeight + 8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _edit = new QLineEdit(this);
        _edit->setObjectName(key);
        _edit->setAccessibleName(label);
        _edit->setFrame(false);
        _edit->setFont(AppTheme::font(15, 500));
        _edit->setProperty("bare", true);
        // The outline and label are painted by this widget, but focus changes reach only the line
        // edit, so they have to be watched from here.
        _edit->installEventFilter(this);
        // textChanged also fires for setText, so a field filled from code floats its label too;
        // textEdited would miss that.
        connect(_edit, &QLineEdit::textChanged, this, [this] { update(); });
        auto* row = new QHBoxLayout(this);
        // The top margin is the 8 px label overhang plus 14 px inside the outline. With 6 px
        // below, 64 - 22 - 6 = 36 px remain for the edit.
        row->setContentsMargins(16, 8 + 14, 8, 6);
        row->setSpacing(4);
        row->addWidget(_edit, 1);
    }

    [[nodiscard]] QLineEdit* edit() const { return _edit; }

    // The eye button that shows and hides a password.
    void addVisibilityToggle(const QString& key) {
        auto* eye = new PasswordVisibilityToggle(_edit, QStringLiteral("password"), this);
        eye->setObjectName(key);
        // Without focus of its own, the eye leaves the caret in the edit when clicked, and Tab
        // goes straight to the next field.
        eye->setFocusPolicy(Qt::NoFocus);
        static_cast<QHBoxLayout*>(layout())->addWidget(eye, 0, Qt::AlignVCenter);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        // The event is only observed: the base returns false, so the edit still handles its own
        // focus change.
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = _edit->hasFocus();
        const bool floated = focused || !_edit->text().isEmpty();
        // The half-pixel inset puts a 1 px pen on whole pixels; the outline runs from y = 8.5 to
        // 63.5.
        const QRectF box = QRectF(0, 8, width(), kFieldHeight).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(focused ? AppColors::skyBlue() : AppColors::getCardBorder(this), focused ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 12, 12);

        if (floated) {
            const QFont font = AppTheme::font(12, 600);
            const QFontMetrics fm(font);
            // The patch spans y = 0 to 16, across the outline's top edge at 8.5, and is filled
            // with the card colour so the line does not run through the label. The 8 extra pixels
            // give 4 on either side of the text.
            const QRectF patch(12, 0, fm.horizontalAdvance(_label) + 8, 16);
            p.fillRect(patch, AppColors::getCardSurface(this));
            p.setFont(font);
            p.setPen(focused ? AppColors::skyBlue() : AppColors::getTextSecondary(this));
            p.drawText(patch, Qt::AlignCenter, _label);
        } else {
            p.setFont(AppTheme::font(15, 400));
            p.setPen(AppColors::getTextMuted(this));
            p.drawText(QRectF(16, 8, width() - 32, kFieldHeight), Qt::AlignVCenter | Qt::AlignLeft, _label);
        }
    }

private:
    QString _label;
    QLineEdit* _edit = nullptr;
};

// Plain text matters here: these labels show the typed e-mail and the service's error texts, which
// must not be read as markup.
QLabel* sheetLabel(const QString& objectName, const QFont& font, const QString& tone, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setProperty("tone", tone);
    return label;
}

} // namespace

ForgotPasswordSheet::ForgotPasswordSheet(const QString& email, QPointer<QWidget> signInScreen,
                                         QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent), _signInScreen(std::move(signInScreen)) {
    setObjectName(QStringLiteral("forgotPasswordSheet"));
    setCardWidthLimit(560);
    setDismissible(true);
    scrollPage()->setObjectName(QStringLiteral("forgotScroll"));
    QWidget* content = scrollPage()->column();
    content->setObjectName(QStringLiteral("forgotContent"));
    QVBoxLayout* column = body();
    column->setContentsMargins(kSidePadding, kTopPadding, kSidePadding, kBottomPadding);
    column->setSpacing(0);

    _title = sheetLabel(QStringLiteral("forgotTitle"), AppTheme::font(18, 700), QStringLiteral("primary"), content);
    _subtitle =
        sheetLabel(QStringLiteral("forgotSubtitle"), AppTheme::font(13, 400), QStringLiteral("secondary"), content);
    column->addWidget(_title);
    column->addSpacing(6);
    column->addWidget(_subtitle);
    column->addSpacing(18);

    auto* emailField =
        new OutlinedField(QStringLiteral("Email address"), QStringLiteral("forgot_email_field"), content);
    auto* codeField =
        new OutlinedField(QStringLiteral("6-digit code"), QStringLiteral("forgot_code_field"), content);
    auto* passwordField =
        new OutlinedField(QStringLiteral("New password"), QStringLiteral("forgot_password_field"), content);
    auto* confirmField = new OutlinedField(QStringLiteral("Confirm new password"),
                                           QStringLiteral("forgot_confirm_password_field"), content);
    _emailBox = emailField;
    _codeBox = codeField;
    _passwordBox = passwordField;
    _confirmBox = confirmField;
    _email = emailField->edit();
    _code = codeField->edit();
    _password = passwordField->edit();
    _confirm = confirmField->edit();

    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _email->setText(email.trimmed());
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    // The digits hint only steers on-screen keyboards, while the length limit is enforced by the
    // field itself.
    _code->setMaxLength(6);
    // Asks the input method neither to remember the secret nor to capitalise its first letter,
    // which would change a masked password unnoticed.
    for (QLineEdit* secret : {_password, _confirm})
        secret->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                    Qt::ImhNoAutoUppercase);
    passwordField->addVisibilityToggle(QStringLiteral("forgot_password_visibility"));
    confirmField->addVisibilityToggle(QStringLiteral("forgot_confirm_password_visibility"));

    connect(_email, &QLineEdit::returnPressed, this, &ForgotPasswordSheet::submit);
    connect(_code, &QLineEdit::returnPressed, this, &ForgotPasswordSheet::submit);
    // Enter in the first password field moves on instead of submitting, because the confirmation
    // is still to be typed.
    connect(_password, &QLineEdit::returnPressed, _confirm, qOverload<>(&QWidget::setFocus));
    connect(_confirm, &QLineEdit::returnPressed, this, &ForgotPasswordSheet::submit);

    // Hidden boxes take no room in the column, so only the current step's fields are laid out.
    for (QWidget* field : {_emailBox, _codeBox, _passwordBox}) {
        column->addWidget(field);
    }
    column->addSpacing(4);
    column->addWidget(_confirmBox);

    _errorLabel = sheetLabel(QStringLiteral("forgotError"), AppTheme::font(13, 500), QStringLiteral("error"), content);
    column->addSpacing(6);
    column->addWidget(_errorLabel);
    column->addSpacing(14);

    _button = new BusyButton(QString(), content);
    _button->setObjectName(QStringLiteral("forgotSubmitButton"));
    _button->setFill(AppColors::skyBlue());
    _button->setTextColor(AppColors::onSky());
    _button->setButtonHeight(52);
    connect(_button, &QAbstractButton::clicked, this, &ForgotPasswordSheet::submit);
    column->addWidget(_button);

    // Both calls reach for the labels, boxes and button made above, so they must stay last.
    // showStep also gives the button its first label.
    setError(std::nullopt);
    showStep(EmailStep);
}

ForgotPasswordSheet::~ForgotPasswordSheet() = default;

// The e-mail is read only by the constructor, before the first wait, so the caller's string need
// not outlive the call. The sheet pointer is not used after the wait, when the sheet may already
// be gone.
QCoro::Task<> ForgotPasswordSheet::open(Navigator& navigator, const QString& email,
                                        QPointer<QWidget> signInScreen) {
    auto* sheet = new ForgotPasswordSheet(email, std::move(signInScreen));
    co_await sheet->showOn(navigator);
}

// The step indexes both text tables directly, so only 0, 1 and 2 are valid: step 1 gives "Enter
// the code we emailed" and "Verify code". Hiding a box keeps its text, which the later steps rely
// on: the e-mail is read again for this subtitle and for checking the code.
void ForgotPasswordSheet::showStep(int step) {
    _step = step;
    static const QString titles[] = {QStringLiteral("Reset your password"),
                                     QStringLiteral("Enter the code we emailed"),
                                     QStringLiteral("Choose a new password")};
    static const QString buttons[] = {QStringLiteral("Send code"), QStringLiteral("Verify code"),
                                      QStringLiteral("Save password")};
    _title->setText(titles[step]);
    if (step == EmailStep)
        _subtitle->setText(QStringLiteral("We'll email you a 6-digit verification code."));
    else if (step == CodeStep)
        _subtitle->setText(QStringLiteral("Check ") + _email->text().trimmed() +
                           QStringLiteral(" for the code."));
    else
        _subtitle->setText(QStringLiteral("Min. 8 chars, upper + lower + special character."));
    _emailBox->setVisible(step == EmailStep);
    _codeBox->setVisible(step == CodeStep);
    _passwordBox->setVisible(step == PasswordStep);
    _confirmBox->setVisible(step == PasswordStep);
    _button->setLabel(buttons[step]);
    setAccessibleName(titles[step]);
    // The password step shows two fields where the others show one, so the height changes with the
    // step.
    relayout();
}

void ForgotPasswordSheet::setBusy(bool busy) {
    _busy = busy;
    _button->setBusy(busy);
}

// A missing and an empty message both clear the error, so _error never holds an empty string and
// has a value exactly when the label is set to show.
void ForgotPasswordSheet::setError(const std::optional<QString>& message) {
    _error = message && !message->isEmpty() ? message : std::nullopt;
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    relayout();
}

// runSubmit sets _busy before its first wait, so a second click or Enter during a request ends
// here.
void ForgotPasswordSheet::submit() {
    if (_busy) return;
    async::startDetached(runSubmit(), QStringLiteral("password reset step"));
}

QCoro::Task<> ForgotPasswordSheet::runSubmit() {
    QPointer<ForgotPasswordSheet> self(this);
    // isClosed() counts only for a sheet that had a handle when the step began; for one without,
    // only the pointer decides.
    const bool hadHandle = handle() != nullptr;
    // Closed: gone, or its overlay ended (the widget itself goes a turn of the event loop later).
    auto closed = [&self, hadHandle] { return !self || (hadHandle && self->isClosed()); };

    // The ancestor test leaves focus alone when it is elsewhere in the application.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    setBusy(true);
    // Takes away the last attempt's message, so it does not stand beside a running request.
    setError(std::nullopt);
    AuthService& auth = AuthService::instance();
    auto lastError = [&auth] { return auth.lastError().value_or(QString()); };

    switch (_step) {
    case EmailStep: {
        const QString email = _email->text().trimmed();
        // A malformed e-mail is caught before a request is made. No answer will come to lift the
        // busy state, so it is lifted here.
        if (const auto invalid = CredentialRules::resetEmailError(email)) {
            setBusy(false);
            setError(invalid);
            co_return;
        }
        const bool sent = co_await auth.sendPasswordResetCode(email);
        // This must come before setBusy: after the wait the sheet may be deleted, and a member
        // call would then go through a dangling pointer.
        if (closed()) co_return;
        setBusy(false);
        if (sent)
            showStep(CodeStep);
        else
            setError(lastError());
        co_return;
    }
    case CodeStep: {
        // Arguments are locals: the service's coroutine keeps references to them across its waits.
        const QString email = _email->text().trimmed();
        const QString code = _code->text().trimmed();
        const std::optional<QString> token = co_await auth.verifyPasswordResetCode(email, code);
        if (closed()) co_return;
        setBusy(false);
        if (token) {
            // Stored before the step changes, since the password step has no other source for the
            // token.
            _resetToken = token;
            showStep(PasswordStep);
        } else {
            setError(lastError());
        }
        co_return;
    }
    default: {
        // The new password is stored trimmed (CredentialRules checks the trimmed texts).
        const QString password = _password->text().trimmed();
        if (const auto rule = CredentialRules::newPasswordError(_password->text(), _confirm->text())) {
            setBusy(false);
            setError(rule);
            co_return;
        }
        // The password step is entered only after _resetToken was set, so the empty fallback is
        // not part of the normal flow.
        const QString token = _resetToken.value_or(QString());
        const bool saved = co_await auth.resetPassword(token, password);
        if (closed()) co_return;
        if (saved) {
            // The screen and the navigator are looked up before close(), while the parent chain is
            // still in place and the members can still be read. The loop stops at the nearest
            // Navigator above the sheet.
            QPointer<QWidget> screen = _signInScreen;
            QPointer<Navigator> navigator;
            for (QWidget* w = parentWidget(); w && !navigator; w = w->parentWidget())
                navigator = qobject_cast<Navigator*>(w);
            close();
            // The message is dropped if the sign-in screen has gone. Busy is left on after a
            // success, so a further Enter cannot send the token again while the sheet closes.
            if (screen && navigator) navigator->showSnackBar(kSnackText, SnackKind::Success, 4000);
            co_return;
        }
        setBusy(false);
        setError(lastError());
        co_return;
    }
    }
}

