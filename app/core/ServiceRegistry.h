#pragma once
// The one place that owns process-wide service instances ("one instance, created on first use").
// X::instance() forwards to get<X>(), so a test can reset() it for fresh instances and install fakes
// (set<Interface>(...), setClock(...)) beforehand.
// How an instance is made: the factory given to provide<T>() (the composition root gives one for every service
// whose constructor takes collaborators); else `static std::unique_ptr<T> createDefault()` for an abstract
// interface; else T's default constructor. Factories are the wiring, not state: reset() keeps them.
#include "core/Clock.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <type_traits>
#include <unordered_map>
#include <vector>

class ServiceRegistry {
public:
    static ServiceRegistry& instance();

    template <typename T>
    using Factory = std::function<std::unique_ptr<T>(ServiceRegistry&)>;

    template <typename T>
    T& get() {
        const std::type_index key(typeid(T));
        if (auto it = _entries.find(key); it != _entries.end()) return *static_cast<T*>(it->second.get());
        std::unique_ptr<T> made;
        if (auto factory = _factories.find(key); factory != _factories.end()) {
            // A copy: the factory may provide others while it runs.
            const auto make = factory->second;
            made.reset(static_cast<T*>(make(*this)));
            // The factory may have asked for T itself through a collaborator's wiring.
            if (auto it = _entries.find(key); it != _entries.end()) return *static_cast<T*>(it->second.get());
        } else if constexpr (std::is_abstract_v<T>) {
            made = T::createDefault();
        } else if constexpr (std::is_default_constructible_v<T>) {
            made = std::make_unique<T>();
        } else {
            throw std::logic_error(std::string("No factory was provided for ") + typeid(T).name());
        }
        T* raw = made.get();
        store(key, std::shared_ptr<void>(made.release(), [](void* p) { delete static_cast<T*>(p); }));
        return *raw;
    }

    template <typename T>
    [[nodiscard]] bool has() const {
        return _entries.count(std::type_index(typeid(T))) > 0;
    }

    // Installs an instance (a fake, or one built with settings); replaces any earlier one.
    template <typename T>
    T& set(std::unique_ptr<T> value) {
        T* raw = value.get();
        store(std::type_index(typeid(T)), std::shared_ptr<void>(value.release(), [](void* p) { delete static_cast<T*>(p); }));
        return *raw;
    }

    // How T is made from now on (also after reset()); the instance is built on first use.
    template <typename T>
    void provide(Factory<T> factory) {
        _factories[std::type_index(typeid(T))] = [factory = std::move(factory)](ServiceRegistry& registry) -> void* {
            return factory(registry).release();
        };
    }

    Clock& clock();
    void setClock(std::unique_ptr<Clock> clock);

    // Destroys every instance, newest first, and returns to the system clock. For tests.
    void reset();

    ~ServiceRegistry();

private:
    ServiceRegistry();
    void store(std::type_index key, std::shared_ptr<void> value);

    std::unordered_map<std::type_index, std::shared_ptr<void>> _entries;
    std::unordered_map<std::type_index, std::function<void*(ServiceRegistry&)>> _factories;
    std::vector<std::type_index> _order;
    std::unique_ptr<Clock> _clock;
};
