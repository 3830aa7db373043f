// The referral wallet ("/wallet"). Each account's wallet starts with the welcome bonus and a referral code made
// from its id; it is kept in the account's "wallet" document.
#include "DevRoutes.h"

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// Answers the wallet request, creating the wallet on the account's first read and returning the
// stored one afterwards. The referral code joins the last three ASCII letters or digits of the
// user id to a hash of the whole id.
QString referralCodeFor(const QString& userId) {
    QString letters;
    for (const QChar c : userId)
        if (c.isLetterOrNumber() && c.unicode() < 128) letters += c.toUpper();
    // Below 1,000,000 the base-36 text has at most four digits. With "7AF" and "LFLR", the cut to
    // six gives "SVO-7AFLFL".
    const QString hash = QString::number(qHash(userId) % 1'000'000, 36).toUpper();
    return QStringLiteral("SVO-") + (letters.right(3) + hash).left(6);
}

void installWalletRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/wallet", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return ScriptedResponse::json(401, Json{{"message", "Unauthorized"}});
        Json& wallet = state.userDoc(user, QStringLiteral("wallet"));
        if (!wallet.is_object()) {
            // The balance equals the single welcome credit listed below; change both together.
            wallet = Json{{"balance", 50},
                          {"referralCode", json::toStd(referralCodeFor(user))},
                          {"totalReferrals", 0},
                          {"transactions", Json::array({Json{{"title", "Welcome Aspirant Bonus"},
                                                             {"date", "Today"},
                                                             {"amount", "+₹50"},
                                                             {"isCredit", true}}})}};
        }
        return ScriptedResponse::json(200, wallet);
    });
}

} // namespace

STRIVORA_DEV_ROUTES(wallet, installWalletRoutes);
