// Reading official exam notices: kinds, links and what the filters match.
#include "models/exams/ExamAlertItem.h"
#include "screens/examalerts/ExamAlertColors.h"
#include "screens/examalerts/ExamNotificationsScreen.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <ctime>

namespace {

// Checks how a notice's JSON becomes an alert item and how the screen then presents it. Small JSON
// objects carry only the keys a rule depends on, so the expected value tells which key wins or
// which default applies. The kind worked out while reading feeds both the colour lookup and the
// filters, and writing an item out and reading it back must lose nothing.
TEST(ExamAlertItem, KindFallbacksAndColours) {
    // An explicit type wins, with underscores turned into spaces and letters into capitals. Empty
    // strings count as missing: the third row falls through to its answer key link, the fourth to
    // its application status. With nothing to go on, the kind is "NOTIFICATION".
    const struct {
        Json notice;
        const char* type;
        unsigned int colour;
    } alertKindCases[] = {
        {{{"type", "admit_card"}}, "ADMIT CARD", 0xFF10B981u},
        {{{"resultUrl", "https://x.in/r"}}, "RESULTS", 0xFFF59E0Bu},
        {{{"type", ""}, {"answerKeyUrl", "https://x.in/a"}}, "ANSWER KEY", 0xFF8B5CF6u},
        {{{"admitCardUrl", ""}, {"applicationStatus", "application_closing_soon"}}, "APPLICATION CLOSING SOON", 0xFFEF4444u},
        {Json::object(), "NOTIFICATION", 0xFF38BDF8u},
    };
    for (const auto& c : alertKindCases) {
        const ExamAlertItem a = ExamAlertItem::fromJson(c.notice);
        EXPECT_EQ(a.type, QString::fromLatin1(c.type)) << c.notice.dump();
        EXPECT_EQ(exam_alert_colors::typeColor(a.type), c.colour) << c.notice.dump();
    }
}

TEST(ExamAlertItem, LinkPrecedenceFieldsAndRoundTrip) {
    const ExamAlertItem apply = ExamAlertItem::fromJson(
        {{"applyOnlineUrl", "https://a.in"}, {"link", "https://l.in"}, {"organization", "SSC"}, {"exam", "CGL"},
         {"createdAt", "2025-03-05T10:00:00"}, {"totalVacancies", 11558.7}});
    EXPECT_EQ(apply.url.value_or(QString()), u"https://a.in");
    EXPECT_EQ(apply.examName, u"SSC");
    // The fraction is cut off, not rounded, which would give 11559.
    EXPECT_EQ(apply.totalVacancies.value_or(0), 11558);
    EXPECT_EQ(ExamNotificationsScreen::dateText(apply.date), u"Mar 05, 2025");
    EXPECT_EQ(ExamNotificationsScreen::vacanciesText(11558), u"11,558 Vacancies");
    EXPECT_EQ(ExamAlertItem::fromJson(apply.toJson()).toJson(), apply.toJson());

    // The empty apply link is passed over, and the official notification then comes before the
    // plain link.
    const ExamAlertItem official = ExamAlertItem::fromJson({{"applyOnlineUrl", ""}, {"officialNotificationUrl", "https://o.in"}, {"link", "https://l.in"}});
    EXPECT_EQ(official.url.value_or(QString()), u"https://o.in");
    EXPECT_EQ(ExamAlertItem::fromJson({{"url", "https://u.in"}}).url.value_or(QString()), u"https://u.in");
    EXPECT_FALSE(ExamAlertItem::fromJson(Json::object()).url);
    EXPECT_EQ(ExamAlertItem::fromJson(Json::object()).title, u"Exam Notice");
    EXPECT_EQ(ExamAlertItem::fromJson(Json::object()).examName, u"Govt");
    // Text where a number belongs is an error and does not fall back to a default.
    EXPECT_THROW(ExamAlertItem::fromJson({{"totalVacancies", "many"}}), json::ReadError);
}

// Stored notices keep their instants: a local early-morning date, a UTC day behind, still shows its local day.
TEST(ExamAlertItem, StoredDatesKeepTheirInstantAndLocalDay) {
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata");
    // The C library rereads TZ here; the same call after the restore puts the old zone back into
    // effect for later tests.
    tzset();
    ExamAlertItem alert;
    // Kolkata is five and a half hours ahead of UTC, so 02:00 on 5 March is 20:30 UTC on 4 March.
    // Showing the UTC day would give "Mar 04, 2025".
    alert.date = QDateTime(QDate(2025, 3, 5), QTime(2, 0));
    alert.applicationEndDate = QDateTime(QDate(2025, 4, 1), QTime(0, 15));
    const ExamAlertItem stored = ExamAlertItem::fromJson(alert.toJson());
    EXPECT_EQ(stored.date, alert.date);
    EXPECT_EQ(ExamNotificationsScreen::dateText(stored.date), u"Mar 05, 2025");
    ASSERT_TRUE(stored.applicationEndDate);
    EXPECT_EQ(*stored.applicationEndDate, *alert.applicationEndDate);
    EXPECT_EQ(ExamNotificationsScreen::dateText(*stored.applicationEndDate), u"Apr 01, 2025");
    EXPECT_EQ(ExamAlertItem::fromJson(stored.toJson()).toJson(), stored.toJson());
    // An empty result covers a variable that was not set, so it is removed again and not left as
    // an empty string.
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

TEST(ExamAlertItem, FiltersMatchEitherWay) {
    const ExamAlertItem result = ExamAlertItem::fromJson({{"type", "RESULT"}});
    // The singular kind matches the plural filter, so the comparison must not be narrowed to plain
    // equality.
    EXPECT_TRUE(result.matchesFilter(QStringLiteral("RESULTS")));
    EXPECT_TRUE(result.matchesFilter(QStringLiteral("ALL")));
    EXPECT_FALSE(result.matchesFilter(QStringLiteral("ADMIT CARD")));
    EXPECT_TRUE(ExamAlertItem::fromJson({{"type", "answer_key"}}).matchesFilter(QStringLiteral("ANSWER KEY")));
}

} // namespace
