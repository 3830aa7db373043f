/*
 * Builds the month's report as a list of text lines, then lays those lines out on a PDF. The
 * layout step recognises the title by its position, and the day totals and notes heading by their
 * text, so wording changed in lines() must be changed in write() too. Percentages and stat cards
 * come from HabitsFigures.
 */
#include "screens/habits/HabitsPdfExport.h"

#include "screens/habits/HabitsFigures.h"
#include "widgets/common/PdfPage.h"

#include <QStringList>

namespace HabitsPdfExport {

namespace {
constexpr int kNoteLineChars = 90;

// The note in lines short enough for the page, broken at spaces where it can be.
QStringList noteLines(const QString& note) {
    QStringList out;
    for (QString paragraph : note.split(u'\n')) {
        while (paragraph.size() > kNoteLineChars) {
            // The search starts at index 90, so a space right after 90 characters still allows a
            // full line. With no space to break at, the text is cut hard: a 200-character word
            // becomes 90, 90 and 20.
            qsizetype cut = paragraph.lastIndexOf(u' ', kNoteLineChars);
            if (cut <= 0) cut = kNoteLineChars;
            out << paragraph.left(cut);
            // Trimming drops the space the line broke on, so the next line doesn't start with it.
            paragraph = paragraph.mid(cut).trimmed();
        }
        out << paragraph;
    }
    return out;
}
} // namespace

QStringList lines(const Report& report) {
    QStringList out;
    out << report.monthLabel.toUpper() + QStringLiteral(" HABIT TRACKER");
    for (const HabitRow& row : report.habits) {
        QStringList days;
        for (int d = 1; d <= report.daysInMonth; ++d)
            if (row.isChecked(d)) days << QString::number(d);
        // The percentage covers days up to the active day, while the list above covers the whole
        // month.
        const int percent = HabitsFigures::percentOf(HabitsFigures::habitProgress(row, report.activeDay));
        out << row.name + QStringLiteral(" \u2014 ") + QString::number(percent) + QStringLiteral("% \u2014 days: ") +
                   (days.isEmpty() ? QStringLiteral("none") : days.join(QStringLiteral(", ")));
    }
    QStringList totals;
    for (int d = 1; d <= report.daysInMonth; ++d)
        totals << QString::number(d) + u':' + QString::number(HabitsFigures::dailyTotal(report.habits, d));
    out << QStringLiteral("Day totals: ") + totals.join(QStringLiteral("  "));
    for (const auto& card : HabitsFigures::statCards(report.analytics)) out << card.label + QStringLiteral(": ") + card.value;
    out << QStringLiteral("Notes:");
    out << noteLines(report.note);
    return out;
}

bool write(const QString& path, const Report& report) {
    PdfPage page(path);
    if (!page.ok()) return false;
    const QStringList all = lines(report);
    page.line(all.front(), 18, true);
    page.gap();
    for (int i = 1; i < all.size(); ++i) {
        const QString& text = all[i];
        if (text.startsWith(u"Day totals: ")) {
            // Too long for one line: the totals go a week at a time.
            page.gap();
            page.line(QStringLiteral("Day totals"), 13, true);
            // 12 is the length of the "Day totals: " prefix, and the two-space separator must
            // match the join in lines(). A 31-day month prints as four rows of seven and one of
            // three.
            const QStringList parts = text.mid(12).split(QStringLiteral("  "));
            for (int at = 0; at < parts.size(); at += 7) page.line(parts.mid(at, 7).join(QStringLiteral("   ")), 11);
            page.gap();
            continue;
        }
        const bool heading = text == u"Notes:";
        if (heading) page.gap();
        page.line(text, heading ? 13 : 11, heading);
    }
    return page.finish();
}

} // namespace HabitsPdfExport
