/*
 * Tests the join flow that turns a lobby Entry into a connected Dota client by one of three paths.
 * On the silent path, Steam is asked to connect a client already running in the right mode. On the
 * restart path, a client in the wrong mode is closed and Dota is launched through Steam. On the
 * launch path, Dota is launched directly when no client runs. Every outside effect, from lobby
 * requests and process censuses to windows, Steam, the registry, sleeps and status texts, goes
 * through a FakeJoinWorld whose recorded calls the tests compare. Single scripted failures and a
 * sweep failing each call in turn check which phase gets reported.
 */
#include "launch/join_flow.hpp"

#include "clients/process_info.hpp"
#include "common/command_line.hpp"
#include "common/text.hpp"
#include "launch/launch_arguments.hpp"
#include "launch/steam_engine.hpp"
#include "support/fake_join_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {
namespace {

using testing::consumeRequest;
using testing::contextRequest;
using testing::FakeJoinWorld;
using testing::FakeProcess;
using testing::progressRequest;
using Lines = std::vector<std::string>;
using Texts = std::vector<std::wstring>;

// As the foreground checks show, the window expected for a client has its id times ten as its
// handle: 70 for this one, 80 for kNew.
constexpr std::uint32_t kOld = 7;  // the client running before the join
constexpr std::uint32_t kNew = 8;  // the client Steam starts
// The mode the silent path requires. kLaunched carries the same tokens in lower case plus the
// +connect target. The scenarios show the tokens are matched in any letter case, but the target is
// not.
const std::wstring kRightMode = L"-tools -addon TXQArena";
const std::wstring kOtherMode = L"-novid";
const std::wstring kLaunched = L"-tools -addon txqarena +connect [A:1:123:45]";
// The record the fake Steam keeps for the connect request to the Entry's server; connectRequests
// counts these records.
const std::string kConnectEvent = "requests 193 ([A:1:123:45], )";
constexpr const char* kEntryChanged = "房间连接信息已变化，请重新点击启动游戏";
constexpr const char* kClientChangedOrMoved = "Dota 进程或安装目录已变化";
constexpr const char* kOtherAccount = "Steam 当前账号与大厅登录账号不同，请切换为同一个账号后重试。";

// One status text per phase. kFailedText and kUncertainText must be the last texts shown when a
// join ends failed or uncertain, as Scenarios checks.
const std::wstring kCheckingText = L"正在检查 Dota、Steam 和地图资源…";
const std::wstring kSilentCheckText = L"正在检查 Steam 静默连接接口…";
const std::wstring kConnectingText = L"正在通过 Steam 连接服务器…";
const std::wstring kRestoringText = L"正在正常重启 Dota，以恢复标准启动模式…";
const std::wstring kSwitchingText = L"正在正常重启 Dota，以切换游戏运行模式…";
const std::wstring kLaunchingText = L"正在通过 Steam 启动 Dota 并连接…";
const std::wstring kSentText = L"连接请求已提交，正在将 Dota 切到前台…";
const std::wstring kFailedText = L"连接未完成";
const std::wstring kUncertainText = L"连接可能已提交，请查看游戏。不会自动重复连接。";

int connectRequests(const FakeJoinWorld& world) {
    // Only exact matches count, so a connect to another target or in another form is not counted.
    return static_cast<int>(std::count(world.steam.events.begin(), world.steam.events.end(), kConnectEvent));
}

std::size_t positionOf(const Lines& calls, const std::string& prefix) {
    const auto found =
        std::find_if(calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(prefix); });
    // Yields calls.size() when no call starts with the prefix.
    return static_cast<std::size_t>(found - calls.begin());
}

// The three paths, each scripted to succeed.
void silentPath(FakeJoinWorld& world) {
    // One census with the old client in the right mode, plus its window so that it can be raised
    // after the connect.
    world.censuses = {{world.client(kOld, kRightMode)}};
    world.showWindow(kOld);
}

void restartPath(FakeJoinWorld& world, const std::wstring& oldArguments = kOtherMode) {
    // The old client runs in `oldArguments`. The next two censuses are empty once it has gone, and
    // the fourth shows the client Steam started. Both windows exist, so the old one can be closed
    // and the new one raised.
    world.censuses = {{world.client(kOld, oldArguments)}, {}, {}, {world.client(kNew, kLaunched)}};
    world.showWindow(kOld);
    world.showWindow(kNew);
}

void launchPath(FakeJoinWorld& world) {
    // Four empty censuses precede the fifth, where the launched client appears.
    world.censuses = {{}, {}, {}, {}, {world.client(kNew, kLaunched)}};
    world.showWindow(kNew);
}

// What every join must show, success or failure: nothing left open, the Ticket consumed at most
// once, the irreversible action taken at most once.
void expectClean(const FakeJoinWorld& world) {
    // Every handle the flow opened must be closed again.
    EXPECT_EQ(world.openNow(), 0);
    EXPECT_LE(world.consumes(), 1);
    // A connect request and a process start are the two irreversible actions, so together they may
    // happen at most once.
    EXPECT_LE(connectRequests(world) + static_cast<int>(world.processes.starts.size()), 1);
}

TEST(JoinFlow, SilentPathConsumesAfterTheEngineOpenedAndConnectsOnce) {
    FakeJoinWorld world;
    silentPath(world);
    const auto outcome = world.enter();
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.result, true);
    // The Ticket is consumed only after "connecting" is reported, and "sent" follows the consume.
    EXPECT_EQ(world.requests(), (Lines{contextRequest(), progressRequest("checking"), progressRequest("checking"),
                                       progressRequest("connecting"), consumeRequest(), progressRequest("sent")}));
    EXPECT_EQ(world.shown, (Texts{kCheckingText, kSilentCheckText, kConnectingText, kSentText}));
    EXPECT_EQ(connectRequests(world), 1);
    EXPECT_TRUE(world.processes.starts.empty());
    // The Ticket goes only once the engine stands; the session is released by the end.
    EXPECT_LT(positionOf(world.calls, "steam engine 13"), positionOf(world.calls, "https /api/entry/consume"));
    EXPECT_LT(positionOf(world.calls, "https /api/entry/consume"), positionOf(world.calls, "steam " + kConnectEvent));
    const auto& events = world.steam.events;
    // The Steam session is closed last, after success too.
    EXPECT_EQ(events.back(), "close");
    // The window raised is the old client's, handle 70.
    EXPECT_EQ(world.windows.foreground, WindowHandle{kOld * 10});
    expectClean(world);
}

TEST(JoinFlow, LaunchPathStartsSteamWithTheArgumentsAndWaitsForTheClient) {
    FakeJoinWorld world;
    launchPath(world);
    const auto outcome = world.enter();
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.result, true);
    // The Entry is fetched a second time before "launching" is reported and the Ticket consumed.
    EXPECT_EQ(world.requests(), (Lines{contextRequest(), progressRequest("checking"), contextRequest(),
                                       progressRequest("launching"), consumeRequest(), progressRequest("sent")}));
    EXPECT_EQ(world.shown, (Texts{kCheckingText, kLaunchingText, kSentText}));
    ASSERT_EQ(world.processes.starts.size(), 1u);
    const std::filesystem::path steamExe = world.steamFolder / "steam.exe";
    EXPECT_EQ(world.processes.starts[0].program, steamExe);
    EXPECT_EQ(world.processes.starts[0].currentDirectory, world.steamFolder);
    // Every argument is quoted on its own, with the Steam executable first. The mode tokens appear
    // in lower case and the +connect target keeps its case.
    EXPECT_EQ(world.processes.starts[0].commandLine,
              quoteArgument(steamExe.wstring()) +
                  L" \"-applaunch\" \"570\" \"-tools\" \"-addon\" \"txqarena\" \"+connect\" \"[A:1:123:45]\"");
    // Two censuses before the start, then one round without the client and one with it.
    EXPECT_EQ(world.sleeper.waits, (std::vector<std::uint32_t>{kLaunchPauseMs, 100}));
    EXPECT_EQ(world.windows.foreground, WindowHandle{kNew * 10});
    // The launch path sends no connect request, since the target rides on the command line.
    EXPECT_EQ(connectRequests(world), 0);
    expectClean(world);
}

TEST(JoinFlow, RestartClosesTheClientWaitsForItsExitAndLaunches) {
    struct Case {
        std::wstring arguments;
        std::wstring text;
    };
    // Another mode gives the switching text. Any -insecure, in either letter case and even
    // alongside the right mode, gives the restoring text instead.
    for (const Case& c : {Case{kOtherMode, kSwitchingText}, Case{kRightMode + L" -INSECURE", kRestoringText},
                          Case{kOtherMode + L" -insecure", kRestoringText}}) {
        SCOPED_TRACE(toNarrow(c.arguments));
        FakeJoinWorld world;
        restartPath(world, c.arguments);
        const auto outcome = world.enter();
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(outcome.result, true);
        EXPECT_EQ(world.requests(),
                  (Lines{contextRequest(), progressRequest("checking"), contextRequest(), progressRequest("restarting"),
                         contextRequest(), progressRequest("launching"), consumeRequest(), progressRequest("sent")}));
        EXPECT_EQ(world.shown, (Texts{kCheckingText, c.text, kLaunchingText, kSentText}));
        // The process is opened (pinned), waited on with 30000 for its exit and closed; then
        // steam.exe is started and its handle closed.
        EXPECT_EQ(world.processes.events,
                  (Lines{"open 7", "wait 30000", "close 7", "start steam.exe", "close steam.exe"}));
        // Closed only after the handle pinned the process; the handle gone before the launch.
        EXPECT_LT(positionOf(world.calls, "process open"), positionOf(world.calls, "window close"));
        EXPECT_LT(positionOf(world.calls, "process wait"), positionOf(world.calls, "process start"));
        // The old client's window, 70, is closed exactly once.
        EXPECT_EQ(std::count(world.windows.calls.begin(), world.windows.calls.end(), "close 70"), 1);
        EXPECT_EQ(world.processes.starts.size(), 1u);
        EXPECT_EQ(connectRequests(world), 0);
        expectClean(world);
    }
}

// Failures and their reports, one scripted world each.
struct Scenario {
    const char* name;
    // Prepares the world before enter runs the flow.
    std::function<void(FakeJoinWorld&)> script;
    std::string message;
    Lines lobby;  // the requests: "context", "consume", or the phase of a progress report
    int actions;  // connect requests and launches
    std::optional<Lines> windowCalls = std::nullopt;  // the window system's record, where it shows what was touched
};

// The requests as the lobby receives them, endpoint and body.
Lines requestsOf(const Lines& lobby) {
    Lines requests;
    for (const std::string& request : lobby) {
        if (request == "context") {
            requests.push_back(contextRequest());
        } else if (request == "consume") {
            requests.push_back(consumeRequest());
        } else {
            // Any other shorthand is the phase of a progress report.
            requests.push_back(progressRequest(request));
        }
    }
    return requests;
}

// Runs `change` as the lobby is asked for `endpoint` the `occurrence`th time, before it answers.
void onRequest(FakeJoinWorld& world, const std::string& endpoint, int occurrence, std::function<void()> change) {
    // The counter lives in a shared_ptr, so every copy of the stored std::function counts against
    // the same total.
    auto seen = std::make_shared<int>(0);
    world.onLobbyRequest = [before = world.onLobbyRequest, endpoint, occurrence, change,
                            seen](const std::string& asked) {
        // Calling the previous hook first lets several onRequest calls stack on one world.
        if (before) before(asked);
        // Occurrences count from 1. For example, "context" with 2 fires at the second context
        // request, before that request is answered.
        if (asked == endpoint && ++*seen == occurrence) change();
    };
}

// A dota2.exe that is not the one under the Dota root.
std::filesystem::path elsewhere(const FakeJoinWorld& world) {
    // A real file, so it can only be rejected for lying outside the Dota root.
    const std::filesystem::path exe = world.dir / "elsewhere" / "dota2.exe";
    testing::writeFile(exe, "MZ");
    return exe;
}

void changedEntry(FakeJoinWorld& world, const char* endpoint, int which) {
    nlohmann::json changed = world.entry;
    changed["serverSteamId"] = "[A:1:123:46]";
    // `which` unchanged answers come before the changed one: 0 changes the first answer from the
    // endpoint, 1 the second.
    std::vector<FakeJoinWorld::LobbyAnswer> answers(which, {200, world.entry});
    answers.push_back({200, changed});
    world.answerLobby(endpoint, answers);
}

const Scenario kScenarios[] = {
    {"expired Entry",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // An expiresAt equal to the clock's time already counts as expired. Only the context
         // request is made, with no progress report.
         world.entry["expiresAt"] = world.clock.time;
     },
     "连接信息已过期，请回大厅重新点击",
     {"context"},
     0},
    {"two clients",
     [](FakeJoinWorld& world) {
         // Two clients in the right mode give kSeveralClients. "checking" is reported, but no
         // "failed" follows.
         world.censuses = {{world.client(kOld, kRightMode), world.client(kNew, kRightMode)}};
     },
     kSeveralClients,
     {"context", "checking"},
     0},
    {"a dedicated server is no client",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // A -dedicated process appended to every census is ignored, and the launch goes through.
         for (auto& census : world.censuses) census.push_back(world.client(20, L"-dedicated"));
     },
     "",
     {"context", "checking", "context", "launching", "consume", "sent"},
     1},
    {"the client is another installation's",
     [](FakeJoinWorld& world) { world.censuses = {{world.client(kOld, kRightMode, elsewhere(world))}}; },
     kClientChangedOrMoved,
     {"context", "checking", "failed"},
     0},
    {"silent: the engine cannot be opened",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // The engine fails to open after the second "checking", before anything is consumed.
         world.steam.loadFails = true;
     },
     kSteamClientLoadFailed,
     {"context", "checking", "checking", "failed"},
     0},
    {"silent: the client went between census and consume",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // The census taken after the consume is empty. The Ticket is spent, but no connect is
         // sent.
         world.censuses.push_back({});
     },
     kClientChangedClickAgain,
     {"context", "checking", "checking", "connecting", "consume", "failed"},
     0},
    {"silent: another client in its place",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // A different id in the old client's place after the consume.
         world.censuses.push_back({world.client(kNew, kRightMode)});
     },
     kClientChangedClickAgain,
     {"context", "checking", "checking", "connecting", "consume", "failed"},
     0},
    {"silent: another process behind the id at the confirm",
     [](FakeJoinWorld& world) {
         silentPath(world);
         FakeProcess successor = world.client(kOld, kRightMode);
         // Same id but a later creationTime, which counts as another process rather than the same
         // client.
         successor.creationTime += 1;
         world.censuses.push_back({successor});
     },
     kClientChangedOrMoved,
     {"context", "checking", "checking", "connecting", "consume", "failed"},
     0},
    {"silent: the account changed before the connect",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // The second activeUser call fails. Its own message becomes the outcome, and the connect
         // is never sent.
         world.failingNamed = {"activeUser", 2};
     },
     "injected failure of activeUser",
     {"context", "checking", "checking", "connecting", "consume", "failed"},
     0},
    {"silent: the connect request fails",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // The connect request itself fails but is still recorded, so it counts as the action and
         // the join is uncertain.
         world.failingNamed = {"steam requests 193"};
     },
     kConnectUncertain,
     {"context", "checking", "checking", "connecting", "consume", "uncertain"},
     1},
    {"silent: consume answers another Entry",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // The very first consume answer carries another server id.
         changedEntry(world, "consume", 0);
     },
     kEntryChanged,
     {"context", "checking", "checking", "connecting", "consume", "failed"},
     0},
    {"restart: context answers another Entry",
     [](FakeJoinWorld& world) {
         restartPath(world);
         // The first context answer is unchanged; the second, before the restart, differs.
         changedEntry(world, "context", 1);
     },
     kEntryChanged,
     {"context", "checking", "context", "failed"},
     0},
    {"restart: another process behind the id before the close",
     [](FakeJoinWorld& world) {
         restartPath(world);
         // The id changes hands at the second context request. The empty window record shows
         // nothing was closed.
         onRequest(world, "context", 2, [&world] { world.processTable.processes[0].creationTime += 1; });
     },
     kClientChangedOrMoved,
     {"context", "checking", "context", "restarting", "failed"},
     0,
     Lines{}},
    {"restart: no Dota window",
     [](FakeJoinWorld& world) {
         restartPath(world);
         // Without a window there is nothing to close, so the join fails with kNoDotaWindow.
         world.windows.windows.clear();
     },
     kNoDotaWindow,
     {"context", "checking", "context", "restarting", "failed"},
     0},
    {"restart: the process cannot be opened for waiting",
     [](FakeJoinWorld& world) {
         restartPath(world);
         // Opening the process for waiting fails, giving kProcessChanged.
         world.processes.openFails = true;
     },
     kProcessChanged,
     {"context", "checking", "context", "restarting", "failed"},
     0},
    {"restart: another process behind the id once pinned",
     [](FakeJoinWorld& world) {
         restartPath(world);
         // The change comes only after the handle is opened. The window system shows a single
         // enumeration and no close.
         world.processes.onOpen = [&world] { world.processTable.processes[0].creationTime += 1; };
     },
     kClientChangedOrMoved,
     {"context", "checking", "context", "restarting", "failed"},
     0,
     Lines{"enumerate"}},
    {"restart: the exit prompt was cancelled",
     [](FakeJoinWorld& world) {
         restartPath(world);
         // The opened process never ends, as after a cancelled exit prompt, giving kDotaNotExited.
         world.processes.opened.ends = false;
     },
     kDotaNotExited,
     {"context", "checking", "context", "restarting", "failed"},
     0},
    {"restart: the client still runs afterwards",
     [](FakeJoinWorld& world) {
         restartPath(world);
         // The second census still shows the old client, giving kDotaAlreadyRunning.
         world.censuses[1] = world.censuses[0];
     },
     kDotaAlreadyRunning,
     {"context", "checking", "context", "restarting", "failed"},
     0},
    {"launch: steam.exe missing",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // With steam.exe gone, the join fails before the second context request.
         std::filesystem::remove(world.steamFolder / "steam.exe");
     },
     kSteamLauncherMissing,
     {"context", "checking", "failed"},
     0},
    {"launch: Dota started before the launcher was found",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // A client shows up in the second census, before the launcher check, and nothing more is
         // requested.
         world.censuses[1] = {world.client(kNew, kRightMode)};
     },
     kDotaAlreadyRunning,
     {"context", "checking", "failed"},
     0},
    {"launch: context answers another Entry",
     [](FakeJoinWorld& world) {
         launchPath(world);
         changedEntry(world, "context", 1);
     },
     kEntryChanged,
     {"context", "checking", "context", "failed"},
     0},
    {"launch: consume answers another Entry",
     [](FakeJoinWorld& world) {
         launchPath(world);
         changedEntry(world, "consume", 0);
     },
     kEntryChanged,
     {"context", "checking", "context", "launching", "consume", "failed"},
     0},
    {"launch: Dota appeared during the confirm",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // The third census, taken after the consume, shows a client, so nothing is started.
         world.censuses[2] = {world.client(kNew, kLaunched)};
     },
     kDotaJustStarted,
     {"context", "checking", "context", "launching", "consume", "failed"},
     0},
    {"launch: the account changed before the launch",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // The active account changes as the consume is asked, so the launch is refused with
         // kOtherAccount.
         onRequest(world, "consume", 1, [&world] { world.registry.account = FakeJoinWorld::kAccount + 1; });
     },
     kOtherAccount,
     {"context", "checking", "context", "launching", "consume", "failed"},
     0},
    {"launch: Steam cannot be started",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // The start fails but counts as the action, so the join is uncertain.
         world.processes.startFails = true;
     },
     kConnectUncertain,
     {"context", "checking", "context", "launching", "consume", "uncertain"},
     1},
    {"launch: several clients after the launch",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // A second client after the launch makes the launched one impossible to single out.
         world.censuses.back().push_back(world.client(9, kLaunched));
     },
     kConnectUncertain,
     {"context", "checking", "context", "launching", "consume", "uncertain"},
     1},
    {"launch: +connect differs in letter case",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // The target differs only in letter case and is still not accepted.
         world.censuses.back() = {world.client(kNew, L"-tools -addon txqarena +connect [a:1:123:45]")};
     },
     kConnectUncertain,
     {"context", "checking", "context", "launching", "consume", "uncertain"},
     1},
    {"launch: +connect token in capitals is still the token",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // Mode tokens and +connect in capitals are still recognised, so the join is "sent".
         world.censuses.back() = {world.client(kNew, L"-TOOLS -addon TXQARENA +CONNECT [A:1:123:45]")};
     },
     "",
     {"context", "checking", "context", "launching", "consume", "sent"},
     1},
    {"launch: the client runs in another mode",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // The +connect target alone, without the mode tokens, is not the expected client.
         world.censuses.back() = {world.client(kNew, L"+connect [A:1:123:45]")};
     },
     kConnectUncertain,
     {"context", "checking", "context", "launching", "consume", "uncertain"},
     1},
    {"launch: the client has -insecure",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // An -insecure client is not accepted after the launch.
         world.censuses.back() = {world.client(kNew, kLaunched + L" -insecure")};
     },
     kConnectUncertain,
     {"context", "checking", "context", "launching", "consume", "uncertain"},
     1},
    {"launch: the client is another installation's",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // The executable lies outside the Dota root.
         world.censuses.back() = {world.client(kNew, kLaunched, elsewhere(world))};
     },
     kConnectUncertain,
     {"context", "checking", "context", "launching", "consume", "uncertain"},
     1},
    {"the first status text cannot be shown",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // The very first text fails. Its message carries the text, and no progress report
         // precedes it.
         world.failingNamed = {"show status"};
     },
     "injected failure of show status: 正在检查 Dota、Steam 和地图资源…",
     {"context"},
     0},
    {"a status text after the census cannot be shown",
     [](FakeJoinWorld& world) {
         launchPath(world);
         // The second text shown on the launch path is the launching text. Its failure comes
         // before the consume.
         world.failingNamed = {"show status", 2};
     },
     "injected failure of show status: 正在通过 Steam 启动 Dota 并连接…",
     {"context", "checking", "context", "failed"},
     0},
    {"the sent text cannot be shown",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // The fourth text on the silent path is the sent text (checking, silent check,
         // connecting, sent). It comes after the connect, so the join is uncertain.
         world.failingNamed = {"show status", 4};
     },
     kConnectUncertain,
     {"context", "checking", "checking", "connecting", "consume", "uncertain"},
     1},
    // The failure itself still reaches the player when its report cannot be shown.
    {"the failed text cannot be shown",
     [](FakeJoinWorld& world) {
         restartPath(world);
         world.windows.windows.clear();
         // The failure's own message still reaches the outcome, but no "failed" report is made
         // either.
         world.failingNamed = {"show status: " + toNarrow(kFailedText)};
     },
     kNoDotaWindow,
     {"context", "checking", "context", "restarting"},
     0},
    {"the uncertain text cannot be shown",
     [](FakeJoinWorld& world) {
         launchPath(world);
         world.processes.startFails = true;
         // Likewise, when the uncertain text cannot be shown, no "uncertain" report is made, yet
         // the message stays kConnectUncertain.
         world.failingNamed = {"show status: " + toNarrow(kUncertainText)};
     },
     kConnectUncertain,
     {"context", "checking", "context", "launching", "consume"},
     1},
    {"no window to bring forward",
     [](FakeJoinWorld& world) {
         silentPath(world);
         // Having no window to raise after sending still ends in "sent" with an empty message.
         world.windows.windows.clear();
     },
     "",
     {"context", "checking", "checking", "connecting", "consume", "sent"},
     1},
};

TEST(JoinFlow, Scenarios) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        FakeJoinWorld world;
        scenario.script(world);
        const auto outcome = world.enter();
        // The outcome message, lobby requests and action count are compared for every scenario.
        EXPECT_EQ(outcome.message, scenario.message);
        EXPECT_EQ(world.requests(), requestsOf(scenario.lobby));
        EXPECT_EQ(connectRequests(world) + static_cast<int>(world.processes.starts.size()), scenario.actions);
        if (scenario.windowCalls) {
            EXPECT_EQ(world.windows.calls, *scenario.windowCalls);
        }
        // What the player saw last matches the outcome reported.
        if (scenario.lobby.back() == "failed") {
            EXPECT_EQ(world.shown.back(), kFailedText);
        } else if (scenario.lobby.back() == "uncertain") {
            EXPECT_EQ(world.shown.back(), kUncertainText);
        }
        expectClean(world);
    }
}

TEST(JoinFlow, ALaunchThatNeverShowsWaitsNinetyRoundsAndIsUncertain) {
    FakeJoinWorld world;
    // A single empty census, so the launched client never shows.
    world.censuses = {{}};
    const auto outcome = world.enter();
    EXPECT_EQ(outcome.message, kConnectUncertain);
    // Each of kLaunchRounds rounds waits kLaunchPauseMs.
    EXPECT_EQ(world.sleeper.waits, std::vector<std::uint32_t>(kLaunchRounds, kLaunchPauseMs));
    // Three snapshots come before the start, then one per round.
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "table snapshot"), 3 + kLaunchRounds);
    EXPECT_EQ(world.phases(), (Lines{"checking", "launching", "uncertain"}));
    EXPECT_EQ(world.processes.starts.size(), 1u);
    expectClean(world);
}

TEST(JoinFlow, AWindowThatCannotBeRaisedMakesTheResultFalseAfterSent) {
    FakeJoinWorld world;
    launchPath(world);
    // Raising the window fails, which only turns the result false after "sent".
    world.windows.foregroundByDefault = false;
    const auto outcome = world.enter();
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.result, false);
    EXPECT_EQ(world.phases(), (Lines{"checking", "launching", "sent"}));
    EXPECT_EQ(world.shown.back(), kSentText);
    expectClean(world);
}

TEST(JoinFlow, FailedProgressReportsChangeNothing) {
    FakeJoinWorld world;
    silentPath(world);
    // Every progress report is answered with 500. The phases are still recorded, and the join
    // still succeeds.
    world.answerLobby("helper-progress", {{500, nlohmann::json::object()}});
    const auto outcome = world.enter();
    EXPECT_EQ(outcome.result, true);
    EXPECT_EQ(world.phases(), (Lines{"checking", "checking", "connecting", "sent"}));
    expectClean(world);
}

// The world's calls with its own folder written as "<dir>", so that two worlds' calls compare.
Lines callsOf(const FakeJoinWorld& world) {
    // Each world has its own temp folder, so its path is replaced with "<dir>" before calls from
    // two worlds are compared.
    const std::string dir = world.dir.path().generic_string();
    // Only calls that can be made to fail are listed; these are what failingCall numbers.
    Lines calls = world.failable;
    for (std::string& call : calls) {
        for (std::size_t at = call.find(dir); at != std::string::npos; at = call.find(dir, at))
            call.replace(at, dir.size(), "<dir>");
    }
    return calls;
}

// Each path run once to count the calls into the world that can fail, then once more per call with
// that call failing. A failure up to the action is "failed" (or unreported during the preparation, which
// comes first); from the action to the "sent" text it is "uncertain"; while the window is raised
// it only makes the result false. A progress report that fails changes nothing.
TEST(JoinFlow, FaultSweep) {
    struct Path {
        const char* name;
        std::function<void(FakeJoinWorld&)> script;
        std::string action;  // the first call of the irreversible step
    };
    const Path paths[] = {{"silent", [](FakeJoinWorld& world) { silentPath(world); }, "steam " + kConnectEvent},
                          {"restart", [](FakeJoinWorld& world) { restartPath(world); }, "process start"},
                          {"launch", launchPath, "process start"}};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        Lines calls;
        {
            FakeJoinWorld world;
            path.script(world);
            ASSERT_EQ(world.enter().result, true);
            calls = callsOf(world);
        }
        // One-based, like failingCall, so `action` is the failing number that hits the action's
        // first call.
        const std::size_t action = positionOf(calls, path.action) + 1;
        const std::size_t sent = positionOf(calls, "show status: " + toNarrow(kSentText)) + 1;
        ASSERT_LT(action, sent);
        // The sent text is not the last failable call, so some failures fall while the window is
        // raised.
        ASSERT_LT(sent, calls.size());
        bool reported = false;  // once a failure is reported, every later one before the action is too
        for (std::size_t failing = 1; failing <= calls.size(); ++failing) {
            SCOPED_TRACE(std::to_string(failing) + ": " + calls[failing - 1]);
            FakeJoinWorld world;
            path.script(world);
            world.failingCall = failing;
            const auto outcome = world.enter();
            // The same call fails as in the reference run, so runs agree up to the failure.
            ASSERT_EQ(callsOf(world)[failing - 1], calls[failing - 1]);
            const Lines phases = world.phases();
            // A failed progress report is ignored entirely.
            if (calls[failing - 1] == "https /api/entry/helper-progress") {
                EXPECT_EQ(outcome.result, true);
                EXPECT_EQ(outcome.message, "");
                expectClean(world);
                continue;
            }
            // Only calls after the sent text land here. Failing the sent text itself (failing ==
            // sent) falls in the uncertain branch.
            if (failing > sent) {
                EXPECT_EQ(outcome.message, "");
                EXPECT_EQ(outcome.result, false);
                EXPECT_EQ(phases.back(), "sent");
            } else if (failing >= action) {
                EXPECT_EQ(outcome.message, kConnectUncertain);
                EXPECT_EQ(phases.back(), "uncertain");
                EXPECT_EQ(world.consumes(), 1);
            } else {
                // Before the action there is no result, and the message names the failing call.
                // Phases either end in a single "failed" or are left empty or at "checking", while
                // preparation failures go unreported.
                EXPECT_FALSE(outcome.result.has_value());
                EXPECT_EQ(outcome.message, "injected failure of " + world.failable[failing - 1]);
                const bool failed = !phases.empty() && phases.back() == "failed";
                EXPECT_TRUE(failed || phases == Lines{} || phases == Lines{"checking"});
                // Once one failure is reported as "failed", every later failure before the action
                // must be reported too.
                EXPECT_TRUE(failed || !reported);
                reported = failed;
                EXPECT_EQ(std::count(phases.begin(), phases.end(), "failed"), failed ? 1 : 0);
            }
            // Exactly one "uncertain" or "sent" appears once the action is reached, and none
            // before it.
            EXPECT_EQ(std::count(phases.begin(), phases.end(), "uncertain") +
                          std::count(phases.begin(), phases.end(), "sent"),
                      failing >= action ? 1 : 0);
            expectClean(world);
        }
    }
}

}  // namespace
}  // namespace quorvel
