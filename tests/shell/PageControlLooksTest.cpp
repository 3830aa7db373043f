// The pages' controls wear the app's looks under its style sheet, in both themes: a filter chip chosen reads black
// on its sky-blue fill where the page asks for it and is rounded, the pressable cards and drop-down fields are rounded boxes in the
// card colours rather than the toolkit's square grey buttons, and a button that opens a menu shows no toolkit arrow.
#include "ShellFixture.h"

#include "theme/AppColors.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"
#include "widgets/navigation/FrameStyle.h"

#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

using namespace shell_test;

namespace {

constexpr int kMockDashboard = 17, kErrorAnalysis = 18, kWeakTopics = 19, kFlashcards = 20, kFormulaSheets = 21,
              kCurrentAffairs = 22, kDoubts = 23, kNotes = 16;

int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class PageControlLooksTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        signIn();
        ThemeApplier::instance().applyToApplication();
    }
    void TearDown() override {
        setMode(ThemeController::ThemeMode::System);
        ShellFixture::TearDown();
    }

    void setMode(ThemeController::ThemeMode mode) {
        testing_support::runTask(ThemeController::instance().setThemeMode(mode));
        clock->advance(ThemeApplier::transitionMs + 50); // the blend runs on the test's clock
        QApplication::processEvents();
    }

    void showPage(int slot) {
        main->_setScreenIndex(slot);
        QApplication::processEvents();
    }

    // A widget of that name on the page shown, once the page has built it.
    template <typename T> T* shownWidget(const QString& name) {
        T* found = nullptr;
        waitUntil([&] {
            found = nullptr;
            for (T* w : main->findChildren<T*>(name))
                if (w->isVisibleTo(main)) found = w;
            return found != nullptr;
        });
        return found;
    }

    QPushButton* chosenChip() {
        QPushButton* chosen = nullptr;
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            chosen = nullptr;
            for (QPushButton* pill : main->findChildren<QPushButton*>(QStringLiteral("categoryPill")))
                if (pill->isVisibleTo(main) && pill->property("selected").toBool()) chosen = pill;
            return chosen != nullptr;
        });
        return chosen;
    }

    // The window as painted, and a point of a widget in it.
    QImage shot() const { return navigator->grab().toImage(); }
    QColor at(const QImage& image, QWidget* w, QPoint p) const { return image.pixelColor(w->mapTo(navigator.get(), p)); }
};

TEST_F(PageControlLooksTest, TheChosenFilterChipAndTheSkyButtonsReadBlackOnSkyBlue) {
    const QColor black(Qt::black);
    const QColor sky = AppColors::skyBlue();
    const struct {
        const char* page;
        int slot;
        const char* skyButton; // a sky-blue button of the page whose label is black too, or none
    } pages[] = {
        {"flash cards", kFlashcards, "flashcardNext"}, {"formula sheets", kFormulaSheets, nullptr},
        {"current affairs", kCurrentAffairs, nullptr}, {"doubts", kDoubts, "askDoubtButton"},
        {"error analysis", kErrorAnalysis, nullptr},
    };
    for (const auto mode : {ThemeController::ThemeMode::Light, ThemeController::ThemeMode::Dark}) {
        setMode(mode);
        openMain(QSize(1280, 800));
        for (const auto& page : pages) {
            SCOPED_TRACE(std::string(page.page) + (mode == ThemeController::ThemeMode::Dark ? ", dark" : ", light"));
            showPage(page.slot);
            QPushButton* chip = chosenChip();
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->palette().color(QPalette::Button).name().toStdString(), sky.name().toStdString());
            EXPECT_EQ(chip->palette().color(QPalette::ButtonText).name().toStdString(), black.name().toStdString());
            // A rounded chip, not a square box: its corner shows what lies behind it.
            EXPECT_GT(distance(at(shot(), chip, QPoint(1, 1)), sky), 60);
            if (page.skyButton) {
                auto* button = shownWidget<QPushButton>(QString::fromLatin1(page.skyButton));
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->palette().color(QPalette::Button).name().toStdString(), sky.name().toStdString());
                EXPECT_EQ(button->palette().color(QPalette::ButtonText).name().toStdString(), black.name().toStdString());
            }
            settle();
        }
    }
}

// The chips of the shared category row (the tutorials page's) keep their white label.
TEST_F(PageControlLooksTest, TheSharedCategoryRowKeepsItsWhiteLabel) {
    openMain(QSize(1280, 800));
    showPage(12);
    QPushButton* chip = chosenChip();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->palette().color(QPalette::ButtonText).name().toStdString(), QColor(Qt::white).name().toStdString());
    settle();
}

// A rounded box in the card colours: a pixel just inside its corner shows what lies behind it, as just outside
// does, and its middle left shows the fill given.
TEST_F(PageControlLooksTest, PressableCardsAndDropDownsAreTheAppsRoundedBoxes) {
    const struct {
        const char* what;
        int slot;
        const char* name;
        bool raisedFill; // the raised surface (fields), else the card surface
    } boxes[] = {
        {"error matrix tile", kMockDashboard, "dashboardErrorMatrix", false},
        {"weak topics tile", kMockDashboard, "dashboardWeakTopics", false},
        {"error analysis exam filter", kErrorAnalysis, "insightExamCombo", true},
        {"weak topics exam filter", kWeakTopics, "insightExamCombo", true},
    };
    for (const auto mode : {ThemeController::ThemeMode::Light, ThemeController::ThemeMode::Dark}) {
        setMode(mode);
        const AppColors::Palette colours = AppColors::palette(mode == ThemeController::ThemeMode::Dark);
        openMain(QSize(1280, 800));
        for (const auto& box : boxes) {
            SCOPED_TRACE(std::string(box.what) + (mode == ThemeController::ThemeMode::Dark ? ", dark" : ", light"));
            showPage(box.slot);
            auto* w = shownWidget<QWidget>(QString::fromLatin1(box.name));
            ASSERT_NE(w, nullptr);
            const QImage image = shot();
            const QColor outside = at(image, w, QPoint(-3, w->height() / 2));
            EXPECT_LT(distance(at(image, w, QPoint(1, 1)), outside), 24);
            EXPECT_LT(distance(at(image, w, QPoint(6, w->height() / 2)),
                               box.raisedFill ? colours.cardSurfaceLight : colours.cardSurface),
                      12);
            settle();
        }
    }
}

TEST_F(PageControlLooksTest, TheRetestButtonIsOutlinedSkyBlue) {
    openMain(QSize(1280, 800));
    showPage(kWeakTopics);
    auto* retest = shownWidget<QPushButton>(QStringLiteral("weakRetest"));
    ASSERT_NE(retest, nullptr);
    EXPECT_EQ(retest->palette().color(QPalette::ButtonText).name().toStdString(), AppColors::skyBlue().name().toStdString());
    const QImage image = shot();
    const QColor card = at(image, retest, QPoint(-3, retest->height() / 2));
    EXPECT_LT(distance(at(image, retest, QPoint(6, retest->height() / 2)), card), 12); // no fill of its own
    settle();
}

// The notes' view toggle colours only its icons: the chosen mode's button has no toolkit box around it.
TEST_F(PageControlLooksTest, TheNotesViewToggleShowsNoCheckedBox) {
    for (const auto mode : {ThemeController::ThemeMode::Light, ThemeController::ThemeMode::Dark}) {
        setMode(mode);
        openMain(QSize(1280, 800));
        showPage(kNotes);
        auto* grid = shownWidget<QToolButton>(QStringLiteral("notesGridView"));
        auto* list = shownWidget<QToolButton>(QStringLiteral("notesListView"));
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(grid->isChecked());
        const QImage image = shot();
        // The same corner of the chosen and the other button: both show the toggle's own fill.
        EXPECT_LT(distance(at(image, grid, QPoint(2, 2)), at(image, list, QPoint(2, 2))), 12);
        settle();
    }
}

// A button that opens a menu looks as the same button without one: no arrow is drawn beside its dots.
TEST_F(PageControlLooksTest, AMenuButtonShowsNoToolkitArrow) {
    const std::pair<const char*, QString> buttons[] = {{"note options", QStringLiteral("more_vert")},
                                                       {"note editor menu", QStringLiteral("more_horiz")}};
    for (const auto& [what, icon] : buttons) {
        SCOPED_TRACE(what);
        QWidget page;
        page.setObjectName(QStringLiteral("menuButtonPage"));
        QToolButton* plain = frame::iconButton(icon, QStringLiteral("Plain"), Qt::darkGray, &page, 20);
        QToolButton* withMenu = frame::iconButton(icon, QStringLiteral("Menu"), Qt::darkGray, &page, 20);
        // Away from the pointer (at the window's corner offscreen) and out of the focus chain, so that neither is
        // raised for hover or focus.
        plain->move(40, 8);
        withMenu->move(100, 8);
        for (QToolButton* b : {plain, withMenu}) b->setFocusPolicy(Qt::NoFocus);
        auto* menu = new QMenu(withMenu);
        menu->addAction(QStringLiteral("Pin to top"));
        withMenu->setMenu(menu);
        withMenu->setPopupMode(QToolButton::InstantPopup);
        page.resize(160, 48);
        page.show();
        QApplication::processEvents();
        ASSERT_EQ(plain->size(), withMenu->size());
        EXPECT_EQ(plain->grab().toImage(), withMenu->grab().toImage());
    }
}

} // namespace
