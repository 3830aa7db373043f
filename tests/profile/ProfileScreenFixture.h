/*
 * Gives each test its own Navigator, built after the base fixture is up and torn down before it
 * goes. showPage() makes a page the root, and the find, click and label helpers then look below
 * the navigator by object name, so they need a page on it first. NavigationService gets a plain
 * pointer while the fixture keeps ownership.
 */
#pragma once
// ProfileFixture with a light desktop and the root navigator shown offscreen, for the profile screen and its
// sheets. The presets and beta routes answer quietly unless a test routes them.
#include "ProfileFixture.h"

#include "core/ServiceRegistry.h"
#include "platform/SystemAppearance.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <memory>

namespace profile_test {

class LightDesktop final : public SystemAppearance {
public:
    bool isDark() const override { return false; }
};

class ProfileScreenFixture : public ProfileFixture {
protected:
    void SetUp() override {
        ProfileFixture::SetUp();
        ServiceRegistry::instance().set<SystemAppearance>(std::make_unique<LightDesktop>());
        server->route("GET", "/user/exam-presets", ScriptedResponse::json(200, {{"exams", Json::array()}}));
        server->route("GET", "/beta/me",
                      ScriptedResponse::json(200, {{"status", nullptr}, {"isBetaTester", false}}));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(900, 1400);
    }

    void TearDown() override {
        // Pending work ends while the navigator still lives; the wait after its deletion lets
        // leftover events run before the base fixture goes.
        settle();
        navigator.reset();
        QTest::qWait(10);
        ProfileFixture::TearDown();
    }

    // Puts page on the navigator as its only page and shows it.
    template <typename T> T* showPage(T* page) {
        navigator->setRoot(page);
        navigator->show();
        navigator->activateWindow();
        QApplication::processEvents();
        return page;
    }

    template <typename T = QWidget> T* find(const QString& name) const {
        return navigator->findChild<T*>(name);
    }
    template <typename T = QWidget> QList<T*> findAll(const QString& name) const {
        return navigator->findChildren<T*>(name);
    }

    static void click(QAbstractButton* button) {
        // A failed ASSERT returns from this helper alone, so the test goes on after it; the null
        // check comes first because the next line already uses the button.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisibleTo(button->window())) << button->objectName().toStdString();
        button->click();
        QApplication::processEvents();
    }
    void click(const QString& name) { click(find<QAbstractButton>(name)); }

    QString labelText(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    QString snack() const { return navigator->lastSnackBarText(); }
    QString snackKind() const { return navigator->lastSnackBarKind(); }

    std::unique_ptr<Navigator> navigator;
};

} // namespace profile_test
