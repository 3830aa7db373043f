#pragma once
// Base fixture for a screen test: everything of ApiFixture, then the screen T built offscreen in a window of a
// fixed size and shown, and helpers to find its parts by objectName and click them.
//   class SplashTest : public ScreenFixture<SplashScreen> {};
//   TEST_F(SplashTest, X) { show(); click("retryButton"); ... }
// show() builds T with its parent-only constructor; pass a maker for screens that take more.
#include "ApiFixture.h"
#include "TaskRunner.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

template <typename T>
class ScreenFixture : public ApiFixture {
protected:
    void TearDown() override {
        _window.reset(); // the screen goes before the services it uses
        ApiFixture::TearDown();
    }

    T& show(const std::function<T*()>& make = [] { return new T(); }, QSize size = QSize(1100, 800)) {
        _window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _screen = make();
        layout->addWidget(_screen);
        _window->resize(size);
        _window->show();
        testing_support::waitUntil([this] { return _window->isVisible(); });
        return *_screen;
    }

    [[nodiscard]] T& screen() { return *_screen; }
    [[nodiscard]] QWidget& window() { return *_window; }

    template <typename W = QWidget>
    [[nodiscard]] W* find(const QString& objectName) const {
        return _window ? _window->findChild<W*>(objectName) : nullptr;
    }

    // Clicks the named button in its middle; false when there is no such button.
    bool click(const QString& objectName) {
        auto* button = find<QAbstractButton>(objectName);
        if (!button) return false;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }

private:
    std::unique_ptr<QWidget> _window;
    QPointer<T> _screen;
};
