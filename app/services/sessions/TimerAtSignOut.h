#pragma once
// The focus timer belongs to the account that started it. When that account's session ends (a sign-out, an
// expiry) the timer stops, and a focus run that has counted time is saved as that account's study session: queued
// for it before anything else happens, and sent with its token, now or at its next sign-in. The next account to
// sign in on this device finds the timer idle and is never offered a session that is not its own.
#include <QCoro/QCoroTask>

class BackgroundTimerService;
class FocusTimerService;
class SessionHooks;

namespace timer_at_sign_out {

// Stops the timer, saving its focus run for the account signed in now.
QCoro::Task<> endForAccount(BackgroundTimerService& engine, FocusTimerService& sessions);

// Runs endForAccount at the end of every session.
void registerHooks(SessionHooks& hooks, BackgroundTimerService& engine, FocusTimerService& sessions);

} // namespace timer_at_sign_out
