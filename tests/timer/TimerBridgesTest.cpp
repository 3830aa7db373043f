// The App end of the menu-bar and floating-window channels.
#include "TimerFixture.h"

#include "services/timer/PipService.h"

namespace timer_test {
namespace {

// Initialises both services and then starts a 600-second countdown, so each test begins with a
// running timer and with the App ends ready for calls from the host.
class TimerBridgesTest : public TimerFixture {
protected:
    void SetUp() override {
        TimerFixture::SetUp();
        MacMenuBarService::instance().init();
        PipService::instance().init();
        runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    }
    // Plays the host: it calls the App end and keeps the answer, then runs the event loop so that
    // work the call began, such as a stop, is finished before the caller looks at the engine.
    MethodResult fromHost(const QString& channel, const QString& method, const QVariant& arguments = {}) {
        MethodResult result = MethodChannel(channel, ChannelEnd::Host).call(method, arguments);
        QCoreApplication::processEvents();
        return result;
    }
    // Takes any variant, so a test can also send an action of the wrong type.
    static QVariantMap action(const QVariant& value) { return {{QStringLiteral("action"), value}}; }
};

TEST_F(TimerBridgesTest, OnTimerActionDrivesTheEngineOnBothChannels) {
    // Both channels must treat the same calls alike, so the whole table runs once for each.
    for (const QString& channel : {MacMenuBarService::channelName(), PipService::channelName()}) {
        SCOPED_TRACE(channel.toStdString());
        struct Case {
            QVariant arguments;
            MethodResult::Kind kind;
            const char* after; // "running", "paused" or "stopped"
        };
        // The rows form one sequence, each starting in the state the row before left behind, so
        // their order matters. A second pause stays paused. A number as the action is an error,
        // while missing arguments, a list in place of a map and an unknown action all succeed
        // without touching the timer.
        const Case cases[] = {
            {action(QStringLiteral("pause")), MethodResult::Kind::Success, "paused"},
            {action(QStringLiteral("pause")), MethodResult::Kind::Success, "paused"},
            {action(QStringLiteral("togglePause")), MethodResult::Kind::Success, "running"},
            {action(QStringLiteral("togglePause")), MethodResult::Kind::Success, "paused"},
            {action(QStringLiteral("resume")), MethodResult::Kind::Success, "running"},
            {action(5), MethodResult::Kind::Error, "running"},
            {QVariant(), MethodResult::Kind::Success, "running"},
            {QVariantList{QStringLiteral("stop")}, MethodResult::Kind::Success, "running"},
            {action(QStringLiteral("skip")), MethodResult::Kind::Success, "running"},
            {action(QStringLiteral("stop")), MethodResult::Kind::Success, "stopped"},
        };
        // The table ends with a stop, so the second channel needs a fresh countdown.
        runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
        for (const Case& c : cases) {
            const MethodResult result = fromHost(channel, QStringLiteral("onTimerAction"), c.arguments);
            EXPECT_EQ(result.kind, c.kind);
            if (c.kind == MethodResult::Kind::Success) {
                // Success carries no value back, not even true.
                EXPECT_FALSE(result.value.isValid());
            }
            const TimerState& s = engine().state();
            // A paused timer still counts as running, so "stopped" is decided first and "paused"
            // only among the running ones.
            const char* state = !s.isRunning() ? "stopped" : s.isPaused() ? "paused" : "running";
            EXPECT_STREQ(state, c.after);
        }
    }
}

TEST_F(TimerBridgesTest, UpdateSendsTheTextAsRunningAndClearSendsNoArguments) {
    // Drops what was recorded during set-up, so the two calls counted below are the ones made
    // here.
    menuCalls.clear();
    runTask(MacMenuBarService::instance().update(QStringLiteral("12:00 • Physics")));
    runTask(MacMenuBarService::instance().clear());
    ASSERT_EQ(menuCalls.size(), 2u);
    EXPECT_EQ(menuCalls[0].method, QStringLiteral("updateMenuBar"));
    EXPECT_EQ(menuCalls[0].text, QStringLiteral("12:00 • Physics"));
    // The caller gives only a text; the service itself adds that the timer is running and not
    // paused.
    EXPECT_TRUE(menuCalls[0].isRunning);
    EXPECT_FALSE(menuCalls[0].isPaused);
    EXPECT_EQ(menuCalls[1].method, QStringLiteral("clearMenuBar"));

    // Without a host nothing reaches the caller.
    ChannelMessenger::instance().setHandler(MacMenuBarService::channelName(), ChannelEnd::Host, {});
    // With the handler removed there is no one to answer. Both tasks must still run to their end,
    // which is all that is checked here.
    runTask(MacMenuBarService::instance().update(QStringLiteral("x")));
    runTask(MacMenuBarService::instance().clear());
}

// Adds a scripted host to the bridge fixture. The two lists grow together, so entry i of
// activeSeenByHost is the service's mode at the moment call i of hostCalls arrived.
class PipServiceTest : public TimerBridgesTest {
protected:
    // A host end that answers enterPip and exitPip with `answer`, reporting the mode change first when the
    // answer is true, as the host program does.
    void hostAnswers(MethodResult answer) {
        // The answer is captured by value because the handler is called long after this function
        // has returned.
        ChannelMessenger::instance().setHandler(
            PipService::channelName(), ChannelEnd::Host, [this, answer](const MethodCall& call) {
                hostCalls << call.method;
                // Read before the mode change is reported, so it shows what the service had set on
                // its own before it asked the host.
                activeSeenByHost << PipService::instance().isPipActive();
                // An empty success is not equal to true, so it reports nothing, just like false or
                // an error. The report is made inside the service's own call, before that call has
                // its answer.
                if (answer.kind == MethodResult::Kind::Success && answer.value == QVariant(true))
                    MethodChannel(PipService::channelName(), ChannelEnd::Host)
                        .call(QStringLiteral("onPipModeChanged"),
                              QVariantMap{{QStringLiteral("isInPipMode"), call.method == QLatin1String("enterPip")}});
                return answer;
            });
    }
    QStringList hostCalls;
    QList<bool> activeSeenByHost;
};

TEST_F(PipServiceTest, EnteringShowsTheOverlayBeforeTheHostAnswers) {
    hostAnswers(MethodResult::success(true));
    QList<bool> changes;
    // Records each signal. The service turns the mode on itself and the host then reports the same
    // value, yet only one change may be seen.
    QObject::connect(&PipService::instance(), &PipService::isPipActiveChanged, [&](bool a) { changes << a; });
    EXPECT_TRUE(runTask(PipService::instance().enterPip(false)));
    EXPECT_EQ(hostCalls, QStringList{QStringLiteral("enterPip")});
    // The mode was already on when the host was asked, so the overlay does not wait for the
    // answer.
    EXPECT_EQ(activeSeenByHost, QList<bool>{true});
    EXPECT_TRUE(PipService::instance().isPipActive());
    EXPECT_EQ(changes, QList<bool>{true});

    // A stop does not leave the floating mode.
    runTask(engine().stopTimer());
    EXPECT_TRUE(PipService::instance().isPipActive());

    EXPECT_TRUE(runTask(PipService::instance().exitPip()));
    EXPECT_FALSE(PipService::instance().isPipActive());
    // Leaving works the same way round: the mode is off before the host receives exitPip.
    EXPECT_EQ(activeSeenByHost.last(), false);
}

TEST_F(PipServiceTest, AFailedEntryTakesTheOverlayAwayAgain) {
    struct Case {
        const char* name;
        std::optional<MethodResult> answer; // nothing: no host at all
    };
    // Only an explicit true counts as entered. A success with false or with no value fails just
    // like an error, an unimplemented method or an absent host.
    const Case cases[] = {
        {"false", MethodResult::success(false)},
        {"empty", MethodResult::success()},
        {"error", MethodResult::error(QStringLiteral("boom"), QStringLiteral("no window"))},
        {"not implemented", MethodResult::notImplemented()},
        {"no host", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer)
            hostAnswers(*c.answer);
        else
            ChannelMessenger::instance().setHandler(PipService::channelName(), ChannelEnd::Host, {});
        int failures = 0;
        // Connected anew for each case and cut again below, because the lambda refers to a counter
        // that ends with the loop pass.
        auto connection = QObject::connect(&PipService::instance(), &PipService::enterPipFailed, [&] { ++failures; });
        LogCapture log;
        EXPECT_FALSE(runTask(PipService::instance().enterPip(true)));
        QObject::disconnect(connection);
        EXPECT_FALSE(PipService::instance().isPipActive());
        EXPECT_EQ(failures, 1);
        // Only the error answer has to leave this log line; for the other cases the log is not
        // examined.
        if (c.answer && c.answer->kind == MethodResult::Kind::Error) {
            EXPECT_TRUE(log.containsPart(QStringLiteral("[PipService] Native desktop enterPip call: ")));
        }
    }
}

TEST_F(PipServiceTest, ExitCountsAnEmptyAnswerOrAFailureAsSuccess) {
    struct Case {
        MethodResult answer;
        bool expected;
    };
    // The reverse of entering: only an explicit false makes the exit fail. An empty answer, an
    // error and an unimplemented method all count as left, and the mode is off in every case.
    for (const Case& c : {Case{MethodResult::success(), true}, Case{MethodResult::success(false), false},
                          Case{MethodResult::error(QStringLiteral("x")), true}, Case{MethodResult::notImplemented(), true}}) {
        hostAnswers(c.answer);
        EXPECT_EQ(runTask(PipService::instance().exitPip()), c.expected);
        EXPECT_FALSE(PipService::instance().isPipActive());
    }
}

TEST_F(PipServiceTest, TheHostReportsTheModeChange) {
    LogCapture log;
    // The host may change the mode unasked, without an enterPip from the App before it.
    EXPECT_EQ(fromHost(PipService::channelName(), QStringLiteral("onPipModeChanged"),
                       QVariantMap{{QStringLiteral("isInPipMode"), true}})
                  .kind,
              MethodResult::Kind::Success);
    EXPECT_TRUE(PipService::instance().isPipActive());
    EXPECT_TRUE(log.contains(QStringLiteral("[PipService] PiP mode changed: true")));

    // The text "yes" is not converted to a bool. The call is refused and the mode keeps its last
    // value, here still on.
    EXPECT_EQ(fromHost(PipService::channelName(), QStringLiteral("onPipModeChanged"),
                       QVariantMap{{QStringLiteral("isInPipMode"), QStringLiteral("yes")}})
                  .kind,
              MethodResult::Kind::Error);
    EXPECT_TRUE(PipService::instance().isPipActive());

    // A map without the key is no error but counts as false, so it ends the floating mode.
    fromHost(PipService::channelName(), QStringLiteral("onPipModeChanged"), QVariantMap{});
    EXPECT_FALSE(PipService::instance().isPipActive());

    fromHost(PipService::channelName(), QStringLiteral("somethingNew"));
    EXPECT_TRUE(log.contains(QStringLiteral("[PipService] Unhandled native call: somethingNew")));
    // Without an action the call is accepted and the countdown from the set-up runs on.
    fromHost(PipService::channelName(), QStringLiteral("onTimerAction"), QVariantMap{});
    EXPECT_TRUE(engine().state().isRunning());
}

TEST(MethodChannelTest, ArgumentsAreCopiedAsTheCodecCarriesThem) {
    // The copy changes types as a trip through the codec would: the int 16 comes back as a 64-bit
    // integer, the bool stays a bool and does not become a number, and the string list can be read
    // as a list of variants.
    const auto copied = ChannelMessenger::codecCopy(
        QVariantMap{{QStringLiteral("n"), 16}, {QStringLiteral("b"), true}, {QStringLiteral("list"), QStringList{"a"}}});
    ASSERT_TRUE(copied.has_value());
    const QVariantMap map = copied->toMap();
    EXPECT_EQ(map.value(QStringLiteral("n")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value(QStringLiteral("b")).typeId(), QMetaType::Bool);
    EXPECT_EQ(map.value(QStringLiteral("list")).toList().value(0).toString(), QStringLiteral("a"));
    // The value is a byte array, which the codec copy does not accept, so the result is empty
    // instead of a converted value.
    EXPECT_FALSE(ChannelMessenger::codecCopy(QVariant::fromValue(QObject::tr("x").toUtf8())).has_value());
}

} // namespace
} // namespace timer_test
