#pragma once
// A speech recogniser for tests: answers initialise from `available`, records the calls, and lets the test
// deliver results, status words and errors through the callbacks the app gave it.
#include "platform/SpeechRecognizer.h"

#include <QStringList>

namespace testing_support {

class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    bool available = true;
    bool failInitialize = false; // initialize throws
    bool failListen = false;     // listen throws
    QStringList calls;           // "initialize", "listen", "stop" in call order

    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override;
    QCoro::Task<> listen(ResultCallback onResult) override;
    QCoro::Task<> stop() override;

    // Deliver to the app, as the engine would.
    void sendResult(const QString& words, bool final = false) const;
    void sendStatus(const QString& status) const;
    void sendError(const QString& error) const;

    // Installs a fresh fake in the service registry and returns it.
    static FakeSpeechRecognizer& install();

private:
    ErrorCallback _onError;
    StatusCallback _onStatus;
    ResultCallback _onResult;
};

} // namespace testing_support
