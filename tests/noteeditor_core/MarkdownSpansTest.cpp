// How lines of a text block are classified and cut into styled spans.
#include "models/notes/MarkdownSpans.h"
#include "models/notes/NoteTemplates.h"

#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using MarkdownSpans::LineStyle;
using MarkdownSpans::Mark;
using MarkdownSpans::Span;

// The enum value is used directly as an index, so the names must stand in the declaration order of
// LineStyle. A style added there without a name here shifts the later names or reads past the
// array.
const char* spansLineName(LineStyle s) {
    static const char* const kNames[] = {"base", "h1", "h2", "h3", "quote", "divider", "checked", "open"};
    return kNames[int(s)];
}

// Same indexing rule as for the line styles. The first name is empty, so a span with that mark
// prints only its line style: "Title/h1" rather than "Title/h1.something".
const char* spansMarkName(Mark m) {
    static const char* const kNames[] = {"",     ".hidden", ".check", ".bullet", ".number", ".bolditalic",
                                         ".bold", ".italic", ".strike", ".highlight", ".code"};
    return kNames[int(m)];
}

// "text/style.mark" per span, joined by " | ".
QString spansRender(const QString& text, const std::vector<Span>& spans) {
    QStringList parts;
    for (const Span& s : spans)
        parts << text.mid(s.start, s.length) + u'/' + QLatin1String(spansLineName(s.line)) + QLatin1String(spansMarkName(s.mark));
    return parts.join(QStringLiteral(" | "));
}

// Keeps a running position: a span must start where the one before it ended, and the last must end
// at the text's length, which rules out gaps and overlaps. A failed ASSERT leaves only this
// helper, so the calling test goes on with its next text.
void spansExpectCovering(const QString& text) {
    const std::vector<Span> spans = MarkdownSpans::textSpans(text);
    int at = 0;
    for (const Span& s : spans) {
        ASSERT_EQ(s.start, at) << text.toStdString();
        at += s.length;
    }
    EXPECT_EQ(at, text.size()) << text.toStdString();
}

struct SpansCase {
    const char* line;
    const char* expected;
};

// The nested-star row shows how pairing goes from left to right. In "**a *b* c**" the first star
// stays plain, the second opens an italic that the star before b closes, b is plain, the star
// after b opens another italic for " c", and one star is left over. Markers inside a heading, as
// in "## **B** h", keep the h2 style and add their own mark.
const SpansCase kSpansCases[] = {
    {"# Title", "# /h1.hidden | Title/h1"},
    {"## Sub", "## /h2.hidden | Sub/h2"},
    {"### Small", "### /h3.hidden | Small/h3"},
    {"#Tag", "#Tag/base"},
    {"#### four", "#### four/base"},
    {" # indented", " # indented/base"},
    {">quote", ">/quote.hidden | quote/quote"},
    {"> quote", "> /quote.hidden | quote/quote"},
    {" *** ", " *** /divider"},
    {"---", "---/divider"},
    {"***a b***", "***/base.hidden | a b/base.bolditalic | ***/base.hidden"},
    {"- [ ] todo **b**", "- [ ]/open.check |  todo /open | **/open.hidden | b/open.bold | **/open.hidden"},
    {"  - [x] done", "  - [x]/checked.check |  done/checked"},
    {"- [X] caps", "- /base.bullet | [X] caps/base"},
    {"  - item", "  /base | - /base.bullet | item/base"},
    {"*   star", "*   /base.bullet | star/base"},
    {"-nospace", "-nospace/base"},
    {"12. twelve", "12. /base.number | twelve/base"},
    {"1.5 kg", "1.5 kg/base"},
    {"2 * 3 * 4", "2 /base | */base.hidden |  3 /base.italic | */base.hidden |  4/base"},
    {"**a *b* c**",
     "*/base | */base.hidden | a /base.italic | */base.hidden | b/base | */base.hidden |  c/base.italic | */base.hidden | */base"},
    {"`a*b` and ==hi== ~~no~~",
     "`/base.hidden | a*b/base.code | `/base.hidden |  and /base | ==/base.hidden | hi/base.highlight | "
     "==/base.hidden |  /base | ~~/base.hidden | no/base.strike | ~~/base.hidden"},
    {"**a==b**", "**/base.hidden | a==b/base.bold | **/base.hidden"},
    {"## **B** h", "## /h2.hidden | **/h2.hidden | B/h2.bold | **/h2.hidden |  h/h2"},
    {"a ** b", "a ** b/base"},
    {"====", "====/base"},
};

TEST(MarkdownSpansTest, LineTable) {
    for (const SpansCase& c : kSpansCases) {
        const QString line = QString::fromUtf8(c.line);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(spansRender(line, MarkdownSpans::lineSpans(line)), QString::fromUtf8(c.expected));
    }
}

TEST(MarkdownSpansTest, WholeTextLineEndsAndEmptyText) {
    // Empty text still yields one span, of length zero, rather than an empty list.
    const std::vector<Span> empty = MarkdownSpans::textSpans(QString());
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], (Span{0, 0, LineStyle::base, Mark::none}));

    // A line break takes the style of the line it ends: the one after "# H" is h1, while the one
    // ending the blank line is base.
    const QString text = QStringLiteral("---\n# H\n\nx");
    EXPECT_EQ(spansRender(text, MarkdownSpans::textSpans(text)),
              QStringLiteral("---/divider | \n/divider | # /h1.hidden | H/h1 | \n/h1 | \n/base | x/base"));
}

TEST(MarkdownSpansTest, BulletsDrawnAsDotsWithoutChangingTheText) {
    // Each marker is swapped for a single character, so columns in the displayed text still match
    // the stored text. A dash without a space and a checklist item keep their dash, and
    // bulletColumn answers -1 for the checklist item.
    const QString text = QStringLiteral("- a\n  * b\n-c\n- [ ] d\n1. e");
    EXPECT_EQ(MarkdownSpans::displayText(text), QStringLiteral("\u2022 a\n  \u2022 b\n-c\n- [ ] d\n1. e"));
    EXPECT_EQ(MarkdownSpans::bulletColumn(u"  * b"), 2);
    EXPECT_EQ(MarkdownSpans::bulletColumn(u"- [ ] d"), -1);
}

TEST(MarkdownSpansTest, SpansCoverEveryTextExactly) {
    for (const NoteTemplateItem& item : noteTemplates()) spansExpectCovering(item.markdown);
    for (const char* awkward : {"\n", "\n\n\n", "*", "**", "***", "****", "`", "``", "= =", "~~~~~", "- ", "-  \n  -",
                                "> ", ">", "1.", "1. ", "  - [x]", "- [ ]", "***x", "x***", "*a**b*", "==a~~b==c~~"})
        spansExpectCovering(QString::fromUtf8(awkward));
    // Lines made of the marker characters in every mix.
    QRandomGenerator random(38);
    // The line break in the alphabet makes texts of several lines. The space stands twice, so it
    // is drawn twice as often as the others.
    const QString alphabet = QStringLiteral("*=~`-#> [x]1.a\n ");
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Lengths run from 0 to 23, so empty text is among the inputs. The fixed seed repeats the
        // same texts on each run, which makes a failure reproducible.
        const int length = int(random.bounded(24));
        for (int i = 0; i < length; ++i) text += alphabet[int(random.bounded(alphabet.size()))];
        spansExpectCovering(text);
    }
}

} // namespace
