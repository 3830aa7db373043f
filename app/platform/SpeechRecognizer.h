#pragma once
// Speech recognition as the app sees it: initialise (with an error and a status callback) to learn whether
// recognition is available, listen in dictation mode with partial results, stop. This desktop ships no engine:
// createDefault() answers "not available" to every initialise, so the app's microphone path tells the user so.
// A real engine plugs in by installing another implementation in the service registry; tests install a fake.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class SpeechRecognizer {
public:
    using ErrorCallback = std::function<void(const QString& error)>;
    // Status words: "listening", "notListening", "done".
    using StatusCallback = std::function<void(const QString& status)>;
    // The words recognised so far; final is set on the last result of an utterance.
    using ResultCallback = std::function<void(const QString& words, bool final)>;

    static constexpr const char* kStatusListening = "listening";
    static constexpr const char* kStatusNotListening = "notListening";
    static constexpr const char* kStatusDone = "done";

    virtual ~SpeechRecognizer() = default;
    static SpeechRecognizer& instance();
    static std::unique_ptr<SpeechRecognizer> createDefault();

    // False when there is no engine or the user refused the microphone. May throw.
    virtual QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) = 0;
    // Dictation: partial results on, no time limits, no automatic punctuation. May throw.
    virtual QCoro::Task<> listen(ResultCallback onResult) = 0;
    virtual QCoro::Task<> stop() = 0;
};
