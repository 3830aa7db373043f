// The habit tracker's kept-text labels look as the toolkit's label draws the same text.
#include "PixelCompare.h"
#include "screens/habits/HabitsText.h"
#include "theme/AppTheme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmapCache>
#include <gtest/gtest.h>

namespace {

// One row of the comparison: the text and styling passed to both label factories, then the layout
// settings applied to both labels. `what` only names the row in failure output.
struct KeptTextCase {
    const char* what;
    QString text;
    int pixelSize;
    int weight;
    QString role;
    Qt::Alignment align;
    bool wrap;
    int margin;
    // -1 is QLabel's own default, which leaves the label to work out the indent itself.
    int indent;
    QSize size;
};

TEST(HabitsTextTest, AKeptTextLabelLooksAsTheToolkitsLabelDrawsIt) {
    const QList<KeptTextCase> cases = {
        {"one line", "Monthly Progress", 15, 800, "primary", Qt::AlignLeft | Qt::AlignVCenter, false, 0, -1, {180, 24}},
        {"centred, muted", "0/5000", 11, 600, "muted", Qt::AlignCenter, false, 0, -1, {90, 30}},
        {"right, with margin and indent", "Target: 80%+", 11, 700, "primary", Qt::AlignRight | Qt::AlignBottom, false, 3, 5, {120, 28}},
        {"wrapped", "\u201CSuccess is the sum of small efforts repeated day in and day out.\u201D", 13, 600, "secondary",
         Qt::AlignLeft | Qt::AlignTop, true, 0, -1, {160, 80}},
        {"cut by a narrow box", "Daily Newspaper / Editorial", 13, 600, "primary", Qt::AlignLeft | Qt::AlignVCenter, false, 0, -1, {60, 20}},
    };
    for (const KeptTextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The pixmap cache is shared by the whole application, so it is emptied to keep pictures
        // from an earlier case out of this one.
        QPixmapCache::clear();
        QWidget host;
        host.setObjectName("habitsScreen");
        // Room for both labels side by side with a gap: a 180 wide case gives a 380 wide host,
        // with the second label spanning 190 to 370.
        host.resize(c.size.width() * 2 + 20, c.size.height() + 10);
        QLabel* plain = frame::label(c.text, c.pixelSize, c.weight, c.role, &host);
        QLabel* kept = habits_text::label(c.text, c.pixelSize, c.weight, c.role, &host);
        // The factory's result is held as a QLabel, so without this check a plain label would
        // match itself and the test would prove nothing.
        ASSERT_NE(dynamic_cast<habits_text::KeptTextLabel*>(kept), nullptr);
        // Set after construction, so the kept label must honour values changed later.
        for (QLabel* l : {plain, kept}) {
            l->setAlignment(c.align);
            l->setWordWrap(c.wrap);
            l->setMargin(c.margin);
            l->setIndent(c.indent);
            l->resize(c.size);
        }
        kept->move(c.size.width() + 10, 0);
        host.show();
        // Grabbed once, as the reference for both passes.
        const QImage want = plain->grab().toImage();
        // Twice: drawn into the kept picture, then copied from it.
        for (int pass = 0; pass < 2; ++pass) {
            const QImage got = kept->grab().toImage();
            // A size mismatch ends the whole test here, before pixels are compared.
            ASSERT_EQ(got.size(), want.size());
            // A channel may differ by up to 2; 3 fails, but the next pass still runs.
            EXPECT_LE(testing_support::largestChannelDifference(got, want), 2) << "pass " << pass;
        }
    }
}

} // namespace
