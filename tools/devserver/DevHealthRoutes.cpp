#include "DevRoutes.h"

namespace {
void installHealthRoutes(testing_support::TestServer& server, DevState&) {
    // "/health" matches both the bare path and the one below the API base.
    server.route("GET", "/health", testing_support::ScriptedResponse::json(200, Json{{"status", "ok"}}));
}
} // namespace

STRIVORA_DEV_ROUTES(health, installHealthRoutes);
