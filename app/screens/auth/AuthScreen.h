#pragma once
// The screen of a signed-out user: one card with two modes, "Sign In" (e-mail and password) and "Create
// Account" (name, target exam, phone, e-mail, password with a strength meter, confirmation, optional referral
// code and the terms box), the Google block while the "google_auth_enabled" flag is on, and "Forgot
// password?", which opens the password-reset sheet. The input is checked by CredentialRules, in a fixed order
// and with fixed messages, before AuthService is called; onAuthenticated runs after every successful sign-in
// or registration.
#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthScreen(std::function<void()> onAuthenticated, QWidget* parent = nullptr);
    ~AuthScreen() override;

    // The form's rules (CredentialRules), under the names the screen has always offered.
    [[nodiscard]] static const QRegularExpression& _emailPattern();
    [[nodiscard]] static bool matchesEmailPattern(const QString& text);
    // The first rule the password breaks, as the message to show; nullopt when it meets them all.
    [[nodiscard]] static std::optional<QString> _validatePassword(const QString& password);
    [[nodiscard]] static int _getPasswordStrength(const QString& password);

    [[nodiscard]] static QStringList examOptions();
    [[nodiscard]] static QString defaultExam() { return examOptions().constFirst(); }
    // Compact (smaller header, margins and gaps) when the window is under 720 high or under 380 wide.
    [[nodiscard]] static bool isCompactWindow(const QSize& window);

    [[nodiscard]] bool isCreateAccountMode() const;
    [[nodiscard]] bool isBusy() const;
    [[nodiscard]] bool isCompact() const;
    // The error banner's text; nullopt while the banner is hidden.
    [[nodiscard]] std::optional<QString> errorMessage() const;

    // Opens the password-reset sheet on the navigator that holds this screen (else the root navigator) and
    // completes when it has closed.
    QCoro::Task<> _showForgotPasswordSheet();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class State;
    std::unique_ptr<State> _state;
};
