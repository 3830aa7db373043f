#pragma once
// SyncFixture with a shown navigator that the screens open their dialogs and snack bars on, at a fixed morning
// (2025-03-03 10:00); the navigator goes, with what it deferred, before the services do.
#include "SyncFixture.h"

#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <QTime>
#include <memory>

class NavigatorSyncFixture : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        QObject::connect(navigator.get(), &Navigator::snackBarRequested, navigator.get(),
                         [this](const QString& message, const QString&) { toldHistory << message; });
    }
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        NavigationService::instance().setNavigator(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }

    std::unique_ptr<Navigator> navigator;
    // Every snack bar message given since the test began, in order: a message's four seconds on screen may run
    // out while a slow run goes on.
    QStringList toldHistory;
};
