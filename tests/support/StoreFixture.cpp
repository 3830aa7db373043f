/*
 * Wraps each store test: watchers record queued changes and sent change requests while the test
 * runs, and the tear-down turns what breaks the rules into test failures. The keyring backend is
 * registered before the store's init runs, and the raw keyring pointer is good only while the
 * registry owns that backend. Reopening replaces the backend and the store but keeps the folder
 * and the recordings.
 */
#include "StoreFixture.h"

#include "TaskRunner.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/sync/DirectCalls.h"
#include "services/sync/RecordNames.h"
#include "services/sync/SyncService.h"

#include <algorithm>

namespace testing_support {

void expectDeclaredKinds(const std::vector<SyncAction>& queued, const QStringList& madeUp) {
    for (const SyncAction& action : queued) {
        if (RecordNames::kindOf(action.endpoint)) continue;
        const QStringList path = RecordNames::pathSegments(action.endpoint);
        // Whole segments are compared, not characters: a list with segments a, b covers a, b, 1
        // but not a, bc.
        const bool made = std::any_of(madeUp.begin(), madeUp.end(), [&](const QString& list) {
            const QStringList listPath = RecordNames::pathSegments(list);
            return listPath.size() <= path.size() && path.mid(0, listPath.size()) == listPath;
        });
        if (!made)
            ADD_FAILURE() << "A queued change names no declared kind of record (RecordNames): "
                          << action.method.toStdString() << ' ' << action.endpoint.toStdString();
    }
}

void expectChangesThroughTheOutbox(const std::vector<SentChange>& sent) {
    for (const SentChange& change : sent) {
        if (change.byOutbox || !RecordNames::kindOf(change.path) || DirectCalls::allows(change.method, change.path))
            continue;
        ADD_FAILURE() << "A change of a declared list of records went beside the outbox: " << change.method.toStdString()
                      << ' ' << change.path.toStdString();
    }
}

} // namespace testing_support

void StoreFixture::SetUp() {
    _queued.clear();
    _madeUp.clear();
    _sent.clear();
    _changesByHand = false;
    // Both watchers capture this, so TearDown has to clear them before the fixture is destroyed.
    SyncService::watchQueued([this](const SyncAction& action) { _queued.push_back(action); });
    ApiClient::watchChanges([this](const QString& method, const QString& path, bool byOutbox) {
        _sent.push_back({method, path, byOutbox});
    });
    ServiceRegistry::instance().reset();
    _dir = std::make_unique<QTemporaryDir>();
    // A failed assertion returns from SetUp here, so no store is opened without a folder.
    ASSERT_TRUE(_dir->isValid());
    auto keyring =
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable);
    configureKeyring(*keyring);
    // Taken before the move: ownership goes to the registry, and this pointer only observes.
    _keyring = keyring.get();
    ServiceRegistry::instance().set<SecretBackend>(std::move(keyring));
    testing_support::runTask(LocalStorageService::instance().init(_dir->path()));
}

void StoreFixture::TearDown() {
    SyncService::watchQueued({});
    ApiClient::watchChanges({});
    testing_support::expectDeclaredKinds(_queued, _madeUp);
    if (!_changesByHand) testing_support::expectChangesThroughTheOutbox(_sent);
    // The services go before the folder, so their files still exist while they shut down.
    ServiceRegistry::instance().reset();
    _keyring = nullptr;
    _dir.reset();
}

void StoreFixture::reopenStore() {
    // A reference into the registry's backend, so its state is copied over before the reset below
    // drops it.
    const testing_support::FakeKeyring& old = *_keyring;
    auto keyring = std::make_unique<testing_support::FakeKeyring>(old.mode);
    keyring->entries = old.entries;
    keyring->failWrites = old.failWrites;
    keyring->failTokenWrites = old.failTokenWrites;
    keyring->keepsNothing = old.keepsNothing;
    keyring->hasCollection = old.hasCollection;
    keyring->acceptPrompt = old.acceptPrompt;
    keyring->canTellCollection = old.canTellCollection;
    keyring->prompts = old.prompts;
    ServiceRegistry::instance().reset();
    _keyring = keyring.get();
    ServiceRegistry::instance().set<SecretBackend>(std::move(keyring));
    testing_support::runTask(LocalStorageService::instance().init(_dir->path()));
}
