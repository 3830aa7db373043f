// The coach text notation: which block each line makes and which spans a line holds.
#include "screens/coach/CoachTextFormatter.h"

#include <gtest/gtest.h>

namespace {

// A compact picture of blocks: "gap", "h3:text", "h:text", "bullet[...]", "n12[...]", "p[...]", with spans as
// "text", "*b:text", "/i:text", "`c:text" joined by "|".
QString formatterPicture(const QList<CoachBlock>& blocks) {
    // Flattens the blocks into one string, so a table row can state the whole expected result and
    // a mismatch prints readably.
    QStringList out;
    for (const CoachBlock& b : blocks) {
        QStringList spans;
        for (const CoachSpan& s : b.spans) {
            switch (s.kind) {
            case CoachSpan::Kind::Plain: spans << s.text; break;
            case CoachSpan::Kind::Bold: spans << QStringLiteral("*b:") + s.text; break;
            case CoachSpan::Kind::Italic: spans << QStringLiteral("/i:") + s.text; break;
            case CoachSpan::Kind::Code: spans << QStringLiteral("`c:") + s.text; break;
            }
        }
        // Built for each block, though gaps and headings ignore it: headings are shown from
        // b.text, so markup left in them appears as plain characters.
        const QString inner = QStringLiteral("[") + spans.join(u'|') + QStringLiteral("]");
        switch (b.kind) {
        case CoachBlock::Kind::Gap: out << QStringLiteral("gap"); break;
        case CoachBlock::Kind::SmallHeading: out << QStringLiteral("h3:") + b.text; break;
        case CoachBlock::Kind::Heading: out << QStringLiteral("h:") + b.text; break;
        case CoachBlock::Kind::Bullet: out << QStringLiteral("bullet") + inner; break;
        // The badge is text, not a number, which lets it hold "•" as well as "12".
        case CoachBlock::Kind::Numbered: out << QStringLiteral("n") + b.badge + inner; break;
        case CoachBlock::Kind::Paragraph: out << QStringLiteral("p") + inner; break;
        }
    }
    return out.join(QStringLiteral(" / "));
}

// Single stars pair up even around spaces, so "2 * 3 * 4" has an italic " 3 ". An unpaired "**"
// disappears but splits the text, giving two plain spans for "a ** b", whereas an unpaired "*" is
// kept: "***" loses two stars and shows one. Four stars make an empty bold span.
TEST(CoachTextFormatterTest, LinesBecomeBlocksAndSpansByTheRulesInOrder) {
    // Heading marks count only at the start of the line, up to three of them, and heading text
    // loses its "**" pairs but keeps "*" and backticks. Bullets and numbers may be indented but
    // need a space after the mark. A carriage return inside a numbered line gives the "•" badge
    // with the whole line as its text, and inside single stars it prevents italics. A final line
    // break leaves a closing gap.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a **bold** word"), QStringLiteral("p[a |*b:bold| word]")},
        {QStringLiteral("use `x^2` here"), QStringLiteral("p[use |`c:x^2| here]")},
        {QStringLiteral("an *aside* here"), QStringLiteral("p[an |/i:aside| here]")},
        {QStringLiteral("2 * 3 * 4"), QStringLiteral("p[2 |/i: 3 | 4]")},
        {QStringLiteral("a ** b"), QStringLiteral("p[a | b]")},
        {QStringLiteral("a **** b"), QStringLiteral("p[a |*b:| b]")},
        {QStringLiteral("a ** b ** c"), QStringLiteral("p[a |*b: b | c]")},
        {QStringLiteral("lone ** pair"), QStringLiteral("p[lone | pair]")},
        {QStringLiteral("stray **"), QStringLiteral("p[stray ]")},
        {QStringLiteral("***"), QStringLiteral("p[*]")},
        {QStringLiteral("### Plan"), QStringLiteral("h3:Plan")},
        {QStringLiteral("  ### x"), QStringLiteral("p[  ### x]")},
        {QStringLiteral("#### x"), QStringLiteral("p[#### x]")},
        {QStringLiteral("## **Big** *idea*"), QStringLiteral("h:Big *idea*")},
        {QStringLiteral("# Top `code`"), QStringLiteral("h:Top `code`")},
        {QStringLiteral("  - word"), QStringLiteral("bullet[word]")},
        {QStringLiteral("• word"), QStringLiteral("bullet[word]")},
        {QStringLiteral("* star item"), QStringLiteral("bullet[star item]")},
        {QStringLiteral("-x"), QStringLiteral("p[-x]")},
        {QStringLiteral("12. word"), QStringLiteral("n12[word]")},
        {QStringLiteral("12.x"), QStringLiteral("p[12.x]")},
        {QStringLiteral("  3.   **spaced**"), QStringLiteral("n3[*b:spaced]")},
        {QStringLiteral("1. a\rb"), QStringLiteral("n•[1. a\rb]")},
        {QStringLiteral("   "), QStringLiteral("gap")},
        {QStringLiteral("a\r\nb\r\n"), QStringLiteral("p[a] / p[b] / gap")},
        {QStringLiteral("one\n\n\ntwo"), QStringLiteral("p[one] / gap / gap / p[two]")},
        {QStringLiteral("reply\n\n\n✅ Created to-do: X"), QStringLiteral("p[reply] / gap / gap / p[✅ Created to-do: X]")},
        {QStringLiteral("*a\rb*"), QStringLiteral("p[*a\rb*]")},
        // Markup of other notations is text: shown as written, never followed or loaded.
        {QStringLiteral("<b>hi</b> [site](https://x.test) ![img](file:///etc/passwd)"),
         QStringLiteral("p[<b>hi</b> [site](https://x.test) ![img](file:///etc/passwd)]")},
    };
    for (const auto& [line, picture] : cases)
        EXPECT_EQ(formatterPicture(CoachTextFormatter::blocks(line)), picture) << line.toStdString();
}

TEST(CoachTextFormatterTest, HostileLineIsReadInOnePass) {
    QString hostile;
    // Makes 33,333 pieces of three characters, 99,999 in all, mixing openers of the three span
    // kinds. A reader that searched the rest of the line again from each opener would need time
    // growing with the square of the length.
    for (int i = 0; i < 100'000 / 3; ++i) hostile += (i % 3 == 0) ? QStringLiteral("**x") : (i % 3 == 1 ? QStringLiteral("*yy") : QStringLiteral("`zz"));
    hostile += QStringLiteral("**");
    const QList<CoachBlock> blocks = CoachTextFormatter::blocks(hostile);
    // Stops the test here on a mismatch, because first() below needs a list that is not empty.
    ASSERT_EQ(blocks.size(), 1);
    QString shown;
    for (const CoachSpan& s : blocks.first().spans) shown += s.text;
    // Only asks that some text survives, since the marks themselves may be consumed.
    EXPECT_FALSE(shown.isEmpty());
}

} // namespace
