#pragma once
// The one place that owns process-wide service instances ("one instance, created on first use").
// Services reach their collaborators through it (X::instance() forwards to get<X>()), so a test can
// reset() it for fresh instances and install fakes (set<Interface>(...), setClock(...)) beforehand.
// Abstract platform interfaces provide `static std::unique_ptr<T> createDefault()`.
#include "core/Clock.h"

#include <functional>
#include <memory>
#include <typeindex>
#include <type_traits>
#include <unordered_map>
#include <vector>

class ServiceRegistry {
public:
    static ServiceRegistry& instance();

    template <typename T>
    T& get() {
        const std::type_index key(typeid(T));
        if (auto it = _entries.find(key); it != _entries.end()) return *static_cast<T*>(it->second.get());
        std::unique_ptr<T> made;
        if constexpr (std::is_abstract_v<T>)
            made = T::createDefault();
        else
            made = std::make_unique<T>();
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

    Clock& clock();
    void setClock(std::unique_ptr<Clock> clock);

    // Destroys every instance, newest first, and returns to the system clock. For tests.
    void reset();

    ~ServiceRegistry();

private:
    ServiceRegistry();
    void store(std::type_index key, std::shared_ptr<void> value);

    std::unordered_map<std::type_index, std::shared_ptr<void>> _entries;
    std::vector<std::type_index> _order;
    std::unique_ptr<Clock> _clock;
};
