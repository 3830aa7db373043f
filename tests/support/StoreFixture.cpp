#include "StoreFixture.h"

#include "TaskRunner.h"
#include "core/ServiceRegistry.h"

void StoreFixture::SetUp() {
    ServiceRegistry::instance().reset();
    _dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(_dir->isValid());
    auto keyring =
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable);
    configureKeyring(*keyring);
    _keyring = keyring.get();
    ServiceRegistry::instance().set<SecretBackend>(std::move(keyring));
    testing_support::runTask(LocalStorageService::instance().init(_dir->path()));
}

void StoreFixture::TearDown() {
    ServiceRegistry::instance().reset();
    _keyring = nullptr;
    _dir.reset();
}

void StoreFixture::reopenStore() {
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
