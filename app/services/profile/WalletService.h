#pragma once
// The referral wallet: the stored copy at once, then a refresh from GET "/wallet" that is stored again.
// Only what the server sent is kept: a partial answer updates what it holds and leaves the rest as it was
// known; a failed or malformed answer changes and stores nothing. A refresh writes only for the account (and
// session) that asked for it.
#include "models/profile/WalletData.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;

class WalletService : public QObject {
    Q_OBJECT
public:
    WalletService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    ~WalletService() override;
    static WalletService& instance();

    // The stored wallet; nullopt when nothing was ever received (the screen then shows it as not loaded).
    [[nodiscard]] std::optional<WalletData> getCached() const;
    // The stored wallet updated with the server's answer and stored; nullopt when the refresh failed (no
    // connection, an error, an answer that is not an object or holds a value of the wrong kind). An answer that
    // arrives once another account (or another session) signed in is not stored: the result is then the wallet
    // stored for the account signed in now.
    QCoro::Task<std::optional<WalletData>> refresh();

    // The web site's registration address with the code as a query value; "" without a code.
    [[nodiscard]] static QString inviteLink(const std::optional<QString>& referralCode);

private:
    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
