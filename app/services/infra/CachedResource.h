#pragma once
// The cache-then-fetch pattern of the services that show the server's data at once from the device and then
// refresh it: one JSON record under a store key, fetched from an endpoint (optionally a member of its answer),
// read by the service's parser, and announced through changed() whenever a new one is taken.
//
//   CachedResource<Json> flags(api, store, {StoreKeys::featureFlags, "/flags", {}, readPayload,
//                                           lcFlags, "[X init error]", "[X sync Error]", "[X persist error]"});
//   if (auto cached = flags.loadCached()) apply(*cached);        // start-up, synchronous
//   if (auto fresh = co_await flags.fetch()) { apply(*fresh); flags.accept(raw); }
//
// Failures never leave it: each is logged once under the service's own tag and gives nothing, and the stored
// record stays as it was (an answer lacking the record is a failed request, never an empty stand-in).
#include "core/Json.h"
#include "core/Log.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"

#include <QObject>
#include <functional>
#include <optional>

class CachedResourceSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // A record was taken (and stored when it was an object).
    void changed();
};

template <typename T>
class CachedResource : public CachedResourceSignals {
public:
    struct Spec {
        QString storeKey;
        QString endpoint;
        QString member;                      // empty: the answer itself is the record
        std::function<T(const Json&)> parse; // throws when the record is unreadable
        const QLoggingCategory& (*category)();
        QString loadTag;    // reading the store failed
        QString fetchTag;   // the request or its parse failed
        QString persistTag; // writing the store failed
        // How the record is written, when the feature keeps more beside it (a time stamp); default: the record
        // alone under storeKey.
        std::function<void(LocalStorageService&, const Json&)> save = {};
    };

    CachedResource(ApiClient& api, LocalStorageService& store, Spec spec)
        : _api(api), _store(store), _spec(std::move(spec)) {}

    // The stored record, read; nothing when none is stored, it is not an object, or it cannot be read.
    std::optional<T> loadCached() {
        try {
            const std::optional<Json> stored = _store.getGenericJson(_spec.storeKey);
            if (!stored) return std::nullopt;
            return _spec.parse(*stored);
        } catch (const std::exception& e) {
            logx::line(_spec.category(), _spec.loadTag + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
        return std::nullopt;
    }

    // The server's record, read; nothing on any failure. Stores nothing: the caller accepts what it applied.
    QCoro::Task<std::optional<T>> fetch() {
        return _api.getMember<T>(_spec.endpoint, _spec.member, ApiClient::LogTag{_spec.category, _spec.fetchTag},
                                 _spec.parse);
    }

    // A record that the service has applied (fetched, or from the sync pull): stored when it is an object,
    // then announced.
    void accept(const Json& raw) {
        if (raw.is_object()) {
            try {
                if (_spec.save)
                    _spec.save(_store, raw);
                else
                    _store.saveGenericJson(_spec.storeKey, raw);
            } catch (const std::exception& e) {
                logx::line(_spec.category(), _spec.persistTag + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            }
        }
        Q_EMIT changed();
    }

private:
    ApiClient& _api;
    LocalStorageService& _store;
    Spec _spec;
};
