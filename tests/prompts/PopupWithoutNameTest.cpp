#include "PromptFixture.h"

#include "services/prompts/PopupService.h"

namespace prompts_test {
namespace {

class PopupWithoutNameTest : public PromptFixture {};

// A pop-up that names neither itself nor its subject would show as an empty card: it is ignored and logged.
TEST_F(PopupWithoutNameTest, APopUpWithoutAnIdOrATitleIsIgnored) {
    const char* popups[] = {
        R"({"id":null,"title":null,"body":null,"kind":null,"ctaLabel":null,"ctaUrl":null,"imageUrl":null})",
        R"({"title":"News"})",
        R"({"id":"p1","title":"  "})",
        R"({"id":"","title":"News","body":"Body"})",
    };
    for (const char* popup : popups) {
        server->route("GET", "/popups/pending", ScriptedResponse::json(200, Json{{"popup", Json::parse(popup)}}));
        LogCapture logs;
        EXPECT_FALSE(runTask(PopupService::instance().fetchPending()).has_value()) << popup;
        runTask(PopupService::instance().checkAndPrompt(navigator.get()));
        EXPECT_EQ(navigator->overlayCount(), 0) << popup;
        EXPECT_EQ(logs.count(QStringLiteral("[PopupService fetchPending] A pop-up without an id or a title was ignored.")),
                  2)
            << popup;
        EXPECT_FALSE(PopupService::instance().isShowing());
    }
}

} // namespace
} // namespace prompts_test
