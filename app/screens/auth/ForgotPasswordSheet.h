#pragma once
// The password reset, a bottom sheet over the sign-in screen in three forward-only steps: the e-mail (the
// server mails a 6-digit code), the code (the server answers with a one-time reset token), and the new
// password twice. It never signs the user in and never writes back into the sign-in form. Its state lives
// only while it is open; an answer that arrives after it closed changes nothing.
#include "widgets/navigation/OverlayCard.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;

class ForgotPasswordSheet : public OverlayCard {
    Q_OBJECT
public:
    enum Step { EmailStep = 0, CodeStep = 1, PasswordStep = 2 };

    // email: the sign-in form's e-mail text (trimmed here). signInScreen: where the closing message belongs;
    // it is shown only while that screen still exists.
    ForgotPasswordSheet(const QString& email, QPointer<QWidget> signInScreen, QWidget* parent = nullptr);
    ~ForgotPasswordSheet() override;

    // Opens a fresh sheet on navigator and completes when it has closed, whatever the way.
    static QCoro::Task<> open(Navigator& navigator, const QString& email, QPointer<QWidget> signInScreen);

    [[nodiscard]] int step() const { return _step; }
    [[nodiscard]] bool isBusy() const { return _busy; }
    [[nodiscard]] std::optional<QString> errorMessage() const { return _error; }

    // What the step's button and Enter in the fields that submit do.
    void submit();

private:
    QCoro::Task<> runSubmit();
    void setBusy(bool busy);
    void setError(const std::optional<QString>& message);
    void showStep(int step);

    QPointer<QWidget> _signInScreen;
    int _step = EmailStep;
    bool _busy = false;
    std::optional<QString> _error;
    std::optional<QString> _resetToken;

    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QWidget* _emailBox = nullptr;
    QWidget* _codeBox = nullptr;
    QWidget* _passwordBox = nullptr;
    QWidget* _confirmBox = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _code = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _confirm = nullptr;
    QLabel* _errorLabel = nullptr;
    class BusyButton* _button = nullptr;
};
