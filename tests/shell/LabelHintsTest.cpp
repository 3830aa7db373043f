// Labels that keep their measured size hints and cut texts must measure exactly as QLabel does, before and after
// a change of text, font or margins.
#include "widgets/common/CachedHintLabel.h"
#include "widgets/common/ElidedTextLabel.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// One starting state, given alike to the plain label and both cached ones, so a difference in size
// can only come from the label class.
struct LabelHintsCase {
    const char* name;
    QString text;
    int pixelSize;
    bool wrap;
    QMargins margins;
    // Zero sets no minimum; only the "fixed width" case gives one.
    int minimumWidth;
};

void labelHintsSetUp(QLabel& label, const LabelHintsCase& c) {
    label.setTextFormat(Qt::PlainText);
    label.setText(c.text);
    QFont f = label.font();
    f.setPixelSize(c.pixelSize);
    label.setFont(f);
    label.setWordWrap(c.wrap);
    label.setContentsMargins(c.margins);
    if (c.minimumWidth > 0) label.setMinimumWidth(c.minimumWidth);
}

// Size hints are virtual in QWidget, so reading them through a QLabel reference still reaches a
// subclass's own answer. Heights for a width are compared only when the text wraps.
void labelHintsExpectSame(const QLabel& plain, const QLabel& cached, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cached.sizeHint(), plain.sizeHint());
    EXPECT_EQ(cached.minimumSizeHint(), plain.minimumSizeHint());
    if (plain.wordWrap()) {
        for (int w : {60, 140, 400}) EXPECT_EQ(cached.heightForWidth(w), plain.heightForWidth(w));
    }
}

TEST(LabelHintsTest, CachedHintsAreQLabelsOwnBeforeAndAfterChanges) {
    const LabelHintsCase cases[] = {
        {"one line", QStringLiteral("Quantitative Aptitude"), 13, false, {}, 0},
        {"pill margins", QStringLiteral("Upcoming"), 11, false, {8, 2, 8, 2}, 0},
        {"fixed width", QStringLiteral("12:00 AM"), 11, false, {}, 52},
        {"wrapped", QStringLiteral("Bring the previous year's papers and the notes of the last two weeks"), 12, true, {}, 0},
        {"empty", QString(), 12, false, {}, 0},
    };
    // Each change alters something a label's size depends on. Taking a QLabel& lets the same
    // change run on the plain and the cached label.
    const std::vector<std::pair<const char*, std::function<void(QLabel&)>>> changes{
        {"longer text", [](QLabel& l) { l.setText(l.text() + QStringLiteral(" and more words")); }},
        {"bigger font", [](QLabel& l) { QFont f = l.font(); f.setPixelSize(20); l.setFont(f); }},
        {"wider margins", [](QLabel& l) { l.setContentsMargins(12, 6, 12, 6); }},
        {"indent", [](QLabel& l) { l.setIndent(9); }},
    };
    for (const auto& c : cases) {
        for (const auto& [changeName, change] : changes) {
            // New labels for each of the 5 x 4 pairs keep one change from piling up on another.
            QLabel plain;
            CachedHintLabel first;
            CachedHintLabel second; // measured through what the first one kept
            for (QLabel* l : {static_cast<QLabel*>(&plain), static_cast<QLabel*>(&first), static_cast<QLabel*>(&second)})
                labelHintsSetUp(*l, c);
            labelHintsExpectSame(plain, first, c.name);
            labelHintsExpectSame(plain, second, c.name);
            change(plain);
            change(first);
            // This label was already measured before the change, so a hint kept too long would
            // show here as the old size.
            labelHintsExpectSame(plain, first, changeName);
        }
    }
}

TEST(LabelHintsTest, ElidedLabelsCutAsTheFontMetricsDo) {
    const QString text = QStringLiteral("General Awareness and Current Affairs Revision");
    // 120 comes twice, each time on a new label, so the cut must be the same after a wider one.
    for (int width : {40, 120, 400, 120}) {
        ElidedTextLabel label(text, 13, 700);
        label.resize(width, 20);
        label.show();
        // The expected cut uses the label's own metrics, so it holds whichever font is installed.
        EXPECT_EQ(label.text(), label.fontMetrics().elidedText(text, Qt::ElideRight, width)) << width;
        EXPECT_EQ(label.fullText(), text);
    }
}

} // namespace
