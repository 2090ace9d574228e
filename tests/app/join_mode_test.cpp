#include "app/join_mode.hpp"

#include "common/command_line.hpp"
#include "common/text.hpp"
#include "launch/launch_arguments.hpp"
#include "support/fake_install.hpp"
#include "support/fake_join_world.hpp"
#include "support/message_of.hpp"
#include "support/fake_join_platform.hpp"
#include "support/substitute_window.hpp"
#include "update/prepare_launcher.hpp"
#include "update/protocol_registration.hpp"
#include "update/update_client.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::FakeJoinWorld;
using testing::messageOf;
using testing::FakeJoinPlatform;
using testing::SubstituteWindow;
using Texts = std::vector<std::wstring>;
using Finishes = std::vector<FinishMode>;

constexpr std::uint64_t kRunning = 2026092001;
constexpr std::uint64_t kNewer = 2026092002;
constexpr std::uint32_t kClient = 8;
const std::wstring kLink = std::wstring(L"txqjoin://enter/?ticket=") + toWide(FakeJoinWorld::kTicket);

// The install and the join of one click over one fake platform, the update host up to date unless
// a test says otherwise.
struct JoinWorlds {
    testing::FakePlatform fake;
    testing::InstallWorld install{fake};
    FakeJoinWorld join{fake};
    const Settings settings{join.settings(), install.settings};
    const std::string running = testing::readFile(install.locations.module);

    JoinWorlds() {
        install.serve(kUpdateManifestPath, 200, releaseToJson(testing::releaseOf(kRunning, running)).dump());
        // The launch path, scripted to succeed.
        join.censuses = {{}, {}, {}, {}, {join.client(kClient, L"-tools -addon txqarena +connect [A:1:123:45]")}};
        join.showWindow(kClient);
        join.answerLobby("context", {{200, join.entry}});
        join.answerLobby("consume", {{200, join.entry}});
    }
    void runTask(const std::string& ticket, std::filesystem::path& switchTarget, StatusSink& window) {
        runJoinTask(fake.platform, join.game(), settings, ticket, switchTarget, window);
    }
    // The starts of `program` (a file name), in order.
    std::vector<ProgramStart> startsOf(const std::wstring& program) const {
        std::vector<ProgramStart> found;
        for (const ProgramStart& start : fake.processes.starts)
            if (start.program.filename() == program) found.push_back(start);
        return found;
    }
    void installNewerBuild() {
        const std::string newer = testing::fakeImage(90'000, 'u');
        testing::writeFile(install.versionExe(kNewer), newer);
        testing::writeFile(install.root() / "active.json", releaseToJson(testing::releaseOf(kNewer, newer)).dump(2));
    }
    Release active() { return parseRelease(nlohmann::json::parse(testing::readFile(install.root() / "active.json"))); }
};

struct JoinTask : ::testing::Test, JoinWorlds {
    SubstituteWindow window;
    std::filesystem::path switchTarget;

    void run(const std::string& ticket) {
        runTask(ticket, switchTarget, window);
        window.pump();
    }
};

TEST_F(JoinTask, WithoutATicketInstallsWithoutReportingAndClosesLater) {
    run("");
    EXPECT_TRUE(join.requests().empty());
    EXPECT_EQ(window.texts, (Texts{kCheckingForUpdate, kInstalled}));
    EXPECT_NE(window.text.find(L"已启用自动更新。\r\n返回大厅"), std::wstring::npos);
    EXPECT_EQ(window.finishes, Finishes{FinishMode::closeLater});
    EXPECT_TRUE(window.closeTimer);
    EXPECT_FALSE(window.destroyed);
    EXPECT_EQ(testing::readFile(install.versionExe(kRunning)), running);
    EXPECT_EQ(install.requested(), Texts{kUpdateManifestPath});
    EXPECT_TRUE(switchTarget.empty());
}

TEST_F(JoinTask, AJoinReportsEarlyChecksForUpdatesThenEntersAndClosesLater) {
    run(FakeJoinWorld::kTicket);
    const std::vector<std::string> requests = join.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], testing::progressRequest("checking"));
    EXPECT_EQ(requests[1], testing::contextRequest());
    EXPECT_EQ(startsOf(L"steam.exe").size(), 1u);
    ASSERT_GE(window.texts.size(), 3u);
    EXPECT_EQ(window.texts.front(), kCheckingForUpdate);
    EXPECT_EQ(window.text, kJoinedInFront);
    EXPECT_EQ(window.finishes, Finishes{FinishMode::closeLater});
    EXPECT_TRUE(window.closeTimer);
    window.timerFires();
    EXPECT_TRUE(window.destroyed);
}

TEST_F(JoinTask, AJoinWhoseWindowStaysBehindKeepsTheWindowOpen) {
    join.windows.foregroundByDefault = false;
    run(FakeJoinWorld::kTicket);
    EXPECT_EQ(window.text, kJoinedSwitchByHand);
    EXPECT_EQ(window.finishes, Finishes{FinishMode::keepOpen});
    EXPECT_FALSE(window.closeTimer);
    EXPECT_FALSE(window.destroyed);
}

TEST(JoinTaskFailure, EndsWithItsMessageAndTheWindowOpenUntilClosed) {
    const struct {
        const char* name;
        std::function<void(JoinWorlds&)> script;
        std::string message;
    } cases[] = {
        {"several clients",
         [](JoinWorlds& worlds) {
             worlds.join.censuses = {{worlds.join.client(7, L"-novid"), worlds.join.client(9, L"-novid")}};
         },
         kSeveralClients},
        // A failure of another kind than the shared error must not end the process from the
        // worker thread: it is shown the same way.
        {"install stopped", [](JoinWorlds& worlds) { worlds.fake.log.stopAfter(0); }, "the world stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JoinWorlds worlds;
        c.script(worlds);
        SubstituteWindow shown;
        std::filesystem::path target;
        worlds.runTask(FakeJoinWorld::kTicket, target, shown);
        shown.pump();
        EXPECT_EQ(shown.text, toWide(c.message));
        EXPECT_EQ(shown.finishes, Finishes{FinishMode::keepOpen});
        EXPECT_FALSE(shown.closeTimer);
        EXPECT_FALSE(shown.destroyed);
        shown.pressClose();
        EXPECT_TRUE(shown.destroyed);
        EXPECT_TRUE(target.empty());
    }
}

TEST_F(JoinTask, ANewerBuildTakesOverWithoutEnteringAndClosesAtOnce) {
    installNewerBuild();
    run(FakeJoinWorld::kTicket);
    EXPECT_EQ(switchTarget, install.versionExe(kNewer));
    EXPECT_EQ(window.text, kSwitchingToNewerBuild);
    EXPECT_EQ(window.finishes, Finishes{FinishMode::closeNow});
    EXPECT_TRUE(window.destroyed);
    // Only the early report: enter never asked for the Entry.
    EXPECT_EQ(join.requests(), std::vector<std::string>{testing::progressRequest("checking")});
}

TEST(StatusWindowState, CloseIsRefusedWhileTheTaskRunsUntilTheNextTextAndWorksAfter) {
    SubstituteWindow window;
    window.pressClose();
    window.pump();
    EXPECT_FALSE(window.destroyed);
    EXPECT_EQ(window.text, kStillRunning);
    window.setStatusText(L"one");
    window.setStatusText(L"two");
    window.setStatusText(L"three");
    window.pump();
    EXPECT_EQ(window.texts, (Texts{kStillRunning, L"one", L"two", L"three"}));
    window.finish(FinishMode::keepOpen);
    window.pump();
    EXPECT_FALSE(window.state.taskRunning());
    window.pressClose();
    EXPECT_TRUE(window.destroyed);
    // The worker may still hand over texts after the window is gone: dropped, nothing woken.
    window.setStatusText(L"late");
    window.finish(FinishMode::closeNow);
    EXPECT_EQ(window.queuedWakes(), 0u);
    EXPECT_EQ(window.texts.back(), L"three");
}

// Texts and a finish that arrive in one wake (the hand-over's last text and its close at once):
// every text is painted, the last one included, before the window closes or starts its timer.
TEST(StatusWindowState, EachTextIsPaintedBeforeTheFinishThatCameWithItIsActedOn) {
    for (const FinishMode mode : {FinishMode::closeNow, FinishMode::closeLater}) {
        SubstituteWindow window;
        window.setStatusText(L"one");
        window.setStatusText(L"last");
        window.finish(mode);
        window.pump();
        EXPECT_EQ(window.painted, (Texts{L"one", L"last"}));
        EXPECT_EQ(window.paintedAtFinish, 2u);
        EXPECT_TRUE(window.destroyed || window.closeTimer);
    }
    SubstituteWindow refused;
    refused.pressClose();
    EXPECT_EQ(refused.painted, Texts{kStillRunning});
}

// The close button pressed while the task's last text and its finish are on their way: the
// refusal comes first, so the task's reason is what stays.
TEST(StatusWindowState, ARefusedCloseNeverHidesTheTasksLastText) {
    SubstituteWindow window;
    window.setStatusText(L"reason");
    window.finish(FinishMode::keepOpen);
    window.pressClose();
    window.pump();
    EXPECT_EQ(window.texts, (Texts{kStillRunning, L"reason"}));
    EXPECT_FALSE(window.destroyed);
    EXPECT_FALSE(window.state.taskRunning());
    window.pressClose();
    EXPECT_TRUE(window.destroyed);
}

// Wakes carry nothing: one that no worker announced shows nothing and ends nothing.
TEST(StatusWindowState, AForgedWakeShowsNothingAndClosesNothing) {
    SubstituteWindow window;
    window.forgeWake();
    window.pump();
    EXPECT_TRUE(window.texts.empty());
    EXPECT_TRUE(window.state.taskRunning());
    EXPECT_FALSE(window.destroyed);
    window.setStatusText(L"one");
    window.pump();
    window.forgeWake();
    window.forgeWake();
    window.pump();
    EXPECT_EQ(window.texts, Texts{L"one"});
    EXPECT_TRUE(window.state.taskRunning());
    EXPECT_FALSE(window.closeTimer);
}

// Timer messages that no close timer of the window's sent: before the finish, after a finish that
// keeps the window open, and one of another timer after the close timer started; none closes it.
TEST(StatusWindowState, OnlyTheCloseTimerStartedAfterTheFinishClosesTheWindow) {
    SubstituteWindow window;
    window.timerFires();
    EXPECT_FALSE(window.destroyed);
    window.finish(FinishMode::keepOpen);
    window.pump();
    window.timerFires();
    EXPECT_FALSE(window.destroyed);

    SubstituteWindow closing;
    closing.finish(FinishMode::closeLater);
    closing.pump();
    closing.timerFires(kCloseTimerId + 1);
    EXPECT_FALSE(closing.destroyed);
    closing.timerFires();
    EXPECT_TRUE(closing.destroyed);
}

// Wakes that could not be posted: nothing is lost, and the close button is not refused for good.
TEST(StatusWindowState, LostWakesAreMadeUpByTheNextWakeOrTheCloseButton) {
    SubstituteWindow window;
    window.wakesFail = true;
    window.setStatusText(L"one");
    window.wakesFail = false;
    window.setStatusText(L"two");
    window.pump();
    EXPECT_EQ(window.texts, (Texts{L"one", L"two"}));

    window.wakesFail = true;
    window.setStatusText(L"reason");
    window.finish(FinishMode::keepOpen);
    window.pump();
    EXPECT_TRUE(window.state.taskRunning());
    window.pressClose();
    EXPECT_EQ(window.texts, (Texts{L"one", L"two", kStillRunning, L"reason"}));
    EXPECT_FALSE(window.state.taskRunning());
    EXPECT_FALSE(window.destroyed);
    window.pressClose();
    EXPECT_TRUE(window.destroyed);
}

TEST(StatusWindowState, EveryFinishModeButKeepAndNowClosesLaterAndTheFinishCountsOnce) {
    for (const std::uintptr_t mode : {std::uintptr_t{1}, std::uintptr_t{3}, std::uintptr_t{0x8000}}) {
        SubstituteWindow window;
        window.finish(static_cast<FinishMode>(mode));
        window.finish(FinishMode::closeNow);
        window.pump();
        EXPECT_TRUE(window.closeTimer) << mode;
        EXPECT_FALSE(window.destroyed) << mode;
        window.timerFires();
        EXPECT_TRUE(window.destroyed) << mode;
    }
}

struct JoinMode : ::testing::Test, JoinWorlds {
    FakeJoinPlatform platform;

    std::string run(const std::string& ticket, const std::wstring* link, FakeJoinPlatform& joinPlatform) {
        return messageOf([&] { runJoinMode(joinPlatform, fake.platform, join.game(), settings, ticket, link); });
    }
    std::string run(const std::string& ticket, const std::wstring* link) { return run(ticket, link, platform); }
    // Where `call` first stands in the platform's log (its size when absent).
    std::size_t logged(const std::string& call) const {
        const auto found = std::find(fake.log.calls.begin(), fake.log.calls.end(), call);
        return static_cast<std::size_t>(found - fake.log.calls.begin());
    }
    std::size_t loggedLast(const std::string& call) const {
        const auto found = std::find(fake.log.calls.rbegin(), fake.log.calls.rend(), call);
        return found == fake.log.calls.rend() ? fake.log.calls.size()
                                               : static_cast<std::size_t>(fake.log.calls.rend() - found) - 1;
    }
};

const std::wstring kJoinLockCreated = std::wstring(L"create ") + kJoinLockName;
const std::wstring kInstallLockCreated = std::wstring(L"create ") + kInstallLockName;
const std::vector<std::wstring> kLockTaken{kJoinLockCreated, L"wait 0", L"release", L"close"};
// The join lock around the window, and within it the install's Install lock.
const std::vector<std::wstring> kLocksOfARun{kJoinLockCreated,
                                             L"wait 0",
                                             kInstallLockCreated,
                                             L"wait " + std::to_wstring(kInstallLockWaitMs),
                                             L"release",
                                             L"close",
                                             L"release",
                                             L"close"};

TEST_F(JoinMode, TakesTheLockWithoutWaitingRunsTheWindowAndGivesEverythingBack) {
    for (const testing::LockState state : {testing::LockState::free, testing::LockState::abandoned}) {
        FakeJoinPlatform fresh;
        fake.locks.events.clear();
        fake.locks.state = state;
        EXPECT_EQ(run("", nullptr, fresh), "(no failure)");
        EXPECT_EQ(fake.locks.events, kLocksOfARun);
        EXPECT_FALSE(fake.locks.held);
        EXPECT_EQ(fresh.events, (std::vector<std::string>{"network start", "window", "window gone", "network stop"}));
        EXPECT_EQ(fresh.window.text, kInstalled);
    }
    // No hand-over: every start was a health check of the running build.
    for (const ProgramStart& start : fake.processes.starts)
        EXPECT_EQ(start.commandLine, quoteArgument(install.versionExe(kRunning).wstring()) + L" --health-check");
}

TEST_F(JoinMode, FailuresBeforeTheWindowUnwindWhatWasTaken) {
    fake.locks.busyNames = {kJoinLockName};
    EXPECT_EQ(run(FakeJoinWorld::kTicket, &kLink), kJoinAlreadyRunning);
    EXPECT_EQ(fake.locks.events, (std::vector<std::wstring>{kJoinLockCreated, L"wait 0", L"close"}));
    // The running join's window comes forward before the refusal is shown; a lock that cannot
    // even be created brings nothing forward.
    EXPECT_EQ(platform.events, (std::vector<std::string>{"network start", "bring forward", "network stop"}));
    EXPECT_TRUE(fake.transport.requests.empty());
    fake.locks.busyNames.clear();

    fake.locks.events.clear();
    fake.locks.createFails = true;
    FakeJoinPlatform other;
    EXPECT_EQ(run("", nullptr, other), kJoinLockFailed);
    EXPECT_EQ(other.events, (std::vector<std::string>{"network start", "network stop"}));
    fake.locks.createFails = false;

    fake.locks.events.clear();
    FakeJoinPlatform noNetwork;
    noNetwork.networkFails = true;
    EXPECT_EQ(run("", nullptr, noNetwork), kNetworkStartFailed);
    EXPECT_TRUE(fake.locks.events.empty());

    FakeJoinPlatform noWindow;
    noWindow.windowFails = true;
    EXPECT_EQ(run("", nullptr, noWindow), kWindowCreationFailed);
    EXPECT_EQ(fake.locks.events, kLockTaken);
    EXPECT_TRUE(fake.processes.starts.empty());
}

TEST_F(JoinMode, HandsTheSameLinkOverToTheNewerBuild) {
    installNewerBuild();
    platform.log = &fake.log;
    EXPECT_EQ(run(FakeJoinWorld::kTicket, &kLink), "(no failure)");
    const std::vector<ProgramStart> starts = startsOf(kVersionExecutableName);
    ASSERT_EQ(starts.size(), 2u);  // the newer build's health check, then the hand-over
    EXPECT_EQ(starts[1].program, install.versionExe(kNewer));
    EXPECT_EQ(starts[1].commandLine, buildCommandLine(install.versionExe(kNewer), {kLink}));
    EXPECT_EQ(fake.locks.events, kLocksOfARun);
    // The newer build takes the lock for the same join: it is free, and the network stopped,
    // before the start.
    const std::size_t handOver = loggedLast("process start TXQNativeConnector.exe");
    EXPECT_LT(logged("network start"), logged("lock create Local\\TXQWebEntry"));
    EXPECT_LT(logged("window gone"), loggedLast("lock release"));
    EXPECT_LT(loggedLast("lock close"), logged("network stop"));
    EXPECT_LT(logged("network stop"), handOver);
    EXPECT_EQ(handOver, fake.log.calls.size() - 2);
    EXPECT_EQ(fake.log.calls.back(), "process close TXQNativeConnector.exe");
}

TEST(JoinModeHandOver, WithoutATicketTheNewerBuildStartsWithoutArguments) {
    JoinWorlds noTicket;
    noTicket.installNewerBuild();
    FakeJoinPlatform other;
    EXPECT_EQ(messageOf([&] {
                  runJoinMode(other, noTicket.fake.platform, noTicket.join.game(), noTicket.settings, "", nullptr);
              }),
              "(no failure)");
    const std::vector<ProgramStart> starts = noTicket.startsOf(kVersionExecutableName);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].commandLine, buildCommandLine(noTicket.install.versionExe(kNewer), {}));
}

TEST_F(JoinMode, AHandOverThatCannotStartMakesTheRunningBuildActiveAgain) {
    installNewerBuild();
    fake.processes.refuses = [](const ProgramStart& start) {
        return start.commandLine.find(L"--health-check") == std::wstring::npos;
    };
    EXPECT_EQ(run(FakeJoinWorld::kTicket, &kLink), kLaunchFailed);
    EXPECT_EQ(active(), testing::releaseOf(kRunning, running));
    EXPECT_EQ(install.registry.values[kProtocolCommandKey][L""], protocolCommand(install.versionExe(kRunning)));
}

TEST_F(JoinMode, AHandOverThatCannotStartLeavesTheInstallAloneWhileAnotherProcessHoldsTheInstallLock) {
    // An uninstall (or another helper's update) takes the Install lock in the moment between the
    // join lock's release and the failed start.
    installNewerBuild();
    const Release newer = active();
    fake.processes.refuses = [&](const ProgramStart& start) {
        if (start.commandLine.find(L"--health-check") != std::wstring::npos) return false;
        fake.locks.busyNames = {kInstallLockName};
        fake.locks.events.clear();
        return true;
    };
    EXPECT_EQ(run(FakeJoinWorld::kTicket, &kLink), kLaunchFailed);
    EXPECT_EQ(fake.locks.events, (std::vector<std::wstring>{kInstallLockCreated, L"wait 0", L"close"}));
    EXPECT_EQ(active(), newer);
    // As the update check left them: the newer build active and registered.
    EXPECT_EQ(install.registry.values[kProtocolCommandKey][L""], protocolCommand(install.versionExe(kNewer)));
    EXPECT_FALSE(std::filesystem::exists(install.versionExe(kRunning)));
    const std::string log = testing::readFile(install.root() / kUpdateLogName);
    const std::string lastLine = log.substr(log.rfind("{\"build\""));
    EXPECT_EQ(nlohmann::json::parse(lastLine).at("event"), kReactivationSkipped);
}

}  // namespace
}  // namespace quorvel
