/*
 * Stands in for a speech engine by keeping the callbacks it is given and calling them when the
 * test says so. initialize() supplies the error and status callbacks and listen() the result one;
 * until then the matching send method does nothing.
 */
#include "FakeSpeechRecognizer.h"

#include "core/ServiceRegistry.h"

#include <stdexcept>

namespace testing_support {

QCoro::Task<bool> FakeSpeechRecognizer::initialize(ErrorCallback onError, StatusCallback onStatus) {
    calls << QStringLiteral("initialize");
    if (failInitialize) throw std::runtime_error("engine failed to start");
    // Stored only past the throw, so a failed start leaves the earlier callbacks in place.
    _onError = std::move(onError);
    _onStatus = std::move(onStatus);
    co_return available;
}

QCoro::Task<> FakeSpeechRecognizer::listen(ResultCallback onResult) {
    calls << QStringLiteral("listen");
    if (failListen) throw std::runtime_error("microphone busy");
    _onResult = std::move(onResult);
    co_return;
}

// The callbacks are kept, so a test can still deliver a result that arrives after the stop.
QCoro::Task<> FakeSpeechRecognizer::stop() {
    calls << QStringLiteral("stop");
    co_return;
}

void FakeSpeechRecognizer::sendResult(const QString& words, bool final) const {
    if (_onResult) _onResult(words, final);
}
void FakeSpeechRecognizer::sendStatus(const QString& status) const {
    if (_onStatus) _onStatus(status);
}
void FakeSpeechRecognizer::sendError(const QString& error) const {
    if (_onError) _onError(error);
}

// The registry takes ownership; the reference is good only while this fake stays installed. The
// cast holds because set() is given the very object made here.
FakeSpeechRecognizer& FakeSpeechRecognizer::install() {
    return static_cast<FakeSpeechRecognizer&>(
        ServiceRegistry::instance().set<SpeechRecognizer>(std::make_unique<FakeSpeechRecognizer>()));
}

} // namespace testing_support
