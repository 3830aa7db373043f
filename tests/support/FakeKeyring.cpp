/*
 * Answers keyring calls from a hash, with the outcome steered by the mode and the public flags.
 * Each read, write or removal is counted first, then changes the entries at once, and only then
 * hands its reply to answer(), which decides whether and when the callback runs. A test can thus
 * see the new entries before the caller has heard back.
 */
#include "FakeKeyring.h"

#include "store/KeyringCall.h"

#include <QTimer>

namespace testing_support {

FakeKeyring::FakeKeyring(Mode m) : mode(m) {}

// The reply passed in matters only in Answering mode: Silent drops it and Unavailable puts its own
// in its place, before this call returns.
void FakeKeyring::answer(Callback done, SecretBackend::Reply reply) {
    if (mode == Mode::Silent || !done) return;
    if (mode == Mode::Unavailable) {
        done({Status::Unavailable, {}, QStringLiteral("No keyring is available")});
        return;
    }
    // With this object as the timer's context, a reply still waiting is dropped when the keyring
    // is destroyed.
    QTimer::singleShot(0, this, [done = std::move(done), reply = std::move(reply)] { done(reply); });
}

void FakeKeyring::count(const QString& name, int& counter) {
    if (name == keyring::probeName)
        ++probeCalls;
    else
        ++counter;
}

void FakeKeyring::read(const QString& name, Callback done) {
    count(name, reads);
    if (mode != Mode::Answering) return answer(std::move(done), {});
    if (auto it = entries.constFind(name); it != entries.constEnd())
        answer(std::move(done), {Status::Ok, *it, {}});
    else
        answer(std::move(done), {Status::NotFound, {}, {}});
}

// The missing collection is dealt with before the failure flags. An accepted prompt creates it for
// good, so two writes give one prompt; a dismissed one leaves it missing, so two writes give two.
void FakeKeyring::write(const QString& name, const QString& value, Callback done) {
    count(name, writes);
    if (mode == Mode::Answering && !hasCollection) {
        ++prompts;
        if (!acceptPrompt)
            return answer(std::move(done), {Status::Unavailable, {}, QStringLiteral("The prompt was dismissed")});
        hasCollection = true;
    }
    if (mode == Mode::Answering && (failWrites || (failTokenWrites && name != keyring::probeName)))
        return answer(std::move(done),
                      {Status::Unavailable, {}, QStringLiteral("The keyring refused the write")});
    if (mode == Mode::Answering && !keepsNothing) entries.insert(name, value);
    answer(std::move(done), {Status::Ok, {}, {}});
}

void FakeKeyring::remove(const QString& name, Callback done) {
    count(name, removals);
    const bool found = mode == Mode::Answering && entries.remove(name) > 0;
    answer(std::move(done), {found ? Status::Ok : Status::NotFound, {}, {}});
}

// Unlike answer(), this replies on a later turn of the event loop in Unavailable mode too, with
// Unknown.
void FakeKeyring::defaultCollection(CollectionCallback done) {
    if (!done || mode == Mode::Silent) return;
    const Collection answer = mode != Mode::Answering || !canTellCollection ? Collection::Unknown
                              : hasCollection                               ? Collection::Present
                                                                            : Collection::Missing;
    QTimer::singleShot(0, this, [done = std::move(done), answer] { done(answer); });
}

} // namespace testing_support
