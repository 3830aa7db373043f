/*
 * Checks that LazyColumn makes cards from a factory as they are needed, in index order without
 * gaps, and swaps them without leaving old ones in the column. Most of the work is done in a
 * ScrollPage: the tests scroll, move the focus or call the column directly, then compare the cards
 * built with what the window's height can show. Several checks run before events are processed,
 * because a change has to be complete when the call returns. The last test follows Qt's focus
 * chain in both directions after four ways of building cards.
 */
#include "QtPrinters.h"
#include "TaskRunner.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/navigation/ScrollPage.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

// Cards of a fixed height: the counts below follow from the window's height.
QWidget* lazyCard(int index, QWidget* parent) {
    auto* card = new QPushButton(QStringLiteral("card %1").arg(index), parent);
    card->setFixedHeight(100);
    return card;
}

struct LazyPage {
    ScrollPage page;
    LazyColumn* column = nullptr;
    int built = 0;  // cards the factory made

    explicit LazyPage(int height) {
        auto* header = new QLabel(QStringLiteral("header"));
        header->setFixedHeight(50);
        page.columnLayout()->addWidget(header);
        column = new LazyColumn;
        // With spacing and look-ahead at 0, card n ends at 50 + 100 * (n + 1), counted from the
        // top of the header: six cards reach 650 and cover a 600 high view, five stop at 550.
        column->setSpacing(0);
        column->setLookAhead(0);
        page.columnLayout()->addWidget(column);
        page.resize(400, height);
    }
    LazyColumn::Factory factory() {
        // The factory holds a pointer to this object and the column uses it for later builds, so a
        // LazyPage must stay where it is: no copying or moving once setItems has been called.
        return [this](int index, QWidget* parent) {
            ++built;
            return lazyCard(index, parent);
        };
    }
};

}  // namespace

TEST(LazyColumnTest, BuildsOnlyWhatTheWindowShowsThenMoreAsItScrolls) {
    LazyPage p(600);
    p.column->setItems(365, p.factory());
    p.page.show();
    ASSERT_TRUE(waitUntil([&] { return p.page.verticalScrollBar()->maximum() > 0; }));
    QCoreApplication::processEvents();
    // 600 high, 50 of header: six cards cover the view; not a year of them.
    EXPECT_GE(p.column->builtCount(), 6);
    EXPECT_LT(p.column->builtCount(), 30);

    const int before = p.column->builtCount();
    p.page.verticalScrollBar()->setValue(p.page.verticalScrollBar()->maximum());
    // Built in the same turn, so nothing blank is painted; one card past the view, so scrolling goes on.
    EXPECT_GT(p.column->builtCount(), before);
    // Compares the bottom edge of the built cards with that of the view. If the view now ended at
    // 650, six cards (650) would not be enough and seven (750) would.
    EXPECT_GT(p.column->builtCount() * 100 + 50, p.page.verticalScrollBar()->value() + 600);
    EXPECT_NE(p.column->widgetAt(p.column->builtCount() - 1), nullptr);
    // The first index past the built cards gives nullptr, although the list has an item there.
    EXPECT_EQ(p.column->widgetAt(p.column->builtCount()), nullptr);
}

TEST(LazyColumnTest, ANewListRebuildsOnlyTheCardsInReachAndKeepsTheScrolledPartCovered) {
    LazyPage p(600);
    p.column->setItems(365, p.factory());
    p.page.show();
    ASSERT_TRUE(waitUntil([&] { return p.page.verticalScrollBar()->maximum() > 0; }));
    // Cards added at the bottom raise the maximum, so the next jump can go further and the view
    // ends up well down the list.
    for (int i = 0; i < 5; ++i) {
        p.page.verticalScrollBar()->setValue(p.page.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    // A focused card that goes would hand focus on, and the scroll area would follow it.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const int scrolledTo = p.page.verticalScrollBar()->value();
    const int builtBefore = p.column->builtCount();

    p.built = 0;
    p.column->setItems(365, p.factory());
    // Everything down to the bottom of the view again, but not the whole year.
    EXPECT_GE(p.column->builtCount() * 100 + 50, scrolledTo + 600);
    EXPECT_LE(p.built, builtBefore + 1);
    QCoreApplication::processEvents();
    // A column that shrank while its cards were replaced would lower the bar's maximum and pull
    // the value back with it.
    EXPECT_EQ(p.page.verticalScrollBar()->value(), scrolledTo);
}

TEST(LazyColumnTest, ShortListsAreBuiltWholeAndEmptyOnesBuildNothing) {
    struct Case {
        int count;
        int expected;
    };
    // Three cards and the header take 350 of the 600, so the whole list fits. The factory's own
    // count is compared too, so a card made and thrown away would show.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}}) {
        LazyPage p(600);
        p.column->setItems(c.count, p.factory());
        p.page.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(p.column->builtCount(), c.expected) << c.count;
        EXPECT_EQ(p.built, c.expected) << c.count;
    }
}

TEST(LazyColumnTest, TabbingOntoTheLastBuiltCardBuildsTheNextOnes) {
    LazyPage p(600);
    p.column->setItems(100, p.factory());
    p.page.show();
    QCoreApplication::processEvents();
    const int before = p.column->builtCount();
    ASSERT_LT(before, 100);
    // Nothing is scrolled by hand: focus on the last built card has to be enough, or Tab would
    // leave the list with items still unbuilt.
    p.column->widgetAt(before - 1)->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_GT(p.column->builtCount(), before);
}

TEST(LazyColumnTest, ARebuiltItemIsReplacedInPlaceAndEnsureBuiltReachesAnyIndex) {
    LazyPage p(600);
    QStringList labels(50, QStringLiteral("old"));
    // The factory reads labels when it is called, so the change to labels[1] shows up in a card
    // built afterwards and not in the one already there.
    p.column->setItems(50, [&](int index, QWidget* parent) {
        return new QPushButton(labels[index], parent);
    });
    labels[1] = QStringLiteral("new");
    p.column->rebuildItem(1);
    EXPECT_EQ(qobject_cast<QPushButton*>(p.column->widgetAt(1))->text(), QStringLiteral("new"));
    EXPECT_EQ(p.column->widgetAt(1)->parentWidget(), p.column);

    // The page is not shown in this test, so ensureBuilt has to work without a visible window.
    p.column->ensureBuilt(49);
    EXPECT_EQ(p.column->builtCount(), 50);
    p.column->ensureBuilt(400);  // past the end: nothing more
    EXPECT_EQ(p.column->builtCount(), 50);
}

TEST(LazyColumnTest, ARebuiltItemLeavesTheColumnAtOnceThoughItsDeletionWaits) {
    LazyPage p(600);
    p.column->setItems(3, [](int index, QWidget* parent) {
        auto* card = new QPushButton(QStringLiteral("card %1").arg(index), parent);
        card->setObjectName(QStringLiteral("lazyCard%1").arg(index));
        return card;
    });
    // QPointer turns null when the widget is destroyed, which separates a card that is just out of
    // the column from one that is deleted.
    QPointer<QWidget> old = p.column->widgetAt(1);
    p.column->rebuildItem(1);
    // A search by name finds the new card only, while the old one (maybe the sender) still exists.
    const QList<QPushButton*> found = p.column->findChildren<QPushButton*>(QStringLiteral("lazyCard1"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.front(), p.column->widgetAt(1));
    ASSERT_FALSE(old.isNull());
    // Deferred deletions wait for an event loop that does not run here, so they are delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST(LazyColumnTest, ANewListLeavesOnlyItsOwnCardsInTheColumnAtOnce) {
    LazyPage p(600);
    p.column->setItems(3, [](int index, QWidget* parent) {
        return new QPushButton(QStringLiteral("old %1").arg(index), parent);
    });
    p.column->setItems(2, [](int index, QWidget* parent) {
        return new QPushButton(QStringLiteral("new %1").arg(index), parent);
    });
    // Before any event runs: a look through the column finds the new cards only.
    QStringList texts;
    for (QPushButton* b : p.column->findChildren<QPushButton*>()) texts << b->text();
    EXPECT_EQ(texts, QStringList({"new 0", "new 1"}));
    p.column->rebuildItem(1);
    EXPECT_EQ(p.column->findChildren<QPushButton*>().size(), 2);
}

TEST(LazyColumnTest, CardsKeepTheirHeightInAColumnTallerThanThem) {
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* column = new LazyColumn;
    layout->addWidget(column, 1);
    column->setItems(2, [](int index, QWidget* parent) {
        auto* card = new QLabel(QStringLiteral("card %1").arg(index), parent);
        // Expanding would let two cards share the holder's 900 at about 450 apiece; the bound of
        // 100 shows that they do not stretch into the spare space.
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        return card;
    });
    holder.resize(300, 900);
    holder.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(column->builtCount(), 2);
    EXPECT_LT(column->widgetAt(0)->height(), 100);
    EXPECT_LT(column->widgetAt(1)->height(), 100);
}

// Cards built after the page was put together (the list grown by scrolling or by Tab, a card built again in place,
// a new list) take their place between the page's control above the list and the one below it: Tab and Shift+Tab
// walk the page as it reads, never jumping past the list's end to cards made later.
TEST(LazyColumnTest, TabWalksTheCardsInReadingOrderHoweverTheyWereBuilt) {
    enum class Act { Scroll, TabOntoLast, RebuildOne, NewList };
    const struct {
        const char* name;
        Act act;
    } cases[] = {{"grown by scrolling", Act::Scroll},
                 {"grown by Tab reaching the last card", Act::TabOntoLast},
                 {"a card built again in place", Act::RebuildOne},
                 {"a new list", Act::NewList}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollPage page;
        auto* above = new QPushButton(QStringLiteral("above"));
        page.columnLayout()->addWidget(above);
        auto* column = new LazyColumn;
        column->setSpacing(0);
        column->setLookAhead(0);
        page.columnLayout()->addWidget(column);
        auto* below = new QPushButton(QStringLiteral("below"));
        page.columnLayout()->addWidget(below);
        page.resize(400, 600);
        // The factory captures this by reference, so cards made after the change to "new" carry it
        // in their text: rebuilding one gives card 0, new 1, card 2.
        QString generation = QStringLiteral("card");
        const auto factory = [&generation](int index, QWidget* parent) {
            auto* card = new QPushButton(QStringLiteral("%1 %2").arg(generation).arg(index), parent);
            card->setFixedHeight(100);
            return card;
        };
        column->setItems(40, factory);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return page.verticalScrollBar()->maximum() > 0; }));
        QCoreApplication::processEvents();
        const int first = column->builtCount();
        ASSERT_LT(first, 40);

        switch (c.act) {
        case Act::Scroll:
            page.verticalScrollBar()->setValue(page.verticalScrollBar()->maximum());
            break;
        case Act::TabOntoLast:
            column->widgetAt(first - 1)->setFocus(Qt::TabFocusReason);
            break;
        case Act::RebuildOne:
            generation = QStringLiteral("new");
            column->rebuildItem(1);
            break;
        case Act::NewList:
            generation = QStringLiteral("new");
            column->setItems(40, factory);
            break;
        }
        QCoreApplication::processEvents();
        if (c.act == Act::Scroll || c.act == Act::TabOntoLast) {
            ASSERT_GT(column->builtCount(), first);
        }

        // Taken from widgetAt, so the list follows the index order. A late card simply appended to
        // the focus chain would turn up after "below" and break the match.
        QStringList expected{QStringLiteral("above")};
        for (int i = 0; i < column->builtCount(); ++i) expected << qobject_cast<QPushButton*>(column->widgetAt(i))->text();
        expected << QStringLiteral("below");
        QStringList forward;
        // The focus chain is a ring, so the walk starts after the page and ends on coming back to
        // it. Other widgets can sit in the chain too, hence the cast to a button.
        for (QWidget* w = page.nextInFocusChain(); w && w != &page; w = w->nextInFocusChain()) {
            // isVisibleTo leaves out hidden buttons but keeps cards that are just scrolled out of
            // view.
            if (auto* b = qobject_cast<QPushButton*>(w); b && (b->focusPolicy() & Qt::TabFocus) && b->isVisibleTo(&page))
                forward << b->text();
        }
        EXPECT_EQ(forward, expected);
        QStringList backward;
        // Prepending turns the backward walk into reading order, so one expected list serves both
        // directions.
        for (QWidget* w = page.previousInFocusChain(); w && w != &page; w = w->previousInFocusChain()) {
            if (auto* b = qobject_cast<QPushButton*>(w); b && (b->focusPolicy() & Qt::TabFocus) && b->isVisibleTo(&page))
                backward.prepend(b->text());
        }
        EXPECT_EQ(backward, expected);
    }
}
