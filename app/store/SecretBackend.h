#pragma once
// The desktop keyring as the secret store sees it: read, write and remove one secret by name, each answered
// later through a callback (possibly never, when the keyring hangs; the caller sets its own time limit).
// The default talks to the Secret Service through QtKeychain; tests install a fake through the
// ServiceRegistry (set<SecretBackend>) before the store is opened.
#include <QString>
#include <functional>
#include <memory>

class SecretBackend {
public:
    enum class Status {
        Ok,          // done; for a read, value holds the secret
        NotFound,    // the keyring answered and holds no such entry
        Unavailable, // no keyring, access refused, or any other failure (error says which)
    };
    struct Reply {
        Status status = Status::Unavailable;
        QString value;
        QString error;
    };
    using Callback = std::function<void(const Reply&)>;

    // Whether the keyring has a default collection to write into. A write into a missing one makes the desktop
    // ask the user to create a keyring, so this is asked first, without writing.
    enum class Collection { Present, Missing, Unknown };
    using CollectionCallback = std::function<void(Collection)>;

    virtual ~SecretBackend() = default;

    // done may run before the call returns or later; it is never run after the backend is destroyed.
    virtual void read(const QString& name, Callback done) = 0;
    virtual void write(const QString& name, const QString& value, Callback done) = 0;
    virtual void remove(const QString& name, Callback done) = 0;
    // Unknown when the keyring cannot say without writing; done follows the same rules as above.
    virtual void defaultCollection(CollectionCallback done) {
        if (done) done(Collection::Unknown);
    }

    static std::unique_ptr<SecretBackend> createDefault();
};
