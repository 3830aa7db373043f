#pragma once
// Base fixture for tests that talk to the API: a fresh store (StoreFixture), the loopback test server as the
// API base (of the client and of AppEnv, so every service built later uses it too), and the health route
// answered so the connectivity probe finds the server. installFakeClock() puts time in the test's hands.
//   class MyTest : public ApiFixture {};
//   TEST_F(MyTest, X) { server->route("GET", "/x", ScriptedResponse::json(200, {...})); ... server->waitIdle(); }
#include "FakeClock.h"
#include "StoreFixture.h"
#include "TestServer.h"

#include <memory>

class ApiFixture : public StoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] QString baseUrl() const { return server->apiBase(); }
    // Installs a FakeClock as the registry's clock (until the next reset) and keeps it in clock.
    testing_support::FakeClock& installFakeClock();

    std::unique_ptr<testing_support::TestServer> server;
    testing_support::FakeClock* clock = nullptr; // owned by the registry; set by installFakeClock()
};
