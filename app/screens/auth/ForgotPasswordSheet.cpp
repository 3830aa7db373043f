#include "screens/auth/ForgotPasswordSheet.h"

#include "core/Async.h"
#include "screens/auth/AuthScreen.h"
#include "services/auth/AuthService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ThemeApplier.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kSidePadding = 24;
constexpr int kTopPadding = 24;
constexpr int kBottomPadding = 24;
constexpr qreal kTopRadius = 24;
constexpr int kFieldHeight = 56;

const QString kSnackText = QStringLiteral("Password reset. You can sign in now.");

// An outlined text field whose label sits inside while the field is empty and unfocused, and floats onto the
// outline otherwise.
class OutlinedField final : public QWidget {
public:
    OutlinedField(const QString& label, const QString& key, QWidget* parent)
        : QWidget(parent), _label(label) {
        setObjectName(key + QStringLiteral("_box"));
        setFixedHeight(kFieldHeight + 8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _edit = new QLineEdit(this);
        _edit->setObjectName(key);
        _edit->setAccessibleName(label);
        _edit->setFrame(false);
        _edit->setFont(AppTheme::font(15, 500));
        _edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        _edit->installEventFilter(this);
        connect(_edit, &QLineEdit::textChanged, this, [this] { update(); });
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8 + 14, 8, 6);
        row->setSpacing(4);
        row->addWidget(_edit, 1);
        restyle();
    }

    [[nodiscard]] QLineEdit* edit() const { return _edit; }

    // The eye button that shows and hides a password.
    void addVisibilityToggle(const QString& key) {
        _edit->setEchoMode(QLineEdit::Password);
        _eye = new QToolButton(this);
        _eye->setObjectName(key);
        _eye->setAutoRaise(true);
        _eye->setCursor(Qt::PointingHandCursor);
        _eye->setFocusPolicy(Qt::NoFocus);
        _eye->setIconSize(QSize(20, 20));
        _eye->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
        static_cast<QHBoxLayout*>(layout())->addWidget(_eye, 0, Qt::AlignVCenter);
        connect(_eye, &QToolButton::clicked, this, [this] {
            _edit->setEchoMode(_edit->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                        : QLineEdit::Password);
            restyle();
        });
        restyle();
    }

    void restyle() {
        QPalette pal = _edit->palette();
        pal.setColor(QPalette::Text, AppColors::getTextPrimary(this));
        pal.setColor(QPalette::PlaceholderText, AppColors::getTextMuted(this));
        _edit->setPalette(pal);
        if (_eye) {
            const bool hidden = _edit->echoMode() == QLineEdit::Password;
            _eye->setIcon(Icon::icon(hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                     20, AppColors::getTextMuted(this)));
            const QString name = hidden ? QStringLiteral("Show password") : QStringLiteral("Hide password");
            _eye->setAccessibleName(name);
            _eye->setToolTip(name);
        }
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = _edit->hasFocus();
        const bool floated = focused || !_edit->text().isEmpty();
        const QRectF box = QRectF(0, 8, width(), kFieldHeight).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(focused ? AppColors::skyBlue() : AppColors::getCardBorder(this), focused ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 12, 12);

        if (floated) {
            const QFont font = AppTheme::font(12, 600);
            const QFontMetrics fm(font);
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
    QToolButton* _eye = nullptr;
};

QLabel* plainLabel(const QString& objectName, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

} // namespace

ForgotPasswordSheet::ForgotPasswordSheet(const QString& email, QPointer<QWidget> signInScreen,
                                         QWidget* parent)
    : QWidget(parent), _signInScreen(std::move(signInScreen)) {
    setObjectName(QStringLiteral("forgotPasswordSheet"));
    setAttribute(Qt::WA_TranslucentBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("forgotScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(_scroll);

    _content = new QWidget;
    _content->setObjectName(QStringLiteral("forgotContent"));
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(kSidePadding, kTopPadding, kSidePadding, kBottomPadding);
    _contentLayout->setSpacing(0);

    _title = plainLabel(QStringLiteral("forgotTitle"), AppTheme::font(18, 700), _content);
    _subtitle = plainLabel(QStringLiteral("forgotSubtitle"), AppTheme::font(13, 400), _content);
    _contentLayout->addWidget(_title);
    _contentLayout->addSpacing(6);
    _contentLayout->addWidget(_subtitle);
    _contentLayout->addSpacing(18);

    auto* emailField =
        new OutlinedField(QStringLiteral("Email address"), QStringLiteral("forgot_email_field"), _content);
    auto* codeField =
        new OutlinedField(QStringLiteral("6-digit code"), QStringLiteral("forgot_code_field"), _content);
    auto* passwordField =
        new OutlinedField(QStringLiteral("New password"), QStringLiteral("forgot_password_field"), _content);
    auto* confirmField = new OutlinedField(QStringLiteral("Confirm new password"),
                                           QStringLiteral("forgot_confirm_password_field"), _content);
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
    _code->setMaxLength(6);
    for (QLineEdit* secret : {_password, _confirm})
        secret->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                    Qt::ImhNoAutoUppercase);
    passwordField->addVisibilityToggle(QStringLiteral("forgot_password_visibility"));
    confirmField->addVisibilityToggle(QStringLiteral("forgot_confirm_password_visibility"));

    connect(_email, &QLineEdit::returnPressed, this, &ForgotPasswordSheet::submit);
    connect(_code, &QLineEdit::returnPressed, this, &ForgotPasswordSheet::submit);
    connect(_password, &QLineEdit::returnPressed, _confirm, qOverload<>(&QWidget::setFocus));
    connect(_confirm, &QLineEdit::returnPressed, this, &ForgotPasswordSheet::submit);

    for (QWidget* field : {_emailBox, _codeBox, _passwordBox}) {
        _contentLayout->addWidget(field);
    }
    _contentLayout->addSpacing(4);
    _contentLayout->addWidget(_confirmBox);

    _errorLabel = plainLabel(QStringLiteral("forgotError"), AppTheme::font(13, 500), _content);
    setTextColor(_errorLabel, AppColors::error());
    _contentLayout->addSpacing(6);
    _contentLayout->addWidget(_errorLabel);
    _contentLayout->addSpacing(14);

    _button = new BusyButton(QString(), _content);
    _button->setObjectName(QStringLiteral("forgotSubmitButton"));
    _button->setFill(AppColors::skyBlue());
    _button->setTextColor(QColor(0x0A, 0x0D, 0x14));
    _button->setButtonHeight(52);
    connect(_button, &QAbstractButton::clicked, this, &ForgotPasswordSheet::submit);
    _contentLayout->addWidget(_button);

    _scroll->setWidget(_content);
    connect(&ThemeApplier::instance(), &ThemeApplier::darkChanged, this, &ForgotPasswordSheet::restyle);
    restyle();
    setError(std::nullopt);
    showStep(EmailStep);
}

ForgotPasswordSheet::~ForgotPasswordSheet() = default;

QCoro::Task<> ForgotPasswordSheet::open(Navigator& navigator, const QString& email,
                                        QPointer<QWidget> signInScreen) {
    auto* sheet = new ForgotPasswordSheet(email, std::move(signInScreen));
    OverlayOptions options;
    options.bottomSheet = true;
    options.maxWidth = 560;
    // showOverlay runs up to its wait at once, so the sheet's handle is on top when it returns the task.
    QCoro::Task<QVariant> shown = navigator.showOverlay(sheet, options);
    sheet->_handle = navigator.topOverlay();
    co_await std::move(shown);
}

void ForgotPasswordSheet::restyle() {
    setTextColor(_title, AppColors::getTextPrimary(this));
    setTextColor(_subtitle, AppColors::getTextSecondary(this));
    for (QWidget* box : {_emailBox, _codeBox, _passwordBox, _confirmBox})
        static_cast<OutlinedField*>(box)->restyle();
    update();
}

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
    relayout();
}

void ForgotPasswordSheet::setBusy(bool busy) {
    _busy = busy;
    _button->setBusy(busy);
}

void ForgotPasswordSheet::setError(const std::optional<QString>& message) {
    _error = message && !message->isEmpty() ? message : std::nullopt;
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    relayout();
}

void ForgotPasswordSheet::relayout() {
    _content->adjustSize();
    updateGeometry();
    // The navigator places its overlays again when their content asks for a new layout.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void ForgotPasswordSheet::submit() {
    if (_busy) return;
    async::startDetached(runSubmit(), QStringLiteral("password reset step"));
}

QCoro::Task<> ForgotPasswordSheet::runSubmit() {
    QPointer<ForgotPasswordSheet> self(this);
    const bool hadHandle = !_handle.isNull();
    // Closed: gone, or its overlay ended (the widget itself goes a turn of the event loop later).
    auto closed = [&self, hadHandle] {
        return !self || (hadHandle && (!self->_handle || self->_handle->isClosed()));
    };

    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    setBusy(true);
    setError(std::nullopt);
    AuthService& auth = AuthService::instance();
    auto lastError = [&auth] { return auth.lastError().value_or(QString()); };

    switch (_step) {
    case EmailStep: {
        const QString email = _email->text().trimmed();
        if (!AuthScreen::matchesEmailPattern(email)) {
            setBusy(false);
            setError(QStringLiteral("Enter a valid email address."));
            co_return;
        }
        const bool sent = co_await auth.sendPasswordResetCode(email);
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
            _resetToken = token;
            showStep(PasswordStep);
        } else {
            setError(lastError());
        }
        co_return;
    }
    default: {
        // The reset stores the new password trimmed, as sign-in trims what is typed there, so the rules and
        // the match are checked on the trimmed texts: a rule must not pass on spaces that are never stored.
        const QString password = _password->text().trimmed();
        const QString confirmation = _confirm->text().trimmed();
        if (const auto rule = AuthScreen::_validatePassword(password)) {
            setBusy(false);
            setError(rule);
            co_return;
        }
        if (password != confirmation) {
            setBusy(false);
            setError(QStringLiteral("Passwords do not match."));
            co_return;
        }
        const QString token = _resetToken.value_or(QString());
        const bool saved = co_await auth.resetPassword(token, password);
        if (closed()) co_return;
        if (saved) {
            QPointer<QWidget> screen = _signInScreen;
            QPointer<Navigator> navigator;
            for (QWidget* w = parentWidget(); w && !navigator; w = w->parentWidget())
                navigator = qobject_cast<Navigator*>(w);
            if (_handle) _handle->close();
            if (screen && navigator) navigator->showSnackBar(kSnackText, SnackKind::Success, 4000);
            co_return;
        }
        setBusy(false);
        setError(lastError());
        co_return;
    }
    }
}

QSize ForgotPasswordSheet::sizeHint() const {
    return QSize(480, heightForWidth(480));
}

QSize ForgotPasswordSheet::minimumSizeHint() const {
    return QSize(200, 120);
}

int ForgotPasswordSheet::heightForWidth(int width) const {
    QLayout* layout = _content->layout();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                       : layout->totalSizeHint().height();
}

void ForgotPasswordSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath path;
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + kTopRadius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * kTopRadius, 2 * kTopRadius), 180, -90);
    path.lineTo(r.right() - kTopRadius, r.top());
    path.arcTo(QRectF(r.right() - 2 * kTopRadius, r.top(), 2 * kTopRadius, 2 * kTopRadius), 90, -90);
    path.lineTo(r.right(), r.bottom() + 1);
    path.closeSubpath();
    p.fillPath(path, AppColors::getCardSurface(this));
}
