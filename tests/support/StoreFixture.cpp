#include "StoreFixture.h"

#include "TaskRunner.h"
#include "core/ServiceRegistry.h"

void StoreFixture::SetUp() {
    ServiceRegistry::instance().reset();
    _dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(_dir->isValid());
    auto keyring =
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable);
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
    auto mode = _keyring->mode;
    auto entries = _keyring->entries;
    ServiceRegistry::instance().reset();
    auto keyring = std::make_unique<testing_support::FakeKeyring>(mode);
    keyring->entries = entries;
    _keyring = keyring.get();
    ServiceRegistry::instance().set<SecretBackend>(std::move(keyring));
    testing_support::runTask(LocalStorageService::instance().init(_dir->path()));
}
