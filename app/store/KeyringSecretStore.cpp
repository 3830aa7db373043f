#include "store/KeyringSecretStore.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "store/KeyringCall.h"
#include "store/Preferences.h"
#include "store/SecretBackend.h"

#include <QPointer>
#include <functional>

namespace {
QString keyringLabel(const QString& name) {
    if (name == StoreKeys::accessToken) return QStringLiteral("access token");
    if (name == StoreKeys::refreshToken) return QStringLiteral("refresh token");
    return name;
}

void writeToFile(Preferences& prefs, const QString& name, const std::optional<QString>& value) {
    try {
        if (value)
            prefs.setString(name, *value);
        else if (prefs.containsKey(name))
            prefs.remove(name);
    } catch (const StoreError& e) {
        logx::warn(lcStore(), QString::fromUtf8(e.what()));
    }
}

const QString kTokenNames[] = {StoreKeys::accessToken, StoreKeys::refreshToken};
} // namespace

KeyringSecretStore::KeyringSecretStore(Preferences& prefs, SecretBackend& backend, QHash<QString, QString> loaded,
                                       State state)
    : _prefs(prefs), _backend(backend), _values(std::move(loaded)), _state(state) {}

KeyringSecretStore::~KeyringSecretStore() = default;

SecretStore::Kind KeyringSecretStore::kind() const { return _fellBack ? Kind::Preferences : Kind::Keyring; }

std::optional<QString> KeyringSecretStore::get(const QString& name) const {
    if (auto it = _values.constFind(name); it != _values.constEnd()) return *it;
    return std::nullopt;
}

void KeyringSecretStore::set(const QString& name, const QString& value) {
    _values.insert(name, value);
    if (_fellBack) {
        writeToFile(_prefs, name, value);
        return;
    }
    if (_state == State::Undecided) {
        // Held in memory while the keyring decides; the decision writes every token to one place or the other.
        decide();
        return;
    }
    writeToKeyring(name, value);
}

void KeyringSecretStore::writeToKeyring(const QString& name, const QString& value) {
    const keyring::Start write = [this, name, value](SecretBackend::Callback done) {
        _backend.write(name, value, std::move(done));
    };
    keyring::call(_context.get(), write, keyringAnswerTimeoutMs, [this, name, value](const SecretBackend::Reply& reply) {
        if (_fellBack) return;
        if (reply.status != SecretBackend::Status::Ok) {
            logx::warn(lcStore(), QStringLiteral("Could not save the %1 in the keyring (%2); the tokens are kept in "
                                                 "the owner-only store file from now on.")
                                      .arg(keyringLabel(name), reply.error));
            fallBack(reply.error);
            return;
        }
        if (get(name) == value) dropFileCopy(name);
    });
}

void KeyringSecretStore::remove(const QString& name) {
    _values.remove(name);
    dropFileCopy(name);
    // An undecided keyring was found holding no token: there is nothing to remove, and nothing is asked of it.
    if (_state == State::Undecided) return;
    // Also after a fall-back: a token left in the keyring must not outlive the sign-out that removed it.
    const keyring::Start removal = [this, name](SecretBackend::Callback done) { _backend.remove(name, std::move(done)); };
    keyring::call(_context.get(), removal, keyringAnswerTimeoutMs, [name](const SecretBackend::Reply& reply) {
        if (reply.status == SecretBackend::Status::Unavailable)
            logx::warn(lcStore(),
                       QStringLiteral("Could not remove the %1 from the keyring: %2").arg(keyringLabel(name), reply.error));
    });
}

namespace {
// The keyring's own word on its default collection, within the time limit; Unknown when it does not answer.
QCoro::Task<SecretBackend::Collection> askDefaultCollection(SecretBackend& backend) {
    const keyring::Start ask = [&backend](SecretBackend::Callback done) {
        backend.defaultCollection([done = std::move(done)](SecretBackend::Collection collection) {
            SecretBackend::Reply reply{SecretBackend::Status::Ok, {}, {}};
            reply.value = QString::number(int(collection));
            done(reply);
        });
    };
    const SecretBackend::Reply reply = co_await keyring::ask(ask, SecretStore::keyringAnswerTimeoutMs);
    if (reply.status != SecretBackend::Status::Ok) co_return SecretBackend::Collection::Unknown;
    co_return SecretBackend::Collection(reply.value.toInt());
}

QCoro::Task<> decideKeyring(QPointer<QObject> guard, KeyringSecretStore* store, SecretBackend& backend,
                            std::function<void(KeyringSecretStore*, std::optional<QString>, bool)> finished) {
    // A keyring that can say it has no default collection is not written to: the write would make the desktop
    // ask for a new keyring. That answer is not remembered, so a keyring created later is found without asking.
    const SecretBackend::Collection collection = co_await askDefaultCollection(backend);
    if (!guard) co_return;
    if (collection == SecretBackend::Collection::Missing) {
        finished(store, QStringLiteral("the keyring has no default collection"), false);
        co_return;
    }
    // The same checked probe as ever: a keyring that answers but keeps nothing would lose the session.
    const std::optional<QString> failure = co_await keyring::probe(backend, KeyringSecretStore::decisionTimeoutMs);
    if (guard) finished(store, failure, true);
}
} // namespace

void KeyringSecretStore::decide() {
    if (_deciding) return;
    _deciding = true;
    // Named locals: g++ 12 may destroy temporaries passed straight into a coroutine twice.
    const QPointer<QObject> guard(_context.get());
    const std::function<void(KeyringSecretStore*, std::optional<QString>, bool)> finished =
        [](KeyringSecretStore* self, std::optional<QString> failure, bool remember) {
            self->probeFinished(failure, remember);
        };
    QCoro::Task<> decision = decideKeyring(guard, this, _backend, finished);
    async::startDetached(std::move(decision), QStringLiteral("keyring decision"));
}

void KeyringSecretStore::probeFinished(const std::optional<QString>& failure, bool remember) {
    _deciding = false;
    if (_fellBack) return;
    if (failure) {
        logx::line(lcStore(), QStringLiteral("No keyring available (%1); the tokens stay in the owner-only store "
                                             "file.")
                                  .arg(*failure));
        if (remember) {
            try {
                _prefs.setBool(StoreKeys::keyringDeclined, true);
            } catch (const StoreError& e) {
                logx::warn(lcStore(), QString::fromUtf8(e.what()));
            }
        }
        fallBack(*failure);
        return;
    }
    _state = State::Keyring;
    logx::line(lcStore(), QStringLiteral("The tokens are kept in the desktop keyring."));
    for (const QString& name : kTokenNames)
        if (const std::optional<QString> value = get(name)) writeToKeyring(name, *value);
}

void KeyringSecretStore::fallBack(const QString&) {
    _fellBack = true;
    for (const QString& each : kTokenNames) writeToFile(_prefs, each, get(each));
}

// A copy left in the file must not outlive a newer value that the keyring has taken.
void KeyringSecretStore::dropFileCopy(const QString& name) { writeToFile(_prefs, name, std::nullopt); }
