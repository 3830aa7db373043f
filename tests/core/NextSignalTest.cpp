// Waiting on the next emission of a signal: one resume, whatever is already queued; never a hang on a sender
// that is gone. A wait whose coroutine ended must ignore the deliveries still queued for it (run the suite under
// scripts/sanitize.sh to see a use after free, should one come back).
#include "core/NextSignal.h"

#include "TaskRunner.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void valued(int value);
    void plain();
    void pair(int first, const QString& second);
};

using testing_support::waitUntil;
using namespace std::chrono_literals;

// What a waiting coroutine saw, kept outside its frame so the test reads it after the frame is gone.
struct Seen {
    int resumes = 0;
    std::vector<std::optional<int>> values;
    bool ended = false;
};

// Waits `rounds` times for Emitter::valued, recording each result, then ends (freeing its waits).
QCoro::Task<> waitValued(Emitter* emitter, std::shared_ptr<Seen> seen, int rounds, std::chrono::milliseconds timeout) {
    for (int i = 0; i < rounds; ++i) {
        const std::optional<int> value = co_await async::nextSignal(emitter, &Emitter::valued, timeout);
        ++seen->resumes;
        seen->values.push_back(value);
    }
    seen->ended = true;
}

struct Burst {
    const char* name;
    int emissions;   // emitted one after another before the event loop runs
    bool withTimeout;
};

class NextSignalBurstTest : public ::testing::TestWithParam<Burst> {};

// The fault this guards against: the first queued delivery resumes the coroutine, which ends and frees its wait;
// the later deliveries, queued before that, must neither resume it again nor touch the freed wait.
TEST_P(NextSignalBurstTest, ResumesOnceWithTheFirstEmissionAndIgnoresTheRest) {
    const Burst burst = GetParam();
    Emitter emitter;
    auto seen = std::make_shared<Seen>();
    waitValued(&emitter, seen, 1, burst.withTimeout ? 5000ms : -1ms);
    for (int i = 1; i <= burst.emissions; ++i) Q_EMIT emitter.valued(i);
    EXPECT_EQ(seen->resumes, 0) << "a delivery runs from the event loop, never inside the emitter";

    ASSERT_TRUE(waitUntil([&] { return seen->ended; }));
    // Let every delivery still queued run (and the receiver's deferred deletion).
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen->resumes, 1);
    ASSERT_EQ(seen->values.size(), 1u);
    EXPECT_EQ(seen->values[0], std::optional<int>(1));
}

INSTANTIATE_TEST_SUITE_P(, NextSignalBurstTest,
                         ::testing::Values(Burst{"Once", 1, false}, Burst{"Twice", 2, false},
                                           Burst{"ThreeTimes", 3, false}, Burst{"OnceWithTimeout", 1, true},
                                           Burst{"TwiceWithTimeout", 2, true}, Burst{"ThreeTimesWithTimeout", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class NextSignalLoopTest : public ::testing::TestWithParam<bool> {};

// A loop that waits again sees the emissions after its new wait began, not the ones queued for the last one.
TEST_P(NextSignalLoopTest, AWaitAgainTakesTheNextEmissionAfterItBegan) {
    const bool withTimeout = GetParam();
    Emitter emitter;
    auto seen = std::make_shared<Seen>();
    waitValued(&emitter, seen, 2, withTimeout ? 5000ms : -1ms);
    Q_EMIT emitter.valued(1);
    Q_EMIT emitter.valued(2);
    Q_EMIT emitter.valued(3);
    ASSERT_TRUE(waitUntil([&] { return seen->resumes == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen->resumes, 1);

    Q_EMIT emitter.valued(4);
    Q_EMIT emitter.valued(5);
    ASSERT_TRUE(waitUntil([&] { return seen->ended; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen->resumes, 2);
    EXPECT_EQ(seen->values, (std::vector<std::optional<int>>{1, 4}));
}

INSTANTIATE_TEST_SUITE_P(, NextSignalLoopTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WithTimeout" : "NoTimeout"); });

TEST(NextSignalTest, TheTimeoutResumesWithNothingAndALaterEmissionChangesNothing) {
    Emitter emitter;
    auto seen = std::make_shared<Seen>();
    waitValued(&emitter, seen, 1, 30ms);
    ASSERT_TRUE(waitUntil([&] { return seen->ended; }));
    Q_EMIT emitter.valued(7);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen->resumes, 1);
    EXPECT_EQ(seen->values, (std::vector<std::optional<int>>{std::nullopt}));
}

TEST(NextSignalTest, ASenderDestroyedWhileWaitedResumesWithNothing) {
    auto emitter = std::make_unique<Emitter>();
    auto seen = std::make_shared<Seen>();
    waitValued(emitter.get(), seen, 1, -1ms);
    emitter.reset();
    ASSERT_TRUE(waitUntil([&] { return seen->ended; }));
    EXPECT_EQ(seen->values, (std::vector<std::optional<int>>{std::nullopt}));
}

TEST(NextSignalTest, AnEmissionJustBeforeTheSenderGoesIsStillDelivered) {
    auto emitter = std::make_unique<Emitter>();
    auto seen = std::make_shared<Seen>();
    waitValued(emitter.get(), seen, 1, -1ms);
    Q_EMIT emitter->valued(3);
    emitter.reset();
    ASSERT_TRUE(waitUntil([&] { return seen->ended; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen->values, (std::vector<std::optional<int>>{3}));
}

TEST(NextSignalTest, NoSenderResumesAtOnceWithNothing) {
    Emitter* none = nullptr;
    const std::optional<int> value = testing_support::runTask(async::nextSignal(none, &Emitter::valued));
    EXPECT_FALSE(value);
    const QPointer<Emitter> gone;
    EXPECT_FALSE(testing_support::runTask(async::nextSignal(gone, &Emitter::plain)));
}

TEST(NextSignalTest, SignalsWithoutOrWithSeveralArgumentsGiveWhatTheyCarry) {
    Emitter emitter;
    QCoro::Task<bool> plain = async::nextSignal(&emitter, &Emitter::plain, 5000ms);
    QCoro::Task<std::optional<std::tuple<int, QString>>> pair = async::nextSignal(&emitter, &Emitter::pair);
    Q_EMIT emitter.plain();
    Q_EMIT emitter.pair(2, QStringLiteral("two"));
    Q_EMIT emitter.pair(3, QStringLiteral("three"));
    EXPECT_TRUE(testing_support::runTask(std::move(plain)));
    const auto carried = testing_support::runTask(std::move(pair));
    ASSERT_TRUE(carried);
    EXPECT_EQ(*carried, std::make_tuple(2, QStringLiteral("two")));

    QCoro::Task<bool> timedOut = async::nextSignal(&emitter, &Emitter::plain, 20ms);
    EXPECT_FALSE(testing_support::runTask(std::move(timedOut)));
}

} // namespace

#include "NextSignalTest.moc"
