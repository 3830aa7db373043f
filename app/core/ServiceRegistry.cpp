#include "core/ServiceRegistry.h"

#include <QCoreApplication>
#include <algorithm>

ServiceRegistry::ServiceRegistry() : _clock(std::make_unique<SystemClock>()) {}

ServiceRegistry::~ServiceRegistry() {
    // At static destruction the application object may be gone already; services built on Qt objects (sockets,
    // database connections, timers) cannot be torn down then. The process is ending: let the memory go with it.
    if (!QCoreApplication::instance()) {
        for (auto& [key, value] : _entries) new std::shared_ptr<void>(std::move(value));
        _entries.clear();
        _order.clear();
        return;
    }
    reset();
}

ServiceRegistry& ServiceRegistry::instance() {
    static ServiceRegistry registry;
    return registry;
}

Clock& ServiceRegistry::clock() { return *_clock; }

void ServiceRegistry::setClock(std::unique_ptr<Clock> clock) {
    _clock = clock ? std::move(clock) : std::make_unique<SystemClock>();
}

void ServiceRegistry::store(std::type_index key, std::shared_ptr<void> value) {
    if (auto it = _entries.find(key); it != _entries.end()) {
        std::shared_ptr<void> old = std::move(it->second);
        it->second = std::move(value);
        _order.erase(std::remove(_order.begin(), _order.end(), key), _order.end());
        _order.push_back(key);
        old.reset();
        return;
    }
    _entries.emplace(key, std::move(value));
    _order.push_back(key);
}

void ServiceRegistry::reset() {
    // Newest first: a service may still use the ones it was built on while it goes.
    while (!_order.empty()) {
        const std::type_index key = _order.back();
        _order.pop_back();
        auto it = _entries.find(key);
        if (it == _entries.end()) continue;
        std::shared_ptr<void> value = std::move(it->second);
        _entries.erase(it);
        value.reset();
    }
    _clock = std::make_unique<SystemClock>();
}
