#pragma once
// The profile's account cards that stand apart from its edit mode: "Cloud Sync & Storage" (mirrors the outbox
// and pushes it), "Theme & Appearance", "Security" (the password change) and "Beta Program".
#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <optional>

class IconLabel;
class ProgressButton;
class QLabel;
class QLineEdit;
class QPushButton;
class PasswordVisibilityToggle;

class CloudSyncCard : public QFrame {
    Q_OBJECT
public:
    enum class State { Syncing, Pending, Synced };
    explicit CloudSyncCard(QWidget* parent = nullptr);

    [[nodiscard]] static State stateFor(bool syncing, int pendingCount);
    [[nodiscard]] static QString statusText(State state, int pendingCount);
    // "Never synced", or "Last synced: " and the time as "hh:mm a, MMM d".
    [[nodiscard]] static QString subtitle(const QDateTime& lastSync);
    [[nodiscard]] State state() const { return _state; }

private:
    void refresh();
    void syncNow();

    State _state = State::Synced;
    QWidget* _badge = nullptr;
    IconLabel* _badgeIcon = nullptr;
    QLabel* _subtitle = nullptr;
    QFrame* _statusBox = nullptr;
    IconLabel* _statusIcon = nullptr;
    QLabel* _statusText = nullptr;
    ProgressButton* _button = nullptr;
};

class ThemeSelectorCard : public QFrame {
    Q_OBJECT
public:
    explicit ThemeSelectorCard(QWidget* parent = nullptr);

private:
    void refresh();
    QList<QPushButton*> _pills;
};

class SecurityCard : public QFrame {
    Q_OBJECT
public:
    explicit SecurityCard(QWidget* parent = nullptr);
    [[nodiscard]] bool isChangingPassword() const { return _isChangingPassword; }

private:
    void _changePassword();
    QWidget* _buildPasswordField(const QString& key, const QString& label, const QString& hint,
                                 QLineEdit*& field);

    bool _isChangingPassword = false;
    QLineEdit* _currentPasswordController = nullptr;
    QLineEdit* _newPasswordController = nullptr;
    QLineEdit* _confirmPasswordController = nullptr;
    ProgressButton* _button = nullptr;
};

class BetaProgramCard : public QFrame {
    Q_OBJECT
public:
    // isBetaTester: the cached flag the card starts from.
    explicit BetaProgramCard(bool isBetaTester, QWidget* parent = nullptr);

    [[nodiscard]] bool isBetaTester() const { return _isBetaTester; }
    [[nodiscard]] bool isBetaPending() const { return _isBetaPending; }
    [[nodiscard]] bool isJoiningBeta() const { return _isJoiningBeta; }
    // A status load's result.
    void setStatus(bool active, bool pending);

private:
    void _joinBeta();
    void refresh();

    bool _isBetaTester = false;
    bool _isBetaPending = false;
    bool _isJoiningBeta = false;
    QFrame* _activeBadge = nullptr;
    QLabel* _text = nullptr;
    ProgressButton* _button = nullptr;
};
