/*
 * Brings up the store before the server and takes it down before the server goes, so the server
 * outlives the store's teardown.
 */
#include "ApiFixture.h"

#include "constants/AppEnv.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"

void ApiFixture::SetUp() {
    StoreFixture::SetUp();
    server = std::make_unique<testing_support::TestServer>();
    ASSERT_TRUE(server->start());
    AppEnv::setApiBaseUrlOverride(server->apiBase());
    ApiClient::instance().setBaseUrl(server->apiBase());
    server->route("GET", "/health", testing_support::ScriptedResponse::json(200, {{"status", "ok"}}));
}

void ApiFixture::TearDown() {
    StoreFixture::TearDown();
    clock = nullptr;
    AppEnv::setApiBaseUrlOverride(std::nullopt);
    server.reset();
}

testing_support::FakeClock& ApiFixture::installFakeClock() {
    auto clockOwner = std::make_unique<testing_support::FakeClock>();
    // Taken before the move, which leaves clockOwner empty; the registry then owns the clock and
    // this pointer only observes it.
    clock = clockOwner.get();
    ServiceRegistry::instance().setClock(std::move(clockOwner));
    return *clock;
}
