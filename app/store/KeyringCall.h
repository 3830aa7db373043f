#pragma once
// One keyring call with a time limit of the registry clock. The keyring may answer before the call returns,
// later, or never (a hanging Secret Service); whichever of the answer and the limit comes first decides, and
// a limit that passes counts as an Unavailable answer naming the wait.
#include "store/SecretBackend.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace keyring {

using Start = std::function<void(SecretBackend::Callback)>;

// Runs start and hands its answer (or the time-out) to done exactly once. done is never run after context is
// destroyed.
void call(QObject* context, const Start& start, int timeoutMs, std::function<void(const SecretBackend::Reply&)> done);

// The same, awaited.
QCoro::Task<SecretBackend::Reply> ask(Start start, int timeoutMs);

// The keyring proves it keeps what it is given: a probe item is written, read back with the same value and
// removed, all within timeoutMs. The failure's text (never a secret) when it does not.
QCoro::Task<std::optional<QString>> probe(SecretBackend& backend, int timeoutMs);

// The probe item's name; its value is made afresh for each probe and is no secret.
inline const QString probeName = QStringLiteral("keyring-probe");

} // namespace keyring
