#pragma once
// The bottom sheet that links a mobile number to the signed-in user: the number step asks the server to send
// a 6-digit code over WhatsApp, the code step takes it in six boxes and attaches the number. A resend is
// offered 60 s after each successful send. It works only online; nothing is queued. Results that arrive after
// the sheet closed are dropped. The server's "devCode" (a banner with "Fill OTP") is shown only in
// development builds.
#include "widgets/navigation/OverlayCard.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class ClockTimer;
class IconLabel;
class MessageBanner;
class ProgressButton;
class QLabel;
class QLineEdit;
class QPushButton;

class VerifyWhatsAppPhoneModal : public OverlayCard {
    Q_OBJECT
public:
    static constexpr int kResendCooldownSeconds = 60;

    // onVerified runs after a successful link (not after a close without one).
    explicit VerifyWhatsAppPhoneModal(std::function<void()> onVerified, QWidget* parent = nullptr);
    ~VerifyWhatsAppPhoneModal() override;

    // Opens a fresh sheet over the navigator of context and completes when it has closed.
    static QCoro::Task<> show(QWidget* context, std::function<void()> onVerified);
    // The same without waiting; null when there is no navigator.
    static VerifyWhatsAppPhoneModal* open(QWidget* context, std::function<void()> onVerified);

    [[nodiscard]] int step() const { return _step; }
    [[nodiscard]] bool isSending() const { return _isSending; }
    [[nodiscard]] bool isVerifying() const { return _isVerifying; }
    [[nodiscard]] std::optional<QString> errorMessage() const { return _errorMessage; }
    [[nodiscard]] std::optional<QString> devCode() const { return _devCode; }
    [[nodiscard]] int resendCooldown() const { return _resendCooldown; }
    // The six boxes joined in order.
    [[nodiscard]] QString enteredOtp() const;

    // Whether a "devCode" in a send answer is shown. Development builds only; production ignores the member.
    [[nodiscard]] static bool showsDevCodes();

    // What "Fill OTP" does with a code: one character per box from the first, at most six; no submit.
    void fillOtp(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _handleSendOtp();
    QCoro::Task<> runSend();
    void _startCooldown();
    void _onCooldownTick();
    void _handleVerifyOtp();
    QCoro::Task<> runVerify();
    void _onBoxEdited(int index);
    void _changeNumber();
    [[nodiscard]] bool isGone() const;
    void setError(const std::optional<QString>& message);
    void refresh();

    std::function<void()> _onVerified;
    int _step = 0;
    bool _isSending = false;
    bool _isVerifying = false;
    std::optional<QString> _errorMessage;
    std::optional<QString> _devCode;
    int _resendCooldown = 0;
    ClockTimer* _resendTimer = nullptr;
    bool _hadHandle = false;

    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    MessageBanner* _errorBanner = nullptr;
    MessageBanner* _devBanner = nullptr;
    QPushButton* _fillButton = nullptr;
    QWidget* _numberStep = nullptr;
    QWidget* _codeStep = nullptr;
    QLineEdit* _phoneController = nullptr;
    QList<QLineEdit*> _otpControllers;
    ProgressButton* _sendButton = nullptr;
    ProgressButton* _verifyButton = nullptr;
    QLabel* _cooldownLabel = nullptr;
    QWidget* _resendRow = nullptr;
    QPushButton* _resendLink = nullptr;
};
