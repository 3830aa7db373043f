// The mock entry page offscreen: the start-up choice, the manual save replacing the page, the scorecard tab.
#include "MockPagesFixture.h"
#include "QtPrinters.h"
#include "pictures/PictureFixtures.h"

#include "screens/mocks/MockAnalysisScreen.h"
#include "screens/mocks/MockEntryScreen.h"
#include "services/mocks/MockService.h"
#include "store/LocalStorageService.h"

#include <QComboBox>
#include <QLineEdit>

using testing_support::ScriptedResponse;

namespace {

// Exercises the entry page from its start-up choice of exam through its two ways of logging a
// mock: typing it in, or picking a scorecard picture and having the server extract the figures.
// The picture path runs in order: a replaceable picker supplies bytes, the page checks and decodes
// them off the interface's thread, and an upload follows only when extraction is asked for. Slow,
// refused and dropped answers are scripted to see what the page keeps, shows and sends in between.
// Results are read from the page, the navigator's messages, the server's request log and local
// storage.
Json entryScreenJson(const char* text) { return *json::parse(std::string_view(text)); }

// A scorecard as a screenshot tool writes it.
QByteArray scorecardPng() { return pictures_test::encoded(pictures_test::filled(360, 640, qRgb(240, 240, 250)), "png"); }

class MockEntryScreenTest : public MockPagesFixture {
protected:
    void SetUp() override {
        MockPagesFixture::SetUp();
        // The preset list fails in every test here, so the presets that appear, such as SBI PO
        // Prelims, are ones the page has without the server.
        server->route("GET", "/mocks/exam-presets", ScriptedResponse::json(500, {{"message", "x"}}));
    }
    void TearDown() override {
        // The picker is set outside any page and would otherwise carry over into the next test.
        mock_entry::resetPicker();
        MockPagesFixture::TearDown();
    }
    // The start-up choice depends on the presets, so the page is handed back only once their
    // loading has ended, here by failing.
    MockEntryScreen* open() {
        auto* page = showPage(new MockEntryScreen());
        EXPECT_TRUE(testing_support::waitUntil([page] { return !page->isLoadingPresets(); }));
        QApplication::processEvents();
        return page;
    }
};

TEST_F(MockEntryScreenTest, StartUpTable) {
    struct Case {
        std::optional<QStringList> preparing;
        QString preset; // "" for custom
        QString custom;
        QString title;
        QString sectionCount;
    };
    // Three starts: an exam family that maps to a preset, a name that matches no preset and
    // becomes a custom exam with its spaces trimmed, and no stated exam, which takes the preset
    // but leaves the title empty.
    const Case cases[] = {
        {QStringList{QStringLiteral("Banking")}, QStringLiteral("SBI PO Prelims"), QString(),
         QStringLiteral("SBI PO Prelims Full Mock #1"), QStringLiteral("Sections (3)")},
        {QStringList{QStringLiteral("  SSC CGL ")}, QString(), QStringLiteral("SSC CGL"), QStringLiteral("SSC CGL Full Mock #1"),
         QStringLiteral("Sections (4)")},
        {std::nullopt, QStringLiteral("SBI PO Prelims"), QString(), QString(), QStringLiteral("Sections (3)")},
    };
    for (const auto& c : cases) {
        // The signed-in user outlasts each round, so the case without an exam has to overwrite the
        // previous profile with an empty one.
        if (c.preparing) signIn(*c.preparing);
        else AuthService::instance().updateUserFromSync(UserProfile{});
        MockEntryScreen* page = open();
        // Both tabs start from the same choice, although they are changed separately afterwards.
        for (const auto* exam : {&page->manualExam(), &page->ocrExam()}) {
            EXPECT_EQ(exam->preset ? exam->preset->name : QString(), c.preset);
            EXPECT_EQ(exam->isCustom, c.preset.isEmpty());
            EXPECT_EQ(exam->customName, c.custom);
        }
        EXPECT_EQ(page->titleText(), c.title);
        page->showTab(1);
        QApplication::processEvents();
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("manualSectionCount"))->text(), c.sectionCount);
        // Only the custom case checks the total; its four default sections add up to 100
        // questions.
        if (c.preset.isEmpty()) {
            EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("manualQuestionTotal"))->text(), u"100 Questions Total");
        }
        // Closes the page so that the next case builds a new one, as the start-up choice is made
        // only when a page opens.
        navigator->pop();
        QApplication::processEvents();
    }
}

TEST_F(MockEntryScreenTest, PresetReplacesTitleCustomKeepsItAndTabsAreIndependent) {
    signIn({QStringLiteral("SSC CGL")});
    MockEntryScreen* page = open();
    page->chooseManualExam(1);
    EXPECT_EQ(page->titleText(), u"SSC CGL Tier 1 Full Mock #1");
    // -1 stands for the custom exam and other values are positions in the preset list. Going back
    // to custom keeps the title the preset had written, so a title is not lost by switching.
    page->chooseManualExam(-1);
    EXPECT_EQ(page->titleText(), u"SSC CGL Tier 1 Full Mock #1");
    EXPECT_EQ(page->sections().size(), 4);
    EXPECT_TRUE(page->ocrExam().isCustom);
    page->chooseOcrExam(0);
    EXPECT_TRUE(page->manualExam().isCustom);
    EXPECT_EQ(page->ocrExam().preset->name, u"SBI PO Prelims");
    QApplication::processEvents();
}

TEST_F(MockEntryScreenTest, ManualSaveCreatesFinalizesAndOpensTheReport) {
    signIn({QStringLiteral("Banking")});
    // Sends the posted mock back with an id added, as the finalize request needs that id in its
    // path.
    server->route("POST", "/mocks", [](const testing_support::RecordedRequest& r) {
        Json mock = r.json();
        mock["id"] = "srv_1";
        return ScriptedResponse::json(201, Json{{"mock", mock}});
    });
    server->route("POST", "/mocks/srv_1/finalize",
                  ScriptedResponse::json(200, entryScreenJson(R"({"mock":{"id":"srv_1","title":"Done","status":"FINALIZED"}})")));
    server->route("GET", "/mocks/srv_1", ScriptedResponse::json(200, entryScreenJson(R"({"mock":{"id":"srv_1","title":"Done"}})")));
    MockEntryScreen* page = open();
    bool saved = false;
    QObject::connect(page, &MockEntryScreen::saved, [&saved] { saved = true; });
    page->showTab(1);
    ASSERT_TRUE(clickOn(QStringLiteral("manualSave")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return saved; }));
    settle();
    auto* report = qobject_cast<MockAnalysisScreen*>(navigator->currentPage());
    ASSERT_NE(report, nullptr);
    // The depth is still 2, so the report has taken the entry page's place; had it been pushed on
    // top, the depth would be 3 and going back would land on a form already saved.
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(report->mock()->id, u"srv_1");
    const auto finalize = server->requestsTo(QStringLiteral("/mocks/srv_1/finalize"));
    ASSERT_EQ(finalize.size(), 1);
    // Finalizing sends no body: the id in the path says which mock is meant.
    EXPECT_TRUE(finalize[0].body.isEmpty());
    const Json body = server->requestsTo(QStringLiteral("/mocks"))[0].json();
    // Nothing was typed, so the title is the one suggested at start-up and the source is the
    // form's default.
    EXPECT_EQ(body["title"], "SBI PO Prelims Full Mock #1");
    EXPECT_EQ(body["source"], "TESTBOOK");
}

TEST_F(MockEntryScreenTest, ScorecardTextFigureShowsThenFailsToSave) {
    signIn({QStringLiteral("Banking")});
    mock_entry::setPicker([](QWidget*) {
        return std::optional<mock_entry::PickedPicture>({scorecardPng(), QStringLiteral("card.png")});
    });
    server->route("POST", "/mocks/analyze-image",
                  ScriptedResponse::json(200, entryScreenJson(R"({"data":{"totalScore":"150","percentile":0,"sections":[{"name":"Quant","score":12.5,"accuracy":80},3]}})")));
    MockEntryScreen* page = open();
    ASSERT_TRUE(clickOn(QStringLiteral("ocrUpload")));
    ASSERT_TRUE(testing_support::waitUntil([page] { return page->hasPicture(); }));
    QApplication::processEvents();
    ASSERT_TRUE(clickOn(QStringLiteral("ocrExtract")));
    ASSERT_TRUE(testing_support::waitUntil([page] { return page->extractedData().has_value(); }));
    settle();
    EXPECT_EQ(text(QStringLiteral("ocrTotal")), u"150 pts");
    EXPECT_EQ(text(QStringLiteral("ocrPercentile")), u"0%ile");
    EXPECT_EQ(text(QStringLiteral("ocrSectionCount")), u"1");
    EXPECT_EQ(text(QStringLiteral("ocrSection0")), u"12.5 pts • 80% acc");
    const auto upload = server->requestsTo(QStringLiteral("/mocks/analyze-image"));
    ASSERT_EQ(upload.size(), 1);
    // Checks the raw multipart body: the part's name, a blank line, then the value, written with
    // its decimal as 1.0 and not 1.
    EXPECT_TRUE(upload[0].body.contains("name=\"marksPerCorrect\"\r\n\r\n1.0\r\n"));
    ASSERT_TRUE(clickOn(QStringLiteral("ocrSave")));
    // The message's beginning is enough; what follows it is the cause and is not fixed here.
    ASSERT_TRUE(testing_support::waitUntil([this] { return navigator->lastSnackBarText().startsWith(u"Failed to save mock: "); }));
    // A failed save leaves nothing in storage, and the extracted figures stay on the page.
    EXPECT_TRUE(LocalStorageService::instance().getMocks().empty());
    EXPECT_TRUE(page->extractedData().has_value());
}

TEST_F(MockEntryScreenTest, FailedExtractionKeepsResultsAndANewPickClearsThem) {
    signIn({QStringLiteral("Banking")});
    mock_entry::setPicker([](QWidget*) {
        return std::optional<mock_entry::PickedPicture>({scorecardPng(), QString()});
    });
    server->route("POST", "/mocks/analyze-image", ScriptedResponse::json(200, entryScreenJson(R"({"data":{"score":9}})")));
    MockEntryScreen* page = open();
    ASSERT_TRUE(clickOn(QStringLiteral("ocrUpload")));
    ASSERT_TRUE(testing_support::waitUntil([page] { return page->hasPicture(); }));
    QApplication::processEvents();
    testing_support::runTask(page->runOcrAnalysis());
    ASSERT_TRUE(page->extractedData().has_value());
    // Replaces the earlier answer for the same path, so the second extraction fails while the
    // results of the first are on show.
    server->route("POST", "/mocks/analyze-image", ScriptedResponse::json(413, {{"error", "Image too large"}}));
    testing_support::runTask(page->runOcrAnalysis());
    settle();
    EXPECT_EQ(navigator->lastSnackBarText(), u"OCR extraction failed: Exception: Image too large");
    // A failure must not wipe figures already extracted; only a new picture does that, as the end
    // of the test shows.
    EXPECT_TRUE(page->extractedData().has_value());
    EXPECT_EQ(server->requestsTo(QStringLiteral("/mocks/analyze-image")).last().header("Content-Type")->startsWith("multipart"), true);
    page->pickImage();
    // The picture is prepared off the interface's thread: until it is, the page is as it was.
    EXPECT_TRUE(page->extractedData().has_value());
    // The old results go when the new picture is ready and not when it is picked, so results and
    // picture change together.
    ASSERT_TRUE(testing_support::waitUntil([page] { return !page->extractedData().has_value(); }));
    EXPECT_TRUE(page->hasPicture());
}

// A picked file is checked and decoded off the interface's thread (the pick returns before the page holds it);
// one the check refuses is told in plain words, is not kept and is never sent.
TEST_F(MockEntryScreenTest, PickedFilesAreCheckedOffTheInterfacesThreadAndARefusalIsTold) {
    signIn({QStringLiteral("Banking")});
    MockEntryScreen* page = open();
    const QString heavy = QStringLiteral("OCR extraction failed: The picture is saved in a form too heavy to open safely");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString told; // empty: kept
    };
    // The refusals depend on how the file is built and not on its size alone. The two single-scan
    // pictures have nearly the same pixel count, 6324 x 6324 = 39,992,976 and 7300 x 5479 =
    // 39,996,700, yet only the one with full-resolution colour is refused: it needs three samples
    // a pixel, about 120 million, against one and a half, about 60 million, for the other.
    const Case cases[] = {
        {"a scorecard", scorecardPng(), QString()},
        {"progressive with many scans", pictures_test::manyScans(6000, 6000, 1000), heavy},
        {"one scan of part of its frame at the pixel cap", pictures_test::oneScan(6324, 6324, {0x11, 0x11, 0x11}, {1}),
         heavy},
        {"one scan of part of its frame, colour at half resolution, at the pixel cap",
         pictures_test::oneScan(7300, 5479, {0x22, 0x11, 0x11}, {1}), QString()},
        {"scans behind a reserved marker", pictures_test::hiddenScans(0x02, true, 400),
         QStringLiteral("OCR extraction failed: The picture is damaged or incomplete")},
    };
    QStringList told;
    QObject::connect(navigator.get(), &Navigator::snackBarRequested, navigator.get(),
                     [&told](const QString& message) { told << message; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a picture, otherwise one kept from the case before would
        // satisfy the checks below at once.
        page->removeImage();
        told.clear();
        mock_entry::setPicker([&c](QWidget*) { return std::optional<mock_entry::PickedPicture>({c.bytes, QStringLiteral("card.jpg")}); });
        page->pickImage();
        // Holds even for the good scorecard: the pick returns before the background check is done,
        // so having a picture here would mean the work ran on the interface's thread.
        EXPECT_FALSE(page->hasPicture());
        if (c.told.isEmpty()) {
            ASSERT_TRUE(testing_support::waitUntil([page] { return page->hasPicture(); }));
            QApplication::processEvents();
            EXPECT_NE(find(QStringLiteral("ocrPreview")), nullptr);
            EXPECT_TRUE(told.isEmpty());
        } else {
            // A refusal has no other visible sign to wait for, so the wait is on the message; the
            // comparison after it also requires that it was told exactly once.
            ASSERT_TRUE(testing_support::waitUntil([&] { return !told.isEmpty(); }));
            EXPECT_EQ(told, QStringList{c.told});
            EXPECT_FALSE(page->hasPicture());
        }
    }
    // Checked once after all cases: picking alone never uploads, whether the file was kept or
    // refused.
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/mocks/analyze-image")).isEmpty());
}

// A scorecard upload whose kept-alive connection closes before any answer: the transport would send it again on a
// new connection and the server would analyse it twice. It reaches the server once and the user is told, once,
// that the extraction failed.
TEST_F(MockEntryScreenTest, AnUploadWhoseConnectionClosesUnansweredGoesOnceAndIsToldAsFailed) {
    signIn({QStringLiteral("Banking")});
    mock_entry::setPicker([](QWidget*) {
        return std::optional<mock_entry::PickedPicture>({scorecardPng(), QStringLiteral("card.png")});
    });
    // An ordinary request whose only use is to leave an open connection behind; a resend would be
    // a matter of reusing such a connection, not of a new one.
    server->route("GET", "/warm", ScriptedResponse::json(200, Json::object()));
    server->route("POST", "/mocks/analyze-image", ScriptedResponse::dropped());
    MockEntryScreen* page = open();
    QStringList told;
    QObject::connect(navigator.get(), &Navigator::snackBarRequested, navigator.get(),
                     [&told](const QString& message) { told << message; });
    ASSERT_TRUE(clickOn(QStringLiteral("ocrUpload")));
    ASSERT_TRUE(testing_support::waitUntil([page] { return page->hasPicture(); }));
    QApplication::processEvents();
    // A connection to the server left open for the upload to go on.
    testing_support::runTask(ApiClient::instance().get(QStringLiteral("/warm")));
    // Drops the warm-up request from the log, so only what the extraction causes is counted.
    server->clearRequests();
    ASSERT_TRUE(clickOn(QStringLiteral("ocrExtract")));
    ASSERT_TRUE(testing_support::waitUntil([&told] { return !told.isEmpty(); }));
    // The failure message alone does not rule out a second upload still on its way, so the server
    // must stay quiet for a while before the requests are counted.
    ASSERT_TRUE(server->waitIdle(200));
    settle();
    EXPECT_EQ(server->requestsTo(QStringLiteral("/mocks/analyze-image")).size(), 1);
    EXPECT_EQ(told, QStringList{QStringLiteral("OCR extraction failed: Connection closed before an answer arrived")});
    EXPECT_FALSE(page->extractedData().has_value());
    // The picture stays, so the user can ask for the extraction again without picking the file
    // anew.
    EXPECT_TRUE(page->hasPicture());
}

TEST_F(MockEntryScreenTest, ClosedDuringASaveNeitherNavigatesNorTellsButTheMockStays) {
    signIn({QStringLiteral("Banking")});
    ScriptedResponse slow = ScriptedResponse::json(201, entryScreenJson(R"({"mock":{"id":"srv_5"}})"));
    // The delay keeps the first request of the save unanswered while the page is closed.
    slow.delayMs = 200;
    server->route("POST", "/mocks", slow);
    server->route("POST", "/mocks/srv_5/finalize", ScriptedResponse::json(200, entryScreenJson(R"({"mock":{"id":"srv_5"}})")));
    MockEntryScreen* page = open();
    bool saved = false;
    QObject::connect(page, &MockEntryScreen::saved, [&saved] { saved = true; });
    page->showTab(1);
    ASSERT_TRUE(clickOn(QStringLiteral("manualSave")));
    navigator->pop();
    // As the main loop does on its next turn: the closed page goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Storage is the only place left to watch: the save must run to its end without the page that
    // began it.
    ASSERT_TRUE(testing_support::waitUntil([] { return LocalStorageService::instance().getMock(QStringLiteral("srv_5")).has_value(); }));
    settle();
    // The signal, the navigation to a report and any message all belong to the page, so none of
    // them may follow once it is closed; the depth of 1 is the page beneath.
    EXPECT_FALSE(saved);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->lastSnackBarText(), u"");
}

TEST_F(MockEntryScreenTest, RemoveDuringAnExtractionStillShowsTheAnswer) {
    signIn({QStringLiteral("Banking")});
    mock_entry::setPicker([](QWidget*) {
        return std::optional<mock_entry::PickedPicture>({scorecardPng(), QStringLiteral("a.jpg")});
    });
    ScriptedResponse slow = ScriptedResponse::json(200, entryScreenJson(R"({"data":{"totalScore":88}})"));
    // Long enough for the remove click to arrive while the extraction is still waiting for its
    // answer.
    slow.delayMs = 150;
    server->route("POST", "/mocks/analyze-image", slow);
    MockEntryScreen* page = open();
    ASSERT_TRUE(clickOn(QStringLiteral("ocrUpload")));
    ASSERT_TRUE(testing_support::waitUntil([page] { return page->hasPicture(); }));
    QApplication::processEvents();
    ASSERT_TRUE(clickOn(QStringLiteral("ocrExtract")));
    ASSERT_TRUE(clickOn(QStringLiteral("ocrRemove")));
    // Removal takes effect at once and does not cancel the request in flight.
    EXPECT_FALSE(page->hasPicture());
    ASSERT_TRUE(testing_support::waitUntil([page] { return page->extractedData().has_value(); }));
    settle();
    // The late answer is still shown although its picture is gone, and the upload control is back
    // beside it, ready for another picture.
    EXPECT_EQ(text(QStringLiteral("ocrTotal")), u"88 pts");
    EXPECT_NE(find(QStringLiteral("ocrUpload")), nullptr);
}

} // namespace
