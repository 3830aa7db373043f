#pragma once
// Whose account an answer naming a user is, for a session whose sign-in answer named no user and which therefore
// runs under an id made up on this device (MadeUpAccounts). The one rule by which what such a session made goes to an
// account, and by which its pulls and profile answers are kept or refused; every path that reads a user from an
// answer asks it (the sign-in, the pull, the profile refresh and saves, the phone attach).
#include "core/Json.h"
#include "models/auth/UserProfile.h"

#include <QString>

class LocalStorageService;

class SignerProof {
public:
    // A sign-in identifier as it is remembered and compared: trimmed, without case.
    [[nodiscard]] static QString identifierForm(const QString& text);
    // Whether identifier (in identifierForm) has the form a Google sign-in's subject is remembered by.
    [[nodiscard]] static bool isGoogleSubject(const QString& identifier);

    // Whether an answer naming the account user (record: the user object as answered) shows that it is the account
    // of the person who signed in with identifier (as remembered: trimmed, without case), by what it shows alone: for
    // an e-mail, the answered e-mail equals it; for a user name, the answered "username" equals it; for a Google
    // subject ("google:" and the subject), only the answer to a named Google sign-in of that same subject
    // (googleSignIn, the subject that sign-in's credential names). An answer with nothing to compare, or an empty
    // identifier, names nobody.
    [[nodiscard]] static bool answerNames(const QString& identifier, const UserProfile& user, const Json& record,
                                          const QString& googleSignIn = {});

    // Keeps what the answer shows identifier to be of the account user (its e-mail, its user name, its Google
    // subject at a named Google sign-in of it), whether or not that proves anything. Throws StoreError.
    static void noteShown(LocalStorageService& store, const QString& identifier, const UserProfile& user,
                          const Json& record, const QString& googleSignIn = {});
    // Whether answers showed identifier to name another account than `account` (one's user name and another's e-mail,
    // say): a sign-in of it may have been either person's, so it proves nothing for anyone.
    [[nodiscard]] static bool namesAnother(LocalStorageService& store, const QString& identifier, const QString& account);
    // Whether answers showed identifier to name two accounts or more: it proves nothing for anyone, ever.
    [[nodiscard]] static bool namesTwo(LocalStorageService& store, const QString& identifier);

    // answerNames, and the identifier names no other account: what sessions of it left may go to user.
    [[nodiscard]] static bool proves(LocalStorageService& store, const QString& identifier, const UserProfile& user,
                                     const Json& record, const QString& googleSignIn = {});

    enum class Verdict {
        Signer,   // the account of who signed in: the session becomes it, with what it left
        Unproven, // nothing shows whose it is: the answer is the session's own, kept under its made-up id
        Other,    // another account's: nothing of the answer is kept
    };
    // The answer naming user in the session under the made-up id remembered with identifier. Another account's is
    // one whose answer shows it is not the identifier's (its user name, or for an e-mail its e-mail and user name,
    // answered and different), one of the made-up form, or one whose data this device keeps (a change waiting, notes
    // or a picture set aside): a snapshot served for the wrong token lands on the device's other accounts first.
    // Throws StoreError.
    [[nodiscard]] static Verdict judge(LocalStorageService& store, const QString& identifier, const UserProfile& user,
                                       const Json& record);
};
