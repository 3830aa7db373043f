/*
 * Serves the wallet in two ways: getCached reads the stored copy, and refresh asks the server,
 * lays the answer over that copy through merged and saves the result. Both treat an empty wallet
 * as none. Because refresh waits on the network, it notes the account and session first and
 * compares them again before it writes.
 */
#include "services/profile/WalletService.h"

#include "constants/AppEnv.h"
#include "core/ServiceRegistry.h"
#include "core/StrictRead.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QPointer>
#include <QUrl>
#include <stdexcept>

namespace {

// The answer's values over what is known; throws std::invalid_argument for a value of the wrong kind.
WalletData merged(WalletData known, const Json& answer) {
    if (const Json* b = json::find(answer, {"balance"})) {
        // The known wallet came in by value, so a throw here or further down leaves the stored one
        // untouched, even when earlier fields were already merged.
        if (!b->is_number()) strict::fail("wallet", "balance", "a number");
        known.balance = b->get<double>();
    }
    if (const Json* c = json::find(answer, {"referralCode"})) {
        const QString code = json::textForm(*c).trimmed();
        // A blank code never erases a known one: "  " trims to nothing and is skipped.
        if (!code.isEmpty()) known.referralCode = code;
    }
    if (const Json* n = json::find(answer, {"totalReferrals"})) {
        if (!n->is_number()) strict::fail("wallet", "totalReferrals", "a number");
        known.totalReferrals = strict::truncated(*n);
    }
    // A value that is not an array is passed over without failing the answer, while an empty array
    // does replace the known rows.
    if (const Json* list = json::find(answer, {"transactions"}); list && list->is_array()) {
        QList<WalletTransaction> rows;
        for (const Json& row : *list) {
            if (!row.is_object()) strict::fail("wallet", "transactions", "a list of objects");
            rows.append(WalletTransaction::fromJson(row));
        }
        known.transactions = rows;
    }
    return known;
}

} // namespace

WalletService::WalletService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}
WalletService::~WalletService() = default;

WalletService& WalletService::instance() { return ServiceRegistry::instance().get<WalletService>(); }

std::optional<WalletData> WalletService::getCached() const {
    const std::optional<Json> stored = _store.getWallet();
    if (!stored) return std::nullopt;
    WalletData wallet = WalletData::fromStored(*stored);
    if (wallet.isEmpty()) return std::nullopt;
    return wallet;
}

QCoro::Task<std::optional<WalletData>> WalletService::refresh() {
    // The service may be destroyed while the request is out; this pointer then turns null, and no
    // member may be touched after that.
    QPointer<WalletService> self(this);
    // Whose wallet this asks for: the account and session signed in before the request goes. (No record of the
    // wallet is changed here, so the outbox has nothing to say.)
    const QString account = _sync.currentUserId();
    const quint64 session = _sync.changes().session();
    try {
        const Json answer = co_await _api.get(QStringLiteral("/wallet"));
        if (!self) co_return std::nullopt;
        if (!_sync.isCurrentAccount(account) || _sync.changes().session() != session) co_return getCached();
        if (!answer.is_object()) co_return std::nullopt;
        // The stored wallet is read after the wait, so the answer is merged into what is stored at
        // that moment.
        const WalletData wallet = merged(getCached().value_or(WalletData()), answer);
        if (wallet.isEmpty()) co_return std::nullopt;
        _store.saveWallet(wallet.toJson());
        co_return wallet;
    } catch (...) {
    }
    co_return std::nullopt;
}

QString WalletService::inviteLink(const std::optional<QString>& referralCode) {
    if (!referralCode || referralCode->trimmed().isEmpty()) return {};
    // Encoding keeps the code a single query value: "a&b" ends the link as "/register?ref=a%26b".
    return AppEnv::webBaseUrl() + QStringLiteral("/register?ref=") +
           QString::fromLatin1(QUrl::toPercentEncoding(*referralCode));
}
