#pragma once
// Account ids made up on this device for a session whose sign-in answer named no user. Each is remembered with the
// identifier that signed in (the e-mail or user name typed, "google:" and the subject of a Google credential), so
// that what such a session leaves (queued changes, notes set aside, id swaps, records made without their id) goes to an account only when an
// answer proves it is that identifier's person (SignerProof), and never to another one. Stored beside the outbox as
// {"accounts": [{"id", "identifier", "at"(epoch ms)}]}; the store keeps it across account switches.
#include <QString>
#include <QStringList>

class LocalStorageService;

class MadeUpAccounts {
public:
    static QString storeKey();

    // A new id unique to one sign-in: "local:" and a random UUID. A colon never stands in an id the server gives
    // (its ids are path segments and query values), so no answer can name one of these as its account.
    [[nodiscard]] static QString newId();
    // Whether id has the form of newId.
    [[nodiscard]] static bool isMadeUp(const QString& id);
    // Ids made up by earlier versions: "u_" and a 32-bit hash of the identifier (a sign-in), or "u_" and the epoch
    // milliseconds (a registration). Read only for a session such a version stored without saying whether its id
    // was made up, with the e-mail stored beside it as identifier; a server may give "u_" and a number too, so the
    // id counts as made up only when its number is the hash of that identifier, or has the 13 digits of a time.
    // Never a way to find an id by a hash alone: another identifier may have the same one.
    [[nodiscard]] static bool isEarlierForm(const QString& id, const QString& identifier);
    // The id an earlier version made up for a sign-in of identifier.
    [[nodiscard]] static QString earlierFormOf(const QString& identifier);

    static void remember(LocalStorageService& store, const QString& id, const QString& identifier);
    // The made-up ids remembered with identifier (compared trimmed and lower-cased); none for an empty one.
    [[nodiscard]] static QStringList idsOf(LocalStorageService& store, const QString& identifier);
    // The identifier id was made up for; empty when none is remembered.
    [[nodiscard]] static QString identifierOf(LocalStorageService& store, const QString& id);
    static void forget(LocalStorageService& store, const QString& id);
    // Every made-up id remembered.
    [[nodiscard]] static QStringList all(LocalStorageService& store);

    // The accounts answers on this device showed identifier to name (its e-mail, its user name, its Google subject),
    // kept across sign-ins and account switches whether or not a made-up id waits for it: a sign-in of the identifier
    // today may be one of either account. Stored as {"identifiers": [{"identifier", "accounts": [ids]}]}.
    static QString shownKey();
    static void noteShown(LocalStorageService& store, const QString& identifier, const QString& account);
    [[nodiscard]] static QStringList accountsShown(LocalStorageService& store, const QString& identifier);
    // Whether any answer on this device showed an identifier to name account (one of the device's own accounts).
    [[nodiscard]] static bool accountShown(LocalStorageService& store, const QString& account);
};
