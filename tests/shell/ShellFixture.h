/*
 * Puts up a whole window over a scripted HTTP server for a test and takes it down again. SetUp
 * fills the registry with the doubles and points the API client at the server before the navigator
 * exists; a test then calls signIn and openMain, and works the window through find and click. The
 * raw pointers clock and links reach into objects handed to the registry, so they are good only
 * until TearDown.
 */
#pragma once
// A fresh registry and store, a fake clock, a light desktop, the loopback server as the API with a signed-in
// user, and the root navigator holding the main frame as its page.
#include "FakeClock.h"
#include "FakeLinkOpener.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "MainNavigationApp.h"
#include "constants/AppEnv.h"
#include "core/ServiceRegistry.h"
#include "platform/LinkOpener.h"
#include "platform/SystemAppearance.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/notifications/NotificationsService.h"
#include "services/shell/FeatureFlagService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace shell_test {

using testing_support::FakeClock;
using testing_support::FakeLinkOpener;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

class LightDesktop final : public SystemAppearance {
public:
    bool isDark() const override { return false; }
};

class ShellFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        auto fakeClock = std::make_unique<FakeClock>();
        // Taken before the move below, since the registry owns the clock afterwards and a test
        // still has to advance it.
        clock = fakeClock.get();
        ServiceRegistry::instance().setClock(std::move(fakeClock));
        ServiceRegistry::instance().set<SystemAppearance>(std::make_unique<LightDesktop>());
        links = static_cast<FakeLinkOpener*>(
            &ServiceRegistry::instance().set<LinkOpener>(std::make_unique<FakeLinkOpener>()));
        // A failed assertion leaves SetUp here, and gtest still calls TearDown, which then meets a
        // null navigator.
        ASSERT_TRUE(server.start());
        AppEnv::setApiBaseUrlOverride(server.apiBase());
        ApiClient::instance().setBaseUrl(server.apiBase());
        server.route("GET", "/health", ScriptedResponse::json(200, {{"status", "ok"}}));
        server.route("GET", "/notifications", ScriptedResponse::json(200, {{"items", Json::array()}}));
        server.route("GET", "/notifications/unread-count", ScriptedResponse::json(200, {{"count", 0}}));
        QObject::connect(&server, &TestServer::requestAnswered, &server,
                         [this](const RecordedRequest&, int) { ++answered; });
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
    }

    // Requests end first, then the window goes while the services its pages use still exist. The
    // short wait runs the event loop so that deferred deletions are done before the store goes.
    void TearDown() override {
        settle();
        navigator.reset();
        QTest::qWait(10);
        StoreFixture::TearDown();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        server.stop();
    }

    void signIn(const QString& name = QStringLiteral("Riya Sharma")) {
        Json user = Json::object();
        user["id"] = "u1";
        user["name"] = json::toStd(name);
        user["email"] = "riya@example.com";
        user["role"] = "STUDENT";
        // Token and user are written straight to the store and taken up from there, so no login
        // route has to be scripted.
        store().setAccessToken(QStringLiteral("token-1"));
        store().setUserData(user);
        AuthService::instance().restoreCachedSession();
    }

    MainNavigationApp* openMain(QSize size = QSize(1024, 768)) {
        navigator->resize(size);
        main = new MainNavigationApp();
        navigator->setRoot(main);
        // processEvents does not carry out deferred deletions by itself, so a page dropped with
        // deleteLater has to be cleared here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        navigator->show();
        QApplication::processEvents();
        return main;
    }

    // Lets requests started in the background finish before the services go: work still waiting on one when they
    // go would only end in a later test.
    void settle() { server.waitIdle(); }

    template <typename T = QWidget> T* find(const QString& name) const { return navigator->findChild<T*>(name); }

    // ASSERT returns from this helper alone: after a button that is null or hidden the test is
    // marked failed but runs on.
    static void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    void click(const QString& name) { click(find<QAbstractButton>(name)); }

    // The class name of the screen shown.
    QString shownTitle() const {
        // Needs openMain first, as main is null before it.
        QWidget* screen = main->scaffold()->currentScreen();
        if (!screen) return {};
        return QString::fromLatin1(screen->metaObject()->className());
    }

    TestServer server;
    FakeClock* clock = nullptr;
    FakeLinkOpener* links = nullptr;
    std::unique_ptr<Navigator> navigator;
    QPointer<MainNavigationApp> main;
    int answered = 0;
};

} // namespace shell_test
