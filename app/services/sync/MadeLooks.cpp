#include "services/sync/MadeLooks.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/sync/IdSwaps.h"
#include "store/LocalStorageService.h"


QString MadeLooks::keyOf(const QString& account, const QString& id) { return account + QChar(0x1F) + id; }

void MadeLooks::runBegins(bool periodic) {
    _periodic = periodic;
    _looked.clear();
    _outcomes.clear();
}

bool MadeLooks::pageFetches(const QString& list, const QString& account) {
    if (MadeWithoutId(_store).waitingIn(list, account).isEmpty()) return false;
    _pageAsked.insert(keyOf(account, list));
    return true;
}

std::optional<MadeLooks::Outcome> MadeLooks::outcomeOf(const QString& localId, const QString& account) const {
    const auto it = _outcomes.constFind(keyOf(account, localId));
    if (it == _outcomes.constEnd()) return std::nullopt;
    return *it;
}

QCoro::Task<QList<MadeLooks::Found>> MadeLooks::lookIn(QPointer<QObject> owner, QString list, QString account) {
    QList<Found> found;
    const QString listKey = keyOf(account, list);
    const qint64 now = Clock::current().nowMs();
    const bool pageAsked = _pageAsked.contains(listKey);
    // A record that waited when this run looked in its list was decided by that look. One made since (its create
    // answered after that fetch was asked for) could not be in its answer, and a list fetched once a run would leave
    // it unfound, to be listed twice, its device copy beside the server's, while nothing queued behind it asks again.
    QList<MadeWithoutId::Made> due;
    {
        QSet<QString>& lookedFor = _looked[listKey];
        for (const MadeWithoutId::Made& made : MadeWithoutId(_store).waitingIn(list, account)) {
            if (!lookedFor.contains(made.localId) && MadeWithoutId::due(made, _periodic, pageAsked, now)) due << made;
            lookedFor.insert(made.localId);
        }
    }
    if (due.isEmpty()) co_return found;
    _pageAsked.remove(listKey);
    // Answered while another account was signed in: what the device holds of the list now, before this fetch,
    // stands for what it held then (a record it holds is never taken for the one made).
    for (const MadeWithoutId::Made& made : std::as_const(due))
        if (made.heldUnknown && _heldIds) MadeWithoutId(_store).learnHeld(made.localId, account, _heldIds(list));

    std::optional<Json> answer;
    // No list came (no connection, the session ended, no answer in time, a server error whose answer is small): the
    // look did not happen and the next run looks again. A list that came and cannot be read (past its bound, endless,
    // cut off, not a list) is a look that found nothing, told and waited on as such, so a list that can never be
    // read is not fetched whole at every run.
    bool unanswered = false;
    try {
        Json fetched = co_await _api.get(list);
        answer = std::move(fetched);
    } catch (...) {
        try {
            throw;
        } catch (const AnswerTooLarge&) {
        } catch (const ApiException& e) {
            unanswered = e.statusCode() >= 500 || e.statusCode() == 429 || e.statusCode() == 408;
        } catch (const NotSentError&) {
            unanswered = true;
        } catch (const TimeoutError&) {
            unanswered = true;
        } catch (const ApiClient::SessionEnded&) {
            unanswered = true;
        } catch (...) {
        }
        logx::tagged(lcSync(), QStringLiteral("[Sync Looking For A Record Made Without Its Id]"), list,
                     async::errorText(std::current_exception()));
    }
    if (!owner) co_return found;
    // Another look of this list may have decided them meanwhile: only the ones still waiting are decided here.
    MadeWithoutId waiting(_store);
    QSet<QString> taken;
    for (const QString& server : IdSwaps(_store).of(account)) taken.insert(server);
    for (const MadeWithoutId::Made& asked : std::as_const(due)) {
        const std::optional<MadeWithoutId::Made> made = waiting.find(asked.localId, account);
        if (!made) continue;
        const QString key = keyOf(account, made->localId);
        if (unanswered) {
            _outcomes.insert(key, Outcome::Unanswered);
            continue;
        }
        const MadeWithoutId::Match match =
            answer ? MadeWithoutId::matchIn(*answer, *made, taken) : MadeWithoutId::Match();
        const std::optional<QString> id = match.record ? MadeWithoutId::idOf(*match.record) : std::nullopt;
        if (id) {
            taken.insert(*id);
            waiting.forget(made->localId, account);
            _outcomes.insert(key, Outcome::Found);
            found << Found{*made, *id, *match.record};
            continue;
        }
        _outcomes.insert(key, match.several ? Outcome::Several : Outcome::Unfound);
        // Told already: the next look waits longer.
        if (made->told) waiting.missed(made->localId, account, now);
    }
    co_return found;
}
