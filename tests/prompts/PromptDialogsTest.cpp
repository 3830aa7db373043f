/*
 * Builds the announcement, forced-update and optional-update dialogs directly from JSON records
 * and checks their texts, buttons, colours and callbacks. No service takes part: the test
 * callbacks record or count what a dialog asks for, and a scripted server delivers the pictures.
 * The dialogs are opened as overlays in the fixture's navigator, so the overlay count shows
 * whether an action closed them. Results that arrive later, such as pictures and poll rows, are
 * polled for, and a delayed vote is released by advancing the test clock.
 */
#include "PromptFixture.h"

#include "theme/ThemeController.h"
#include "screens/prompts/AnnouncementPopupDialog.h"
#include "screens/prompts/ForceUpdateDialog.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/NetworkImage.h"
#include "screens/prompts/OptionalUpdateDialog.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

namespace prompts_test {
namespace {

// Going through fromJson means that the tests also cover how absent and blank fields are read, not
// just how the dialog draws them.
AnnouncementPopup popupFrom(const Json& j) { return AnnouncementPopup::fromJson(j); }

// Stands in for the server's reply to a vote. The answer is taken by value so that it lives in the
// coroutine while it sleeps. The sleep uses the current Clock, so a test decides when it ends; a
// delay of 0 skips it altogether.
QCoro::Task<std::optional<PollStats>> answerAfter(int delayMs, std::optional<PollStats> answer) {
    if (delayMs > 0) co_await Clock::current().sleep(delayMs);
    co_return answer;
}

// Encodes a small red image in memory. The bytes must be a real PNG, because the picture widget
// has to decode them before it can report Loaded.
QByteArray png() {
    QImage image(32, 18, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The recorded calls and the scripted vote answer live in the fixture, and the dialog's callbacks
// capture it by pointer. Set voteAnswer and voteDelayMs before clicking an option, as they are
// read at the moment of the vote.
class AnnouncementDialogTest : public PromptFixture {
protected:
    // Builds the dialog in the navigator, with callbacks that record what they are asked.
    AnnouncementPopupDialog* open(const Json& j) {
        auto* dialog = new AnnouncementPopupDialog(
            popupFrom(j), [this](std::optional<int> days) { dismissals.push_back(days); },
            [this](int index) {
                votes.push_back(index);
                return answerAfter(voteDelayMs, voteAnswer);
            });
        OverlayOptions options;
        options.maxWidth = 468;
        // The dialog receives the handle of its own overlay. The button tests depend on this link,
        // as they expect the overlay to be gone after a click.
        dialog->setOverlayHandle(navigator->openOverlay(dialog, options));
        return dialog;
    }

    // An empty entry is a dismissal without a snooze; a number is the days to wait. An empty
    // vector means that nothing was reported at all, which is what a tap outside must leave.
    std::vector<std::optional<int>> dismissals;
    std::vector<int> votes;
    // Empty by default, which the dialog receives as a vote that brought no results.
    std::optional<PollStats> voteAnswer;
    int voteDelayMs = 0;
};

TEST_F(AnnouncementDialogTest, KindStyles) {
    // Kinds match whatever their letter case, as "warning" and "Info" show. An unknown kind such
    // as "PROMO" gets the chip and accent of an announcement.
    struct Case {
        QString kind;
        QString chip;
        QRgb accent;
        bool gradient;
    } cases[] = {
        {"SUCCESS", "SUCCESS", 0x10B981, false}, {"warning", "HEADS UP", 0xF59E0B, false},
        {"feature", "WHAT'S NEW", 0xD946EF, true}, {"Info", "NOTICE", 0x0EA5E9, false},
        {"ANNOUNCEMENT", "ANNOUNCEMENT", 0x6366F1, false}, {"PROMO", "ANNOUNCEMENT", 0x6366F1, false},
    };
    for (const auto& c : cases) {
        const auto meta = AnnouncementPopupDialog::_getKindMeta(c.kind);
        // rgb() carries alpha in its top byte, so an opaque 0xFF10B981 is masked down to 0x10B981
        // to compare with the table.
        EXPECT_EQ(meta.accent.rgb() & 0xFFFFFF, c.accent) << c.kind.toStdString();
        EXPECT_EQ(meta.gradient.has_value(), c.gradient);
        // The label and address are there so that the action button exists; without them the
        // dialog has none and its colours could not be read.
        auto* dialog = open(Json{{"id", "a"}, {"kind", c.kind.toStdString()}, {"ctaLabel", "Go"}, {"ctaUrl", "/x"}});
        EXPECT_EQ(child<QLabel>(dialog, "kindLabel")->text(), c.chip);
        auto* cta = child<GradientButton>(dialog, "ctaButton");
        EXPECT_EQ(cta->hasGradient(), c.gradient);
        EXPECT_EQ(cta->fillColor().rgb() & 0xFFFFFF, c.accent);
        navigator->closeAllOverlays();
    }
    // The feature tint is slightly stronger than the others. A tolerance of 0.005 covers a
    // rounding step of 1/255, about 0.004, yet still keeps 0.14 and 0.12 apart.
    EXPECT_NEAR(AnnouncementPopupDialog::_getKindMeta("FEATURE").tint.alphaF(), 0.14, 0.005);
    EXPECT_NEAR(AnnouncementPopupDialog::_getKindMeta("INFO").tint.alphaF(), 0.12, 0.005);
}

TEST_F(AnnouncementDialogTest, ServerTextsArePlainText) {
    // QLabel guesses the format by default and would render this title in bold, so the labels must
    // be set to plain text. The ampersand is checked because Qt button texts commonly treat it as
    // a shortcut marker; the label has to keep it.
    auto* dialog = open(Json{{"id", "a"}, {"title", "<b>Bold</b>"}, {"body", "<img src=x>"}, {"ctaLabel", "A & B"}, {"ctaUrl", "/x"}});
    for (const char* name : {"announcementTitle", "announcementBody"})
        EXPECT_EQ(child<QLabel>(dialog, name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(child<QLabel>(dialog, "announcementTitle")->text(), "<b>Bold</b>");
    EXPECT_EQ(child<GradientButton>(dialog, "ctaButton")->label(), "A & B");
}

TEST_F(AnnouncementDialogTest, BottomRowAndCloseButtons) {
    // Without picture or call to action: a close icon in the header and "Got it".
    auto* plain = open(Json{{"id", "a"}, {"title", "T"}});
    EXPECT_NE(child(plain, "headerCloseButton"), nullptr);
    EXPECT_EQ(child(plain, "imageCloseButton"), nullptr);
    EXPECT_NE(child(plain, "gotItButton"), nullptr);
    EXPECT_EQ(child(plain, "closeButton"), nullptr);
    EXPECT_EQ(child(plain, "ctaButton"), nullptr);
    EXPECT_EQ(child<GradientButton>(plain, "remindLaterButton")->label(), "Remind me later");
    navigator->closeAllOverlays();

    // A handler is used here because the response needs raw PNG bytes and an image content type,
    // not a JSON body.
    server->route("GET", "/img.png", [](const RecordedRequest&) {
        ScriptedResponse r;
        r.body = png();
        r.contentType = "image/png";
        return r;
    });
    // A picture moves the close button from the header onto the image, and a call to action
    // replaces "Got it" with "Close" next to it.
    auto* rich = open(Json{{"id", "b"}, {"imageUrl", "/img.png"}, {"ctaLabel", "Open"}, {"ctaUrl", "/mocks"}});
    EXPECT_EQ(child(rich, "headerCloseButton"), nullptr);
    EXPECT_NE(child(rich, "imageCloseButton"), nullptr);
    EXPECT_EQ(child<GradientButton>(rich, "closeButton")->label(), "Close");
    EXPECT_EQ(child(rich, "gotItButton"), nullptr);
    auto* image = child<NetworkImage>(rich, "announcementImage");
    ASSERT_TRUE(waitUntil([&] { return image->state() == NetworkImage::State::Loaded; }));
    // The address from the record is relative, so the widget must hold it joined to the API base.
    EXPECT_EQ(image->url().toString(), server->apiBase() + "/img.png");
    // Pictures are plain requests: never the API's token.
    EXPECT_FALSE(server->requestsTo("/img.png").at(0).hasHeader("Authorization"));
    click(child(rich, "imageCloseButton"));
    EXPECT_EQ(dismissals, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(AnnouncementDialogTest, BlankPictureAddressShowsNoPicture) {
    // An address of spaces counts as absent, although the string is not empty. The close button
    // therefore stays in the header.
    auto* dialog = open(Json{{"id", "a"}, {"imageUrl", "   "}});
    EXPECT_EQ(child<NetworkImage>(dialog, "announcementImage"), nullptr);
    EXPECT_NE(child(dialog, "headerCloseButton"), nullptr);
}

TEST_F(AnnouncementDialogTest, FailedPictureLeavesTheAreaAndItsCloseButton) {
    auto* dialog = open(Json{{"id", "a"}, {"imageUrl", "/missing.png"}});
    auto* image = child<NetworkImage>(dialog, "announcementImage");
    ASSERT_TRUE(waitUntil([&] { return image->state() == NetworkImage::State::Failed; }));
    // The picture area must survive a failed load because it carries the dialog's close button;
    // hiding it would remove that button too.
    EXPECT_TRUE(image->isVisible());
    click(child(dialog, "imageCloseButton"));
    EXPECT_EQ(dismissals.size(), 1u);
}

TEST_F(AnnouncementDialogTest, DismissActions) {
    // "Got it" and the header's close icon report a dismissal without days, and "Remind me later"
    // reports 3. Each click must report once and close the overlay.
    struct Case {
        const char* button;
        std::optional<int> days;
    } cases[] = {{"gotItButton", std::nullopt}, {"headerCloseButton", std::nullopt}, {"remindLaterButton", 3}};
    for (const auto& c : cases) {
        dismissals.clear();
        auto* dialog = open(Json{{"id", "a"}});
        click(child(dialog, c.button));
        EXPECT_EQ(dismissals, (std::vector<std::optional<int>>{c.days})) << c.button;
        EXPECT_EQ(navigator->overlayCount(), 0) << c.button;
    }
    // Clears the 3 recorded by the last case, so that the emptiness check below speaks for the
    // outside tap alone.
    dismissals.clear();
    open(Json{{"id", "a"}});
    tapOutside();
    EXPECT_TRUE(dismissals.empty());
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(AnnouncementDialogTest, CallToActionOpensWebLinksOrSwitchesScreens) {
    NavigationService::instance().setNavigator(navigator.get());
    auto* web = open(Json{{"id", "a"}, {"ctaLabel", "Read"}, {"ctaUrl", "https://strivora.example/blog?x=1"}});
    // Taken before the click so that the comparison below shows that a web link opens outside and
    // does not switch screens.
    const int trigger = NavigationService::instance().navigationTrigger();
    click(child(web, "ctaButton"));
    // Following the call to action also counts as a dismissal without a snooze, so the pop-up is
    // reported as handled.
    EXPECT_EQ(dismissals, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_EQ(links->opened, QStringList{"https://strivora.example/blog?x=1"});
    EXPECT_EQ(NavigationService::instance().navigationTrigger(), trigger);
    EXPECT_EQ(navigator->overlayCount(), 0);

    // A scheme in capitals is not taken as a web link: it goes through the keyword table.
    auto* upper = open(Json{{"id", "a"}, {"ctaLabel", "Read"}, {"ctaUrl", "HTTPS://x.example/wallet"}});
    click(child(upper, "ctaButton"));
    // The count stays at 1 from the first dialog, so this address was not handed to the browser;
    // "wallet" in it selected tab 26 instead.
    EXPECT_EQ(links->opened.size(), 1);
    EXPECT_EQ(NavigationService::instance().currentTab(), 26);

    auto* path = open(Json{{"id", "a"}, {"ctaLabel", "Go"}, {"ctaUrl", "/mocks/123"}});
    click(child(path, "ctaButton"));
    EXPECT_EQ(NavigationService::instance().currentTab(), 17);
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(AnnouncementDialogTest, FailingBrowserIsLogged) {
    // The fake link opener throws for this address. The exception has to be caught inside the
    // click handler and logged, and the dialog must close all the same.
    links->throwing << "https://x.example/";
    LogCapture logs;
    auto* dialog = open(Json{{"id", "a"}, {"ctaLabel", "Go"}, {"ctaUrl", "https://x.example/"}});
    click(child(dialog, "ctaButton"));
    EXPECT_TRUE(logs.containsPart("[AnnouncementPopup] CTA URL launch failed: "));
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(AnnouncementDialogTest, KeywordTable) {
    // Keywords match anywhere in the address and in any letter case, so the order of the tests in
    // the mapping matters. "/notifications" gives 14, but "/exam-notifications" gives 24 and
    // "/notifications/error-log" gives 18, so the more specific words must win. "/details" lands
    // on 3 like "/ai-chat", with which it shares the letters "ai". An address without a known
    // word, or an empty one, gives 0. When adding a keyword, check it against these overlaps.
    struct Case {
        const char* url;
        int index;
    } cases[] = {
        {"/mocks/123", 17}, {"/exam-notifications", 24}, {"/wallet", 26}, {"/ai-chat", 3}, {"/notes", 16},
        {"/anything-else", 0}, {"/details", 3}, {"/notifications/error-log", 18}, {"/Referral", 26},
        {"/weak-topics", 19}, {"/flashcards", 20}, {"/formula", 21}, {"/current-affairs", 22}, {"/doubts", 23},
        {"/alerts", 24}, {"/leaderboard", 13}, {"/revision", 5}, {"/analytics", 6}, {"/stats", 6},
        {"/profile", 7}, {"/timer", 1}, {"/timetable", 2}, {"/chat", 3}, {"/syllabus", 4}, {"/subjects", 4},
        {"/journal", 10}, {"/habits", 11}, {"/tutorials", 12}, {"/notifications", 14}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AnnouncementPopupDialog::_mapUrlToTabIndex(c.url), c.index) << c.url;
}

TEST_F(AnnouncementDialogTest, ImageAddresses) {
    // The base ends in two slashes on purpose. They are trimmed before joining, so "/uploads/..."
    // and "img/a.png" both follow "v1" with exactly one slash.
    ApiClient::instance().setBaseUrl("https://api.example/api/app/v1//");
    EXPECT_EQ(AnnouncementPopupDialog::_resolveImageUrl("https://cdn.example/a.png"), "https://cdn.example/a.png");
    EXPECT_EQ(AnnouncementPopupDialog::_resolveImageUrl("/uploads/file?key=k1"),
              "https://api.example/api/app/v1/uploads/file?key=k1");
    EXPECT_EQ(AnnouncementPopupDialog::_resolveImageUrl("img/a.png"), "https://api.example/api/app/v1/img/a.png");
    // Only the lower-case scheme marks a full address; one in capitals is joined to the base like
    // a relative path.
    EXPECT_EQ(AnnouncementPopupDialog::_resolveImageUrl("HTTP://cdn.example/a.png"),
              "https://api.example/api/app/v1/HTTP://cdn.example/a.png");
}

TEST_F(AnnouncementDialogTest, PollVotingThenResults) {
    PollStats stats;
    stats.totalVotes = 9;
    // 150 and -5 lie outside 0 to 100 to exercise the bar's limits, and the third option gets no
    // result at all. The texts "x" and "y" differ from the options' own so that the test can tell
    // which one is displayed.
    stats.results = {PollResultOption{0, "x", 3, 150}, PollResultOption{1, "y", 6, -5}};
    voteAnswer = stats;
    // Holds the vote open on the test clock. Without a delay there would be no voting state in
    // which to check the busy rows and the second tap.
    voteDelayMs = 1000;
    auto* dialog = open(Json{{"id", "a"}, {"pollQuestion", "Which?"}, {"pollOptions", {"One", "Two", "Three"}}});
    EXPECT_EQ(child<QLabel>(dialog, "pollQuestion")->text(), "Which?");
    click(child(dialog, "pollOption_1"));
    EXPECT_TRUE(dialog->isVoting());
    // The rows turn busy some time after the click, and they are looked up again on each try
    // because they may be replaced in between.
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(dialog, "pollOption_2") &&
                                       child<QWidget>(dialog, "pollOption_2")->property("busy").toBool(); }));
    click(child(dialog, "pollOption_2")); // a second tap while voting sends nothing
    EXPECT_EQ(votes, std::vector<int>{1});

    // Ends the sleep in answerAfter, so the pending vote can deliver its statistics.
    clock->advance(1000);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVoting(); }));
    EXPECT_EQ(dialog->votedIndex(), 1);
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(dialog, "pollResult_2") != nullptr; }));
    auto* first = child<QWidget>(dialog, "pollResult_0");
    auto* second = child<QWidget>(dialog, "pollResult_1");
    auto* third = child<QWidget>(dialog, "pollResult_2");
    // The percentage is kept as received, while the bar's fraction is clamped: 150 gives 1.0 and
    // -5 gives 0.0.
    EXPECT_EQ(first->property("percentage").toInt(), 150);
    EXPECT_DOUBLE_EQ(first->property("fraction").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(second->property("fraction").toDouble(), 0.0);
    EXPECT_TRUE(second->property("voted").toBool());
    EXPECT_EQ(second->property("optionText").toString(), "Two"); // the option's own text, not the result's
    // No result carries index 2, so the third option reads as 0 percent.
    EXPECT_EQ(third->property("percentage").toInt(), 0);
    EXPECT_EQ(child<QLabel>(dialog, "pollTotalVotes")->text(), "9 total votes");
    // Results replace the options, so there is nothing left to vote on.
    EXPECT_EQ(child(dialog, "pollOption_0"), nullptr);
}

TEST_F(AnnouncementDialogTest, FailedVoteStillShowsResults) {
    auto* dialog = open(Json{{"id", "a"}, {"pollQuestion", "Q"}, {"pollOptions", {"One", "Two"}}});
    // voteAnswer is still empty here, so the vote brings no statistics. The choice is kept
    // regardless: the rows switch to results at 0 percent and the line with the total is left out.
    click(child(dialog, "pollOption_0"));
    ASSERT_TRUE(waitUntil([&] { return dialog->votedIndex() == 0 && child<QWidget>(dialog, "pollResult_1"); }));
    EXPECT_EQ(child<QWidget>(dialog, "pollResult_0")->property("percentage").toInt(), 0);
    EXPECT_EQ(child<QLabel>(dialog, "pollTotalVotes"), nullptr);
}

TEST_F(AnnouncementDialogTest, OpensOnResultsWhenAlreadyVoted) {
    // A stored vote makes the dialog start on the results without a click. Option 1 is marked as
    // the user's from userVotedOption, independently of the percentages.
    auto* dialog = open(Json{{"id", "a"}, {"pollQuestion", "Q"}, {"pollOptions", {"One", "Two"}}, {"userVotedOption", 1},
                             {"pollResults", {{"totalVotes", 5}, {"results", {{{"text", "z"}, {"percentage", 40}}}}}}});
    EXPECT_TRUE(child<QWidget>(dialog, "pollResult_1")->property("voted").toBool());
    // A result without "index" reads as index 0, so it matches only the first option.
    EXPECT_EQ(child<QWidget>(dialog, "pollResult_0")->property("percentage").toInt(), 40);
    EXPECT_EQ(child<QWidget>(dialog, "pollResult_1")->property("percentage").toInt(), 0);
    EXPECT_EQ(child<QLabel>(dialog, "pollTotalVotes")->text(), "5 total votes");
    QWidget* row = child<QWidget>(dialog, "pollResult_0");
    // Clicking a result row must not send another vote.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_TRUE(votes.empty());
}

TEST_F(AnnouncementDialogTest, PollWithoutQuestionIsNoPoll) {
    // The question is a single space, which counts as missing, so the whole section is dropped
    // even though an option exists.
    auto* dialog = open(Json{{"id", "a"}, {"pollQuestion", " "}, {"pollOptions", {"One"}}});
    EXPECT_EQ(child<QWidget>(dialog, "pollSection"), nullptr);
}

// Opens either update dialog with the callbacks its constructor takes. Unlike the announcement
// fixture, it passes no overlay handle to the dialog, so in these tests a click is judged by the
// callback it reaches.
class UpdateDialogTest : public PromptFixture {
protected:
    static AppUpdateInfo info(const Json& j) { return AppUpdateInfo::fromJson(j); }
    template <typename T, typename... Callbacks>
    T* open(bool dismissible, AppUpdateInfo i, Callbacks... callbacks) {
        auto* dialog = new T(std::move(i), callbacks...);
        OverlayOptions options;
        // False makes the overlay ignore taps outside and Escape, which the forced update depends
        // on; true lets a tap outside close it.
        options.dismissible = dismissible;
        options.maxWidth = 448;
        navigator->openOverlay(dialog, options);
        return dialog;
    }
};

TEST_F(UpdateDialogTest, ForcedDialogTextsAndButton) {
    int updates = 0;
    // An empty title falls back to the dialog's own heading. The notes are split at line breaks
    // and lose their leading "- ", so "- a\n- b" becomes the rows "a" and "b".
    auto* dialog = open<ForceUpdateDialog>(false, info(Json{{"title", ""}, {"latestVersion", "2.0.0"}, {"releaseNotes", "- a\n- b"}}),
                                           std::function<void()>([&] { ++updates; }));
    EXPECT_EQ(child<QLabel>(dialog, "updateTitle")->text(), "Update Required");
    EXPECT_EQ(child<QLabel>(dialog, "updatePillText")->text(), "CRITICAL UPDATE REQUIRED");
    // The installed version as the version check sends it (the fixture's), not the record's default.
    EXPECT_EQ(child<QLabel>(dialog, "currentVersion")->text(), "v1.0.4");
    EXPECT_EQ(child<QLabel>(dialog, "latestVersion")->text(), "v2.0.0");
    EXPECT_TRUE(child<QLabel>(dialog, "updateParagraph")->text().startsWith("This release includes critical security updates"));
    EXPECT_EQ(child<QLabel>(dialog, "releaseNote_1")->text(), "b");
    EXPECT_EQ(child(dialog, "remindMeLaterButton"), nullptr);
    auto* button = child<GradientButton>(dialog, "updateNowButton");
    EXPECT_EQ(button->label(), "Update Now");
    click(button);
    // The second click counts too: the forced dialog stays open with a working button, so the user
    // can try again if the first attempt led nowhere.
    click(button);
    EXPECT_EQ(updates, 2);
    tapOutside();
    // Neither the tap nor Escape may remove the dialog, so the overlay count stays at 1.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(navigator->overlayCount(), 1);
}

TEST_F(UpdateDialogTest, OptionalDialogTextsAndCallbacks) {
    int updates = 0, later = 0;
    // Notes that are present but empty remove both the box and the paragraph. Absent notes behave
    // differently and bring a default line, as the test for a missing title shows.
    auto* dialog = open<OptionalUpdateDialog>(true, info(Json{{"title", ""}, {"clientVersion", "1.0.4"}, {"releaseNotes", ""}}),
                                              std::function<void()>([&] { ++updates; }),
                                              std::function<void()>([&] { ++later; }));
    EXPECT_EQ(child<QLabel>(dialog, "updateTitle")->text(), "A New Version is Here!");
    EXPECT_EQ(child<QLabel>(dialog, "updatePillText")->text(), "NEW UPDATE AVAILABLE");
    EXPECT_EQ(child<QLabel>(dialog, "currentVersion")->text(), "v1.0.4");
    EXPECT_EQ(child<QLabel>(dialog, "updateParagraph"), nullptr);
    EXPECT_EQ(child<QWidget>(dialog, "releaseNotesBox"), nullptr);
    click(child(dialog, "updateNowButton"));
    click(child(dialog, "remindMeLaterButton"));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(later, 1);
    tapOutside();
    EXPECT_EQ(navigator->overlayCount(), 0);
    // One click on each button gave 1 + 1. A sum still at 2 shows that closing by a tap outside
    // calls neither callback.
    EXPECT_EQ(updates + later, 2);
}

TEST_F(UpdateDialogTest, MissingTitleShowsTheRecordsDefault) {
    // An absent title takes the record's default, "Update Available", while an empty one takes the
    // dialog's own heading. The callbacks can be empty functions because nothing is clicked here.
    auto* dialog = open<OptionalUpdateDialog>(true, info(Json::object()), std::function<void()>(), std::function<void()>());
    EXPECT_EQ(child<QLabel>(dialog, "updateTitle")->text(), "Update Available");
    EXPECT_EQ(child<QLabel>(dialog, "releaseNote_0")->text(),
              "This update includes important performance improvements and bug fixes.");
}

TEST_F(UpdateDialogTest, ScrollBarThumbAlwaysShownAboveThreeLines) {
    // Three lines sit just below the limit and four just above it, so the pair pins down where the
    // scroll bar becomes permanent.
    for (const auto& [notes, policy] : {std::pair{"a\nb\nc", Qt::ScrollBarAsNeeded}, std::pair{"a\nb\nc\nd", Qt::ScrollBarAlwaysOn}}) {
        auto* dialog = open<ForceUpdateDialog>(false, info(Json{{"releaseNotes", notes}}), std::function<void()>());
        auto* scroll = child<QScrollArea>(dialog, "releaseNotes");
        EXPECT_EQ(scroll->verticalScrollBarPolicy(), policy) << notes;
        EXPECT_LE(child<QWidget>(dialog, "releaseNotesBox")->maximumHeight(), 140);
        navigator->closeAllOverlays();
    }
}

TEST_F(UpdateDialogTest, LookFollowsTheStoredThemeChoice) {
    struct Case {
        // A stored choice of dark or light wins over the system, so both are paired with the
        // opposite system setting. Only System follows it, once each way.
        ThemeMode mode;
        bool systemDark;
        bool dark;
    } cases[] = {{ThemeMode::Dark, false, true}, {ThemeMode::Light, true, false}, {ThemeMode::System, true, true},
                 {ThemeMode::System, false, false}};
    for (const auto& c : cases) {
        // The choice is stored and the fake system setting changed before the dialog is built, so
        // its look is computed from both.
        runTask(ThemeController::instance().setThemeMode(c.mode));
        appearance->dark = c.systemDark;
        auto* dialog = open<OptionalUpdateDialog>(true, info(Json::object()), std::function<void()>(), std::function<void()>());
        EXPECT_EQ(dialog->currentLook().dark, c.dark);
        EXPECT_EQ(dialog->currentLook().cardFill, c.dark ? QColor(0x13, 0x18, 0x26) : QColor(Qt::white));
        EXPECT_EQ(dialog->currentLook().mutedText, c.dark ? QColor(0x94, 0xA3, 0xB8) : QColor(0x64, 0x74, 0x8B));
        navigator->closeAllOverlays();
    }
}

TEST_F(UpdateDialogTest, ServerTextsArePlainText) {
    // The note's "- " is removed as a list mark, but the tags after it must reach the label
    // untouched and be shown as typed.
    auto* dialog = open<OptionalUpdateDialog>(true, info(Json{{"title", "<h1>Big</h1>"}, {"releaseNotes", "- <b>x</b>"}}),
                                              std::function<void()>(), std::function<void()>());
    for (const char* name : {"updateTitle", "releaseNote_0", "latestVersion"})
        EXPECT_EQ(child<QLabel>(dialog, name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(child<QLabel>(dialog, "releaseNote_0")->text(), "<b>x</b>");
}

} // namespace
} // namespace prompts_test
