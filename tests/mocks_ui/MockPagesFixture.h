/*
 * Gives a test its own navigator window, registered with the NavigationService, with a fake clock
 * and a token set before a page exists. A test sets its routes, calls signIn if the page needs a
 * profile, then showPage, and reads the result through find and text. Answers and queued events
 * arrive later, so settle belongs between an action and the checks on it. The lookups search the
 * whole navigator by object name, not just the page on top.
 */
#pragma once
// The mock pages on a real root navigator against the loopback server, signed in as "u1".
#include "ApiFixture.h"
#include "TaskRunner.h"

#include "models/auth/UserProfile.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <memory>

class MockPagesFixture : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(900, 1000);
    }
    void TearDown() override {
        // Requests end before the pages are destroyed; the short wait then lets leftover events
        // run before the base fixture goes down.
        server->waitIdle();
        navigator.reset();
        QTest::qWait(10);
        ApiFixture::TearDown();
    }
    void signIn(const QStringList& preparing, const QString& target = {}) {
        UserProfile user;
        user.id = QStringLiteral("u1");
        user.preparingExams = preparing;
        user.targetExam = target;
        AuthService::instance().updateUserFromSync(user);
    }
    template <typename T> T* showPage(T* page) {
        navigator->setRoot(new QWidget());
        navigator->push(page);
        navigator->show();
        QApplication::processEvents();
        return page;
    }
    template <typename T = QWidget> T* find(const QString& name) const { return navigator->findChild<T*>(name); }
    QString text(const QString& name) const {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QString();
    }
    bool clickOn(const QString& name) {
        QApplication::processEvents();
        auto* b = find<QAbstractButton>(name);
        if (!b) return false;
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        return true;
    }
    void settle() {
        server->waitIdle();
        // One handled event may post another, such as a layout after new rows, so a single pass
        // could stop short.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    std::unique_ptr<Navigator> navigator;
};
