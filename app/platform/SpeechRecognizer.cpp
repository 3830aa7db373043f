/*
 * Provides a recognizer without an engine: initialize answers false and listen fails.
 */
#include "platform/SpeechRecognizer.h"

#include "core/ServiceRegistry.h"

#include <stdexcept>

namespace {
class NoSpeechRecognizer final : public SpeechRecognizer {
public:
    QCoro::Task<bool> initialize(ErrorCallback, StatusCallback) override { co_return false; }
    QCoro::Task<> listen(ResultCallback) override {
        // The co_return below makes this a coroutine, so the exception is delivered when the task
        // is awaited, not thrown from the call.
        throw std::runtime_error("speech recognition is not available on this system");
        co_return;
    }
    QCoro::Task<> stop() override { co_return; }
};
} // namespace

SpeechRecognizer& SpeechRecognizer::instance() { return ServiceRegistry::instance().get<SpeechRecognizer>(); }

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::createDefault() { return std::make_unique<NoSpeechRecognizer>(); }
