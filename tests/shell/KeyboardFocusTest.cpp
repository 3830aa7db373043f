// A keyboard user sees where the focus is and keeps it: every control Tab stops on shows a ring while it holds the
// focus, in both themes, on every page of the frame, in the drawer and in the note editor, and a click hides it
// until the keyboard is used again; Tab never stops on a container that shows nothing for it (a page's scroll
// area, a list holding buttons); a focused control is scrolled into view; and the focus stays near where the user
// acted when the frame rebuilds or closes a part.
#include "ShellFixture.h"
#include "PixelCompare.h"

#include "screens/dashboard/HomeDashboardScreen.h"
#include "screens/notes/editor/NoteEditorScreen.h"
#include "screens/profile/AddExamSheet.h"
#include "theme/FocusRing.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <memory>

using namespace shell_test;

namespace {

class KeyboardFocusTest : public ShellFixture {
protected:
    void setMode(ThemeController::ThemeMode mode) {
        runTask(ThemeController::instance().setThemeMode(mode));
        for (int step = 0; step < 10; ++step) {
            clock->advance(50); // the blend runs on the test's clock
            QTest::qWait(10);
        }
        ASSERT_FALSE(ThemeApplier::instance().isTransitioning());
    }

    // Entrance animations and skeleton fades come to rest, on the test's clock and on the real one.
    void rest() {
        settle();
        for (int step = 0; step < 8; ++step) {
            clock->advance(50);
            QTest::qWait(10);
        }
    }

    void activate() {
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }

    // The controls Tab visits inside `area`, in the order the toolkit's own Tab would take them.
    QList<QWidget*> tabStops(QWidget* area) const {
        QList<QWidget*> stops;
        QWidget* window = navigator.get();
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
            if (!area->isAncestorOf(w) || w->focusProxy()) continue;
            if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
            if (!w->isEnabled() || !w->isVisibleTo(window)) continue;
            stops << w;
        }
        return stops;
    }

    static QString describe(const QWidget* w) {
        QString label = w->accessibleName();
        if (label.isEmpty())
            if (auto* b = qobject_cast<const QAbstractButton*>(w)) label = b->text();
        return QStringLiteral("%1#%2 \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                                 label.left(30));
    }

    // A widget as it shows on the theme's window colour: a see-through control (a title field) draws its text
    // and cursor in the theme's text colour, which on a blank picture could be the picture's own white.
    QImage picture(QWidget* w) const {
        QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(navigator->palette().color(QPalette::Window));
        w->render(&image);
        return image;
    }

    // How many pixels of a picture have the focus ring's colour (give or take the blending of its soft edge).
    static int ringPixels(const QImage& image, const QColor& ring) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) + std::abs(c.blue() - ring.blue()) < 40)
                    ++count;
            }
        return count;
    }

    // The frame at `size` in `mode`, showing page `slot`, its window active.
    void openAt(ThemeController::ThemeMode mode, QSize size, int slot) {
        setMode(mode);
        openMain(size);
        activate();
        main->_setScreenIndex(slot);
        rest();
    }

    // The first visible widget named `name` inside the navigator (the drawer, a page, an overlay).
    QWidget* shown(const QString& name) const {
        for (QWidget* w : navigator->findChildren<QWidget*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }

    static QString focusedName() {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }

    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, key, modifiers);
        QApplication::processEvents();
    }

    // Whether `w` lies wholly inside the visible part of every scroll area around it.
    static bool inView(const QWidget* w) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
                if (!area->viewport()->rect().contains(r)) return false;
            }
        return true;
    }

    // The ring-coloured pixels the focused `control` shows that it does not show without the focus. The focus is
    // given back as a program gives it, which keeps the last input's look.
    int ringGain(QWidget* control, const QColor& ring) {
        const QImage focused = picture(control);
        control->clearFocus();
        QApplication::processEvents();
        const QImage unfocused = picture(control);
        control->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        return ringPixels(focused, ring) - ringPixels(unfocused, ring);
    }

    // The stops inside `area` that look the same focused and not.
    QStringList unseenFocus(QWidget* area) {
        QStringList unseen;
        activate();
        for (QWidget* w : tabStops(area)) {
            QPointer<QWidget> guard(w);
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            QApplication::processEvents();
            if (!guard) continue;
            const QImage before = picture(w);
            navigator->setAttribute(Qt::WA_KeyboardFocusChange); // as a Tab key press marks it
            w->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (!guard || !w->hasFocus()) continue; // it handed the focus on (a page rebuilt, a field inside)
            const QImage after = picture(w);
            if (testing_support::largestChannelDifference(before, after) > 0) continue;
            // A field inside a box of its own shows the focus on the box (its ring drawn around the field).
            QWidget* box = w->parentWidget();
            if (box && box != area && w->property("bare").toBool()) {
                w->clearFocus();
                QApplication::processEvents();
                const QImage boxBefore = picture(box);
                w->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                if (testing_support::largestChannelDifference(boxBefore, picture(box)) > 0) continue;
            }
            unseen << describe(w);
        }
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        return unseen;
    }
};

TEST_F(KeyboardFocusTest, EveryTabStopOfEveryPageShowsItsFocus) {
    signIn();
    ThemeApplier::instance().applyToApplication();
    // A steady text cursor: a blinking one could be off in the picture of a focused field.
    struct SteadyCursor {
        int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        SteadyCursor() { QGuiApplication::styleHints()->setCursorFlashTime(0); }
        ~SteadyCursor() { QGuiApplication::styleHints()->setCursorFlashTime(flashTime); }
    } steadyCursor;
    QStringList unseen;
    for (const auto mode : {ThemeController::ThemeMode::Light, ThemeController::ThemeMode::Dark}) {
        setMode(mode);
        const QString theme = mode == ThemeController::ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const QSize size : {QSize(1280, 800), QSize(700, 480)}) {
            openMain(size);
            activate();
            for (int slot = 0; slot < MainNavigationApp::kSlotCount; ++slot) {
                main->_setScreenIndex(slot);
                rest();
                const QString where = QStringLiteral("%1 %2x%3 page %4: ").arg(theme).arg(size.width()).arg(size.height()).arg(slot);
                for (const QString& control : unseenFocus(main)) unseen << where + control;
            }
            // The drawer, opened from the top bar.
            click(QStringLiteral("openMenuButton"));
            rest();
            auto* drawer = find(QStringLiteral("appDrawer"));
            ASSERT_NE(drawer, nullptr);
            for (const QString& control : unseenFocus(drawer)) unseen << theme + QStringLiteral(" drawer: ") + control;
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : drawer, Qt::Key_Escape);
            rest();
        }
        // The note editor, a page of its own above the frame.
        auto* editor = new NoteEditorScreen(std::nullopt, std::nullopt);
        navigator->push(editor);
        rest();
        for (const QString& control : unseenFocus(editor)) unseen << theme + QStringLiteral(" note editor: ") + control;
        navigator->pop();
        rest();
    }
    unseen.removeDuplicates();
    EXPECT_TRUE(unseen.isEmpty()) << unseen.size() << " focus stops show nothing:\n"
                                  << unseen.join(u'\n').toStdString();
    runTask(ThemeController::instance().setThemeMode(ThemeController::ThemeMode::System));
}

// One control of each kind, found on the page that has it: focused, it shows a ring in the theme's ring colour that
// it did not show before.
TEST_F(KeyboardFocusTest, EveryKindOfControlShowsAFocusRingInBothThemes) {
    signIn();
    ThemeApplier::instance().applyToApplication();
    constexpr int kDrawer = -1, kAddExamSheet = -2;
    const QSize wide(1280, 800), narrow(700, 480);
    const struct {
        const char* kind;
        QSize size;
        int slot;
        const char* name;
    } cases[] = {
        {"a rail entry", wide, 0, "railItem_1"},
        {"the rail's logo", wide, 0, "railLogo"},
        {"the top bar's brand", wide, 0, "topBarBrand"},
        {"the top bar's \"Profile\"", wide, 0, "topBarAvatar"},
        {"a bottom bar entry", narrow, 0, "bottomNavItem_2"},
        {"the bottom bar's hub button", narrow, 0, "hubFab"},
        {"a week bar of the dashboard", wide, 0, "weekDayColumn"},
        {"\"Repeat till\"", wide, 0, "repeatTill"},
        {"a day of the journal's calendar", wide, 10, "journalDay6"},
        {"the journal's date button", wide, 10, "journalDateButton"},
        {"a read-only profile field", wide, 7, "profileCityInput"},
        {"the profile photo's badge", wide, 7, "avatarEditBadge"},
        {"the habit grid on today's tick", wide, 11, "habitDayGrid"},
        {"a drawer entry", wide, kDrawer, "drawerTile_Notes"},
        {"the drawer's \"Log out\"", wide, kDrawer, "drawerLogout"},
        {"the drawer's mode segment", wide, kDrawer, "studyToolsSegment"},
        {"the drawer's theme button", wide, kDrawer, "themeDarkButton"},
        {"the drawer's group header", wide, kDrawer, "drawerGroup_vault"},
        {"a preset row of the add-exam sheet", wide, kAddExamSheet, "addExamPreset"},
    };
    for (const auto mode : {ThemeController::ThemeMode::Light, ThemeController::ThemeMode::Dark}) {
        const bool dark = mode == ThemeController::ThemeMode::Dark;
        const QColor ring = FocusRing::color(dark);
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QString::fromUtf8(c.kind), dark ? u"dark" : u"light").toStdString());
            openAt(mode, c.size, c.slot < 0 ? 0 : c.slot);
            if (c.slot == kDrawer) {
                click(QStringLiteral("openMenuButton"));
                rest();
                activate();
            }
            if (c.slot == kAddExamSheet) {
                (new AddExamSheet({QStringLiteral("JEE Main")}, {}, false, [](const QString&) {}))->openOn(*navigator);
                rest();
            }
            QWidget* control = shown(QString::fromLatin1(c.name));
            ASSERT_NE(control, nullptr);
            ASSERT_TRUE(control->focusPolicy() & Qt::TabFocus);
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            QApplication::processEvents();
            const int before = ringPixels(picture(control), ring);
            navigator->setAttribute(Qt::WA_KeyboardFocusChange);
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ASSERT_TRUE(control->hasFocus());
            EXPECT_GE(ringPixels(picture(control), ring), before + 12);
        }
    }
    runTask(ThemeController::instance().setThemeMode(ThemeController::ThemeMode::System));
}

// A ring shows where the keyboard is at work: a control Tab reaches shows it, a click on it hides it (and focus the
// program gives then shows none either), and the keyboard moving the focus back (Tab, or an arrow along a row of
// tabs) shows it again; on the rail's and the bottom bar's tabs, a control that paints its own ring and the
// controls the style sheet rings alike.
TEST_F(KeyboardFocusTest, RingsShowForTheKeyboardAndHideAfterAClick) {
    signIn();
    ThemeApplier::instance().applyToApplication();
    const QSize wide(1280, 800), narrow(700, 480);
    const struct {
        const char* kind;
        QSize size;
        int slot;
        const char* name;
        Qt::Key back; // the key that moves the focus back onto the control from the one before it
    } cases[] = {
        {"a rail tab", wide, 0, "railItem_1", Qt::Key_Down},
        {"a bottom bar tab", narrow, 0, "bottomNavItem_2", Qt::Key_Right},
        {"a painted control (a week bar of the dashboard)", wide, 0, "weekDayColumn", Qt::Key_Tab},
        {"a sheet-styled button (the notes' list view)", wide, 16, "notesListView", Qt::Key_Tab},
        {"a sheet-styled field (a read-only profile field)", wide, 7, "profileCityInput", Qt::Key_Tab},
    };
    const QColor ring = FocusRing::color(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        openAt(ThemeController::ThemeMode::Light, c.size, c.slot);
        QWidget* control = shown(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr);
        const QList<QWidget*> stops = tabStops(navigator.get());
        const qsizetype at = stops.indexOf(control);
        ASSERT_GT(at, 0);
        QWidget* previous = stops.at(at - 1);
        const QString before = describe(previous);

        previous->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), control) << focusedName().toStdString();
        EXPECT_GE(ringGain(control, ring), 12) << "reached by Tab";

        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        rest();
        QWidget* clicked = QApplication::focusWidget();
        ASSERT_NE(clicked, nullptr);
        EXPECT_EQ(ringGain(clicked, ring), 0) << "after a click, on " << describe(clicked).toStdString();

        // The control before it, taken again from the list: a click on a tab may have rebuilt the page.
        previous = tabStops(navigator.get()).value(tabStops(navigator.get()).indexOf(control) - 1);
        ASSERT_NE(previous, nullptr);
        ASSERT_EQ(describe(previous), before);
        previous->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        EXPECT_FALSE(FocusRing::shown(previous)) << "focus a program gives after a click";
        press(c.back);
        ASSERT_EQ(QApplication::focusWidget(), control) << focusedName().toStdString();
        EXPECT_GE(ringGain(control, ring), 12) << "the keyboard after a click";
        previous->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        EXPECT_TRUE(FocusRing::shown(previous)) << "focus a program gives after a key";
    }
    runTask(ThemeController::instance().setThemeMode(ThemeController::ThemeMode::System));
}

// Containers show nothing focused, so Tab passes them by: the frame, the page scroll areas, the rail's and the
// drawer's lists, the notes' tab row, the editor's formatting bar.
TEST_F(KeyboardFocusTest, ContainersAreNoTabStops) {
    signIn();
    constexpr int kDrawer = -1, kEditor = -2;
    const struct {
        const char* container;
        QSize size;
        int slot;
        const char* name;
    } cases[] = {
        {"the frame", QSize(1280, 800), 0, "responsiveNavigationScaffold"},
        {"the dashboard's scroll area", QSize(1280, 800), 0, "dashboardScroll"},
        {"the profile's scroll area", QSize(700, 480), 7, "profileScroll"},
        {"the timetable's matrix", QSize(1280, 800), 2, "timetableMatrix"},
        {"the notes' list", QSize(1280, 800), 16, "notesList"},
        {"the notes' tab row", QSize(1280, 800), 16, "notesChipScroll"},
        {"the drawer's list", QSize(1280, 800), kDrawer, "drawerList"},
        {"the editor's formatting bar", QSize(1280, 800), kEditor, "noteAccessoryBar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        openMain(c.size);
        activate();
        main->_setScreenIndex(c.slot < 0 ? 0 : c.slot);
        rest();
        if (c.slot == kDrawer) click(QStringLiteral("openMenuButton"));
        if (c.slot == kEditor) navigator->push(new NoteEditorScreen(std::nullopt, std::nullopt));
        rest();
        QWidget* container = shown(QString::fromLatin1(c.name));
        ASSERT_NE(container, nullptr);
        EXPECT_FALSE(container->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(tabStops(navigator.get()).contains(container));
    }
}

// A keyboard user who acts in the to-do card stays there, with real key presses on the focused control of an active
// window: Enter on "Add task" leaves the focus in the title field, empty and ready for the next task; Space on a
// row's tick leaves it on that tick; a row deleted with the keyboard hands it to the next row's delete button, and
// the last row to the field. It never falls to the frame, not even for a moment while the card is built afresh.
TEST_F(KeyboardFocusTest, KeyboardActionsInTheToDoCardKeepTheFocusThere) {
    signIn();
    // The server takes every to-do (one it refused would leave the card, and the rows counted here with it).
    server.route("POST", "/todos", [made = std::make_shared<int>(0)](const testing_support::RecordedRequest& r) {
        Json todo = r.json().is_object() ? r.json() : Json::object();
        todo["id"] = "srv-todo-" + std::to_string(++*made);
        return ScriptedResponse::json(201, todo);
    });
    server.route("PATCH", "/todos/*", ScriptedResponse::json(200, Json::object()));
    server.route("DELETE", "/todos/*", ScriptedResponse::json(200, Json{{"success", true}}));
    enum class Act { Add, Tick, Delete };
    const struct {
        const char* action;
        Act act;
        int rows;        // to-dos on the card before the action
        QSize size;
        const char* lands; // where the focus ends
        int landsIndex;    // which of the card's controls of that name
    } cases[] = {
        {"Enter on \"Add task\", narrow", Act::Add, 0, QSize(700, 480), "todoInput", 0},
        {"the only row deleted", Act::Delete, 1, QSize(700, 480), "todoInput", 0},
        {"Enter on \"Add task\", wide", Act::Add, 1, QSize(1280, 800), "todoInput", 0},
        {"Space on the second row's tick", Act::Tick, 3, QSize(1280, 800), "todoTick", 1},
        {"a middle row deleted", Act::Delete, 3, QSize(1280, 800), "todoDelete", 1},
    }; // in this order: each case starts from the rows the one before left
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        openMain(c.size);
        activate();
        main->_setScreenIndex(0);
        rest();
        auto* dashboard = navigator->findChild<HomeDashboardScreen*>();
        ASSERT_NE(dashboard, nullptr);
        const auto card = [&] { return shown(QStringLiteral("dailyTodoCard")); };
        const auto field = [&] { return qobject_cast<QLineEdit*>(shown(QStringLiteral("todoInput"))); };
        const auto todos = [&] { return dashboard->dashboardData().todos.size(); };
        // The card's rows, added through the field as a user adds them.
        ASSERT_NE(field(), nullptr);
        ASSERT_LE(todos(), c.rows);
        field()->setFocus(Qt::TabFocusReason);
        while (todos() < c.rows) {
            const qsizetype before = todos();
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Task %1").arg(before + 1));
            press(Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return todos() == before + 1; }));
        }
        rest();
        ASSERT_TRUE(waitUntil([&] { return field() && field()->hasFocus(); })) << focusedName().toStdString();
        // Every control the focus passes through from here on.
        QStringList visited;
        // The watch goes with this scope, also when an assertion below leaves it early: a later test's focus
        // change must never reach the list on this stack.
        auto watch = std::make_unique<QObject>();
        QObject::connect(qApp, &QApplication::focusChanged, watch.get(), [&](QWidget*, QWidget* now) {
            if (!now) return;
            // The card (the old one or the one built afresh), or the question a delete asks.
            for (QWidget* w = now; w; w = w->parentWidget())
                if (w->objectName() == u"dailyTodoCard" || w->objectName() == u"deleteTaskDialog") return;
            visited << describe(now);
        });
        const qsizetype before = todos();
        switch (c.act) {
        case Act::Add:
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Read chapter 3"));
            press(Qt::Key_Tab); // the priority
            press(Qt::Key_Tab); // "Add task"
            ASSERT_EQ(focusedName(), u"addTodoButton");
            press(Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return todos() == before + 1; }));
            break;
        case Act::Tick: {
            const QList<QWidget*> ticks = card()->findChildren<QWidget*>(QStringLiteral("todoTick"));
            ASSERT_EQ(ticks.size(), c.rows);
            ticks[1]->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Space);
            ASSERT_TRUE(waitUntil([&] { const auto& all = dashboard->dashboardData().todos;
                return all.size() > 1 && all[1].completed; }));
            break;
        }
        case Act::Delete: {
            const QList<QWidget*> deletes = card()->findChildren<QWidget*>(QStringLiteral("todoDelete"));
            ASSERT_EQ(deletes.size(), c.rows);
            deletes[c.rows / 2]->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
            ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("dangerButton")) != nullptr; }));
            shown(QStringLiteral("dangerButton"))->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return todos() == before - 1; }));
            ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
            break;
        }
        }
        rest();
        watch.reset();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        ASSERT_NE(card(), nullptr);
        EXPECT_TRUE(card()->isAncestorOf(now)) << describe(now).toStdString();
        EXPECT_EQ(now->objectName().toStdString(), c.lands);
        EXPECT_EQ(card()->findChildren<QWidget*>(now->objectName()).indexOf(now), c.landsIndex);
        EXPECT_TRUE(inView(now)) << describe(now).toStdString();
        EXPECT_TRUE(visited.isEmpty()) << visited.join(u", ").toStdString();
        if (c.act == Act::Add) {
            // Ready for the next task: the field is empty and typing goes into it.
            EXPECT_TRUE(field()->text().isEmpty());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Next"));
            EXPECT_EQ(field()->text().toStdString(), "Next");
            field()->clear();
        }
    }
}

// A control that takes the focus without Tab (a page handing it on) is scrolled into view, in a page and in a
// scroll area inside the page alike.
TEST_F(KeyboardFocusTest, AFocusedControlIsScrolledIntoView) {
    signIn();
    const struct {
        const char* control;
        int slot;
        const char* name;
        bool last;
    } cases[] = {
        {"the profile's log-out button, at the page's end", 7, "profileLogout", false},
        {"the timetable's last free slot, at the matrix's end", 2, "timetableFreeSlot", true},
        {"the dashboard's \"Add task\"", 0, "addTodoButton", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        openMain(QSize(700, 480));
        activate();
        main->_setScreenIndex(c.slot);
        rest();
        QList<QWidget*> named;
        for (QWidget* w : navigator->findChildren<QWidget*>(QString::fromLatin1(c.name)))
            if (w->isVisible()) named << w;
        ASSERT_FALSE(named.isEmpty());
        QWidget* control = c.last ? named.constLast() : named.constFirst();
        // Starting out of view: the control's page is scrolled the other way.
        for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(control);
                const QRect r(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
                if (r.top() > area->viewport()->height() / 2) area->verticalScrollBar()->setValue(0);
                else area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                area->horizontalScrollBar()->setValue(r.left() > area->viewport()->width() / 2 ? 0 : area->horizontalScrollBar()->maximum());
            }
        QApplication::processEvents();
        ASSERT_FALSE(inView(control));
        control->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
        EXPECT_TRUE(inView(control));
    }
}

// Escape closes the drawer, and the log-out question the drawer opens, with the keyboard back on "Open menu", as the
// page dialogs give it back to the control that opened them.
TEST_F(KeyboardFocusTest, EscapeGivesTheFocusBackToOpenMenu) {
    signIn();
    const struct {
        const char* closing;
        bool throughLogOut;
    } cases[] = {{"the drawer", false}, {"the log-out question", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing);
        openMain(QSize(700, 480));
        activate();
        QWidget* menu = shown(QStringLiteral("openMenuButton"));
        ASSERT_NE(menu, nullptr);
        menu->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("appDrawer")) != nullptr; }));
        activate(); // a late deactivation of the platform's test window may still be queued
        if (c.throughLogOut) {
            QWidget* logOut = shown(QStringLiteral("drawerLogout"));
            ASSERT_NE(logOut, nullptr);
            logOut->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
            ASSERT_TRUE(waitUntil([&] { return focusedName().startsWith(u"logout"); })) << focusedName().toStdString();
        }
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0 && !shown(QStringLiteral("appDrawer")); }));
        EXPECT_EQ(focusedName(), u"openMenuButton");
        EXPECT_TRUE(AuthService::instance().isAuthenticated());
    }
}

} // namespace
