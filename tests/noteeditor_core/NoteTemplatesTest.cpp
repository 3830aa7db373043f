// The study templates' catalogue.
#include "models/notes/NoteTemplates.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(NoteTemplatesTest, CatalogueBodiesAndLengths) {
    const std::vector<NoteTemplateItem>& items = noteTemplates();
    // Fatal, because the loop indexes the four-entry expected table by items.size(), and a fifth
    // template would read past its end.
    ASSERT_EQ(items.size(), 4u);
    const std::pair<const char*, int> expected[] = {{"cornell", 829}, {"cheat_sheet", 649}, {"feynman", 529}, {"error_log", 657}};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(items[i].id, QLatin1String(expected[i].first));
        // Counts UTF-16 units, so a change of even one character in a template body needs its
        // number here changed too.
        EXPECT_EQ(items[i].markdown.size(), expected[i].second);
        EXPECT_TRUE(items[i].markdown.startsWith(QStringLiteral("# ")));
        EXPECT_TRUE(items[i].markdown.endsWith(u'\n'));
        // Only the Feynman body has no rule right after its heading.
        const QStringList lines = items[i].markdown.split(u'\n');
        // Both sides are booleans, so a rule missing from another body fails just like one added
        // to Feynman.
        EXPECT_EQ(lines.mid(0, 5).contains(QStringLiteral("---")), items[i].id != QLatin1String("feynman"));
    }
    EXPECT_EQ(items[0].noteTitle, QStringLiteral("Lecture Notes (Cornell Method)"));
    EXPECT_TRUE(items[2].markdown.contains(QStringLiteral("- [ ] Need to re-read: \n")));
}

} // namespace
