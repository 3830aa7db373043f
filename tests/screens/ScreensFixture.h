#pragma once
// A fresh registry and store, a fake clock, the loopback server as the API (signed out), a light desktop, a
// Google sign-in that answers what the test says, and a Navigator holding the sign-in screen as its page.
#include "ApiFixture.h"
#include "QtPrinters.h"
#include "FakeClock.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "core/ServiceRegistry.h"
#include "platform/GoogleSignIn.h"
#include "platform/SystemAppearance.h"
#include "screens/auth/AuthScreen.h"
#include "screens/auth/ForgotPasswordSheet.h"
#include "services/infra/ApiClient.h"
#include "services/auth/AuthService.h"
#include "services/shell/FeatureFlagService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>


namespace screens_test {

using testing_support::FakeClock;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

class LightDesktop final : public SystemAppearance {
public:
    bool isDark() const override { return false; }
};

// The platform's Google sign-in as the test scripts it: an account's tokens, no account (cancelled), or a
// failure.
class FakeGoogleSignIn final : public GoogleSignIn {
public:
    std::optional<GoogleSignInTokens> account;
    std::optional<std::string> failure;
    int calls = 0;

    QCoro::Task<std::optional<GoogleSignInTokens>> signIn() override {
        ++calls;
        if (failure) throw std::runtime_error(*failure);
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return, which would empty the script.
        std::optional<GoogleSignInTokens> answer = account;
        co_return answer;
    }
    void cancel() override {}
};

class ScreensFixture : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        ServiceRegistry::instance().set<SystemAppearance>(std::make_unique<LightDesktop>());
        google = static_cast<FakeGoogleSignIn*>(
            &ServiceRegistry::instance().set<GoogleSignIn>(std::make_unique<FakeGoogleSignIn>()));
        QObject::connect(server.get(), &TestServer::requestAnswered, server.get(),
                         [this](const RecordedRequest&, int) { ++answered; });
        navigator = std::make_unique<Navigator>();
        navigator->resize(900, 1000);
    }

    void TearDown() override {
        settle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }

    // Builds the sign-in screen as the navigator's page and shows it.
    AuthScreen* openAuthScreen() {
        screen = new AuthScreen([this] { ++authenticated; });
        navigator->setRoot(screen);
        // The event loop would delete a replaced page before anything else happens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        navigator->show();
        navigator->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(navigator.get(), 1000);
        QApplication::processEvents();
        return screen;
    }

    // Lets requests started in the background (profile refresh after a sign-in) finish before the services
    // go.
    void settle() { server->waitIdle(50, 3000); }

    template <typename T = QWidget> T* find(const QString& name) const {
        return navigator->findChild<T*>(name);
    }
    QLineEdit* field(const QString& name) const { return find<QLineEdit>(name); }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>(name); }

    void type(const QString& name, const QString& text) {
        QLineEdit* edit = field(name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->setFocus();
        edit->selectAll();
        edit->del();
        if (!text.isEmpty()) QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text) << name.toStdString();
    }

    static void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    void click(const QString& name) { click(button(name)); }

    void setCreateMode(bool create) {
        click(create ? QStringLiteral("createAccountTab") : QStringLiteral("signInTab"));
    }

    // The banner's text, or "(hidden)".
    QString banner() const {
        QWidget* frame = find(QStringLiteral("errorBanner"));
        if (!frame || !frame->isVisible()) return QStringLiteral("(hidden)");
        return find<QLabel>(QStringLiteral("errorBannerText"))->text();
    }

    [[nodiscard]] ForgotPasswordSheet* sheet() const {
        OverlayHandle* handle = navigator->topOverlay();
        return handle ? qobject_cast<ForgotPasswordSheet*>(handle->content()) : nullptr;
    }

    // API requests other than the health probe, as "METHOD /path".
    QStringList calls() const {
        QStringList out;
        for (const auto& r : server->requests())
            if (r.apiPath != u"/health") out << QString::fromLatin1(r.method) + u' ' + r.apiPath;
        return out;
    }

    static AuthService& auth() { return AuthService::instance(); }

    FakeGoogleSignIn* google = nullptr;
    std::unique_ptr<Navigator> navigator;
    QPointer<AuthScreen> screen;
    int authenticated = 0;
    int answered = 0;
};

} // namespace screens_test
