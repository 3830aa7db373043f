// Every scroll bar the app shows is its slim bar: a scroll area a screen built without asking for the slim look (a
// page, a list, a text box) shows no platform bar with arrow buttons.
#include "theme/styles/AppStyleSheet.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A scroll area whose content overflows it both ways, so both bars show.
QAbstractScrollArea* overflowingArea(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    auto* content = new QLabel(QStringLiteral("content"));
    content->setFixedSize(2000, 2000);
    area->setWidget(content);
    return area;
}

TEST(ScrollBarLookTest, EveryScrollAreaShowsTheSlimBar) {
    const struct {
        const char* kind;
        std::function<QAbstractScrollArea*(QWidget*)> make;
    } kinds[] = {
        {"a page's own scroll area", overflowingArea},
        {"a text box",
         [](QWidget* p) {
             auto* box = new QTextEdit(p);
             box->setLineWrapMode(QTextEdit::NoWrap);
             box->setPlainText(QString(400, u'x').append(u'\n').repeated(80));
             return box;
         }},
        {"a list",
         [](QWidget* p) {
             auto* list = new QListWidget(p);
             for (int i = 0; i < 80; ++i) list->addItem(QString(200, u'y'));
             return list;
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        QWidget window;
        window.setStyleSheet(AppStyleSheet::render(false));
        auto* layout = new QVBoxLayout(&window);
        auto* slim = overflowingArea(&window);
        slim->setProperty("slimScrollBars", true);
        QAbstractScrollArea* area = kind.make(&window);
        layout->addWidget(slim);
        layout->addWidget(area);
        window.resize(400, 600);
        window.show();
        for (QAbstractScrollArea* a : {slim, area}) a->ensurePolished();
        EXPECT_EQ(area->verticalScrollBar()->sizeHint().width(), slim->verticalScrollBar()->sizeHint().width());
        EXPECT_EQ(area->horizontalScrollBar()->sizeHint().height(), slim->horizontalScrollBar()->sizeHint().height());
        EXPECT_LE(area->verticalScrollBar()->sizeHint().width(), 12);
    }
}

} // namespace
