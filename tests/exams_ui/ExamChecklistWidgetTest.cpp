// The checklist inside an exam card: one save per burst of changes, nothing lost when it closes.
#include "sync/SyncFixture.h"

#include "screens/exams/ExamChecklistWidget.h"
#include "services/exams/ExamChecklistService.h"
#include "store/DeviceDataOwner.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

class ExamChecklistWidgetTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, Json::array()));
        server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    }
    ExamChecklistWidget* openChecklist() {
        widget = new ExamChecklistWidget(QStringLiteral("GATE"), [this](int p) { progress.append(p); });
        widget->resize(420, 400);
        widget->show();
        EXPECT_TRUE(waitUntil([&] { return !widget->isLoading(); }));
        return widget;
    }
    int posts() const {
        int n = 0;
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker"))) n += r.method == "POST";
        return n;
    }
    void TearDown() override {
        delete widget.data();
        server->waitIdle();
        SyncFixture::TearDown();
    }
    QPointer<ExamChecklistWidget> widget;
    QList<int> progress;
};

TEST_F(ExamChecklistWidgetTest, ThreeTicksInABurstSendOnePost) {
    openChecklist();
    for (const char* name : {"Maths", "Physics", "  "}) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* field = widget->findChild<QLineEdit*>(QStringLiteral("checklistItemField"));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, QString::fromLatin1(name));
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
    }
    EXPECT_EQ(widget->topics().size(), 2);
    clock->advance(400);
    ASSERT_TRUE(server->waitIdle());
    ASSERT_EQ(posts(), 1);
    progress.clear();

    widget->_toggleTopic(0);
    clock->advance(100);
    widget->_toggleTopic(1);
    clock->advance(100);
    widget->_toggleTopic(0);
    EXPECT_EQ(progress, QList<int>({50, 100, 50}));
    clock->advance(399);
    EXPECT_EQ(posts(), 1);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return posts() == 2; }));
    const Json last = server->requestsTo(QStringLiteral("/syllabus-tracker")).back().json();
    EXPECT_EQ(last["topics"][0]["isCompleted"], false);
    EXPECT_EQ(last["topics"][1]["isCompleted"], true);
}

TEST_F(ExamChecklistWidgetTest, ClosingWithinTheDelayStillSends) {
    openChecklist();
    widget->_addItem(QStringLiteral("Revise optics"));
    delete widget.data();
    ASSERT_TRUE(waitUntil([&] { return posts() == 1; }));
    EXPECT_EQ(server->requestsTo(QStringLiteral("/syllabus-tracker")).back().json()["topics"][0]["name"], "Revise optics");
    EXPECT_TRUE(waitUntil([] { return !ExamChecklistService::instance().hasUnsent(QStringLiteral("GATE")); }));
}

// A change made under one account whose save was still waiting for its delay when another account signed in: it is
// never sent with the other account's token, whether the delay runs out or the checklist closes first, and it goes
// with the first account's next session.
TEST_F(ExamChecklistWidgetTest, AChangeWaitingForItsDelayNeverGoesWithTheNextAccountsToken) {
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "closed" : "delay ran out");
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        sync().setCurrentUserId(QStringLiteral("u1"));
        openChecklist();
        widget->_addItem(closes ? QStringLiteral("Revise optics") : QStringLiteral("Revise waves"));
        ApiClient::instance().setTokens(QStringLiteral("token-u2"));
        sync().setCurrentUserId(QStringLiteral("u2"));
        if (closes) {
            delete widget.data();
        } else {
            clock->advance(1000);
        }
        QApplication::processEvents();
        ASSERT_TRUE(server->waitIdle());
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker"))) {
            if (r.method == "POST") {
                EXPECT_NE(r.header("Authorization"), QByteArray("Bearer token-u2"));
            }
        }
        delete widget.data();
    }
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    runTask(sync().syncNow());
    ASSERT_TRUE(server->waitIdle());
    const auto sent = server->requestsTo(QStringLiteral("/syllabus-tracker"));
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.back().method, "POST");
    EXPECT_EQ(sent.back().header("Authorization"), QByteArray("Bearer token-u1"));
    const Json topics = sent.back().json()["topics"];
    ASSERT_FALSE(topics.empty());
    EXPECT_EQ(topics.back()["name"], "Revise optics");
}

// u1 adds two items while the server cannot take them (the save waits); u2 signs in and u1's lists leave the
// device; u1 signs in again and opens the checklist while the save still cannot go: the page shows the two items
// at once, and the next item is added to them, so the save that goes holds all three.
TEST_F(ExamChecklistWidgetTest, TheListOfASaveStillWaitingIsShownAfterAnotherAccount) {
    const auto signInAs = [&](const QString& account) {
        sync().setCurrentUserId(QString());
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(LocalStorageService::instance(), account);
        ASSERT_TRUE(waitUntil([&] { return !sync().isSyncing() && !sync().pullInFlight(); }));
    };
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(503, Json::object()));
    signInAs(QStringLiteral("u1"));
    openChecklist();
    widget->_addItem(QStringLiteral("Revise optics"));
    widget->_addItem(QStringLiteral("Revise waves"));
    delete widget.data();
    ASSERT_TRUE(waitUntil([&] { return posts() == 1 && ExamChecklistService::instance().hasUnsent(QStringLiteral("GATE")); }));
    signInAs(QStringLiteral("u2"));
    signInAs(QStringLiteral("u1"));

    openChecklist();
    ASSERT_EQ(widget->topics().size(), 2);
    EXPECT_EQ(widget->topics().back().name, u"Revise waves");
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    widget->_addItem(QStringLiteral("Revise heat"));
    clock->advance(1000);
    ASSERT_TRUE(waitUntil([] { return !ExamChecklistService::instance().hasUnsent(QStringLiteral("GATE")); }));
    ASSERT_TRUE(server->waitIdle());
    const Json topics = server->requestsTo(QStringLiteral("/syllabus-tracker")).back().json()["topics"];
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[0]["name"], "Revise optics");
    EXPECT_EQ(topics[2]["name"], "Revise heat");
}

TEST_F(ExamChecklistWidgetTest, OpenStateFollowsTheItem) {
    openChecklist();
    for (const char* name : {"a", "b", "c"}) widget->_addItem(QString::fromLatin1(name));
    widget->_toggleExpand(2);
    widget->_addSubtopic(2, QStringLiteral("c1"));
    widget->_deleteTopic(0);
    EXPECT_TRUE(widget->isExpanded(1));
    EXPECT_FALSE(widget->isExpanded(0));
    EXPECT_EQ(widget->topics()[1].subtopics.size(), 1);
    // Adding a sub-item to a ticked item unticks it; deleting the last keeps the item's tick as it was.
    widget->_toggleTopic(1);
    widget->_toggleExpand(1);
    widget->_toggleExpand(1);
    widget->_addSubtopic(1, QStringLiteral("c2"));
    EXPECT_FALSE(widget->topics()[1].isCompleted);
    widget->_deleteSubtopic(1, 1);
    widget->_deleteSubtopic(1, 0);
    EXPECT_TRUE(widget->topics()[1].isCompleted);
    EXPECT_TRUE(widget->topics()[1].subtopics.isEmpty());
}

} // namespace
