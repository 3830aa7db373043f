/*
 * Checks the main window's frame, its drawer and its dialogs as a screen reader meets them,
 * through Qt's accessibility interfaces. A widget tree is flattened into a list of nodes, which is
 * searched by role and name and scanned for badly described controls; the widget found is then
 * operated by its accessibility action instead of the mouse. The outcome is read from the window,
 * the drawer, the theme and the session. The lists are snapshots, so they are taken again after
 * each step that changes the tree. The last three tests need no main window and check selection
 * styling, toggle actions and scroll area parts on bare widgets.
 */
#include "ShellFixture.h"

#include "screens/notifications/NotificationModal.h"
#include "theme/ThemeController.h"
#include "widgets/navigation/AppDrawer.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QRadioButton>
#include <QToolButton>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace shell_test;

namespace {

// What the accessibility bus sees of a widget tree: every node with its role, name, actions and widget.
struct Node {
    QAccessible::Role role;
    QString name;
    QStringList actions;
    // A guarded pointer, because a press may delete the widget while the list that names it is
    // still in use; it then reads as null.
    QPointer<QWidget> widget;
    // Object names from the root down, each after a slash: a widget b inside a root a gives
    // "/a/b". A node that is not a widget adds an empty part.
    QString path;
};

// Adds a node before its children, so the first entry of a list is the root itself; the tests rely
// on this when they check the role and name of a panel or dialog.
void walk(QAccessibleInterface* iface, const QString& path, QList<Node>& out, int depth = 0) {
    // The depth limit ends the recursion even if an interface reports itself among its own
    // descendants.
    if (!iface || !iface->isValid() || depth > 40) return;
    const QAccessible::State state = iface->state();
    // Returning here drops the whole subtree, so children of an invisible node are not listed
    // whatever their own state says.
    if (state.invisible) return;
    Node node;
    node.role = iface->role();
    node.name = iface->text(QAccessible::Name);
    if (QAccessibleActionInterface* actions = iface->actionInterface()) node.actions = actions->actionNames();
    // Null when the interface stands for something other than a widget; badControls reports such a
    // node if it can be operated.
    node.widget = qobject_cast<QWidget*>(iface->object());
    node.path = path + u'/' + (node.widget ? node.widget->objectName() : QString());
    out << node;
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), node.path, out, depth + 1);
}

// Empty if the root is invisible or has no valid interface, so check before calling first().
QList<Node> tree(QWidget* root) {
    QList<Node> out;
    walk(QAccessible::queryAccessibleInterface(root), QString(), out);
    return out;
}

// The frame's own nodes: the screen shown inside it belongs to its screen's checks.
QList<Node> frameTree(QWidget* root) {
    QList<Node> out;
    // The slash at the end of the pattern matters: the host's own path ends in "/screenHost" and
    // is kept, while what lies beneath it is dropped.
    for (const Node& n : tree(root))
        if (!n.path.contains(QStringLiteral("/screenHost/"))) out << n;
    return out;
}

// A node a user operates: it offers a press or toggle action.
bool isControl(const Node& n) {
    // Decided by the actions offered and not by the role, so a clickable widget with an unsuitable
    // role is still caught by badControls.
    return n.actions.contains(QAccessibleActionInterface::pressAction()) ||
           n.actions.contains(QAccessibleActionInterface::toggleAction());
}

// Returns a description of every faulty control instead of a yes or no, so comparing it with an
// empty list prints the offenders when a test fails.
QStringList badControls(const QList<Node>& nodes) {
    static const QList<QAccessible::Role> controlRoles = {QAccessible::Button, QAccessible::PushButton,
                                                          QAccessible::PageTab, QAccessible::RadioButton,
                                                          QAccessible::CheckBox};
    QStringList bad;
    for (const Node& n : nodes) {
        if (!isControl(n)) continue;
        // A control is bad if its name is blank, its role is not one of the five above, it has no
        // widget behind it, or that widget has no object name. The path and role in the message
        // help to find it when the name is what is missing.
        if (n.name.trimmed().isEmpty() || !controlRoles.contains(n.role) || !n.widget || n.widget->objectName().isEmpty())
            bad << QStringLiteral("%1 role %2 name '%3'").arg(n.path).arg(int(n.role)).arg(n.name);
    }
    return bad;
}

// Gives the first match in tree order, or null. The pointer leads into the list passed in, so that
// list must outlive it; do not pass a temporary and keep the result.
const Node* findNode(const QList<Node>& nodes, QAccessible::Role role, const QString& name) {
    for (const Node& n : nodes)
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}

// Operates a widget only through its accessibility interface. Null is accepted and reported as a
// failure, so the result of control() can be passed straight in. A fatal failure ends this
// function but not the test that called it.
void press(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr) << widget->objectName().toStdString();
    // A plain button's press action clicks a moment later (as a pressed-and-released key does): wait for it.
    auto clicked = std::make_shared<bool>(false);
    // The connection lives as long as the button, well past this call, so the flag is shared with
    // the handler; a plain local would be written to after it had gone. A widget that is not a
    // button has no clicked signal to wait for and counts as done at once.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QObject::connect(button, &QAbstractButton::clicked, button, [clicked] { *clicked = true; });
    else
        *clicked = true;
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return *clicked; })) << widget->objectName().toStdString();
    // Lets the follow-up work of the click, such as queued calls and layout, run before the caller
    // looks at the result.
    QApplication::processEvents();
}

class FrameAccessibilityTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        signIn();
    }
    // A node of the frame found by role and name, as a screen reader finds it.
    QWidget* control(QWidget* root, QAccessible::Role role, const QString& name) {
        // The node list is local, so the widget is handed out and not the node. Null means that no
        // visible node of the frame has this role and name.
        const QList<Node> nodes = frameTree(root);
        const Node* n = findNode(nodes, role, name);
        return n ? n->widget.data() : nullptr;
    }
};

TEST_F(FrameAccessibilityTest, EveryControlOfTheFrameIsNamedWithTheRoleOfWhatItIs) {
    struct Case {
        const char* layout;
        QSize size;
        QList<std::pair<QAccessible::Role, QString>> expected;
    } cases[] = {
        {"wide", QSize(1024, 768),
         {{QAccessible::PageTabList, "Main screens"}, {QAccessible::PageTab, "Hub"}, {QAccessible::PageTab, "Timer"},
          {QAccessible::PageTab, "Analytics"}, {QAccessible::Button, "Open menu"},
          {QAccessible::Button, "Notifications"}, {QAccessible::Button, "Profile"}}},
        {"narrow", QSize(420, 800),
         {{QAccessible::PageTabList, "Main screens"}, {QAccessible::PageTab, "Hub"},
          {QAccessible::PageTab, "Timetable"}, {QAccessible::PageTab, "Analytics"},
          {QAccessible::Button, "Open menu"}, {QAccessible::Button, "Notifications"},
          {QAccessible::Button, "Profile"}}},
    };
    // Both sizes go through the same steps, because the wide and the narrow layout offer their
    // main tabs in different widgets and each has to be described properly.
    for (const auto& c : cases) {
        openMain(c.size);
        EXPECT_EQ(main->scaffold()->isWide(), QString::fromLatin1(c.layout) == u"wide");
        QList<Node> nodes = frameTree(main->scaffold());
        EXPECT_EQ(badControls(nodes), QStringList()) << c.layout;
        // The expected names are checked on top of the scan above, which cannot notice a control
        // that is missing altogether.
        for (const auto& [role, name] : c.expected)
            EXPECT_NE(findNode(nodes, role, name), nullptr) << c.layout << " " << name.toStdString();

        // The drawer: a named panel of named tabs, group headings, radio buttons and buttons.
        press(control(main->scaffold(), QAccessible::Button, QStringLiteral("Open menu")));
        ASSERT_NE(main->scaffold()->drawer(), nullptr) << c.layout;
        // The drawer is walked as a root of its own, so its panel must be the first node.
        nodes = frameTree(main->scaffold()->drawer());
        ASSERT_FALSE(nodes.isEmpty());
        EXPECT_EQ(nodes.first().role, QAccessible::Pane);
        EXPECT_EQ(nodes.first().name, QStringLiteral("Navigation menu"));
        EXPECT_EQ(badControls(nodes), QStringList()) << c.layout;
        for (const auto& [role, name] : QList<std::pair<QAccessible::Role, QString>>{
                 {QAccessible::Button, "Close menu"},
                 {QAccessible::PageTab, "Study Tools"},
                 {QAccessible::PageTab, "Dashboard"},
                 {QAccessible::Button, "LEARNING & MEDIA"},
                 {QAccessible::PageTab, "Profile & Settings"},
                 {QAccessible::Button, "Log out"},
                 {QAccessible::Button, "Report Bug"},
                 {QAccessible::RadioButton, "Dark theme"}})
            EXPECT_NE(findNode(nodes, role, name), nullptr) << c.layout << " " << name.toStdString();
        main->scaffold()->closeDrawer();
        // Removes the closed drawer before the bell is looked for, so the next steps work on the
        // frame alone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The bell's sheet: a named dialog with named filter tabs.
        press(control(main->scaffold(), QAccessible::Button, QStringLiteral("Notifications")));
        ASSERT_EQ(navigator->overlayCount(), 1);
        // The sheet loads its content after it opens; its nodes are collected only once that has
        // ended, so that the controls checked are the final ones.
        ASSERT_TRUE(waitUntil([&] {
            return !static_cast<NotificationModal*>(navigator->topOverlay()->content())->isLoading();
        }));
        nodes = frameTree(navigator->topOverlay()->content());
        EXPECT_EQ(nodes.first().role, QAccessible::Dialog);
        EXPECT_EQ(nodes.first().name, QStringLiteral("Notifications"));
        EXPECT_EQ(badControls(nodes), QStringList()) << c.layout;
        EXPECT_NE(findNode(nodes, QAccessible::PageTab, QStringLiteral("Unread")), nullptr);
        EXPECT_NE(findNode(nodes, QAccessible::Button, QStringLiteral("Mark all as read")), nullptr);
        navigator->closeAllOverlays();
        // The sheet has to be gone before the next size builds its window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FrameAccessibilityTest, EachControlsActionDoesWhatAClickDoes) {
    openMain(QSize(1024, 768));
    // The rail's tabs select their screens, and the one selected says so.
    const std::pair<const char*, int> railTabs[] = {{"Timer", 1}, {"Schedule", 2}, {"AI Chat", 3}, {"Syllabus", 4},
                                                    {"Revision", 5}, {"Analytics", 6}, {"Hub", 0}};
    // Hub comes last so that index 0 is reached from another screen; pressing it while its screen
    // is already showing would prove nothing.
    for (const auto& [name, index] : railTabs) {
        QWidget* tab = control(main->scaffold(), QAccessible::PageTab, QString::fromUtf8(name));
        press(tab);
        EXPECT_EQ(main->currentIndex(), index) << name;
        // Looked up afresh in case changing the screen replaced the tab; the selected state must
        // belong to the tab that is there now.
        tab = control(main->scaffold(), QAccessible::PageTab, QString::fromUtf8(name));
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(tab)->state().selected) << name;
    }
    press(control(main->scaffold(), QAccessible::Button, QStringLiteral("Profile")));
    // Screen 7 has no tab in the list above and is reached here through the profile button.
    EXPECT_EQ(main->currentIndex(), 7);

    // In the drawer: a mode tab switches the mode and keeps it open, a theme button sets the theme, an entry
    // closes it and opens its screen, the close button closes it.
    press(control(main->scaffold(), QAccessible::Button, QStringLiteral("Open menu")));
    // This pointer is used across the mode and theme changes below, which is sound only because
    // neither replaces the drawer; the comparison after them checks exactly that.
    AppDrawer* drawer = main->scaffold()->drawer();
    ASSERT_NE(drawer, nullptr);
    press(control(drawer, QAccessible::PageTab, QStringLiteral("Mock Analysis")));
    // The mode changes with the press, while the new entries may arrive later, hence the wait that
    // follows.
    EXPECT_TRUE(drawer->isMockMode());
    // The list is built again for the mode.
    EXPECT_TRUE(waitUntil([&] { return control(drawer, QAccessible::PageTab, QStringLiteral("Mock Dashboard")); }));
    press(control(drawer, QAccessible::RadioButton, QStringLiteral("Dark theme")));
    EXPECT_EQ(ThemeController::instance().themeMode(), ThemeMode::Dark);
    // A theme button is a radio button, so its choice is reported as checked; tabs report theirs
    // as selected.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(control(drawer, QAccessible::RadioButton,
                                                              QStringLiteral("Dark theme")))
                    ->state()
                    .checked);
    EXPECT_EQ(main->scaffold()->drawer(), drawer);
    press(control(drawer, QAccessible::PageTab, QStringLiteral("Error Analysis Matrix")));
    // The pointer in drawer is dead after this flush, so the steps below ask the scaffold again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->scaffold()->drawer(), nullptr);
    EXPECT_EQ(main->currentIndex(), 18);
    press(control(main->scaffold(), QAccessible::Button, QStringLiteral("Open menu")));
    press(control(main->scaffold()->drawer(), QAccessible::Button, QStringLiteral("Close menu")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->scaffold()->drawer(), nullptr);

    // The log-out entry asks first; its dialog is named and its buttons work from the bus too.
    press(control(main->scaffold(), QAccessible::Button, QStringLiteral("Open menu")));
    press(control(main->scaffold()->drawer(), QAccessible::Button, QStringLiteral("Log out")));
    ASSERT_EQ(navigator->overlayCount(), 1);
    // Searches start at the dialog's content and not at the scaffold, because the overlay belongs
    // to the navigator.
    QWidget* dialog = navigator->topOverlay()->content();
    QList<Node> nodes = frameTree(dialog);
    EXPECT_EQ(nodes.first().role, QAccessible::Dialog);
    EXPECT_EQ(nodes.first().name, QStringLiteral("Log out?"));
    EXPECT_EQ(badControls(nodes), QStringList());
    press(control(dialog, QAccessible::Button, QStringLiteral("Cancel")));
    EXPECT_EQ(navigator->overlayCount(), 0);
    // Cancel must only close the dialog.
    EXPECT_TRUE(AuthService::instance().isAuthenticated());

    // The bell opens the sheet, whose filter tabs filter.
    press(control(main->scaffold(), QAccessible::Button, QStringLiteral("Notifications")));
    ASSERT_EQ(navigator->overlayCount(), 1);
    // The cast is unchecked and relies on the bell having just opened this sheet as the top
    // overlay.
    auto* sheet = static_cast<NotificationModal*>(navigator->topOverlay()->content());
    press(control(sheet, QAccessible::PageTab, QStringLiteral("Unread")));
    // The filter's value and the tab's reported state are checked separately, as either could
    // change without the other.
    EXPECT_EQ(sheet->filter(), QStringLiteral("Unread"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(control(sheet, QAccessible::PageTab, QStringLiteral("Unread")))
                    ->state()
                    .selected);
    navigator->closeAllOverlays();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Narrow: the bottom bar's tabs and the hub button.
    navigator->resize(420, 800);
    QApplication::processEvents();
    ASSERT_FALSE(main->scaffold()->isWide());
    // Hub is a tab here as well, although it is drawn as a button, so the same role finds all
    // three.
    const std::pair<const char*, int> barTabs[] = {{"Timetable", 2}, {"Analytics", 6}, {"Hub", 0}};
    for (const auto& [name, index] : barTabs) {
        press(control(main->scaffold(), QAccessible::PageTab, QString::fromUtf8(name)));
        EXPECT_EQ(main->currentIndex(), index) << name;
    }
}
} // namespace

// Qt does not by itself apply a style sheet rule again when a property named in its selector
// changes on a widget already styled. Setting the property is therefore not enough:
// setAccessibleSelected also has to get the style refreshed, and the palette colour shows whether
// it did.
TEST(FrameSelectedTest, ASelectionChangedAfterThePageIsShownChangesItsLook) {
    QWidget page;
    page.setStyleSheet(QStringLiteral("QPushButton { color: #0000ff; } QPushButton[selected=\"true\"] { color: #ff0000; }"));
    auto* layout = new QHBoxLayout(&page);
    auto* first = new QPushButton(QStringLiteral("First"));
    auto* second = new QPushButton(QStringLiteral("Second"));
    layout->addWidget(first);
    layout->addWidget(second);
    // Set before the page is shown, so the first styling already picks up the red rule; this is
    // the starting point for the change below.
    frame::setAccessibleSelected(first, true);
    page.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(first->palette().color(QPalette::ButtonText), QColor(Qt::red));
    // Both directions are tested: the first button has to lose the look and the second has to gain
    // it.
    frame::setAccessibleSelected(first, false);
    frame::setAccessibleSelected(second, true);
    EXPECT_EQ(first->palette().color(QPalette::ButtonText), QColor(Qt::blue));
    EXPECT_EQ(second->palette().color(QPalette::ButtonText), QColor(Qt::red));
}

// A screen reader's toggle on a check box or radio button is a click: the handlers listen to clicks.
TEST(FrameToggleTest, TheToggleActionOfACheckableButtonClicksIt) {
    // These tests have no fixture, so the app's accessibility support is installed here, before
    // any interface is asked for.
    frame::installAccessibility();
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    // In a button's text a doubled ampersand stands for a literal one, and a screen reader must
    // hear just one: "Quant & Reasoning".
    auto* box = new QCheckBox(QStringLiteral("Quant && Reasoning"));
    auto* radio = new QRadioButton(QStringLiteral("Daily"));
    auto* toggle = new QPushButton(QStringLiteral("R1"));
    toggle->setCheckable(true);
    auto* tick = new QToolButton;
    tick->setAccessibleName(QStringLiteral("Done: Optics")); // named before it is made checkable
    tick->setCheckable(true);
    layout->addWidget(tick);
    layout->addWidget(box);
    layout->addWidget(radio);
    layout->addWidget(toggle);
    page.show();
    int boxClicks = 0;
    int radioClicks = 0;
    QObject::connect(box, &QCheckBox::clicked, [&boxClicks] { ++boxClicks; });
    QObject::connect(radio, &QRadioButton::clicked, [&radioClicks] { ++radioClicks; });
    int toggleClicks = 0;
    QObject::connect(toggle, &QPushButton::clicked, [&toggleClicks] { ++toggleClicks; });
    int tickClicks = 0;
    QObject::connect(tick, &QToolButton::clicked, [&tickClicks] { ++tickClicks; });
    // A checkable push button and a checkable tool button are expected to call themselves check
    // boxes, since a user meets them as something to switch on and off.
    const struct {
        QAbstractButton* button;
        QAccessible::Role role;
        const char* name;
        int* clicks;
    } cases[] = {{box, QAccessible::CheckBox, "Quant & Reasoning", &boxClicks}, {radio, QAccessible::RadioButton, "Daily", &radioClicks},
                   {toggle, QAccessible::CheckBox, "R1", &toggleClicks},
                   {tick, QAccessible::CheckBox, "Done: Optics", &tickClicks}};
    for (const auto& c : cases) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.button);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
        ASSERT_TRUE(iface->actionInterface());
        // The list is compared whole and in order, so a press action offered next to the toggle
        // would fail here.
        EXPECT_EQ(iface->actionInterface()->actionNames(),
                  QStringList({QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::setFocusAction()}));
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // Exactly one click is required: a second one would switch a check box back, and handlers
        // would run twice.
        EXPECT_EQ(*c.clicks, 1) << c.name;
        // All four start unchecked, so one toggle must leave each of them checked.
        EXPECT_TRUE(c.button->isChecked());
        EXPECT_TRUE(iface->state().checked);
    }
}

// A screen reader asks for a part by the index it learnt a moment before. A scroll area whose bar hid in between
// (its list shrank) must answer that stale index with nothing, not with whatever lies past its list of parts.
TEST(FrameScrollAreaAccessibilityTest, AStaleIndexNamesNoPartOnceABarHides) {
    frame::installAccessibility();
    QScrollArea area;
    // The content follows the viewport's width, so only its minimum height can call for a bar:
    // 2000 in an area 200 high brings up the vertical bar and no horizontal one.
    area.setWidgetResizable(true);
    auto* content = new QWidget;
    content->setMinimumHeight(2000);
    area.setWidget(content);
    area.resize(300, 200);
    area.show();
    QCoreApplication::processEvents();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(iface, nullptr);
    ASSERT_EQ(iface->childCount(), 2); // the viewport and the vertical bar's container
    // The part is the container around the bar, not the bar itself.
    EXPECT_EQ(iface->child(1)->object(), area.verticalScrollBar()->parentWidget());
    // Index and child have to agree in both directions while the bar is showing.
    EXPECT_EQ(iface->indexOfChild(iface->child(1)), 1);
    EXPECT_EQ(iface->child(0)->object(), area.viewport());

    content->setMinimumHeight(10); // the bar hides
    QCoreApplication::processEvents();
    // Without the bar really hidden, the index checks below would mean nothing.
    ASSERT_FALSE(area.verticalScrollBar()->isVisible());
    // The interface fetched before the change is still in use, so the count has to follow the live
    // state of the area.
    EXPECT_EQ(iface->childCount(), 1);
    // Index 1 was valid a moment ago, 2 and 5 lie past the end in both states, and -1 is what a
    // failed indexOfChild returns. All must give null.
    for (int stale : {1, 2, 5, -1}) EXPECT_EQ(iface->child(stale), nullptr) << stale;
    EXPECT_EQ(iface->child(0)->object(), area.viewport());
}
