#pragma once
// The leaderboard page's rules apart from its widgets: the periods, the search, the podium order and the
// standing texts.
#include "models/leaderboard/LeaderboardUser.h"

#include <QList>
#include <QPair>
#include <QString>

namespace leaderboardfigures {

// Server value and label, in the order the chips show them.
[[nodiscard]] const QList<QPair<QString, QString>>& periods();
// The rows whose name or target exam contains the query in any case; all rows for an empty query.
[[nodiscard]] QList<LeaderboardUser> matching(const QList<LeaderboardUser>& rows, const QString& query);
// The same rows as their indexes in rows, in order.
[[nodiscard]] QList<qsizetype> matchingIndexes(const QList<LeaderboardUser>& rows, const QString& query);
// The upper-cased first letter of the name, "S" for an empty name.
[[nodiscard]] QString initial(const QString& name);
// "#N", or "—" when the row is unranked.
[[nodiscard]] QString standingRank(const LeaderboardUser& me);
// "Top N%" with N = ceil(rank / participants * 100) (at most 100), or "—" when unranked or nobody is counted.
[[nodiscard]] QString standingShare(const LeaderboardUser& me, int participants);
// "2h 5m studied • 🔥 3 days active".
[[nodiscard]] QString standingLine(const LeaderboardUser& me);

} // namespace leaderboardfigures
