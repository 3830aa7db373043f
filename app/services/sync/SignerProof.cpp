#include "services/sync/SignerProof.h"

#include "store/DeviceDataOwner.h"
#include "store/LocalStorageService.h"
#include "store/MadeUpAccounts.h"

namespace {

// A text member of an answered user record, compared as an identifier; empty when it names none as text.
QString answeredText(const Json& record, const char* key) {
    const Json* value = record.is_object() ? json::find(record, {key}) : nullptr;
    if (!value || !value->is_string()) return {};
    return SignerProof::identifierForm(json::fromStd(value->get_ref<const std::string&>()));
}

// Whether the answer shows identifier is not the account's: what the identifier can be of it was answered, and differs.
bool answerDenies(const QString& signer, const UserProfile& user, const Json& record) {
    if (signer.isEmpty() || SignerProof::isGoogleSubject(signer)) return false;
    const QString userName = answeredText(record, "username");
    if (!signer.contains(QLatin1Char('@'))) return !userName.isEmpty() && userName != signer;
    // The identifier went to the server as e-mail and user name alike: an answered e-mail of another text denies it
    // unless the answer shows it is the account's user name.
    const QString email = SignerProof::identifierForm(user.email);
    return !email.isEmpty() && email != signer && userName != signer;
}

} // namespace

QString SignerProof::identifierForm(const QString& text) { return text.trimmed().toLower(); }

bool SignerProof::isGoogleSubject(const QString& identifier) { return identifier.startsWith(QLatin1String("google:")); }

bool SignerProof::answerNames(const QString& identifier, const UserProfile& user, const Json& record,
                              const QString& googleSignIn) {
    const QString signer = identifierForm(identifier);
    if (signer.isEmpty() || user.id.isEmpty()) return false;
    // The server checked the credential of both sign-ins: the same subject is the same Google account. No other
    // answer names a subject, and an e-mail the token carries is not the account the server chose for it.
    if (isGoogleSubject(signer)) return identifierForm(googleSignIn) == signer;
    // An e-mail proves only by the e-mail answered, a user name only by the user name answered (another account's
    // user name may be this e-mail).
    if (signer.contains(QLatin1Char('@'))) return identifierForm(user.email) == signer;
    const QString userName = answeredText(record, "username");
    return !userName.isEmpty() && userName == signer;
}

void SignerProof::noteShown(LocalStorageService& store, const QString& identifier, const UserProfile& user,
                            const Json& record, const QString& googleSignIn) {
    const QString signer = identifierForm(identifier);
    if (signer.isEmpty() || user.id.isEmpty() || MadeUpAccounts::isMadeUp(user.id)) return;
    const bool shown = answerNames(signer, user, record, googleSignIn) || identifierForm(user.email) == signer ||
                       answeredText(record, "username") == signer;
    if (shown) MadeUpAccounts::noteShown(store, signer, user.id);
}

bool SignerProof::namesAnother(LocalStorageService& store, const QString& identifier, const QString& account) {
    const QStringList shown = MadeUpAccounts::accountsShown(store, identifier);
    for (const QString& other : shown)
        if (other != account) return true;
    return false;
}

bool SignerProof::namesTwo(LocalStorageService& store, const QString& identifier) {
    return MadeUpAccounts::accountsShown(store, identifier).size() > 1;
}

bool SignerProof::proves(LocalStorageService& store, const QString& identifier, const UserProfile& user,
                         const Json& record, const QString& googleSignIn) {
    return answerNames(identifier, user, record, googleSignIn) && !namesAnother(store, identifier, user.id);
}

SignerProof::Verdict SignerProof::judge(LocalStorageService& store, const QString& identifier, const UserProfile& user,
                                        const Json& record) {
    if (user.id.isEmpty() || MadeUpAccounts::isMadeUp(user.id)) return Verdict::Other;
    if (proves(store, identifier, user, record)) return Verdict::Signer;
    if (answerDenies(identifierForm(identifier), user, record)) return Verdict::Other;
    // One of this device's own accounts (its data still here, or shown by an answer of its sign-in): a snapshot
    // served for the wrong session is most likely one of them, and nothing shows it is this person's.
    if (DeviceDataOwner::keepsFor(store, user.id) || MadeUpAccounts::accountShown(store, user.id))
        return Verdict::Other;
    return Verdict::Unproven;
}
