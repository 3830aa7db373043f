#pragma once
// The one place that knows how the services are built and wired.
//
// registerServices() tells the registry how to build each service whose constructor takes collaborators and
// makes the connections between services that must not call each other (a sign-in tells the outbox whose
// actions replay; a foreground push message refreshes the feed's count). It also installs the UI's seams (the
// prompt presenter). The start-up and every test binary call it once, before the first service is used; a
// registry reset keeps it.
//
// start() brings the services up in the start-up order and adds the session hooks. A new service:
//   - a QObject with `static X& instance()` returning ServiceRegistry::instance().get<X>();
//   - its collaborators as constructor parameters (references), given here by
//     `registry.provide<X>([](ServiceRegistry& r) { return std::make_unique<X>(r.get<A>(), r.get<B>()); })`;
//     a service without collaborators needs no entry (its default constructor is used);
//   - platform seams that the host or a test fills in (Clock, LinkOpener, AppVersion, PushMessaging,
//     LocalNotifications) are read through their instance() when used, so a test may swap them at any time;
//   - a service is built after everything it is given, so it goes first at a reset; a test that replaces a
//     service with set<X>() does so before anything built on X;
//   - when two services need each other, one emits a signal and its factory here connects it (the factory of
//     the one that listens, so asking for either never builds the other's factory twice);
//   - start-up work goes into start() at its place in the order, session work into installSessionHooks().
#include <QCoro/QCoroTask>
#include <functional>

class ServiceRegistry;

class CompositionRoot {
public:
    static void registerServices(ServiceRegistry& registry);
    static void registerServices();

    // Adds what a session start and end do in the other services; before anything can start a session.
    static void installSessionHooks();

    // The store, flags, connectivity, outbox, hooks, push, session restore, timer, window bridges and branding,
    // in this order; step(name) is told before each. Throws what the store's opening throws.
    static QCoro::Task<> start(std::function<void(const char*)> step);
};
