#pragma once
// A keyring for tests, installed with ServiceRegistry::instance().set<SecretBackend>(...) before the store is
// opened. Answering: an in-memory keyring that answers on the next turn of the event loop. Unavailable:
// answers every call at once with "no keyring" (a machine without a Secret Service). Silent: never answers (a
// hanging keyring; the store gives up after its time limit, which a FakeClock can pass).
// The store's probe item (written, read back and removed at open) is counted apart from the tokens.
#include "store/SecretBackend.h"

#include <QHash>
#include <QObject>

namespace testing_support {

class FakeKeyring final : public QObject, public SecretBackend {
    Q_OBJECT
public:
    enum class Mode { Answering, Unavailable, Silent };

    explicit FakeKeyring(Mode mode = Mode::Answering);

    void read(const QString& name, Callback done) override;
    void write(const QString& name, const QString& value, Callback done) override;
    void remove(const QString& name, Callback done) override;
    void defaultCollection(CollectionCallback done) override;

    Mode mode;
    bool failWrites = false;         // Answering: writes answer Unavailable and change nothing
    bool failTokenWrites = false;    // Answering: token writes fail, the probe passes (a keyring that stops later)
    bool keepsNothing = false;       // Answering: writes answer Ok and change nothing (no unlocked collection)
    // Answering: a keyring without a default collection. A write then stands for the desktop's "create a
    // keyring" prompt: it is counted, and the write goes on when the user accepts, else fails.
    bool hasCollection = true;
    bool acceptPrompt = false;
    bool canTellCollection = false; // answers defaultCollection() with Present/Missing instead of Unknown
    int prompts = 0;
    QHash<QString, QString> entries; // what the keyring holds
    int reads = 0;                   // token reads
    int writes = 0;                  // token writes
    int removals = 0;                // token removals
    int probeCalls = 0;              // calls about the probe item

private:
    void count(const QString& name, int& counter);
    void answer(Callback done, SecretBackend::Reply reply);
};

} // namespace testing_support
