#pragma once
// A fresh registry and store, a fake clock, the test server as the API (signed in), a link opener that records
// what it is asked to open, a fixed installed version, a light desktop, and a Navigator to show dialogs in.
#include "ApiFixture.h"
#include "QtPrinters.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "core/ServiceRegistry.h"
#include "platform/AppVersion.h"
#include "platform/LinkOpener.h"
#include "platform/SystemAppearance.h"
#include "services/infra/ApiClient.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>


namespace prompts_test {

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

// Records every link that reaches the platform; answers true unless told otherwise.
class FakeLinkOpener final : public LinkOpener {
public:
    QStringList opened;            // links handed to the platform, in order
    QStringList refused;           // links the platform answered "not opened" for
    QStringList throwing;          // links for which the platform throws
    QStringList attempts;          // every link handed to the platform

protected:
    bool openUrl(const QUrl& url) override {
        const QString text = url.toString();
        attempts << text;
        if (throwing.contains(text)) throw std::runtime_error("no handler for " + text.toStdString());
        if (refused.contains(text)) return false;
        opened << text;
        return true;
    }
};

class FakeAppearance final : public SystemAppearance {
public:
    bool dark = false;
    bool isDark() const override { return dark; }
};

class PromptFixture : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        ApiClient::instance().setTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        links = static_cast<FakeLinkOpener*>(
            &ServiceRegistry::instance().set<LinkOpener>(std::make_unique<FakeLinkOpener>()));
        appearance = static_cast<FakeAppearance*>(
            &ServiceRegistry::instance().set<SystemAppearance>(std::make_unique<FakeAppearance>()));
        AppVersion::instance().setForTesting(AppVersion::Info{QStringLiteral("1.0.4"), QStringLiteral("7")});
        navigator = std::make_unique<Navigator>();
        navigator->resize(900, 1000);
        navigator->setRoot(new QWidget);
        navigator->show();
    }

    void TearDown() override {
        navigator.reset();
        ApiFixture::TearDown();
    }

    // The widget of the top overlay, as T (null when there is none or it is another kind).
    template <typename T>
    T* topDialog() const {
        OverlayHandle* handle = navigator->topOverlay();
        return handle ? qobject_cast<T*>(handle->content()) : nullptr;
    }

    template <typename T = QAbstractButton>
    static T* child(const QWidget* parent, const QString& name) {
        return parent ? parent->findChild<T*>(name) : nullptr;
    }

    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // A tap on the scrim, away from the dialog.
    void tapOutside() {
        const QList<QWidget*> scrims =
            navigator->findChildren<QWidget*>(QStringLiteral("overlayScrim"), Qt::FindDirectChildrenOnly);
        ASSERT_FALSE(scrims.isEmpty());
        QWidget* scrim = scrims.last();
        QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(3, 3));
    }

    [[nodiscard]] int requestsTo(const QString& path) const { return int(server->requestsTo(path).size()); }

    FakeLinkOpener* links = nullptr;
    FakeAppearance* appearance = nullptr;
    std::unique_ptr<Navigator> navigator;
};

} // namespace prompts_test
