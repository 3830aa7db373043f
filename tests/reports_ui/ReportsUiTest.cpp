// The report form, a report's page with its conversation, and the "My Reports" list, offscreen against the
// loopback server.
#include "shell/ShellFixture.h"

#include "core/Clock.h"
#include "screens/reports/MyReportsScreen.h"
#include "screens/reports/ReportDetailScreen.h"
#include "screens/reports/ReportFlows.h"
#include "screens/reports/ReportModal.h"
#include "screens/reports/ReportViews.h"
#include "services/infra/ApiException.h"
#include "services/reports/ReportsService.h"
#include "theme/AppColors.h"
#include "widgets/common/BusyButton.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "pictures/PictureFixtures.h"

using namespace shell_test;

namespace {

// Gives the tests a real, decodable JPEG built in memory, so no picture file has to ship with
// them. The size test also uses it as the valid head of a much larger file.
QByteArray smallJpeg() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into the byte array through the pointer, so the array is declared
    // first and outlives it. It must be open for writing before the image is saved into it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// The smallest report record the tests serve or store. It leaves out userId, imageUrl, assignedTo,
// eta and _count, and a test adds those it needs to the returned object. The fixed creation time
// is what lets the card test expect "Mar 5".
Json reportJson(const char* id, const char* conversation = "NONE", const char* status = "OPEN") {
    Json r = Json::object();
    r["id"] = id;
    r["type"] = "BUG";
    // The title follows from the id, so "r3" gives "Title r3" and a test can tell whose record is
    // on screen. The std::string is needed because two C strings cannot be joined with a plus.
    r["title"] = std::string("Title ") + id;
    r["description"] = "What happened";
    r["status"] = status;
    r["createdAt"] = "2026-03-05T10:00:00.000Z";
    r["conversationStatus"] = conversation;
    return r;
}

// One chat message as the server sends it. The author id matters most: the page compares it to
// decide whether the bubble is the user's own, while the name is only for show.
Json message(const char* id, const char* body, const char* authorId, const char* name = "Support") {
    Json m = Json::object();
    m["id"] = id;
    m["body"] = body;
    m["createdAt"] = "2026-03-05T10:05:00.000Z";
    m["author"] = Json{{"id", authorId}, {"name", name}};
    return m;
}

// Each test starts signed in, with one blank page on an 800 by 1000 navigator and a scripted
// picture picker. Depths and overlay counts in the tests are counted from there: depth 1, no
// overlays.
class ReportsUiTest : public ShellFixture {
protected:
    // The base set-up runs first because the lines after it already use the navigator.
    void SetUp() override {
        ShellFixture::SetUp();
        signIn();
        navigator->resize(800, 1000);
        // The blank root makes the stack depth 1, so a single pushed page gives 2 and a page
        // opened from it gives 3.
        navigator->setRoot(new QWidget());
        // A Qt widget counts as visible only once its window is shown. Without this call the
        // lookups below would skip everything and report it as hidden.
        navigator->show();
        // The picker reads the fixture's fields at the moment of the pick, not now, so a test can
        // change the picture between two picks on the same form. It also notes which source was
        // asked for.
        image_picker::setPicker([this](ImageSource source, const ImagePickOptions&, QWidget*) -> std::optional<PickedImage> {
            pickedFrom << source;
            if (pickFailure) throw std::runtime_error(pickFailure);
            return picked;
        });
    }
    // The installed picker holds a pointer to this fixture, so it is taken out before the fixture
    // goes away. Otherwise a later pick would run on a dead object.
    void TearDown() override {
        image_picker::resetPicker();
        ShellFixture::TearDown();
    }

    // Opens the form over the current page and runs the pending events once, so that its labels
    // are in place before a test reads them. The callback is handed on to the form and is empty by
    // default.
    ReportModal* openForm(const QString& type, std::function<void()> onSubmitted = {}) {
        ReportModal* form = ReportModal::show(*navigator, type, std::move(onSubmitted));
        QApplication::processEvents();
        return form;
    }
    // Sets the fields through the widgets rather than the form, so the change signals fire and the
    // counters and length limits react as they do to typing.
    void fill(const QString& title, const QString& description) {
        find<QLineEdit>(QStringLiteral("reportTitleField"))->setText(title);
        find<QPlainTextEdit>(QStringLiteral("reportDescriptionField"))->setPlainText(description);
    }
    // Several pages can hold a label of the same name, so the first one actually on screen wins.
    // The "<hidden>" answer keeps a missing label apart from a visible one whose text is empty.
    QString visibleText(const QString& name) const {
        for (auto* l : navigator->findChildren<QLabel*>(name))
            if (l->isVisible()) return l->text();
        return QStringLiteral("<hidden>");
    }
    // The same search for other widget types. It returns null when nothing of that name is on
    // screen, and a widget whose parent is hidden counts as not on screen too.
    template <typename T = QWidget> T* visible(const QString& name) const {
        for (auto* w : navigator->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // The same path can serve both loading and sending, as a report's messages do, so the method
    // has to be checked as well. The result keeps the order in which the server recorded the
    // requests.
    QList<RecordedRequest> posted(const QString& path) const {
        QList<RecordedRequest> out;
        for (const auto& r : server.requestsTo(path))
            if (r.method == "POST") out << r;
        return out;
    }
    // Keeps the order of the service's cache, so comparing the list checks order and duplicates as
    // well as content.
    static QStringList cachedIds() {
        QStringList out;
        for (const auto& r : ReportsService::instance().getCachedReports())
            out << r.id;
        return out;
    }
    // Writes past the service straight into the store, as if left by an earlier run. Call it
    // before building the screen that should find the records.
    void storeReports(const Json& list) {
        JsonList out;
        for (const Json& r : list)
            out.push_back(r);
        store().saveMyReports(out);
    }
    // Pushes the page and runs the events once, which does not mean its load has ended. Callers
    // still wait for isLoading to turn false before they look at the content.
    ReportDetailScreen* openDetail(const QString& id, std::optional<ReportItem> initial = std::nullopt) {
        auto* page = new ReportDetailScreen(id, std::move(initial));
        navigator->push(page);
        QApplication::processEvents();
        return page;
    }
    // The texts come in the order of the widget tree, which the tests read as the order of the
    // conversation.
    QStringList bubbleTexts() const {
        QStringList out;
        for (auto* l : navigator->findChildren<QLabel*>(QStringLiteral("reportMessageBody")))
            if (l->isVisible()) out << l->text();
        return out;
    }

    // What the next pick hands to the form. While it is empty, a pick returns no picture.
    std::optional<PickedImage> picked;
    const char* pickFailure = nullptr;
    QList<ImageSource> pickedFrom;
};

// ---- shared texts ----

TEST(ReportViews, UploadNamesChatChipsAndErrorTexts) {
    // The space and the opening bracket each turn into an underscore, hence two in a row before
    // the 1, and the closing bracket gives one more. The dot is kept, so the extension survives.
    EXPECT_EQ(report_view::uploadFileName(QStringLiteral("My Screen (1).png"), 1741082400000),
              QStringLiteral("report_1741082400000_My_Screen__1_.png"));
    // The three underscores after the 5 are the separator, the é and the first slash. The two dots
    // stay but no slash does, so the name cannot act as a path.
    EXPECT_EQ(report_view::uploadFileName(QStringLiteral("é/../x.jpg"), 5),
              QStringLiteral("report_5___.._x.jpg"));
    EXPECT_EQ(report_view::statusLabel(QStringLiteral("IN_PROGRESS")), QStringLiteral("IN PROGRESS"));

    // The count matters only for an open conversation, and there only above zero. NONE and CLOSED
    // are both given 3 messages to show that the number is ignored.
    struct Case {
        const char* conversation;
        int count;
        const char* text;
    } cases[] = {
        {"NONE", 3, ""}, {"OPEN", 0, "Chat open"}, {"OPEN", 3, "Chat (3)"}, {"CLOSED", 3, "Chat closed"}};
    for (const auto& c : cases) {
        ReportItem r;
        r.conversationStatus = QString::fromLatin1(c.conversation);
        r.messageCount = c.count;
        EXPECT_EQ(report_view::chatChipText(r), QString::fromUtf8(c.text)) << c.conversation << c.count;
    }

    // The form's text puts "Exception: " before the service's own errors and the inline text
    // leaves it out. A server refusal reads the same in both, with its status code.
    const auto own = std::make_exception_ptr(ReportsError("Could not obtain upload URL from server"));
    EXPECT_EQ(report_view::errorTextForm(own),
              QStringLiteral("Exception: Could not obtain upload URL from server"));
    EXPECT_EQ(report_view::inlineErrorText(own), QStringLiteral("Could not obtain upload URL from server"));
    const auto refused = std::make_exception_ptr(ApiException(503, QStringLiteral("busy")));
    EXPECT_EQ(report_view::errorTextForm(refused), QStringLiteral("ApiException (503): busy"));
    EXPECT_EQ(report_view::inlineErrorText(refused), QStringLiteral("ApiException (503): busy"));
}

// ---- the form ----

TEST_F(ReportsUiTest, FormChecksTheTrimmedTitleFirstThenTheDescription) {
    // The first title is 5 characters long but only 2 after trimming. The second case breaks both
    // rules and gets the title's error, which proves the order. The third has a title of exactly 3
    // and a description of 13 characters that trims to 9, one short of the limit.
    const struct {
        const char* title;
        const char* description;
        const char* error;
    } cases[] = {
        {"ab   ", "Long enough description", "Please enter a title of at least 3 characters"},
        {"ab", "123456789", "Please enter a title of at least 3 characters"},
        {"  abc  ", "  123456789  ", "Please describe the issue in at least 10 characters"},
    };
    // One form serves the three cases, so this also shows that a new error takes the place of the
    // one before.
    ReportModal* form = openForm(QStringLiteral("BUG"));
    for (const auto& c : cases) {
        fill(QString::fromUtf8(c.title), QString::fromUtf8(c.description));
        form->submit();
        QApplication::processEvents();
        EXPECT_EQ(form->error(), QString::fromUtf8(c.error)) << c.title;
        EXPECT_EQ(visibleText(QStringLiteral("reportError")), QString::fromUtf8(c.error));
    }
    // Checked once at the end, so it covers the three refused tries together.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/reports")).isEmpty());
}

TEST_F(ReportsUiTest, FormCountersLimitsAndTheTypeSwitch) {
    // The type is passed in lower case on purpose: the form brings it to upper case, and the
    // checks below read it that way.
    ReportModal* form = openForm(QStringLiteral("suggestion"));
    EXPECT_EQ(form->type(), QStringLiteral("SUGGESTION"));
    EXPECT_EQ(visibleText(QStringLiteral("reportHeader")), QStringLiteral("Suggest a Feature"));
    EXPECT_EQ(visibleText(QStringLiteral("reportTitleCounter")), QStringLiteral("0/140"));
    EXPECT_EQ(visibleText(QStringLiteral("reportDescriptionCounter")), QStringLiteral("0/4000"));

    // Both texts are over their limit, the title by 10 and the description by 1. QLineEdit has a
    // maximum length of its own but QPlainTextEdit has none, so the form has to cut the
    // description itself.
    fill(QString(150, u'x'), QString(4001, u'y'));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reportTitleField"))->text().size(), 140);
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("reportDescriptionField"))->toPlainText().size(), 4000);
    EXPECT_EQ(visibleText(QStringLiteral("reportTitleCounter")), QStringLiteral("140/140"));
    EXPECT_EQ(visibleText(QStringLiteral("reportDescriptionCounter")), QStringLiteral("4000/4000"));

    // Switching the type changes the header, banner, placeholder and button but leaves the fields
    // alone. The placeholder can be read even while the field holds text.
    click(QStringLiteral("reportTypeBug"));
    EXPECT_EQ(form->type(), QStringLiteral("BUG"));
    EXPECT_EQ(visibleText(QStringLiteral("reportHeader")), QStringLiteral("Report a Bug"));
    EXPECT_EQ(visibleText(QStringLiteral("reportBannerText")),
              QStringLiteral("Found something broken? Tell us what went wrong so we can fix it promptly."));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reportTitleField"))->placeholderText(),
              QStringLiteral("Short summary (e.g. Timer resets unexpectedly)"));
    EXPECT_EQ(find<BusyButton>(QStringLiteral("reportSubmit"))->label(), QStringLiteral("Submit Bug Report"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reportTitleField"))->text().size(),
              140); // what was typed stays
    click(QStringLiteral("reportTypeSuggestion"));
    EXPECT_EQ(find<BusyButton>(QStringLiteral("reportSubmit"))->label(), QStringLiteral("Submit Suggestion"));
    // The fill colour goes with the type as well, so the button must be recoloured on a switch and
    // not just relabelled.
    EXPECT_EQ(find<BusyButton>(QStringLiteral("reportSubmit"))->fillColor(), QColor(0x7C, 0x3A, 0xED));
}

TEST_F(ReportsUiTest, ASentReportClosesTheFormAndOffersTheList) {
    server.route("POST", "/reports", ScriptedResponse::json(201, Json{{"id", "r9"}, {"status", "OPEN"}}));
    // Scripted up front because the snack bar's action opens the list page, which loads from this
    // path.
    server.route("GET", "/reports/mine", ScriptedResponse::json(200, Json::array({reportJson("r9")})));
    int submitted = 0;
    // Counts the calls instead of setting a flag, so a callback that ran twice would be noticed.
    openForm(QStringLiteral("BUG"), [&] { ++submitted; });
    fill(QStringLiteral("  Timer resets "), QStringLiteral("It resets after a minute"));
    click(QStringLiteral("reportSubmit"));
    // The form closes itself only after the server has accepted the report, so an overlay count of
    // zero is the sign that sending is over.
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(submitted, 1);
    ASSERT_EQ(posted(QStringLiteral("/reports")).size(), 1);
    // Comparing the whole text pins the order of the keys, the trimmed title and the fixed
    // pageUrl. It also shows that no imageUrl is sent when no picture was attached.
    EXPECT_EQ(
        json::dump(posted(QStringLiteral("/reports"))[0].json()),
        R"({"type":"BUG","title":"Timer resets","description":"It resets after a minute","pageUrl":"Mobile App"})");
    EXPECT_EQ(cachedIds(), QStringList{QStringLiteral("r9")});
    EXPECT_EQ(visibleText(QStringLiteral("reportSnackText")),
              QStringLiteral("Bug reported! Thank you for helping us improve."));

    // The snack bar outlives the form that raised it. Its action pushes the list onto the blank
    // root, which gives depth 2.
    click(QStringLiteral("reportSnackAction"));
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_NE(qobject_cast<MyReportsScreen*>(navigator->currentPage()), nullptr);
}

TEST_F(ReportsUiTest, AFailedSendKeepsOneNotSentCopyUntilARetrySucceeds) {
    server.route("POST", "/reports", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    ReportModal* form = openForm(QStringLiteral("BUG"));
    fill(QStringLiteral("Timer resets"), QStringLiteral("It resets after a minute"));
    // Two failures in a row show that the second try replaces the stored copy instead of adding
    // another.
    for (int attempt = 0; attempt < 2; ++attempt) {
        form->submit();
        // Waiting for both conditions keeps the checks from running while the request is still
        // under way.
        ASSERT_TRUE(waitUntil([&] { return !form->isSubmitting() && form->error(); }));
        EXPECT_EQ(*form->error(), QStringLiteral("ApiException (503): busy"));
        EXPECT_EQ(navigator->overlayCount(), 1);
        // This one must stop the test on failure, because the next line reads the first entry.
        ASSERT_EQ(cachedIds().size(), 1) << attempt;
        EXPECT_TRUE(cachedIds()[0].startsWith(QStringLiteral("rep_local_")));
        // Moves the time on between the tries, so the single copy does not depend on both
        // happening at the same instant.
        clock->advance(5000);
    }
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reportTitleField"))->text(), QStringLiteral("Timer resets"));

    // Routing the same method and path again replaces the scripted answer, so the third try
    // succeeds with the form still holding the typed text.
    server.route("POST", "/reports", ScriptedResponse::json(201, Json{{"id", "s1"}}));
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    // The local id is gone and the server's has taken its place, so a delivered report is not
    // listed twice.
    EXPECT_EQ(cachedIds(), QStringList{QStringLiteral("s1")});
}

TEST_F(ReportsUiTest, AScreenshotUploadsInTheBackgroundAndGoesWithTheReport) {
    // The storage address points back at the loopback server, so the steps of an upload can be
    // followed in one place: ask for an address, put the bytes there, then confirm.
    const QString put = server.origin() + QStringLiteral("/storage/put");
    // The key holds a slash and a space on purpose, to check later how it is encoded in the
    // report's picture address.
    server.route(
        "POST", "/uploads/presign",
        ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(put)}, {"key", "reports/k 1.jpg"}}));
    server.route("PUT", "/storage/put", ScriptedResponse::empty(200));
    server.route("POST", "/uploads/confirm", ScriptedResponse::json(200, Json::object()));
    server.route("POST", "/reports", ScriptedResponse::json(201, Json{{"id", "r1"}}));
    // This name has characters that are replaced in the upload name. The form must still show it
    // to the user unchanged.
    picked = PickedImage{smallJpeg(), QStringLiteral("My Screen (1).png")};

    ReportModal* form = openForm(QStringLiteral("BUG"));
    click(QStringLiteral("reportAttachBox"));
    // The choice of source is an overlay of its own on top of the form, hence 2.
    ASSERT_EQ(navigator->overlayCount(), 2);
    click(QStringLiteral("reportChooseGallery"));
    EXPECT_EQ(pickedFrom, QList<ImageSource>{ImageSource::Gallery});
    EXPECT_TRUE(form->isUploadingImage());
    // Sending is blocked while the upload runs, which keeps a report from leaving before its
    // picture has an address.
    EXPECT_FALSE(find<BusyButton>(QStringLiteral("reportSubmit"))->isEnabled());
    EXPECT_EQ(visibleText(QStringLiteral("reportAttachmentStatus")),
              QStringLiteral("Uploading screenshot..."));
    ASSERT_TRUE(waitUntil([&] { return form->uploadedImageUrl().has_value(); }));
    EXPECT_EQ(visibleText(QStringLiteral("reportAttachmentStatus")), QStringLiteral("Uploaded ready"));
    EXPECT_EQ(visibleText(QStringLiteral("reportAttachmentName")), QStringLiteral("My Screen (1).png"));
    EXPECT_TRUE(find<BusyButton>(QStringLiteral("reportSubmit"))->isEnabled());
    // The file name carries the time of the pick. The clock is not advanced in this test, so
    // reading it now gives the same milliseconds.
    EXPECT_EQ(json::str(posted(QStringLiteral("/uploads/presign"))[0].json(), {"filename"}),
              QStringLiteral("report_") + QString::number(Clock::current().nowMs()) +
                  QStringLiteral("_My_Screen__1_.png"));

    fill(QStringLiteral("Crash on save"), QStringLiteral("The app closes when saving"));
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return posted(QStringLiteral("/reports")).size() == 1; }));
    // The report's picture address is built from the key and the API's base, not from the storage
    // address. In "reports/k 1.jpg" the slash becomes %2F and the space becomes a plus.
    EXPECT_EQ(json::str(posted(QStringLiteral("/reports"))[0].json(), {"imageUrl"}),
              server.apiBase() + QStringLiteral("/uploads/file?key=reports%2Fk+1.jpg"));
}

TEST_F(ReportsUiTest, PictureSizeLimitAndUploadFailures) {
    ReportModal* form = openForm(QStringLiteral("BUG"));
    // One byte over the limit, and not a picture at all. That the size message appears shows the
    // length is checked before the content.
    picked = PickedImage{QByteArray(ReportModal::kMaxImageBytes + 1, 'x'), QStringLiteral("big.jpg")};
    form->pickImage(ImageSource::Gallery);
    QApplication::processEvents();
    EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("Image size must be under 10 MB"));
    EXPECT_FALSE(form->isUploadingImage());
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/uploads/presign")).isEmpty());

    // Exactly the limit is accepted; a presign answer without an address fails the upload.
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"key", "k"}}));
    const QByteArray jpeg = smallJpeg();
    // Zero bytes after a valid JPEG pad the file to exactly the limit. The picture ends before
    // them, so it still passes the content check and the upload really starts.
    picked = PickedImage{jpeg + QByteArray(ReportModal::kMaxImageBytes - jpeg.size(), 0), QStringLiteral("edge.jpg")};
    form->pickImage(ImageSource::Gallery);
    EXPECT_TRUE(form->isUploadingImage());
    ASSERT_TRUE(waitUntil([&] { return !form->isUploadingImage(); }));
    EXPECT_EQ(navigator->lastSnackBarText(),
              QStringLiteral("Failed to upload image: Exception: Could not obtain upload URL from server"));
    EXPECT_FALSE(form->uploadedImageUrl().has_value());
    // The attach box is back after the failure, so the user can pick again without reopening the
    // form.
    EXPECT_NE(visible(QStringLiteral("reportAttachBox")), nullptr);

    // A pick that fails (this desktop has no camera) says so the same way.
    image_picker::resetPicker();
    // With the scripted picker removed the platform's own one runs. Its failure gets the same
    // opening words, but without the "Exception: " that the service's error carries above.
    form->pickImage(ImageSource::Camera);
    QApplication::processEvents();
    EXPECT_EQ(navigator->lastSnackBarText(),
              QStringLiteral("Failed to upload image: No camera is available on this device"));
}

// A picked file the check refuses is told in plain words while the form stays open, and nothing is sent.
TEST_F(ReportsUiTest, APickedPictureTheCheckRefusesIsToldAndNothingIsSent) {
    // One form takes the five refusals in turn, so a refused picture must leave it ready for the
    // next pick.
    ReportModal* form = openForm(QStringLiteral("BUG"));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString told;
    };
    // The size cases sit around the cap of 40 megapixels. 6000 by 6000 is 36 million pixels and
    // 6324 by 6324 is 39,992,976, both under it, so those two are refused for their form. 8000 by
    // 6000 is 48 million and is refused for its size.
    const Case cases[] = {
        {"progressive with many scans", pictures_test::manyScans(6000, 6000, 1000),
         QStringLiteral("The picture is saved in a form too heavy to open safely")},
        {"one scan of part of its frame at the pixel cap",
         pictures_test::oneScan(6324, 6324, {0x11, 0x11, 0x11}, {1}),
         QStringLiteral("The picture is saved in a form too heavy to open safely")},
        {"over the pixel cap", pictures_test::sketch(0xC0, 8000, 6000, {0x11}),
         QStringLiteral("The picture is larger than 40 megapixels")},
        {"scans behind a reserved marker", pictures_test::hiddenScans(0x02, true, 400),
         QStringLiteral("The picture is damaged or incomplete")},
        {"another format", pictures_test::encoded(pictures_test::filled(8, 8, qRgb(1, 2, 3)), "bmp"),
         QStringLiteral("Only PNG and JPEG pictures can be used")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is named as a .jpg, the last one included, although its bytes are a BMP. The
        // verdict has to come from the content and not from the file name.
        picked = PickedImage{c.bytes, QStringLiteral("scan.jpg")};
        form->pickImage(ImageSource::Gallery);
        ASSERT_TRUE(waitUntil([&] { return !form->isUploadingImage(); }));
        EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("Failed to upload image: ") + c.told);
        EXPECT_FALSE(form->uploadedImageUrl().has_value());
        EXPECT_NE(visible(QStringLiteral("reportAttachBox")), nullptr);
    }
    // Asked after the loop, so it speaks for the five cases at once: the check runs before the
    // server is asked for an upload address.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/uploads/presign")).isEmpty());
}

// ---- the report's page ----

TEST_F(ReportsUiTest, AReportWithoutAConversationAsksForNoMessages) {
    // The status is given in lower case with an underscore and must come out as "IN PROGRESS".
    Json r = reportJson("r1", "NONE", "in_progress");
    server.route("GET", "/reports/r1", ScriptedResponse::json(200, r));
    ReportDetailScreen* page = openDetail(QStringLiteral("r1"));
    EXPECT_EQ(page->title(), QStringLiteral("Report Detail"));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    QApplication::processEvents();
    EXPECT_EQ(visibleText(QStringLiteral("reportDetailTitle")), QStringLiteral("Bug Report"));
    auto* status = visible<TintChip>(QStringLiteral("reportStatusChip"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("IN PROGRESS"));
    EXPECT_EQ(status->color(), QColor(0x25, 0x63, 0xEB));
    EXPECT_TRUE(visibleText(QStringLiteral("reportNoConversationText"))
                    .startsWith(QStringLiteral("Our engineering")));
    EXPECT_EQ(visible(QStringLiteral("reportReplyBar")), nullptr);
    // Two full poll intervals pass and pending work is allowed to finish. A timer that had been
    // started by mistake would have sent its request by now.
    clock->advance(ReportDetailScreen::kPollMs * 2);
    settle();
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/reports/r1/messages")).isEmpty());
}

TEST_F(ReportsUiTest, AnOpenConversationPollsAndTakesReplies) {
    Json r = reportJson("r1", "OPEN");
    r["userId"] = "u-author";
    server.route("GET", "/reports/r1", ScriptedResponse::json(200, r));
    server.route("GET", "/reports/r1/messages",
                 ScriptedResponse::json(200, Json::array({message("m1", "Hello from the team", "t1"),
                                                          message("m2", "My own words", "u-author", "Me")})));
    ReportDetailScreen* page = openDetail(QStringLiteral("r1"));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    QApplication::processEvents();
    EXPECT_EQ(bubbleTexts(),
              QStringList({QStringLiteral("Hello from the team"), QStringLiteral("My own words")}));
    // Each message widget carries its side in a dynamic property, so the test need not judge it by
    // position or colour.
    QList<bool> own;
    for (auto* m : navigator->findChildren<QWidget*>(QStringLiteral("reportMessage")))
        if (m->isVisible()) own << m->property("own").toBool();
    EXPECT_EQ(own, QList<bool>({false, true})); // the report's author id counts as the user's own
    EXPECT_NE(visible(QStringLiteral("reportReplyBar")), nullptr);

    // A poll of the same length changes nothing; a longer one replaces the list.
    server.route("GET", "/reports/r1/messages",
                 ScriptedResponse::json(
                     200, Json::array({message("m1", "Edited", "t1"), message("m2", "x", "u-author")})));
    // Other loads have already asked for the messages, so the count is taken as a base. One
    // interval must then add exactly one request.
    const qsizetype before = server.requestsTo(QStringLiteral("/reports/r1/messages")).size();
    clock->advance(ReportDetailScreen::kPollMs);
    ASSERT_TRUE(waitUntil(
        [&] { return server.requestsTo(QStringLiteral("/reports/r1/messages")).size() == before + 1; }));
    // The server counts a request before its answer reaches the page. Without this pause the next
    // check could pass simply because the answer had not arrived yet.
    settle();
    // The poll brought two messages and the page already had two, so the edited text is not taken
    // over. The next answer has three against two and replaces the list.
    EXPECT_EQ(bubbleTexts().first(), QStringLiteral("Hello from the team"));
    server.route(
        "GET", "/reports/r1/messages",
        ScriptedResponse::json(200, Json::array({message("m1", "a", "t1"), message("m2", "b", "u-author"),
                                                 message("m3", "c", "t1")})));
    clock->advance(ReportDetailScreen::kPollMs);
    ASSERT_TRUE(waitUntil([&] { return page->messages().size() == 3; }));

    // Replies: blank sends nothing; a failure puts the text back; a success is appended.
    auto* field = find<QPlainTextEdit>(QStringLiteral("reportReplyField"));
    field->setPlainText(QStringLiteral("   "));
    // Three spaces trim to nothing, so the call ends before a request is made.
    page->sendMessage();
    EXPECT_TRUE(posted(QStringLiteral("/reports/r1/messages")).isEmpty());
    server.route("POST", "/reports/r1/messages", ScriptedResponse::json(500, Json{{"message", "down"}}));
    field->setPlainText(QStringLiteral("Still broken "));
    click(QStringLiteral("reportSend"));
    // The field is emptied as soon as sending starts, before the answer is known.
    EXPECT_TRUE(field->toPlainText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !page->isSending(); }));
    // The text comes back exactly as typed, with its trailing space. Trimming applies to what is
    // sent and not to what the user gets back.
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Still broken "));
    EXPECT_EQ(navigator->lastSnackBarText(),
              QStringLiteral("Failed to send message: ApiException (500): down"));
    server.route("POST", "/reports/r1/messages",
                 ScriptedResponse::json(201, message("m9", "Still broken", "u1", "Riya")));
    page->sendMessage();
    // Three messages from the last poll plus the accepted reply make 4. The clock stands still
    // here, so no poll can have added to them.
    ASSERT_TRUE(waitUntil([&] { return page->messages().size() == 4; }));
    EXPECT_EQ(json::dump(posted(QStringLiteral("/reports/r1/messages")).last().json()),
              R"({"body":"Still broken"})");
    EXPECT_TRUE(field->toPlainText().isEmpty());

    // Sent again as it was, the reply goes under the request id of the try that failed; the next reply under its own.
    server.route("POST", "/reports/r1/messages", ScriptedResponse::json(201, message("m10", "Thanks", "u1", "Riya")));
    field->setPlainText(QStringLiteral("Thanks"));
    page->sendMessage();
    ASSERT_TRUE(waitUntil([&] { return page->messages().size() == 5; }));
    const auto replies = posted(QStringLiteral("/reports/r1/messages"));
    // Three requests: the failed try, its repeat and the next reply. The blank one never left the
    // page. The size is asserted first because the entries are read by index below.
    ASSERT_EQ(replies.size(), 3);
    const QByteArray first = replies[0].header("X-Client-Request-Id").value_or(QByteArray());
    // A missing header reads as an empty array, and two of those would compare equal. This check
    // makes sure the comparison after it is about real ids.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(replies[1].header("X-Client-Request-Id").value_or(QByteArray()), first);
    EXPECT_NE(replies[2].header("X-Client-Request-Id").value_or(QByteArray()), first);
}

TEST_F(ReportsUiTest, AClosedConversationIsReadOnlyAndNotPolled) {
    // The server and its record of requests are shared by both rounds, so each round takes its own
    // count before the wait.
    for (bool withMessages : {true, false}) {
        SCOPED_TRACE(withMessages);
        server.route("GET", "/reports/r2", ScriptedResponse::json(200, reportJson("r2", "CLOSED")));
        server.route("GET", "/reports/r2/messages",
                     ScriptedResponse::json(200, withMessages ? Json::array({message("m1", "Done", "t1")})
                                                              : Json::array()));
        ReportDetailScreen* page = openDetail(QStringLiteral("r2"));
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        QApplication::processEvents();
        EXPECT_EQ(visibleText(QStringLiteral("reportConversationClosed")), QStringLiteral("Closed"));
        EXPECT_NE(visible(QStringLiteral("reportClosedNote")), nullptr);
        EXPECT_EQ(visible(QStringLiteral("reportReplyBar")), nullptr);
        // The note about an empty chat must show exactly when there are no messages, so one line
        // covers both rounds.
        EXPECT_EQ(visible(QStringLiteral("reportChatEmpty")) != nullptr, !withMessages);
        const qsizetype asked = server.requestsTo(QStringLiteral("/reports/r2/messages")).size();
        clock->advance(ReportDetailScreen::kPollMs * 2);
        settle();
        EXPECT_EQ(server.requestsTo(QStringLiteral("/reports/r2/messages")).size(), asked);
        // Takes the page off again, so the next round opens its own from the same starting stack.
        navigator->pop();
    }
}

TEST_F(ReportsUiTest, AFailedLoadShowsItsTextAndRetries) {
    // The request succeeds, but the body is a list where an object is expected. The page treats
    // that as a failed load and shows its own fixed text.
    server.route("GET", "/reports/r3", ScriptedResponse::json(200, Json::array()));
    ReportDetailScreen* page = openDetail(QStringLiteral("r3"));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    QApplication::processEvents();
    EXPECT_EQ(visibleText(QStringLiteral("reportDetailError")), QStringLiteral("Failed to load report"));
    server.route("GET", "/reports/r3", ScriptedResponse::json(200, reportJson("r3")));
    click(QStringLiteral("reportDetailRetry"));
    // Not loading is also true of the failed state, so the wait asks for a report as well.
    ASSERT_TRUE(waitUntil([&] { return page->report().has_value() && !page->isLoading(); }));
    QApplication::processEvents();
    EXPECT_EQ(visibleText(QStringLiteral("reportDetailReportTitle")), QStringLiteral("Title r3"));
}

TEST_F(ReportsUiTest, ANotSentCopyOpensWithoutARequest) {
    // The "rep_local_" start of the id marks a report that exists only on this device. The page
    // takes it from the store, so the record is saved before the page opens.
    Json local = reportJson("rep_local_7");
    local["imageUrl"] = "/uploads/file?key=missing";
    storeReports(Json::array({local}));
    server.route("GET", "/uploads/file", ScriptedResponse::json(404, Json::object()));
    ReportDetailScreen* page = openDetail(QStringLiteral("rep_local_7"));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    QApplication::processEvents();
    // The pattern covers the report itself and the paths below it, so neither the record nor its
    // messages were asked for.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/reports/*")).isEmpty());
    EXPECT_NE(visible(QStringLiteral("reportNotSentChip")), nullptr);
    EXPECT_EQ(visibleText(QStringLiteral("reportNoConversationText")),
              QStringLiteral("This report has not reached the team yet. Send it again from My Reports."));
    // The screenshot reference cannot be loaded: the card says so.
    EXPECT_TRUE(waitUntil([&] { return visible(QStringLiteral("reportScreenshotUnavailable")) != nullptr; }));
}

// ---- My Reports ----

TEST_F(ReportsUiTest, TheStoredListShowsAtOnceAndIsReplacedSilently) {
    storeReports(Json::array({reportJson("a"), reportJson("b")}));
    server.route(
        "GET", "/reports/mine",
        ScriptedResponse::json(200, Json::array({reportJson("s1"), reportJson("s2"), reportJson("s3")})));
    auto* screen = new MyReportsScreen();
    navigator->push(screen);
    // Read straight after the push, before events are processed, so the stored list has to be
    // there without waiting for the server.
    EXPECT_EQ(screen->bodyState(), QStringLiteral("list"));
    EXPECT_EQ(screen->reports()->size(), 2);
    QStringList states;
    ASSERT_TRUE(waitUntil([&] {
        // Notes the state each time the condition is tried, so a spell of the loading view during
        // the replacement would be caught, and not only the final state.
        states << screen->bodyState();
        return screen->reports()->size() == 3;
    }));
    EXPECT_FALSE(states.contains(QStringLiteral("loading")));

    // The refresh button shows the placeholder blocks until the list is back.
    click(QStringLiteral("myReportsRefresh"));
    // Unlike the first load, a refresh the user asks for does show that it is working, even though
    // a list is already there.
    EXPECT_EQ(screen->bodyState(), QStringLiteral("loading"));
    QApplication::processEvents();
    int blocks = 0;
    for (auto* b : navigator->findChildren<QWidget*>(QStringLiteral("reportPlaceholder")))
        blocks += b->isVisible();
    EXPECT_EQ(blocks, 4);
    ASSERT_TRUE(waitUntil([&] { return screen->bodyState() == QStringLiteral("list"); }));
}

// A long stored list opens on its first cards, and the rest are built as the reader scrolls to the end, in order.
TEST_F(ReportsUiTest, ALongListOpensOnItsFirstCardsAndGrowsAsItIsScrolled) {
    Json list = Json::array();
    // Keeps the ids in their order for the comparison at the end, where they are the expected
    // result.
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i) ids.push_back("r" + std::to_string(i));
    for (const std::string& id : ids) list.push_back(reportJson(id.c_str()));
    // The same 30 reports are stored and served, so the server's answer changes nothing about
    // which cards belong in the list.
    storeReports(list);
    server.route("GET", "/reports/mine", ScriptedResponse::json(200, list));
    auto* screen = new MyReportsScreen();
    EXPECT_EQ(screen->bodyState(), QStringLiteral("list"));
    // The screen has not been pushed yet and has no size to fill, so it holds just its first
    // batch.
    EXPECT_EQ(screen->builtCards(), MyReportsScreen::cardBatch);
    navigator->push(screen);
    // Plain event processing can leave deferred deletions waiting. The old cards would then still
    // be found as children and their ids would appear twice.
    const auto shownIds = [&] {
        // The cards of the stored list, drawn again when the server's landed, are gone first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        for (auto* card : screen->findChildren<QAbstractButton*>(QStringLiteral("reportCard")))
            out << card->property("reportId").toString();
        return out;
    };
    // Loaded, the list holds the cards within a screen of what the reader sees, not all of them.
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    QApplication::processEvents();
    // Looks only for fewer than 30, because the exact number depends on the height of a card in
    // the window.
    EXPECT_LT(screen->builtCards(), 30);

    auto* bar = navigator->findChild<QScrollArea*>(QStringLiteral("myReportsList"))->verticalScrollBar();
    // New cards make the list longer and so raise the scroll bar's maximum. One jump to the end is
    // therefore not enough, and the condition scrolls again each time it is tried until the last
    // card is built.
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return screen->builtCards() == 30;
    })) << screen->builtCards();
    QStringList expected;
    for (const std::string& id : ids) expected << QString::fromStdString(id);
    // Comparing the whole list shows that the batches joined up in order, with nothing skipped or
    // built twice.
    EXPECT_EQ(shownIds(), expected);
}

TEST_F(ReportsUiTest, NothingStoredAndNoConnectionShowsTheEmptyView) {
    // The connection is cut without an answer. With nothing stored to fall back on, the screen
    // ends in its empty view and not in an error.
    server.route("GET", "/reports/mine", ScriptedResponse::dropped());
    auto* screen = new MyReportsScreen();
    navigator->push(screen);
    EXPECT_EQ(screen->bodyState(), QStringLiteral("loading"));
    ASSERT_TRUE(waitUntil([&] { return screen->bodyState() == QStringLiteral("empty"); }));
    QApplication::processEvents();
    EXPECT_EQ(visibleText(QStringLiteral("myReportsEmptyTitle")), QStringLiteral("No Reports Yet"));
    click(QStringLiteral("myReportsSubmit"));
    EXPECT_EQ(navigator->overlayCount(), 1);
    EXPECT_EQ(visibleText(QStringLiteral("reportHeader")), QStringLiteral("Report a Bug"));
}

TEST_F(ReportsUiTest, CardsShowTypeStatusImageAndConversation) {
    // This record carries each optional part a card can show, and it has its type and status in
    // lower case to check that both are normalised.
    Json suggestion = reportJson("c1", "OPEN", "in_progress");
    suggestion["type"] = "suggestion";
    suggestion["imageUrl"] = "/uploads/file?key=k";
    // The number of messages comes nested under _count. The other records leave it out, which
    // counts as zero, so c2 shows "Chat open" without a number.
    suggestion["_count"] = Json{{"messages", 3}};
    suggestion["assignedTo"] = Json{{"id", "a"}, {"name", "Asha"}};
    suggestion["eta"] = "2026-04-02T12:00:00.000Z";
    // A status the app does not know is still shown, in upper case and with a fallback colour. The
    // empty imageUrl below must count as no picture.
    Json open = reportJson("c2", "OPEN", "weird");
    open["imageUrl"] = "";
    Json closed = reportJson("c3", "CLOSED", "RESOLVED");
    Json plain = reportJson("c4", "NONE", "OPEN");
    server.route("GET", "/reports/mine",
                 ScriptedResponse::json(200, Json::array({suggestion, open, closed, plain})));
    auto* screen = new MyReportsScreen();
    navigator->push(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->bodyState() == QStringLiteral("list"); }));
    QApplication::processEvents();

    // An empty chat text means the card has no chip, and its colour is then not looked at. c2 and
    // c3 have neither assignee nor date, so the conversation alone is enough to bring the footer.
    struct Expect {
        const char* id;
        const char* type;
        const char* status;
        QRgb statusColor;
        bool image;
        const char* chat;
        QRgb chatColor;
        bool footer;
    } cases[] = {
        {"c1", "Suggestion", "IN PROGRESS", 0x2563EB, true, "Chat (3)", 0x10B981, true},
        {"c2", "Bug", "WEIRD", 0x94A3B8, false, "Chat open", 0x10B981, true},
        {"c3", "Bug", "RESOLVED", 0x16A34A, false, "Chat closed", 0x64748B, true},
        {"c4", "Bug", "OPEN", 0x64748B, false, "", 0, false},
    };
    const auto cards = navigator->findChildren<QAbstractButton*>(QStringLiteral("reportCard"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QAbstractButton* card = nullptr;
        // Cards are matched by the report id they carry, so a change in the order of the list
        // cannot make a case check the wrong card.
        for (auto* k : cards)
            if (k->isVisible() && k->property("reportId").toString() == QLatin1String(c.id)) card = k;
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->findChild<TintChip*>(QStringLiteral("reportTypeBadge"))->text(),
                  QString::fromUtf8(c.type));
        auto* status = card->findChild<TintChip*>(QStringLiteral("reportStatusBadge"));
        EXPECT_EQ(status->text(), QString::fromUtf8(c.status));
        // QColor ignores the alpha part of a plain RGB number, so the six-digit values in the
        // table compare as opaque colours.
        EXPECT_EQ(status->color(), QColor(c.statusColor));
        EXPECT_EQ(card->findChild<TintChip*>(QStringLiteral("reportImageBadge")) != nullptr, c.image);
        EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("reportCardFooter")) != nullptr, c.footer);
        auto* chat = card->findChild<TintChip*>(QStringLiteral("reportChatChip"));
        // A missing chip reads as a null string, which Qt treats as equal to an empty one, so c4
        // needs no branch of its own.
        EXPECT_EQ(chat ? chat->text() : QString(), QString::fromUtf8(c.chat));
        if (chat) {
            EXPECT_EQ(chat->color(), QColor(c.chatColor));
        }
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("reportDate"))->text(), QStringLiteral("Mar 5"));
    }
    // The first card is the suggestion, the only record with an assignee and an expected date.
    QAbstractButton* first = cards.first();
    EXPECT_EQ(first->findChild<TintChip*>(QStringLiteral("reportAssigneeChip"))->text(),
              QStringLiteral("Asha"));
    EXPECT_EQ(first->findChild<TintChip*>(QStringLiteral("reportEtaChip"))->text(),
              QStringLiteral("ETA Apr 2"));
}

TEST_F(ReportsUiTest, ANotSentCardSendsAgainAndOpensReportPages) {
    // The store holds the unsent copy and s1, while the server knows only s1. The load must merge
    // the two and not simply overwrite the store.
    Json local = reportJson("rep_local_5");
    storeReports(Json::array({local, reportJson("s1")}));
    server.route("GET", "/reports/mine", ScriptedResponse::json(200, Json::array({reportJson("s1")})));
    auto* screen = new MyReportsScreen();
    navigator->push(screen);
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(QStringLiteral("/reports/mine")).size() == 1; }));
    // The request is counted before its answer arrives. Pausing here makes sure the merged list is
    // checked, not the stored one from before.
    settle();
    QApplication::processEvents();
    // The unsent copy survived the server's list and stands first, where the user can see that it
    // still needs sending.
    ASSERT_EQ(screen->reports()->first().id, QStringLiteral("rep_local_5"));
    EXPECT_NE(visible(QStringLiteral("reportNotSentBadge")), nullptr);

    server.route("POST", "/reports", ScriptedResponse::json(201, Json{{"id", "s2"}}));
    server.route("GET", "/reports/mine",
                 ScriptedResponse::json(200, Json::array({reportJson("s2"), reportJson("s1")})));
    click(visible<QAbstractButton>(QStringLiteral("reportRetrySend")));
    // The list had two entries before the resend as well, so the size alone proves nothing. The id
    // of the first entry shows that the new list has arrived.
    ASSERT_TRUE(
        waitUntil([&] { return screen->reports()->size() == 2 && screen->reports()->first().id == u"s2"; }));
    // The resend takes its content from the stored copy, as no form is open at this point.
    EXPECT_EQ(json::str(posted(QStringLiteral("/reports"))[0].json(), {"title"}),
              QStringLiteral("Title rep_local_5"));
    EXPECT_EQ(cachedIds(), QStringList({QStringLiteral("s2"), QStringLiteral("s1")}));
    QApplication::processEvents();
    EXPECT_EQ(visible(QStringLiteral("reportNotSentBadge")), nullptr);

    // A card opens the report's page; closing it reloads the list.
    server.route("GET", "/reports/s2", ScriptedResponse::json(200, reportJson("s2")));
    // Taken before the card is opened, so the single extra load can be put down to closing the
    // page.
    const qsizetype loads = server.requestsTo(QStringLiteral("/reports/mine")).size();
    click(visible<QAbstractButton>(QStringLiteral("reportCard")));
    // Blank root, list and report page make 3.
    ASSERT_EQ(navigator->depth(), 3);
    auto* page = qobject_cast<ReportDetailScreen*>(navigator->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("Bug Report")); // the card's record, before any answer
    click(QStringLiteral("reportDetailBack"));
    EXPECT_EQ(navigator->depth(), 2);
    // Runs deferred deletions by hand, since plain event processing can leave them waiting, before
    // the wait for the one extra load.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(
        waitUntil([&] { return server.requestsTo(QStringLiteral("/reports/mine")).size() == loads + 1; }));
}

} // namespace

namespace {

// Every control a keyboard or a screen reader reaches says what it is.
QStringList unnamedControls(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
        // Looks only at buttons and the two kinds of text field. Other widgets that can take the
        // focus, such as scroll areas, are left out.
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
            !qobject_cast<QPlainTextEdit*>(w))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        // A control without an accessibility interface counts as unnamed, and so does one whose
        // name is only spaces.
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            out << QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName();
    }
    return out;
}

TEST_F(ReportsUiTest, EveryControlHasAnAccessibleName) {
    Json r = reportJson("r1", "OPEN");
    r["imageUrl"] = "/uploads/file?key=k";
    server.route("GET", "/reports/r1", ScriptedResponse::json(200, r));
    server.route("GET", "/reports/r1/messages",
                 ScriptedResponse::json(200, Json::array({message("m1", "Hi", "t1")})));
    Json local = reportJson("rep_local_1");
    storeReports(Json::array({local, r}));
    // The server's empty list does not remove the unsent copy, so its card and the button to send
    // it again are on screen when the names are checked.
    server.route("GET", "/reports/mine", ScriptedResponse::json(200, Json::array()));

    auto* list = new MyReportsScreen();
    navigator->push(list);
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(QStringLiteral("/reports/mine")).size() == 1; }));
    settle();
    QApplication::processEvents();
    EXPECT_EQ(unnamedControls(list), QStringList());

    ReportDetailScreen* page = openDetail(QStringLiteral("r1"));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    QApplication::processEvents();
    EXPECT_EQ(unnamedControls(page), QStringList());
    auto* send =
        QAccessible::queryAccessibleInterface(page->findChild<QWidget*>(QStringLiteral("reportSend")));
    ASSERT_NE(send, nullptr);
    // A name alone does not tell a screen reader that the control can be pressed, so the role is
    // checked too.
    EXPECT_EQ(send->role(), QAccessible::Button);

    ReportModal* form = openForm(QStringLiteral("BUG"));
    EXPECT_EQ(unnamedControls(form), QStringList());
    auto* bug =
        QAccessible::queryAccessibleInterface(form->findChild<QWidget*>(QStringLiteral("reportTypeBug")));
    // The two types exclude each other, so they are announced as radio buttons. The form was
    // opened for a bug, so this one must report itself as checked.
    EXPECT_EQ(bug->role(), QAccessible::RadioButton);
    EXPECT_TRUE(bug->state().checked);
}

TEST_F(ReportsUiTest, TheScreenshotPreviewSaysWhenThePictureCannotBeLoaded) {
    server.route("GET", "/reports/r1", ScriptedResponse::json(200, reportJson("r1")));
    server.route("GET", "/uploads/file", ScriptedResponse::json(404, Json::object()));
    ReportDetailScreen* page = openDetail(QStringLiteral("r1"));
    // Opens the preview directly with an address of its own, so the report needs no picture and
    // the card's thumbnail plays no part.
    page->openImagePreview(QStringLiteral("/uploads/file?key=gone"));
    // The preview is a page on the stack and not an overlay, which is why going back at the end
    // returns to the very same report page.
    ASSERT_EQ(navigator->currentPage()->objectName(), QStringLiteral("reportImagePreview"));
    EXPECT_TRUE(waitUntil([&] {
        return visibleText(QStringLiteral("reportPreviewStatus")) == QStringLiteral("Failed to load image");
    }));
    // It asked the API's own origin, with the key re-pointed to the current base.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/uploads/file")).last().queryItem(QStringLiteral("key")),
              QStringLiteral("gone"));
    click(QStringLiteral("reportPreviewBack"));
    EXPECT_EQ(navigator->currentPage(), page);
}

} // namespace

namespace {

// The texts are single unbroken words, the hardest case for a layout because there is no space to
// wrap at. Each must be cut or broken so that it does not stretch the page.
TEST_F(ReportsUiTest, HugeServerTextsKeepThePagesInsideTheWindow) {
    Json r = reportJson("big", "OPEN");
    r["title"] = std::string(5000, 'T');
    r["description"] = std::string(20000, 'd');
    r["assignedTo"] = Json{{"id", "a"}, {"name", std::string(3000, 'N')}};
    r["status"] = std::string(500, 'S');
    server.route("GET", "/reports/mine", ScriptedResponse::json(200, Json::array({r})));
    server.route("GET", "/reports/big", ScriptedResponse::json(200, r));
    // The temporary strings behind c_str live until the end of the whole statement, and the record
    // has copied their text by then.
    server.route("GET", "/reports/big/messages",
                 ScriptedResponse::json(200, Json::array({message("m1", std::string(8000, 'm').c_str(), "t1",
                                                                  std::string(900, 'A').c_str())})));
    auto* list = new MyReportsScreen();
    navigator->push(list);
    ASSERT_TRUE(waitUntil([&] { return list->bodyState() == QStringLiteral("list"); }));
    QApplication::processEvents();
    // The content of a scroll area cannot be laid out narrower than its minimum width. If that is
    // above the window's 800 pixels, the page would run off the side.
    auto contentWidth = [&](const char* scroll) {
        return navigator->findChild<QScrollArea*>(QLatin1String(scroll))->widget()->minimumSizeHint().width();
    };
    EXPECT_LE(contentWidth("myReportsList"), navigator->width());

    ReportDetailScreen* page = openDetail(QStringLiteral("big"));
    // Waits for the message too, since its 8000-character bubble is part of what could widen the
    // page.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && page->messages().size() == 1; }));
    QApplication::processEvents();
    EXPECT_LE(contentWidth("reportDetailContent"), navigator->width());
}

} // namespace

namespace {

TEST_F(ReportsUiTest, TheFormLeadsToTheListAndEnterSendsAReply) {
    server.route("GET", "/reports/mine", ScriptedResponse::json(200, Json::array()));
    openForm(QStringLiteral("SUGGESTION"));
    click(QStringLiteral("reportViewMine"));
    // The link closes the form before it opens the list, so the user does not come back to a form
    // left lying over it.
    EXPECT_EQ(navigator->overlayCount(), 0);
    ASSERT_EQ(navigator->depth(), 2);
    EXPECT_NE(qobject_cast<MyReportsScreen*>(navigator->currentPage()), nullptr);

    server.route("GET", "/reports/r1", ScriptedResponse::json(200, reportJson("r1", "OPEN")));
    server.route("GET", "/reports/r1/messages", ScriptedResponse::json(200, Json::array()));
    server.route("POST", "/reports/r1/messages", ScriptedResponse::json(201, message("m1", "Hello", "u1")));
    ReportDetailScreen* page = openDetail(QStringLiteral("r1"));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    QApplication::processEvents();
    EXPECT_NE(visible(QStringLiteral("reportChatEmpty")), nullptr);
    auto* field = find<QPlainTextEdit>(QStringLiteral("reportReplyField"));
    field->setFocus();
    // Typed as key events, because the difference between Enter and Shift+Enter lives in the key
    // handling and setting the text would bypass it.
    QTest::keyClicks(field, QStringLiteral("Hello"));
    // With Shift held, Return adds a line and sends nothing. The text is then "Hello" plus a line
    // break, which the plain Return below sends trimmed to "Hello".
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Hello\n"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->messages().size() == 1; }));
    EXPECT_EQ(json::dump(posted(QStringLiteral("/reports/r1/messages"))[0].json()), R"({"body":"Hello"})");
}

} // namespace
