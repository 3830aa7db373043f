#pragma once
// The referral wallet: the balance, the friends who joined with the user's code, the code with its invite
// link to copy, how the programme works and the wallet's activity. The stored wallet shows at once; one
// refresh per opening then replaces it. Only what the server sent is shown: with nothing stored and no answer
// the screen says the wallet is not loaded and offers a retry, and a code is copied only when the server gave
// one.
#include "models/profile/WalletData.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QVBoxLayout;

class WalletScreen : public QWidget {
    Q_OBJECT
public:
    explicit WalletScreen(QWidget* parent = nullptr);
    ~WalletScreen() override;

    // "loading" (nothing stored, first answer awaited), "notLoaded" or "wallet".
    [[nodiscard]] QString viewState() const;
    [[nodiscard]] const std::optional<WalletData>& wallet() const { return _wallet; }

    // The refresh from the server ("Retry" too).
    void loadWallet();
    void copyReferralCode();
    void copyInviteLink();

    // "₹" and the balance rounded to a whole number (halves away from zero).
    [[nodiscard]] static QString balanceText(double balance);

Q_SIGNALS:
    // The back arrow; the frame switches to the hub dashboard.
    void backRequested();

private:
    QCoro::Task<> runLoad();
    void render();
    QWidget* buildBalanceCard(const WalletData& wallet);
    QWidget* buildReferralCard(const WalletData& wallet);
    QWidget* buildHowItWorksCard();
    QWidget* buildTransactionsList(const WalletData& wallet);
    QWidget* buildNotLoaded();

    std::optional<WalletData> _wallet;
    bool _loading = false;
    QWidget* _page = nullptr;
    QVBoxLayout* _column = nullptr;
};
