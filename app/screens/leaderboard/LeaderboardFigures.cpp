/*
 * Supplies the ranking page with its period list, its search and its short texts, as plain
 * functions that build no widgets. matching is matchingIndexes with the rows copied out, so both
 * answer a query alike; the indexes let a caller keep something else in step with the rows. No
 * state is held beyond the constant period list.
 */
#include "screens/leaderboard/LeaderboardFigures.h"

#include <algorithm>

namespace leaderboardfigures {

const QList<QPair<QString, QString>>& periods() {
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("TODAY"), QStringLiteral("Today")},
        {QStringLiteral("THIS_WEEK"), QStringLiteral("This Week")},
        {QStringLiteral("THIS_MONTH"), QStringLiteral("This Month")},
        {QStringLiteral("ALL_TIME"), QStringLiteral("All Time")},
    };
    return list;
}

QList<qsizetype> matchingIndexes(const QList<LeaderboardUser>& rows, const QString& query) {
    // Trimmed here as well, so a query of blanks counts as empty and every row matches.
    const QString q = query.trimmed().toLower();
    QList<qsizetype> out;
    out.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const LeaderboardUser& u = rows[i];
        if (q.isEmpty() || u.name.toLower().contains(q) || (u.targetExam && u.targetExam->toLower().contains(q)))
            out.append(i);
    }
    return out;
}

QList<LeaderboardUser> matching(const QList<LeaderboardUser>& rows, const QString& query) {
    if (query.trimmed().isEmpty()) return rows;
    QList<LeaderboardUser> out;
    for (const qsizetype i : matchingIndexes(rows, query)) out.append(rows[i]);
    return out;
}

QString initial(const QString& name) { return name.isEmpty() ? QStringLiteral("S") : name.left(1).toUpper(); }

QString standingRank(const LeaderboardUser& me) {
    return me.isRanked() ? u'#' + QString::number(me.rank) : QStringLiteral("\u2014");
}

QString standingShare(const LeaderboardUser& me, int participants) {
    if (!me.isRanked() || participants < 1) return QStringLiteral("\u2014");
    // Adding participants - 1 before the whole-number division rounds up: rank 3 of 40 gives (300
    // + 39) / 40 = 8. The product is 64-bit so that a large rank cannot overflow it.
    const qint64 share = (qint64(me.rank) * 100 + participants - 1) / participants;
    return QStringLiteral("Top %1%").arg(std::min<qint64>(share, 100));
}

QString standingLine(const LeaderboardUser& me) {
    return me.durationFormatted() + QStringLiteral(" studied \u2022 \U0001F525 ") + QString::number(me.streak) +
           QStringLiteral(" days active");
}

} // namespace leaderboardfigures
