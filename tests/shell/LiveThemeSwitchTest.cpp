// A theme chosen while a page is open reaches every label and icon on it: after a live switch each one shows the
// colour the same page shows when it is opened afresh in that theme, and again after switching back. Colours a
// page gave its labels and icons once, while it was built (a palette, a tinted icon, a picture of an icon, a
// colour in rich text), used to stay in the theme the page was opened in.
#include "ShellFixture.h"

#include "screens/coach/AIChatScreen.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"
#include "widgets/common/IconLabel.h"
#include "widgets/common/Skeleton.h"

#include <QAction>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>

#include <functional>

namespace shell_test {
namespace {

using Mode = ThemeController::ThemeMode;

// The colour a picture of an icon is drawn in: the commonest colour among its most opaque pixels.
QString inkOf(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int top = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) top = std::max(top, qAlpha(image.pixel(x, y)));
    if (top == 0) return QStringLiteral("blank");
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == top) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) std::tie(best, most) = std::pair{it.key(), it.value()};
    return QColor(best).name();
}

QString inkOf(const QIcon& icon, QSize size) {
    if (!size.isValid() || size.isEmpty()) size = QSize(20, 20);
    return inkOf(icon.pixmap(size).toImage());
}

// Every colour written into a rich text, in order.
QString richTextColours(const QString& text) {
    static const QRegularExpression colour(QStringLiteral(R"((?:color\s*[:=]\s*["']?)(#[0-9a-fA-F]{3,8}|rgba?\([^)]*\)))"));
    QStringList found;
    for (auto it = colour.globalMatch(text); it.hasNext();) found << it.next().captured(1).toLower();
    return found.join(u',');
}

// Where a widget sits in its page: its class and name, and the names of its parents up to the page. Unnamed
// parents, the toolkit's own and the loading placeholder a page may or may not still be wrapped in are left out,
// so the same part is found on the page opened afresh.
QString placeOf(const QWidget* widget, const QWidget* page) {
    QStringList parts{QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName()};
    for (const QWidget* w = widget->parentWidget(); w && w != page; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || name == u"skeletonLoader") continue;
        parts.prepend(name);
    }
    return parts.join(u'/');
}

// Each visible label, button and icon of the page, by its place and text, with the colours it shows.
QMap<QString, QStringList> coloursShown(QWidget* page) {
    QMap<QString, QStringList> shown;
    const auto add = [&](const QWidget* w, const QString& what, const QString& colour) {
        shown[placeOf(w, page) + u' ' + what].append(colour);
    };
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->pixmap().isNull()) {
                add(w, QStringLiteral("[picture]"), inkOf(label->pixmap().toImage()));
            } else if (!label->text().isEmpty()) {
                QString colour = label->palette().color(label->foregroundRole()).name(QColor::HexArgb);
                const QString rich = richTextColours(label->text());
                if (!rich.isEmpty()) colour += u' ' + rich;
                add(w, label->text().left(40), colour);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!button->icon().isNull()) add(w, button->text() + QStringLiteral(" [icon]"), inkOf(button->icon(), button->iconSize()));
            if (!button->text().isEmpty())
                add(w, button->text(), button->palette().color(button->foregroundRole()).name(QColor::HexArgb));
        } else if (auto* icon = qobject_cast<IconLabel*>(w)) {
            add(w, icon->iconName(), icon->color().name(QColor::HexArgb));
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            for (const QAction* action : field->actions())
                if (!action->icon().isNull()) add(w, QStringLiteral("[field icon]"), inkOf(action->icon(), QSize(18, 18)));
        }
        // Text drawn from a document of the widget's own (formatted replies): the colour of each stretch.
        for (const QTextDocument* document : w->findChildren<QTextDocument*>(Qt::FindDirectChildrenOnly)) {
            QStringList colours;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    if (it.fragment().isValid())
                        colours << it.fragment().charFormat().foreground().color().name(QColor::HexArgb);
            add(w, document->toPlainText().left(40), colours.join(u','));
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                if (!tabs->tabIcon(i).isNull())
                    add(w, tabs->tabText(i) + QStringLiteral(" [tab icon]"), inkOf(tabs->tabIcon(i), tabs->iconSize()));
    }
    return shown;
}

// What a page is given before it is looked at, so that the parts a user would see are on it.
using Prepare = std::function<void(QWidget* page)>;

struct PageCase {
    int slot;
    Prepare prepare;
};

void askCoach(QWidget* page) {
    auto* coach = qobject_cast<AIChatScreen*>(page);
    ASSERT_NE(coach, nullptr);
    coach->inputField()->setText(QStringLiteral("How do I revise vectors?"));
    QTest::keyClick(coach->inputField(), Qt::Key_Return);
}

void flipFlashcard(QWidget* page) {
    ASSERT_TRUE(waitUntil([page] { return page->findChild<QAbstractButton*>(QStringLiteral("flashcard")) != nullptr; }));
    page->findChild<QAbstractButton*>(QStringLiteral("flashcard"))->click();
}

void searchFormulas(QWidget* page) {
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("formulaSearch"));
    ASSERT_NE(search, nullptr);
    search->setText(QStringLiteral("a"));
}

void openQuizTab(QWidget* page) {
    auto* tabs = page->findChild<QTabWidget*>(QStringLiteral("currentAffairsTabs"));
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(1);
}

// The drawer over the page, with every page's entry in it.
void openDrawer(QWidget* page) {
    QWidget* w = page;
    while (w && !qobject_cast<ResponsiveNavigationScaffold*>(w)) w = w->parentWidget();
    ASSERT_NE(w, nullptr);
    static_cast<ResponsiveNavigationScaffold*>(w)->openDrawer();
}

class LiveThemeSwitchTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        server.route("POST", "/assistant/chat",
                     ScriptedResponse::json(200, {{"reply", "**Vectors** have size and *direction*.\n\n- Add tip to tail"}}));
        server.route("GET", "/flashcards", ScriptedResponse::json(200, {{"cards", Json::array()}}));
        server.route("GET", "/formula-sheets", ScriptedResponse::json(200, {{"sheets", Json::array()}}));
        server.route("GET", "/current-affairs", ScriptedResponse::json(200, {{"items", Json::array()}}));
        server.route("GET", "/current-affairs/quiz/today", ScriptedResponse::json(500, {{"message", "x"}}));
        server.route("GET", "/doubts", ScriptedResponse::json(200, {{"doubts", Json::array()}}));
    }

    void setMode(Mode mode) {
        runTask(ThemeController::instance().setThemeMode(mode));
        rest();
        ASSERT_FALSE(ThemeApplier::instance().isTransitioning());
    }

    // The blend and the pages' own animations at rest, on the test's clock and the real one.
    void rest() {
        for (int step = 0; step < 6; ++step) {
            clock->advance(50);
            QTest::qWait(5);
        }
    }

    // The page built anew in the frame, given what it needs to show its parts.
    QWidget* showPage(const PageCase& page) {
        main->scaffold()->closeDrawer(); // a drawer opened before was built in the theme of then
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main->_setScreenIndex(page.slot);
        settle();
        rest();
        QWidget* screen = main->scaffold()->currentScreen();
        if (screen && page.prepare) page.prepare(screen);
        settle();
        rest();
        // A page still showing its loading placeholder shows none of its parts yet.
        waitUntil([screen] {
            for (const SkeletonLoader* loader : screen->findChildren<SkeletonLoader*>())
                if (loader->isLoading() || loader->isFading()) return false;
            return true;
        }, 3000);
        return screen;
    }

    // The labels and icons whose colours differ from those of the page opened afresh. Most of them must be found
    // on both (a part that came or went with the data, not with the theme, is left out).
    static QStringList differences(const QMap<QString, QStringList>& live, const QMap<QString, QStringList>& fresh) {
        QStringList out;
        int compared = 0, onPage = 0, comparedOnPage = 0;
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
            const bool pagePart = it.key().startsWith(QLatin1String("responsiveNavigationScaffold/screenHost/"));
            onPage += pagePart;
            if (!live.contains(it.key())) continue;
            ++compared;
            comparedOnPage += pagePart;
            QStringList a = live.value(it.key());
            QStringList b = it.value();
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a != b) out << it.key() + QStringLiteral(": ") + a.join(u' ') + QStringLiteral(" instead of ") + b.join(u' ');
        }
        EXPECT_GE(compared * 4, int(fresh.size()) * 3) << "only " << compared << " of " << fresh.size() << " parts found";
        EXPECT_GE(comparedOnPage * 4, onPage * 3) << "only " << comparedOnPage << " of the page's " << onPage << " parts found";
        // And the other way: the page switched live shows hardly a part the page opened afresh does not.
        int liveOnPage = 0;
        for (auto it = live.cbegin(); it != live.cend(); ++it)
            liveOnPage += it.key().startsWith(QLatin1String("responsiveNavigationScaffold/screenHost/"));
        EXPECT_GE(comparedOnPage * 4, liveOnPage * 3) << "only " << comparedOnPage << " of the live page's " << liveOnPage
                                                      << " parts found afresh";
        return out;
    }
};

TEST_F(LiveThemeSwitchTest, EveryLabelAndIconOfEveryPageTakesTheThemeChosenWhileItIsOpen) {
    const std::vector<PageCase> pages = {
        {0, {}},  {1, {}},  {2, {}},  {3, askCoach}, {4, {}},  {5, {}},  {6, {}},  {7, {}},  {8, {}},
        {9, {}},  {10, {}}, {11, {}}, {12, {}},      {13, {}}, {14, {}}, {15, {}}, {16, {}}, {17, {}},
        {18, {}}, {19, {}}, {20, flipFlashcard},     {21, searchFormulas},         {22, openQuizTab},
        {23, {}}, {24, {}}, {26, {}}, {0, openDrawer},
    };
    signIn();
    ThemeApplier::instance().applyToApplication();
    openMain(QSize(1280, 800));
    // Each page as it looks opened afresh in the dark theme, the frame around it (rail, bars) included.
    std::vector<QMap<QString, QStringList>> darkColours;
    setMode(Mode::Dark);
    for (const PageCase& page : pages) {
        ASSERT_NE(showPage(page), nullptr) << page.slot;
        darkColours.push_back(coloursShown(main));
    }
    setMode(Mode::Light);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(MainNavigationApp::slotTitle(pages[i].slot).toStdString());
        ASSERT_NE(showPage(pages[i]), nullptr);
        const auto lightColours = coloursShown(main);
        ASSERT_FALSE(lightColours.isEmpty());

        setMode(Mode::Dark);
        QStringList stale = differences(coloursShown(main), darkColours[i]);
        EXPECT_TRUE(stale.isEmpty()) << "dark: " << stale.join(QStringLiteral("\n  ")).toStdString();
        setMode(Mode::Light);
        stale = differences(coloursShown(main), lightColours);
        EXPECT_TRUE(stale.isEmpty()) << "light again: " << stale.join(QStringLiteral("\n  ")).toStdString();
    }
    setMode(Mode::System);
}

} // namespace
} // namespace shell_test
