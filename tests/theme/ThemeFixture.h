#pragma once
// A store in a temporary folder (StoreFixture), a desktop brightness the test controls, and the application's
// palette, font and style sheet put back afterwards (the theme applier changes them for the whole process).
#include "FakeSystemAppearance.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "core/ServiceRegistry.h"
#include "theme/ThemeController.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

class ThemeFixture : public StoreFixture {
protected:
    void SetUp() override {
        _palette = QApplication::palette();
        _font = QApplication::font();
        _styleSheet = qApp->styleSheet();
        StoreFixture::SetUp();
        auto fake = std::make_unique<FakeSystemAppearance>(false);
        system = fake.get();
        ServiceRegistry::instance().set<SystemAppearance>(std::move(fake));
    }
    void TearDown() override {
        StoreFixture::TearDown();
        QApplication::setPalette(_palette);
        QApplication::setFont(_font);
        if (qApp->styleSheet() != _styleSheet) qApp->setStyleSheet(_styleSheet);
    }
    void setMode(ThemeMode mode) { testing_support::runTask(ThemeController::instance().setThemeMode(mode)); }

    FakeSystemAppearance* system = nullptr;

private:
    QPalette _palette;
    QFont _font;
    QString _styleSheet;
};
