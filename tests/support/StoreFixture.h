#pragma once
// Base fixture for tests that need the local store:
//   class MyTest : public StoreFixture {};
//   TEST_F(MyTest, X) { store().saveEntity(StoreKeys::todos, ...); }
// SetUp: a fresh ServiceRegistry, a temporary folder, a fake keyring that reports no keyring (so the tokens
// live in the store file, never in the desktop's real keyring), and LocalStorageService::instance()
// initialised in that folder. TearDown resets the registry again (every service goes, the folder is deleted).
// A subclass that overrides SetUp calls StoreFixture::SetUp() first; it may then install its own fakes or a
// FakeClock (ServiceRegistry::instance().setClock(...)). To start from prepared store contents, write them
// with a second Preferences::open(storeFolder()) handle and call prefs().reload(), or use reopenStore().
// Every change queued through the outbox while a test runs names a declared kind of record (RecordNames): the
// tear-down fails the test for each that does not, so a service that writes a new kind cannot forget its row. A
// test of the outbox itself that makes up its own paths says so with madeUpLists.
// Likewise every change request sent to a declared list of records (RecordNames) went through the outbox, unless
// DirectCalls names it: the tear-down fails the test for each that went beside it. A test of the client itself
// that sends such a request on its own says so with sendsChangesItself.
#include "FakeKeyring.h"
#include "models/sync/SyncAction.h"
#include "store/Preferences.h"
#include "store/LocalStorageService.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace testing_support {
// Adds a failure for each queued action whose path is of no declared kind, unless it is one of madeUp or below one.
void expectDeclaredKinds(const std::vector<SyncAction>& queued, const QStringList& madeUp = {});
// A change request as the client started it, and whether the outbox sent it.
struct SentChange {
    QString method;
    QString path;
    bool byOutbox = false;
};
// Adds a failure for each change sent beside the outbox to a declared list of records that DirectCalls does not name.
void expectChangesThroughTheOutbox(const std::vector<SentChange>& sent);
} // namespace testing_support

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] LocalStorageService& store() { return LocalStorageService::instance(); }
    [[nodiscard]] Preferences& prefs() { return LocalStorageService::instance().prefs(); }
    [[nodiscard]] QString storeFolder() const { return _dir->path(); }
    [[nodiscard]] testing_support::FakeKeyring& keyring() { return *_keyring; }

    // Drops every service and opens the same folder again with a fresh LocalStorageService, as a restart
    // would. The keyring (its contents, mode and faults) stays.
    void reopenStore();

    // Shapes the fake keyring before the store is first opened (default: no keyring at all).
    virtual void configureKeyring(testing_support::FakeKeyring& keyring) { (void)keyring; }

    // Paths this test makes up for changes of no kind the app writes: the check at its end leaves them be.
    void madeUpLists(const QStringList& lists) { _madeUp << lists; }
    // This test sends change requests through the client itself (a test of the client, or of the server): the
    // check that records change only through the outbox leaves them be.
    void sendsChangesItself() { _changesByHand = true; }
    // The change requests sent so far in this test.
    [[nodiscard]] const std::vector<testing_support::SentChange>& sentChanges() const { return _sent; }

private:
    std::unique_ptr<QTemporaryDir> _dir;
    testing_support::FakeKeyring* _keyring = nullptr;
    std::vector<SyncAction> _queued;
    QStringList _madeUp;
    std::vector<testing_support::SentChange> _sent;
    bool _changesByHand = false;
};
