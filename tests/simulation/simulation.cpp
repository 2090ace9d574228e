// One simulation: the world set up over the fake platform, the clicks run, the promises checked.

#include "simulation/simulation.hpp"

#include "app/join_mode.hpp"
#include "app/settings.hpp"
#include "clients/client_census.hpp"
#include "common/error.hpp"
#include "common/text.hpp"
#include "game/steam_discovery.hpp"
#include "launch/join_flow.hpp"
#include "platform/sha256.hpp"
#include "simulation/product_texts.hpp"
#include "support/fake_install.hpp"
#include "support/fake_join_platform.hpp"
#include "support/fake_join_world.hpp"
#include "support/vpk_builder.hpp"
#include "update/activation.hpp"
#include "update/executable_file.hpp"
#include "update/install_layout.hpp"
#include "update/prepare_launcher.hpp"
#include "update/protocol_registration.hpp"
#include "update/release.hpp"
#include "update/running_build.hpp"
#include "update/update_client.hpp"

#include <algorithm>
#include <optional>
#include <sstream>
#include <system_error>

namespace quorvel::simulation {
namespace {

using testing::FakeJoinWorld;
using testing::FakeProcess;
using testing::HttpStep;
using testing::WorldStopped;

// The join's own texts for the outcomes it reports.
constexpr const char* kFailedText = "连接未完成";
// Stored as the uncertain outcome: checkRun takes the call number of its first showing in a run as
// the point where the run became uncertain.
constexpr const char* kUncertainText = "连接可能已提交，请查看游戏。不会自动重复连接。";
// Stored as the sent outcome: checkRun takes its first showing as the moment the action returned,
// and only the two joined texts may follow it.
constexpr const char* kSentText = "连接请求已提交，正在将 Dota 切到前台…";
// answerLobby answers with this message and status 409 to any context or consume request that
// comes after a consume was sent, so a replayed Ticket is refused.
constexpr const char* kLobbyRefusal = "该连接已使用，请回大厅重新点击";
// The refusal for an Entry the lobby does not know: status 404 on context, 410 on consume.
constexpr const char* kLobbyUnknown = "连接不存在或已失效";
// entryNow puts this into serverSteamId in place of the Entry's own server, when the Entry changed
// during the click or when the consume answers with another Entry.
constexpr const char* kOtherServer = "[A:1:987:65]";
// Used both as the Entry's addon and as the name of the workshop folder and VPK that setUpWorld
// writes when the world is not in tools mode.
constexpr const char* kWorkshopAddon = "3141592653";
// The registry's account when world_.account is 1, and the account an accountSwitches event sets;
// checks compare it against FakeJoinWorld::kAccount.
constexpr std::uint32_t kOtherAccount = 5151;
// onCall stops a run with WorldStopped once it has made more calls than this after its first call,
// and checkRun counts any run past it as over its deadline.
constexpr std::size_t kMaxCalls = 20'000;
constexpr std::uint64_t kDeadlineMs = 600'000;  // no click may take longer, whatever the world does
// Bounds the loop in run(): each pass is one process of the program, started as a click, a
// hand-over or the click after a stop.
constexpr int kMaxRuns = 4;                     // the click, hand-overs, and the click after a stop

// Failures only the preparation gives (the Entry's own checks come again with the later answers,
// and Steam's folder is looked up again for its launcher): none of them may come with a "failed",
// "uncertain" or "sent" report.
const std::set<std::string>& preparationFailures() {
    // Built once on first use. checkRun looks up a run's kept failure here by exact text, so a
    // message reworded in the product drops out of this check.
    static const std::set<std::string> messages{kSeveralClients, kDotaNotFound, "缺少地图资源，请先通过 Steam 下载地图",
                                                "地图 VPK 分卷缺失，请修复地图下载", "普通游廊模式需要工坊数字编号"};
    return messages;
}

// Failures only a step after the choice of path gives: "failed" or "uncertain" must come first.
const std::set<std::string>& pathFailures() {
    // The failures that can only arise once a path was chosen; checkRun requires a "failed" or
    // "uncertain" report in the same run when one of them is kept.
    static const std::set<std::string> messages{
        kClientChangedClickAgain, kNoDotaWindow,   kDotaNotExited,     kDotaAlreadyRunning,
        kDotaJustStarted,         kSeveralClientsAfterLaunch, kLaunchUnconfirmed, kInsecureStillSet,
        kLaunchTimedOut,          kConnectUncertain, "房间连接信息已变化，请重新点击启动游戏"};
    return messages;
}

// Compares by exact equality with each of kProductTexts; a text that differs only in spacing or
// punctuation does not count as the product's own.
bool isProductText(const std::string& text) {
    for (const char* own : kProductTexts) {
        if (text == own) return true;
    }
    // The one message that carries a number: the lobby's HTTP status.
    return text.starts_with("大厅请求失败 (HTTP ") && text.ends_with(")");
}

// The two libraries whose messages the join passes on as its failure where it has no text of its
// own: the JSON library's (a lobby answer or manifest that is not JSON, a member of the wrong
// type) and the file-system library's (a folder that cannot be created, a file that cannot be
// examined). No other library or system message may reach the window.
bool isPassedThroughLibraryText(const std::string& text) {
    // Only the prefix is checked, so any message of those two libraries passes, whatever path or
    // member it names.
    return text.starts_with("[json.exception.") || text.starts_with("filesystem error: ");
}

// One process of the simulated machine. rebuildProcesses turns each of these into a row of the
// fake process table, and into a window when it has one and is a client.
struct LiveClient {
    // Clients from the world keep their own pids; clients the simulation spawns take theirs from
    // nextPid_.
    std::uint32_t pid = 0;
    std::wstring exeName = L"dota2.exe";
    // The executable's full path: the Dota executable of the root, or the copy elsewhere, and
    // notepad's after an otherProgram event.
    std::filesystem::path image;
    // The command line without the program's name; rebuildProcesses puts "dota2.exe " in front of
    // it.
    std::wstring arguments;
    // The creation time; together with the pid it names one instance, so a replaced client with
    // the same pid is a different instance.
    std::uint64_t created = 0;
    bool window = true;
    // Whether the client exits when a close request reaches it; when false it keeps running and
    // the run records it in closedStaying.
    bool leavesOnClose = true;
    // Set by seeAction at a window close; a wait on the opened client removes the client only when
    // this is set and it leaves on close.
    bool closeRequested = false;

    // The exe name is compared case-insensitively; a dedicated server or a process turned into
    // notepad counts as no client, so it is left out of census counts and gets no window.
    bool isClient() const { return lowerCopy(exeName) == L"dota2.exe" && arguments.find(L"-dedicated") == std::wstring::npos; }
};

// What a census found in the world.
struct CensusSeen {
    // The log index of the table snapshot that took the census.
    std::size_t call = 0;
    // Counts only processes for which isClient holds, not every row of the table.
    std::size_t clients = 0;
    bool carriesConnect = false;  // the one client runs in the Entry's mode with its +connect
};

// What one run (one process of the program) did.
struct Run {
    // The log index of the run's first call; onCall measures the call cap from here.
    std::size_t firstCall = 0;
    // One past the run's last logged call, set once runJoinMode has returned or thrown.
    std::size_t endCall = 0;
    // The index of the call at which a stop or power-cut fault fired; texts logged from there on
    // are not counted as shown.
    std::optional<std::size_t> stoppedAt;
    bool faulted = false;  // a fault was injected into it
    // The fake tick count at the start, from which elapsedMs is measured.
    std::uint64_t startTicks = 0;
    std::vector<std::pair<std::size_t, std::string>> texts;  // shown before any stop, with their call number
    // Each irreversible action as (call index, "connect", "launch" or "close"), recorded by
    // seeAction in call order.
    std::vector<std::pair<std::size_t, std::string>> actions;
    std::vector<std::string> windowTexts;  // shown by the window itself
    // One entry per table snapshot that did not fail; checkRun looks back through them for the
    // census before "sent".
    std::vector<CensusSeen> censuses;
    // Either the message of an exception thrown out of the join, or the last status text when the
    // window stayed open.
    std::string failure;   // the message the window kept, when the join failed
    bool windowClosed = false;
    // Read from the fake locks after the run; checkRun requires zero.
    int locksHeldAtEnd = 0;
    // Read from the join world's open-handle count after the run; checkRun requires zero.
    int handlesOpenAtEnd = 0;
    std::uint64_t elapsedMs = 0;
    // A close request for a restart in a world where nothing can go wrong after it: the closed
    // client leaves on the request and is the only one, the account, the Entry and the lobby's
    // answers stay right, the launch brings the right client, and no fault and no event falls
    // from the close request on (nor a fault anywhere before it).
    bool calmRestart = false;
    // The instance (pid, creation time) of a closed client that stays on a close request, and
    // whether it still ran when the run ended.
    std::optional<std::pair<std::uint32_t, std::uint64_t>> closedStaying;
    // Only meaningful when closedStaying is set; checked only for runs that were not stopped.
    bool closedStayedToEnd = false;
};

// Builds one world over the fakes, runs the program one or more times through runJoinMode, and
// checks the promises both while calls happen (through the log's fault hook) and after each run.
// It is meant to be constructed and then run once, as simulate does.
class Simulation {
public:
    // setUpWorld runs before the fault hook is set, so the calls that setup makes never reach
    // onCall, which needs current_ and is only valid once runProgram has begun a run.
    explicit Simulation(const World& world) : world_(world) {
        setUpWorld();
        // The fake log calls this for each call it records; onCall reads the call's index as the
        // last entry of the log.
        fake.log.fault = [this](const std::string& name) { onCall(name); };
    }

    Outcome run();

private:
    // The world.
    void setUpWorld();
    void installBefore();
    void serveUpdates();
    void rebuildProcesses();
    LiveClient makeClient(std::uint32_t pid, ClientMode mode, bool window, bool leaves);
    void spawnLaunched();
    void applyEvent(const Event& event);
    void answerLobby(const std::string& endpoint);
    nlohmann::json entryNow(bool otherServer) const;

    // The calls.
    void onCall(const std::string& name);
    void clearSwitches();
    void failCall(const std::string& name, std::uint32_t detail);
    void advance(std::uint64_t milliseconds);
    void seeAction(const std::string& name);
    void applyProcessFault(const std::string& name);
    void damageVersionExecutable(std::uint32_t detail);
    const std::string* imageOf(std::uint64_t build) const;
    void checkVersionImage(const std::filesystem::path& exe, const std::string& promise, const std::string& detail);
    void checkRegistration();

    // The runs and the promises.
    void runProgram(std::uint64_t build, const std::filesystem::path& module, bool withLink);
    void breaks(const std::string& promise, const std::string& detail);
    void check(bool holds, const std::string& promise, const std::string& detail = {});
    void checkRun(const Run& run, std::size_t index);
    void checkWorkingInstall(const std::string& when);
    std::string tidy(const std::string& line) const;

    // Held by reference: the World must outlive the Simulation, as it does in simulate.
    const World& world_;
    // Declared before install and join, which are built over it, so it is constructed first.
    testing::FakePlatform fake;
    testing::InstallWorld install{fake};
    FakeJoinWorld join{fake};
    // Filled throughout: broken promises, the number checked, the reached coverage keys, and at
    // the end the tidied log.
    Outcome outcome_;

    // The older and newer builds are always running_ - 1 and running_ + 1; every lookup by build
    // covers just these three.
    std::uint64_t running_ = runningBuild();
    std::string runningImage_;
    // The same for every world: made once.
    static inline const std::string newerImage_ = testing::fakeImage(90'000, 'u');
    static inline const std::string olderImage_ = testing::fakeImage(80'000, 'o');
    // A second executable outside the root, given to clients in ClientMode::elsewhere so checks
    // can tell them from the root's Dota.
    std::filesystem::path elsewhereExe_;

    std::vector<LiveClient> live_;
    // Incremented at each makeClient and otherProgram event, so no two instances share a creation
    // time; the shell's time of 1 stays below them all.
    std::uint64_t nextCreated_ = 50'000;
    // Spawned clients take this pid and add 4 to it.
    std::uint32_t nextPid_ = 300;
    // Set at a launch to world_.spawnAfterSleeps. Each sleep lowers it by one, and the sleep that
    // finds zero spawns the launched clients: with 2, the third sleep after the launch spawns
    // them.
    std::optional<std::uint32_t> spawnCountdown_;
    // What the launch passed on to the game; spawned clients of a right launch carry exactly these
    // arguments.
    std::wstring launchArguments_;
    // The pid of the last "process open" call; waits on the opened client look it up by this pid.
    std::optional<std::uint32_t> openedPid_;
    // Once set it stays set: every later Entry the lobby serves names kOtherServer.
    bool entryChanged_ = false;
    // The next event of events_ not yet applied; events are applied in sorted order and never
    // twice.
    std::size_t nextEvent_ = 0;
    std::size_t waitingCalls_ = 0;  // calls so far where the world may move on
    // World events sorted by their at, which counts waiting calls rather than all calls.
    std::vector<Event> events_;
    // Set by a stop or power-cut fault; from then on every logged call throws WorldStopped until
    // run() starts the recovery run.
    bool stopped_ = false;
    // Cleared for the run after a stop, so faults fire only in the runs before it.
    bool faultsActive_ = true;
    std::map<std::size_t, std::size_t> namedSeen_;  // per named fault, the calls of its name so far
    // Counts consume sends that happen while the world is not stopped; the first one is the only
    // one allowed.
    int consumesSent_ = 0;
    bool faultFired_ = false;  // a fault of the world took effect in some run so far
    // When set, the final working-install check is skipped, as the damage is not the program's to
    // repair.
    bool damaged_ = false;     // another program wrote into a Version executable

    // A process's own state, set by a fault at "process of …": met by every later wait or
    // exit-code read on the last process started or opened.
    enum class ProcessFault { waitsFail, outlivesWaits, exitCodeUnreadable, crashes };
    // Reset at each process start or open; set only by a fault that names a process.
    std::optional<ProcessFault> processFault_;
    // True when the last process was opened (the closed client), false when it was started.
    bool lastProcessIsClient_ = false;
    // A client that outlived a wait but asked to leave: onCall removes it at the next waiting
    // call.
    std::optional<std::uint32_t> leavesLater_;  // a closed client that outlived the wait leaves at the next one
    bool registrationPending_ = false;          // txqjoin's command was just set: checked at the next call

    // What the checks saw last, for the promise that the Ticket is consumed only after them.
    std::optional<bool> accountSeenRight_;
    // The client count of the last census, read by the consume checks.
    std::optional<std::size_t> lastCensusCount_;
    // Compared with closeRequestCall_ and lastContextCall_ to order the census against those
    // calls.
    std::size_t lastCensusCall_ = 0;
    // Rebuilt at every census; holds every live process, client or not.
    std::map<std::uint32_t, std::uint64_t> censusInstances_;  // pid -> creation time at the last census
    // emplace keeps the first creation time seen per pid in the run, so a later replacement under
    // the same pid fails the "the census chose" checks.
    std::map<std::uint32_t, std::uint64_t> firstSeen_;        // and at the run's first census that listed it
    // The index of the last close request; the consume check then needs a later census that found
    // no client.
    std::optional<std::size_t> closeRequestCall_;
    // Set when the context endpoint is asked, before the lobby's answer is chosen.
    bool contextAsked_ = false;
    // The index of the last "https /api/entry/context" call, used to require a fetch after the
    // last census.
    std::optional<std::size_t> lastContextCall_;
    bool steamOpened_ = false;  // the run opened Steam's client library (the silent connect)
    std::string consumedServer_;  // the server of the Entry the consume answered with
    std::string fetchedServer_;   // and of the first Entry the run fetched

    // current_ points into this vector and is set again right after each emplace_back in
    // runProgram, so it always names the run in progress.
    std::vector<Run> runs_;
    Run* current_ = nullptr;
    // Every refusal message the lobby sent; checkRun accepts these as shown texts besides the
    // product's own.
    std::vector<std::string> lobbyMessages_;
};

// ---- the world ----------------------------------------------------------------------------------

void Simulation::setUpWorld() {
    // The running build's image is the bytes of the downloaded module, so "running" installs and
    // checks compare against the file itself.
    runningImage_ = testing::readFile(install.locations.module);
    // A different file from the root's executable, so image comparisons tell a client running
    // elsewhere from one of the root.
    elsewhereExe_ = join.dir / "copy" / "game" / "bin" / "win64" / "dota2.exe";
    testing::writeFile(elsewhereExe_, "MZ another dota");
    // A world without the map loses its VPK before the run, which the preparation reports as a
    // failure of its own.
    if (!world_.mapPresent) std::filesystem::remove(join.dotaRoot / "game" / "dota_addons" / "txqarena" / "maps" / "duel.vpk");
    // A non-tools Entry loads the map from the workshop: a VPK directory file listing maps/duel is
    // written two folders above the Dota root, under workshop/content/570/<addon>/<addon>.vpk.
    if (!world_.toolsMode && world_.mapPresent) {
        testing::VpkTreeBuilder tree;
        tree.add("vpk", "maps", "duel", {0x7FFF, 64, ""});
        testing::writeFile(join.dotaRoot.parent_path().parent_path() / "workshop" / "content" / "570" / kWorkshopAddon /
                               (std::string(kWorkshopAddon) + ".vpk"),
                           testing::vpkDirectoryFile(2, tree.tree()));
    }
    // Without a path in the registry the program cannot find Steam.
    if (!world_.steamRegistered) join.registry.path.reset();
    // world_.account picks the account: 0 is the Entry's own, 1 another one, and any other value
    // leaves no active user.
    join.registry.account = world_.account == 0   ? std::optional<std::uint32_t>(FakeJoinWorld::kAccount)
                            : world_.account == 1 ? std::optional<std::uint32_t>(kOtherAccount)
                                                  : std::nullopt;
    join.entry["toolsMode"] = world_.toolsMode;
    // Only a non-tools Entry carries the workshop addon; makeClient reads it from the Entry for
    // the arguments of tools clients.
    if (!world_.toolsMode) join.entry["addon"] = kWorkshopAddon;
    for (const WorldClient& client : world_.clients)
        live_.push_back(makeClient(client.pid, client.mode, client.window, client.leavesOnClose));
    // Built once here so the table and windows match live_ before the first call.
    rebuildProcesses();
    join.onLobbyRequest = [this](const std::string& endpoint) { answerLobby(endpoint); };
    // The previous step handler is kept and called from the new one, so the join world's own
    // handling of each step still runs.
    const auto lobbyStep = fake.transport.onStep;
    fake.transport.onStep = [this, lobbyStep](HttpStep step) {
        // The session and the connection come before the request is named in the log: their own
        // calls, so that a fault can fail them (the seam gives no session or no connection).
        if (step == HttpStep::openSession) fake.log.call("transport session");
        if (step == HttpStep::connect) fake.log.call("transport connect");
        if (lobbyStep) lobbyStep(step);
        // Checked at the send of each consume request while the world runs, that is before the
        // lobby can answer it.
        if (step == HttpStep::send && fake.transport.path == L"/api/entry/consume" && !stopped_) {
            ++consumesSent_;
            check(consumesSent_ == 1, "the Ticket is consumed at most once", "a second consume request");
            // The account check must have happened and passed; a run that never read the active
            // user fails here.
            check(accountSeenRight_.value_or(false), "the Ticket is consumed only after the checks",
                  "the last account check before it did not pass");
            check(contextAsked_, "the Ticket is consumed only after the checks", "no Entry was fetched before it");
            // The last census must exist and have found at most one client; a census that failed
            // does not set lastCensusCount_.
            check(lastCensusCount_.has_value() && *lastCensusCount_ <= 1, "the Ticket is consumed only after the checks",
                  "no census of at most one client before it");
            // After a close request the last census must come later and have found no client,
            // which shows the closed client was gone before the Ticket went.
            check(!closeRequestCall_ || (lastCensusCall_ > *closeRequestCall_ && lastCensusCount_ == 0u),
                  "the Ticket is consumed only after the checks", "no census found Dota gone after the close request");
            // A restart or launch fetches the Entry again after its last census; the silent
            // connect, which opens Steam's library instead, does not wait in between.
            check(steamOpened_ || (lastContextCall_ && *lastContextCall_ > lastCensusCall_),
                  "the Ticket is consumed only after the checks", "no Entry fetched again after the last census");
        }
    };
    // Chooses how each started process ends. A missing program exits 1; the newer build exits 1
    // too unless the world marks it healthy. A crash fault replaces the exit code with its own.
    fake.processes.script = [this](const ProgramStart& start) {
        testing::ProcessScript script;
        const bool newer = start.program == install.versionExe(running_ + 1);
        script.exitCode = std::filesystem::exists(start.program) && (world_.newerHealthy || !newer) ? 0 : 1;
        if (processFault_ == ProcessFault::crashes) script.exitCode = 0xC0000005u;
        return script;
    };
    // Each sleep moves both clocks by the sleep just requested, so waiting in the program costs
    // simulated time toward the deadline.
    fake.sleeper.onSleep = [this](std::size_t) { advance(fake.sleeper.waits.back()); };
    // installBefore clears the logs, so the fault indices of run 1 count from its first call.
    installBefore();
    serveUpdates();
    events_ = world_.events;
    // Stable, so events with the same at keep the world's order.
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
}

void Simulation::installBefore() {
    // Writes the build's executable and activates its release, leaving an install that names that
    // build.
    const auto place = [this](std::uint64_t build, const std::string& image) {
        testing::writeFile(install.versionExe(build), image);
        activate(fake.platform, testing::releaseOf(build, image));
    };
    switch (world_.install) {
    case InstallState::none: break;
    case InstallState::running: place(running_, runningImage_); break;
    case InstallState::newerActive: place(running_ + 1, newerImage_); break;
    // Activated with the correct image, then overwritten with zeros of the same size, so the file
    // is present and of the right length but fails verification.
    case InstallState::newerCorrupt:
        place(running_ + 1, newerImage_);
        testing::writeFile(install.versionExe(running_ + 1), std::string(newerImage_.size(), '\0'));
        break;
    case InstallState::olderActive: place(running_ - 1, olderImage_); break;
    // The running build is installed, then the active-release file is replaced by bytes that are
    // not its JSON.
    case InstallState::activeGarbage:
        place(running_, runningImage_);
        testing::writeFile(install.root() / kActiveReleaseName, std::string(40, '\0'));
        break;
    }
    // Clears the setup's own calls, registry events and file accesses, so the run's checks see
    // only what the program did.
    fake.log.calls.clear();
    fake.registry.events.clear();
    fake.files.accesses.clear();
}

// Sets what the update host serves for the manifest and download paths; a host that is down serves
// nothing.
void Simulation::serveUpdates() {
    const Release current = testing::releaseOf(running_, runningImage_);
    const Release newer = testing::releaseOf(running_ + 1, newerImage_);
    switch (world_.host) {
    case UpdateHost::down: break;
    case UpdateHost::upToDate: install.serve(kUpdateManifestPath, 200, releaseToJson(current).dump()); break;
    case UpdateHost::newer:
    // The wrong image has the newer image's size but other bytes, so only verification can reject
    // it.
    case UpdateHost::newerWrongImage:
        install.serve(kUpdateManifestPath, 200, releaseToJson(newer).dump());
        install.serve(releaseDownloadPath(newer), 200,
                      world_.host == UpdateHost::newer ? newerImage_ : testing::fakeImage(newerImage_.size(), 'w'));
        break;
    // Truncated JSON, so the manifest cannot be parsed.
    case UpdateHost::manifestGarbage: install.serve(kUpdateManifestPath, 200, "{\"build\": 20"); break;
    }
}

// Builds a client in the given mode with the next creation time. The addon comes from the Entry,
// so tools clients match it and otherAddon clients do not.
LiveClient Simulation::makeClient(std::uint32_t pid, ClientMode mode, bool window, bool leaves) {
    LiveClient client;
    client.pid = pid;
    client.image = mode == ClientMode::elsewhere ? elsewhereExe_ : join.dotaExe;
    const std::wstring addon = toWide(join.entry.at("addon").get<std::string>());
    switch (mode) {
    case ClientMode::standard: client.arguments = L"-novid"; break;
    case ClientMode::tools: client.arguments = L"-tools -addon " + addon; break;
    case ClientMode::otherAddon: client.arguments = L"-tools -addon another"; break;
    case ClientMode::insecure: client.arguments = L"-tools -addon " + addon + L" -insecure"; break;
    // isClient rejects this one for its -dedicated argument.
    case ClientMode::dedicated: client.arguments = L"-dedicated -tools"; break;
    case ClientMode::elsewhere: client.arguments = L"-novid"; break;
    }
    client.created = nextCreated_++;
    // A dedicated server never has a window, whatever the world asks.
    client.window = window && mode != ClientMode::dedicated;
    client.leavesOnClose = leaves;
    return client;
}

// Rebuilds the whole table and window list from live_, so a change to live_ reaches the program
// only through this call. The shell is always first, with pid 4 and a creation time below every
// client's.
void Simulation::rebuildProcesses() {
    std::vector<FakeProcess> table;
    FakeProcess shell;
    shell.pid = 4;
    shell.exeName = L"explorer.exe";
    shell.imagePath = L"C:\\Windows\\explorer.exe";
    shell.creationTime = 1;
    shell.commandLine = L"explorer.exe";
    table.push_back(shell);
    fake.windows.windows.clear();
    for (const LiveClient& client : live_) {
        FakeProcess process;
        process.pid = client.pid;
        process.exeName = client.exeName;
        process.imagePath = client.image.wstring();
        process.creationTime = client.created;
        // The program as Steam names it, so that no temporary folder's name enters the log.
        process.commandLine = L"dota2.exe " + client.arguments;
        table.push_back(process);
        // Each window's handle is the pid times 10; seeAction divides a closed handle by 10 to
        // find the client, so pid 300 has handle 3000.
        if (client.window && client.isClient())
            fake.windows.windows.push_back(WindowInfo{WindowHandle{client.pid * 10u}, client.pid, client.pid + 1, true, L"Dota 2"});
    }
    join.processTable.processes = table;
}

void Simulation::applyEvent(const Event& event) {
    // Picks the client by event.detail modulo the number of live processes: detail 7 among three
    // gives the second. With none live, client events do nothing.
    const auto victim = [&]() -> LiveClient* {
        if (live_.empty()) return nullptr;
        return &live_[event.detail % live_.size()];
    };
    switch (event.kind) {
    case EventKind::clientExits:
        // The pointer's offset from the start of live_ gives the position to erase.
        if (LiveClient* client = victim()) live_.erase(live_.begin() + (client - live_.data()));
        break;
    case EventKind::clientStarts:
        // The mode comes from the first four ClientMode values by detail modulo 4; the new client
        // has a window and leaves on close.
        live_.push_back(makeClient(nextPid_, static_cast<ClientMode>(event.detail % 4), true, true));
        nextPid_ += 4;
        break;
    // Keeps the pid but takes a new creation time, so it is another instance under the same pid.
    case EventKind::clientReplaced:
        if (LiveClient* client = victim()) {
            const std::uint32_t pid = client->pid;
            *client = makeClient(pid, static_cast<ClientMode>(event.detail % 4), true, true);
        }
        break;
    // The same pid now names a non-client with a new creation time, so it drops out of census
    // counts and windows.
    case EventKind::otherProgram:
        if (LiveClient* client = victim()) {
            client->exeName = L"notepad.exe";
            client->image = L"C:\\Windows\\notepad.exe";
            client->arguments = L"";
            client->created = nextCreated_++;
        }
        break;
    case EventKind::accountSwitches: join.registry.account = kOtherAccount; break;
    case EventKind::entryChanges: entryChanged_ = true; break;
    case EventKind::versionDamaged: damageVersionExecutable(event.detail); break;
    }
    // Every event, even one that changes no process, ends with a rebuild of the table.
    rebuildProcesses();
}

// Another program (a disk tool, an antivirus repair, a careless copy) rewrites one byte of a
// Version executable. The running program's own file is locked by Windows and is left alone.
void Simulation::damageVersionExecutable(std::uint32_t detail) {
    std::vector<std::filesystem::path> targets;
    for (const std::uint64_t build : {running_ - 1, running_, running_ + 1}) {
        const std::filesystem::path exe = install.versionExe(build);
        if (std::filesystem::exists(exe) && exe != fake.locations.module) targets.push_back(exe);
    }
    if (targets.empty()) return;
    const std::filesystem::path& exe = targets[detail % targets.size()];
    std::string bytes = testing::readFile(exe);
    if (bytes.empty()) bytes = "damaged";
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    testing::writeFile(exe, bytes);
    damaged_ = true;
    // Marks the run as damaged, which keeps run() from checking the install at the end.
    outcome_.reached.insert("path a Version executable damaged");
}

// Only the three known builds have an image; any other gives null.
const std::string* Simulation::imageOf(std::uint64_t build) const {
    if (build == running_) return &runningImage_;
    if (build == running_ + 1) return &newerImage_;
    if (build == running_ - 1) return &olderImage_;
    return nullptr;
}

// A Version executable holds its build's own image: the one the update host published (or the
// running build's, which the install copies).
void Simulation::checkVersionImage(const std::filesystem::path& exe, const std::string& promise,
                                   const std::string& detail) {
    // The build is found by comparing the path with each known build's executable; a path of any
    // other build has no image and fails.
    std::optional<std::uint64_t> build;
    for (const std::uint64_t candidate : {running_ - 1, running_, running_ + 1})
        if (install.versionExe(candidate) == exe) build = candidate;
    const std::string* image = build ? imageOf(*build) : nullptr;
    std::error_code error;
    // The error_code overload of exists keeps a failing check from throwing, so the file must
    // exist and match the image byte for byte.
    const bool verifies = image != nullptr && std::filesystem::exists(exe, error) && testing::readFile(exe) == *image;
    check(verifies, promise, detail);
}

// Called at the call after txqjoin's command was set: the executable it now names must verify.
void Simulation::checkRegistration() {
    // Runs at most once per setting of txqjoin's command, at the call after it or at the end of a
    // run.
    if (!registrationPending_) return;
    registrationPending_ = false;
    const auto key = fake.registry.values.find(kProtocolCommandKey);
    // A key without a default value leaves nothing to check.
    if (key == fake.registry.values.end() || !key->second.contains(L"")) return;
    const std::wstring& command = key->second.at(L"");
    for (const std::uint64_t build : {running_ - 1, running_, running_ + 1}) {
        // The command is matched exactly against the command each known build would register.
        if (command == protocolCommand(install.versionExe(build))) {
            return checkVersionImage(install.versionExe(build),
                                     "txqjoin is pointed only at a Version executable whose image verifies",
                                     tidy(toNarrow(command)));
        }
    }
    breaks("txqjoin is pointed only at a Version executable whose image verifies",
           "an unknown command " + tidy(toNarrow(command)));
}

// Clears the countdown first, so the launch spawns clients once. A right launch brings one client
// with the launch arguments, a twoClients launch two of them, and withoutConnect a standard client
// without them.
void Simulation::spawnLaunched() {
    spawnCountdown_.reset();
    switch (world_.launch) {
    // Nothing starts, so the table is left as it is.
    case LaunchOutcome::nothing: return;
    case LaunchOutcome::rightClient:
    case LaunchOutcome::twoClients:
        for (int i = 0; i < (world_.launch == LaunchOutcome::twoClients ? 2 : 1); ++i) {
            LiveClient client = makeClient(nextPid_, ClientMode::standard, true, true);
            client.arguments = launchArguments_;
            live_.push_back(client);
            nextPid_ += 4;
        }
        break;
    case LaunchOutcome::withoutConnect:
        live_.push_back(makeClient(nextPid_, ClientMode::standard, true, true));
        nextPid_ += 4;
        break;
    }
    rebuildProcesses();
}

// Works on a copy, so the join world's Entry is never changed.
nlohmann::json Simulation::entryNow(bool otherServer) const {
    nlohmann::json entry = join.entry;
    if (otherServer || entryChanged_) entry["serverSteamId"] = kOtherServer;
    return entry;
}

// Fills the fake transport's answers for the endpoint just before it is served; refuse replaces
// them with one error answer whose message is kept for checkRun.
void Simulation::answerLobby(const std::string& endpoint) {
    std::vector<testing::FakeHttpTransport::Answer>& answers = fake.transport.answers[L"/api/entry/" + toWide(endpoint)];
    const auto refuse = [&](std::uint32_t status, const char* message) {
        lobbyMessages_.push_back(message);
        answers = {{status, nlohmann::json{{"error", {{"code", "ticket"}, {"message", message}}}}.dump()}};
    };
    if (endpoint == "context") {
        contextAsked_ = true;
        // Any context fetch after a consume was sent is refused.
        if (consumesSent_ > 0) return refuse(409, kLobbyRefusal);
        switch (world_.context) {
        case LobbyContext::entry:
            // Only the first Entry fetched in a run sets fetchedServer_; later fetches do not
            // change it.
            if (fetchedServer_.empty()) fetchedServer_ = entryNow(false).at("serverSteamId").get<std::string>();
            answers = {{200, entryNow(false).dump()}};
            break;
        case LobbyContext::expired: {
            nlohmann::json entry = entryNow(false);
            // An expiry one second before the simulated clock's current time.
            entry["expiresAt"] = fake.clock.time - 1;
            answers = {{200, entry.dump()}};
            break;
        }
        case LobbyContext::lobbyError: refuse(404, kLobbyUnknown); break;
        // Not JSON at all, with a gateway status.
        case LobbyContext::notJson: answers = {{502, "<html>bad gateway</html>"}}; break;
        }
    } else if (endpoint == "consume") {
        // A second consume is refused like a used Ticket.
        if (consumesSent_ > 0) return refuse(409, kLobbyRefusal);
        switch (world_.consume) {
        case LobbyConsume::sameEntry:
        case LobbyConsume::otherEntry: {
            const nlohmann::json entry = entryNow(world_.consume == LobbyConsume::otherEntry);
            // Remembered so connect and launch checks can require the consumed server to equal the
            // fetched one.
            consumedServer_ = entry.at("serverSteamId").get<std::string>();
            answers = {{200, entry.dump()}};
            break;
        }
        case LobbyConsume::lobbyError: refuse(410, kLobbyUnknown); break;
        }
    }
}

// ---- the calls ----------------------------------------------------------------------------------

void Simulation::advance(std::uint64_t milliseconds) {
    // Ticks are in milliseconds and the clock in seconds: 1500 ms adds 1.5 to the clock.
    fake.ticks.now += milliseconds;
    fake.clock.time += static_cast<double>(milliseconds) / 1000.0;
}

// Runs at the start of every call, so a failure set by failCall lasts for that call only; the
// Steam values go back to the nonzero ones the engine faults replace.
void Simulation::clearSwitches() {
    fake.transport.failAt.reset();
    fake.processes.startFails = false;
    fake.processes.openFails = false;
    fake.processes.waitFails = false;
    fake.processes.exitCodeFails = false;
    fake.files.failNext = false;
    fake.locks.createFails = false;
    fake.locks.state = testing::LockState::free;
    fake.registry.refusedKeys.clear();
    fake.registry.refusedValues.clear();
    fake.steam.openFails = false;
    fake.steam.sizeFails = false;
    fake.steam.failingRead = 0;
    fake.steam.refusedVariable.clear();
    fake.steam.loadFails = false;
    fake.steam.factoryMissing = false;
    fake.steam.engineNull = false;
    fake.steam.connection = 17;
    fake.steam.user = 23;
    fake.steam.requestsNull = false;
    join.processTable.snapshotFails = false;
    join.processTable.queryAvailable = true;
    for (FakeProcess& process : join.processTable.processes) {
        process.openFails = process.imageFails = process.timesFail = process.readFails = false;
    }
}

// The number after the last space: "process wait 5000" gives 5000. Without a space the whole name
// is parsed from its start.
std::uint32_t pidIn(const std::string& name) {
    const std::size_t space = name.find_last_of(' ');
    return static_cast<std::uint32_t>(std::strtoul(name.c_str() + space + 1, nullptr, 10));
}

// skip is the length of the call's prefix: 16 for "registry create " and 13 for "registry set ".
std::wstring afterSpace(const std::string& name, std::size_t skip) {
    return toWide(name.substr(skip));
}

// Makes the call just logged as `name` fail the way its seam reports failure.
void Simulation::failCall(const std::string& name, std::uint32_t detail) {
    using std::filesystem::filesystem_error;
    const std::error_code io = std::make_error_code(std::errc::io_error);
    // The session and connect calls are the ones the transport hook logs itself before a request.
    if (name == "transport session") {
        fake.transport.failAt = HttpStep::openSession;
        outcome_.reached.insert("path a transport session or connection failed");
    } else if (name == "transport connect") {
        fake.transport.failAt = HttpStep::connect;
        outcome_.reached.insert("path a transport session or connection failed");
    } else if (name.starts_with("https ")) {
        static const HttpStep steps[] = {HttpStep::openRequest, HttpStep::disableRedirects, HttpStep::send,
                                         HttpStep::receiveResponse, HttpStep::statusCode, HttpStep::read};
        // detail modulo 6 picks the step: detail 8 gives index 2, the send.
        fake.transport.failAt = steps[detail % 6];
        fake.transport.failingRead = 0;
    } else if (name.starts_with("readBounded ") || name.starts_with("canonical ") || name.starts_with("exists ") ||
               name.starts_with("sizeIfPresent ") || name.starts_with("createDirectories ") ||
               name.starts_with("rename ") || name.starts_with("removeAll ")) {
        // Thrown from inside the log call, so it leaves through the program's own call of the file
        // seam; the path is the text after the first space.
        throw filesystem_error("simulated failure", std::filesystem::path(name.substr(name.find(' ') + 1)), io);
    } else if (name.starts_with("readWhole ") || name.starts_with("openBinary ") ||
               name.starts_with("isRegularFile ") || name.starts_with("moveDurably ")) {
        // These seams report a failure through the fake's flag rather than an exception.
        fake.files.failNext = true;
    } else if (name.starts_with("writeWhole ") || name.starts_with("flush ")) {
        throw FileWriteError(FileWriteError::Step::write, std::make_error_code(std::errc::io_error),
                             std::filesystem::path(name.substr(name.find(' ') + 1)));
    } else if (name == "table snapshot") {
        join.processTable.snapshotFails = true;
    } else if (name == "table query") {
        join.processTable.queryAvailable = false;
    } else if (name.starts_with("table open ") || name.starts_with("table image ") || name.starts_with("table times ") ||
               name.starts_with("table read ")) {
        // A "table read" name carries one more word after the pid, which rfind removes before the
        // pid is parsed.
        if (FakeProcess* process = join.processTable.find(pidIn(name.starts_with("table read ") ? name.substr(0, name.rfind(' ')) : name))) {
            process->openFails = name.starts_with("table open ");
            process->imageFails = name.starts_with("table image ");
            process->timesFail = name.starts_with("table times ");
            process->readFails = name.starts_with("table read ");
        }
    } else if (name.starts_with("process start ")) {
        fake.processes.startFails = true;
    } else if (name.starts_with("process open ")) {
        fake.processes.openFails = true;
    } else if (name.starts_with("process wait ")) {
        fake.processes.waitFails = true;
        outcome_.reached.insert("path a process wait failed");
    } else if (name == "process exit code") {
        fake.processes.exitCodeFails = true;
        outcome_.reached.insert("path an exit code unreadable");
    } else if (name.starts_with("lock create ")) {
        fake.locks.createFails = true;
    } else if (name.starts_with("lock wait ")) {
        // Odd detail gives a lock held elsewhere, even a failing wait; either way the wait's time,
        // the number ending its name, passes.
        fake.locks.state = detail % 2 ? testing::LockState::heldElsewhere : testing::LockState::waitFails;
        advance(pidIn(name));
    } else if (name.starts_with("registry create ")) {
        fake.registry.refusedKeys.insert(afterSpace(name, 16));
    } else if (name.starts_with("registry set ")) {
        const std::wstring keyAndName = afterSpace(name, 13);
        const std::size_t bar = keyAndName.find(L'|');
        // The text after the prefix is "key|value name"; both halves go into the refused set.
        fake.registry.refusedValues.insert({keyAndName.substr(0, bar), keyAndName.substr(bar + 1)});
    } else if (name == "steamPath") {
        join.registry.path.reset();
    } else if (name == "activeUser") {
        join.registry.account.reset();
    } else if (name == "steam open") {
        fake.steam.openFails = true;
    } else if (name == "steam size") {
        fake.steam.sizeFails = true;
    } else if (name.starts_with("steam read ")) {
        fake.steam.failingRead = 1;
    } else if (name.starts_with("steam set ")) {
        // The variable name lies between the 10-character "steam set " and the '='.
        fake.steam.refusedVariable = toWide(name.substr(10, name.find('=') - 10));
    } else if (name == "steam load") {
        fake.steam.loadFails = true;
    } else if (name.starts_with("steam export ")) {
        fake.steam.factoryMissing = true;
    } else if (name.starts_with("steam CreateInterface")) {
        fake.steam.engineNull = true;
    } else if (name == "steam engine 0") {
        fake.steam.connection = 0;
    } else if (name.starts_with("steam engine 3 ")) {
        fake.steam.user = 0;
    } else if (name.starts_with("steam engine 13 ")) {
        fake.steam.requestsNull = true;
    } else if (name.starts_with("window setForeground ")) {
        // Queues a failed result for the foreground request.
        fake.windows.foregroundResults.push_back(false);
    } else if (name.starts_with("window attach ")) {
        fake.windows.refusedAttachments.insert(pidIn(name));
    }
}

// Both the fault engine and the world's clock of waiting calls: it runs once per logged call, in
// the order below, and may throw to stop the program.
void Simulation::onCall(const std::string& name) {
    // The call has already been appended to the log when the hook runs.
    const std::size_t index = fake.log.calls.size() - 1;
    // After a stop every call throws, so the program unwinds without taking further effect.
    if (stopped_) throw WorldStopped();
    if (index - current_->firstCall > kMaxCalls) throw WorldStopped();
    clearSwitches();
    // The registry write of the previous call is checked now that it has completed.
    checkRegistration();

    // The world moves on where the program waits: on the lobby, a census, a sleep, a process.
    const bool waits = name.starts_with("https ") || name == "table snapshot" || name.starts_with("sleep ") ||
                       name.starts_with("process open ") || name.starts_with("process wait ");
    if (waits) {
        // The client that outlived its wait is gone by the next wait.
        if (leavesLater_) {
            std::erase_if(live_, [&](const LiveClient& client) { return client.pid == *leavesLater_; });
            leavesLater_.reset();
            rebuildProcesses();
        }
        bool changed = false;
        while (nextEvent_ < events_.size() && events_[nextEvent_].at <= waitingCalls_) {
            applyEvent(events_[nextEvent_++]);
            changed = true;
            // Any event during the click means the restart was not calm.
            current_->calmRestart = false;
        }
        if (changed) outcome_.reached.insert("path world changed during the click");
        ++waitingCalls_;
    }
    // The countdown only moves on sleeps, so the launched clients appear while the program polls.
    if (name.starts_with("sleep ") && spawnCountdown_) {
        if (*spawnCountdown_ == 0) {
            spawnLaunched();
        } else {
            --*spawnCountdown_;
        }
    }

    // A process started or opened: its own state starts afresh. A health check's child and the
    // client a restart opens also go by a name of their own, for faults that choose the process.
    std::string process;
    // A start or open resets the process's fault state; the name given to the process lets a fault
    // choose it by "process of …".
    if (name.starts_with("process start ") || name.starts_with("process open ")) {
        processFault_.reset();
        lastProcessIsClient_ = name.starts_with("process open ");
        if (lastProcessIsClient_) {
            process = "process of the closed client";
        } else if (fake.processes.starts.back().commandLine.find(L"--health-check") != std::wstring::npos) {
            process = "process of the health check";
        }
    }

    if (faultsActive_) {
        for (std::size_t f = 0; f < world_.faults.size(); ++f) {
            const Fault& fault = world_.faults[f];
            // A named fault matches either the call's prefix or the process's own name.
            const bool byProcess = !fault.on.empty() && !process.empty() && process.starts_with(fault.on);
            // A fault without a name fires at the absolute call index. A named fault fires at its
            // at-th matching call counted from 0: on "https " at 1, the second https call.
            // namedSeen_ only counts calls that match.
            if (fault.on.empty() ? fault.at != index
                                 : !(name.starts_with(fault.on) || byProcess) || namedSeen_[f]++ != fault.at)
                continue;
            current_->faulted = true;
            current_->calmRestart = false;
            faultFired_ = true;
            switch (fault.kind) {
            case FaultKind::stop:
            case FaultKind::powerCut:
                // Both end the run at once; a power cut also loses what the fake files had not
                // made durable.
                stopped_ = true;
                current_->stoppedAt = index;
                if (fault.kind == FaultKind::powerCut) {
                    fake.files.cutPower();
                    outcome_.reached.insert("path power cut");
                } else {
                    outcome_.reached.insert("path stop");
                }
                throw WorldStopped();
            // Between 1 and 40 seconds pass: detail 5 gives 6000 ms.
            case FaultKind::slow: advance(1'000ull * (1 + fault.detail % 40)); break;
            case FaultKind::fail:
                if (byProcess) {
                    // An opened client is never asked for its exit code: its waits fail or it outlives them.
                    processFault_ = static_cast<ProcessFault>(fault.detail % (lastProcessIsClient_ ? 2 : 4));
                } else {
                    failCall(name, fault.detail);
                }
                break;
            }
        }
    }
    // Runs after the faults, so a state set at an earlier start or open applies at this wait or
    // exit-code read.
    applyProcessFault(name);
    // A write of txqjoin's default value that was not refused is checked at the next call.
    if (name == "registry set " + toNarrow(kProtocolCommandKey) + "|")
        registrationPending_ = !fake.registry.refusedValues.contains(std::pair<std::wstring, std::wstring>{kProtocolCommandKey, L""});

    // What the program sees and does.
    if (name == "https /api/entry/context") lastContextCall_ = index;
    if (name == "steam open") steamOpened_ = true;
    if (name == "activeUser") {
        // Recorded at each active-user read; the consume check uses only the last one.
        accountSeenRight_ = join.registry.account == FakeJoinWorld::kAccount;
    } else if (name == "table snapshot" && !join.processTable.snapshotFails) {
        std::size_t count = 0;
        censusInstances_.clear();
        for (const LiveClient& client : live_) {
            if (client.isClient()) ++count;
            censusInstances_[client.pid] = client.created;
        }
        lastCensusCount_ = count;
        lastCensusCall_ = index;
        // emplace keeps the run's first creation time per pid.
        for (const auto& [pid, created] : censusInstances_) firstSeen_.emplace(pid, created);
        CensusSeen seen{index, count, false};
        for (const LiveClient& client : live_) {
            if (!client.isClient()) continue;
            const bool tools = client.arguments.find(L"-tools") != std::wstring::npos;
            // Overwritten for each client in the loop, but it can only hold when exactly one
            // client runs, so the last client gives the answer.
            seen.carriesConnect = count == 1 && tools == world_.toolsMode && !fetchedServer_.empty() &&
                                  client.arguments.find(L"+connect") != std::wstring::npos &&
                                  client.arguments.find(toWide(fetchedServer_)) != std::wstring::npos &&
                                  client.arguments.find(L"-insecure") == std::wstring::npos;
        }
        current_->censuses.push_back(seen);
    } else if (name.starts_with("process open ")) {
        openedPid_ = pidIn(name);
        const auto client = std::find_if(live_.begin(), live_.end(), [&](const LiveClient& c) { return c.pid == *openedPid_; });
        // The opened process ends on a wait when its client leaves on close, or when the pid is
        // not live at all.
        fake.processes.opened.ends = client == live_.end() || client->leavesOnClose;
    } else if (name.starts_with("process wait ") && openedPid_ && lastProcessIsClient_) {
        const auto client = std::find_if(live_.begin(), live_.end(), [&](const LiveClient& c) { return c.pid == *openedPid_; });
        // The client stays for now and goes at the next waiting call.
        if (client != live_.end() && processFault_ == ProcessFault::outlivesWaits) {
            // It takes longer than the wait to leave: the wait's time passes, and it goes after.
            if (client->closeRequested && client->leavesOnClose) leavesLater_ = client->pid;
        } else if (client != live_.end() && client->closeRequested && client->leavesOnClose) {
            // A client asked to close that leaves on close is gone by the end of the wait.
            live_.erase(client);
            rebuildProcesses();
        } else if (client != live_.end()) {
            // A client that stays lets the whole wait pass, its time taken from the number ending
            // the wait's name.
            advance(pidIn(name));
        }
    }
    seeAction(name);
}

// What a process in a faulty state does at a wait or an exit-code read.
void Simulation::applyProcessFault(const std::string& name) {
    // Sets the same switches failCall would, but for each later wait or exit-code read of the
    // process rather than for one call.
    if (!processFault_) return;
    if (name.starts_with("process wait ")) {
        if (*processFault_ == ProcessFault::waitsFail) {
            fake.processes.waitFails = true;
            outcome_.reached.insert("path a process wait failed");
        } else if (*processFault_ == ProcessFault::outlivesWaits) {
            // Time passes as with a client that stays, and the program sees a wait that did not
            // end.
            fake.processes.waitFails = true;  // the platform's wait reports a time-out as not ended
            advance(pidIn(name));
            outcome_.reached.insert("path a process outlived its wait");
        }
    } else if (name == "process exit code") {
        if (*processFault_ == ProcessFault::exitCodeUnreadable) {
            fake.processes.exitCodeFails = true;
            outcome_.reached.insert("path an exit code unreadable");
        } else if (*processFault_ == ProcessFault::crashes) {
            // The crash itself comes from the process script's exit code; here it is only
            // recorded.
            outcome_.reached.insert("path a health check crashed");
        }
    }
}

// The irreversible actions, checked against the world as it is when they are taken.
void Simulation::seeAction(const std::string& name) {
    // Checks irreversible actions against the world at the moment they are taken, and records them
    // for checkRun.
    const std::size_t index = fake.log.calls.size() - 1;
    const auto clientsNow = [&] {
        std::vector<const LiveClient*> clients;
        for (const LiveClient& client : live_)
            if (client.isClient()) clients.push_back(&client);
        return clients;
    };
    // Read once, before any of the checks below.
    const bool accountRight = join.registry.account == FakeJoinWorld::kAccount;
    // A health check runs the staged image to decide whether to trust it: it must be the image
    // the release names (verified, not merely present).
    if (name.starts_with("process start ") &&
        fake.processes.starts.back().commandLine.find(L"--health-check") != std::wstring::npos) {
        checkVersionImage(fake.processes.starts.back().program,
                          "a Version executable is health-checked only when its image verifies", name);
    }
    // The silent connect request: the fetched server must appear in the call's name and equal the
    // consumed one.
    if (name.starts_with("steam requests 193 ")) {
        current_->actions.emplace_back(index, "connect");
        outcome_.reached.insert("path silent connect");
        const std::vector<const LiveClient*> clients = clientsNow();
        const std::string& server = fetchedServer_;
        check(!server.empty() && name.find(server) != std::string::npos && consumedServer_ == server,
              "the connect goes to the server of the Entry fetched and consumed", name);
        check(clients.size() == 1, "the connect is sent to the one running client",
              std::to_string(clients.size()) + " clients run");
        if (clients.size() == 1) {
            const LiveClient& client = *clients.front();
            check(client.image == join.dotaExe, "the connect is sent to the Dota of the root");
            // The client must be the same instance (pid and creation time) as the run's first
            // census found under that pid.
            check(firstSeen_.contains(client.pid) && firstSeen_[client.pid] == client.created,
                  "the connect is sent to the client the census chose", "pid " + std::to_string(client.pid));
            const bool tools = client.arguments.find(L"-tools") != std::wstring::npos;
            check(tools == world_.toolsMode && client.arguments.find(L"-insecure") == std::wstring::npos,
                  "the connect is sent to a client in the Entry's mode", toNarrow(client.arguments));
        }
        check(accountRight, "the connect is sent with the Entry's Steam account");
    } else if (name == "process start steam.exe") {
        current_->actions.emplace_back(index, "launch");
        outcome_.reached.insert("path launch");
        static const char* const brought[] = {"the client with the launch arguments", "a client without +connect",
                                              "no client", "two clients"};
        // Indexed by world_.launch's value, so the array follows that enum's order.
        outcome_.reached.insert(std::string("path a launch brought ") + brought[static_cast<int>(world_.launch)]);
        const std::wstring& line = fake.processes.starts.back().commandLine;
        // What Steam passes on to the game: everything after "-applaunch 570".
        const std::size_t quoted = line.find(L"\"570\" ");
        const std::size_t plain = line.find(L" 570 ");
        launchArguments_ = quoted != std::wstring::npos ? line.substr(quoted + 6)
                           : plain != std::wstring::npos ? line.substr(plain + 5)
                                                         : line;
        // Spawning starts from the launch call, counted in sleeps.
        spawnCountdown_ = world_.spawnAfterSleeps;
        const std::string& server = fetchedServer_;
        check(!server.empty() && launchArguments_.find(toWide(server)) != std::wstring::npos && consumedServer_ == server,
              "the launch connects to the server of the Entry fetched and consumed", tidy(toNarrow(line)));
        // At launch time no client may be running.
        check(clientsNow().empty(), "Dota is launched only when no client runs",
              std::to_string(clientsNow().size()) + " clients run");
        check(accountRight, "Dota is launched with the Entry's Steam account");
    } else if (name.starts_with("window close ")) {
        current_->actions.emplace_back(index, "close");
        outcome_.reached.insert("path restart");
        // The handle is the pid times 10, as rebuildProcesses made it.
        const std::uint32_t pid = pidIn(name) / 10;
        const auto client = std::find_if(live_.begin(), live_.end(), [&](const LiveClient& c) { return c.pid == pid; });
        check(client != live_.end() && client->isClient() && client->image == join.dotaExe,
              "a close request goes only to a Dota client of the root", name);
        if (client != live_.end()) {
            check(firstSeen_.contains(pid) && firstSeen_[pid] == client->created,
                  "a close request goes to the client the census chose", name);
            client->closeRequested = true;
            // A client that stays on close is kept by instance so the run's end can tell if it is
            // still there.
            if (!client->leavesOnClose) current_->closedStaying = {{client->pid, client->created}};
            // Calm only if no fault fired in any run so far and the whole world would still lead
            // to a sent report; a later event or fault clears it in onCall.
            current_->calmRestart = !faultFired_ && client->leavesOnClose && clientsNow().size() == 1 && accountRight &&
                                    !entryChanged_ && world_.steamRegistered && world_.context == LobbyContext::entry &&
                                    world_.consume == LobbyConsume::sameEntry &&
                                    world_.launch == LaunchOutcome::rightClient;
        }
        // Set even for a close to an unknown pid, so the consume check still needs a later empty
        // census.
        closeRequestCall_ = index;
    }
}

// ---- the runs -----------------------------------------------------------------------------------

void Simulation::runProgram(std::uint64_t build, const std::filesystem::path& module, bool withLink) {
    // Resets every per-run tracker, so checks never compare against a previous run's census, Entry
    // or account read.
    runs_.emplace_back();
    current_ = &runs_.back();
    current_->firstCall = fake.log.calls.size();
    current_->startTicks = fake.ticks.now;
    fake.locations.module = module;
    accountSeenRight_.reset();
    lastCensusCount_.reset();
    closeRequestCall_.reset();
    contextAsked_ = false;
    lastContextCall_.reset();
    firstSeen_.clear();
    steamOpened_ = false;
    fetchedServer_.clear();
    consumedServer_.clear();
    // Each run tells the program which build it is, so a hand-over run reports the newer build.
    const Settings settings{join.settings(), InstallSettings{install.settings.updateHost, build}};
    testing::FakeJoinPlatform joinPlatform;
    joinPlatform.log = &fake.log;
    joinPlatform.logTexts = true;
    // The close is pressed before the run, so the window's refusal of an early close is shown.
    if (world_.pressesCloseEarly) joinPlatform.window.pressClose();
    // Without a link the program is started with an empty Ticket and no link.
    const std::string ticket = withLink ? FakeJoinWorld::kTicket : "";
    const std::wstring link = L"txqjoin://enter/?ticket=" + toWide(FakeJoinWorld::kTicket);
    try {
        runJoinMode(joinPlatform, fake.platform, join.game(), settings, ticket, withLink ? &link : nullptr);
    } catch (const WorldStopped&) {
    } catch (const std::exception& failure) {
        current_->failure = failure.what();
    }
    // A registry write at the last call is checked here, as no later call will do it; after a stop
    // the write may be incomplete and is not checked.
    if (!stopped_) checkRegistration();
    registrationPending_ = false;
    current_->endCall = fake.log.calls.size();
    // Texts logged at or after the stop do not count as shown.
    const std::size_t visibleEnd = current_->stoppedAt.value_or(current_->endCall);
    for (std::size_t i = current_->firstCall; i < visibleEnd; ++i) {
        const std::string& line = fake.log.calls[i];
        // Status texts are logged as "status " and the text; the seven-character prefix is
        // dropped.
        if (line.starts_with("status ")) current_->texts.emplace_back(i, line.substr(7));
    }
    // What the window showed besides the task's texts (the refusal of an early close).
    if (!current_->stoppedAt) {
        for (const std::wstring& text : joinPlatform.window.texts) {
            const std::string shown = toNarrow(text);
            const bool fromTask = std::any_of(current_->texts.begin(), current_->texts.end(),
                                              [&](const auto& entry) { return entry.second == shown; });
            if (!fromTask) current_->windowTexts.push_back(shown);
        }
    }
    // Taken before the world may press close, so the failure below only comes from a window the
    // program left open.
    const bool keptOpen = !joinPlatform.window.destroyed;
    if (keptOpen && world_.closesWindowAtEnd) joinPlatform.window.pressClose();
    current_->windowClosed = joinPlatform.window.destroyed;
    // When nothing was thrown and the window stayed open, the last status text counts as the
    // failure the window kept.
    if (current_->failure.empty() && keptOpen && !current_->texts.empty()) current_->failure = current_->texts.back().second;
    if (current_->closedStaying) {
        const auto [pid, created] = *current_->closedStaying;
        current_->closedStayedToEnd = std::any_of(live_.begin(), live_.end(), [&](const LiveClient& client) {
            return client.pid == pid && client.created == created;
        });
    }
    // Read only after runJoinMode has returned, so any lock or handle still held is one the run
    // did not give back.
    current_->locksHeldAtEnd = fake.locks.heldNow;
    current_->handlesOpenAtEnd = join.openNow();
    current_->elapsedMs = fake.ticks.now - current_->startTicks;
}

// The broken promise is kept with its detail after a colon.
void Simulation::breaks(const std::string& promise, const std::string& detail) {
    outcome_.broken.push_back(promise + (detail.empty() ? "" : ": " + detail));
}

// Every check counts toward promisesChecked, whether it holds or not.
void Simulation::check(bool holds, const std::string& promise, const std::string& detail) {
    ++outcome_.promisesChecked;
    if (!holds) breaks(promise, detail);
}

// The active release must parse, its executable must verify, and txqjoin must open exactly that
// executable; any exception's message becomes the problem.
void Simulation::checkWorkingInstall(const std::string& when) {
    std::string problem;
    try {
        const Release active =
            parseRelease(nlohmann::json::parse(testing::readFile(install.root() / kActiveReleaseName)));
        const std::filesystem::path exe = install.versionExe(active.build);
        active.verify(testing::readFile(exe));
        const std::wstring* command = nullptr;
        const auto key = fake.registry.values.find(kProtocolCommandKey);
        if (key != fake.registry.values.end() && key->second.contains(L"")) command = &key->second.at(L"");
        if (command == nullptr || *command != protocolCommand(exe)) problem = "txqjoin does not open the active build";
    } catch (const std::exception& failure) {
        problem = failure.what();
    }
    check(problem.empty(), "the install works " + when, problem);
}

// Checks one run's texts, actions and end state after all runs are over; runs are named from 1.
void Simulation::checkRun(const Run& run, std::size_t index) {
    const std::string which = "run " + std::to_string(index + 1);
    std::optional<std::size_t> failed, uncertain, sent;
    // Notes the first call of each outcome text; later repeats are ignored.
    for (const auto& [call, text] : run.texts) {
        const bool passedThrough = isPassedThroughLibraryText(text);
        if (passedThrough) outcome_.reached.insert("path a library's own message shown");
        check(isProductText(text) || passedThrough ||
                  std::find(lobbyMessages_.begin(), lobbyMessages_.end(), text) != lobbyMessages_.end(),
              "every text shown is the product's own", which + ": \"" + text + "\"");
        outcome_.reached.insert("text " + text);
        if (text == kFailedText && !failed) failed = call;
        if (text == kUncertainText && !uncertain) uncertain = call;
        if (text == kSentText && !sent) sent = call;
    }
    for (const std::string& text : run.windowTexts) {
        check(isProductText(text), "every text shown is the product's own", which + ": \"" + text + "\"");
        outcome_.reached.insert("text " + text);
    }
    std::optional<std::size_t> acted;
    // The first non-close action before any stop; a close alone does not count as acting.
    for (const auto& [call, kind] : run.actions)
        if (kind != "close" && (!run.stoppedAt || call < *run.stoppedAt)) acted = acted.value_or(call);
    if (failed) {
        outcome_.reached.insert("phase failed");
        // An action before "failed" breaks this one; the next check forbids any action at all in a
        // run that showed "failed".
        check(!acted || *acted > *failed, "\"failed\" only when no action was taken", which);
        check(!acted, "no action after a failure", which);
    }
    if (uncertain) outcome_.reached.insert("phase uncertain");
    if (sent) {
        outcome_.reached.insert("phase sent");
        check(acted && *acted < *sent, "\"sent\" only after the action returned", which);
        const bool launched = std::any_of(run.actions.begin(), run.actions.end(),
                                          [](const auto& action) { return action.second == "launch"; });
        if (launched) {
            // The census the launched client was confirmed by: the last one before "sent".
            const auto census = std::find_if(run.censuses.rbegin(), run.censuses.rend(),
                                             [&](const CensusSeen& seen) { return seen.call < *sent; });
            check(census != run.censuses.rend() && census->clients == 1 && census->carriesConnect,
                  "\"sent\" after a launch only once the one new client carries the Entry's connect", which);
        }
        // Only the two joined texts may follow "sent".
        for (const auto& [call, text] : run.texts) {
            if (call > *sent)
                check(text == toNarrow(kJoinedInFront) || text == toNarrow(kJoinedSwitchByHand),
                      "nothing after \"sent\"", which + ": \"" + text + "\"");
        }
    }
    // A run counts as joined when its last text is one of the two joined texts.
    const bool joined = !run.texts.empty() && (run.texts.back().second == toNarrow(kJoinedInFront) ||
                                               run.texts.back().second == toNarrow(kJoinedSwitchByHand));
    if (joined) outcome_.reached.insert("path joined");
    if (run.calmRestart) {
        outcome_.reached.insert("path a restart with nothing going wrong after the close");
        check(sent.has_value(), "a restart ends with \"sent\" when nothing goes wrong after its close request",
              which + (run.texts.empty() ? "" : ": " + run.texts.back().second));
    }
    // Only a stay that lasted to the end of an unstopped run must be reported as not exited.
    if (!run.stoppedAt && run.closedStayedToEnd) {
        outcome_.reached.insert("path a closed client stayed");
        check(run.failure == kDotaNotExited, "a client that stays after its close request is reported as not exited",
              which + ": " + run.failure);
    }
    // A run that acted and ended neither joined nor sent must show "uncertain" and end on the
    // uncertain message.
    if (!run.stoppedAt && acted && !joined && !sent) {
        check(uncertain.has_value(), "\"uncertain\" when an action may have been taken", which);
        // And the window ends telling the player not to click again.
        check(!run.texts.empty() && run.texts.back().second == kConnectUncertain,
              "the window ends with the uncertain message when an action may have been taken",
              which + (run.texts.empty() ? "" : ": " + run.texts.back().second));
    }
    if (!run.stoppedAt && !run.failure.empty()) {
        outcome_.reached.insert("failure " + run.failure);
        // Preparation failures come before any path, so no outcome report may accompany them.
        if (preparationFailures().contains(run.failure))
            check(!failed && !uncertain && !sent, "no outcome report after a preparation failure", which + ": " + run.failure);
        if (pathFailures().contains(run.failure))
            check(failed || uncertain, "a failure after the checks is reported", which + ": " + run.failure);
    }
    check(run.locksHeldAtEnd == 0, "the locks are free when a run ends", which);
    check(run.handlesOpenAtEnd == 0, "every handle the run opened is closed", which + ": " + std::to_string(run.handlesOpenAtEnd));
    // Both the call count and the simulated time must stay within their bounds.
    check(run.endCall - run.firstCall <= kMaxCalls && run.elapsedMs <= kDeadlineMs, "every run ends within its deadline",
          which + ": " + std::to_string(run.elapsedMs) + " ms, " + std::to_string(run.endCall - run.firstCall) + " calls");
}

// The first start, from index from on, of a Version executable that is not a health check; its
// build is the name of its parent folder, so ".../12345/<exe>" gives 12345, and a folder name that
// is not a number throws from stoull.
std::optional<std::uint64_t> handedOverBuild(const std::vector<ProgramStart>& starts, std::size_t from) {
    for (std::size_t i = from; i < starts.size(); ++i) {
        const ProgramStart& start = starts[i];
        if (start.program.filename() == kVersionExecutableName &&
            start.commandLine.find(L"--health-check") == std::wstring::npos)
            return std::stoull(start.program.parent_path().filename().string());
    }
    return std::nullopt;
}

// Runs the program until it stops handing over, at most kMaxRuns times, then checks every run, the
// install, and the reached keys, and returns the tidied log.
Outcome Simulation::run() {
    std::uint64_t build = running_;
    // The downloaded exe; the fake's module path changes with each run.
    const std::filesystem::path download = install.locations.module;
    std::filesystem::path module = download;
    if (world_.clickedFromInstall) {
        // The registered command runs the active build.
        // The registered command runs the active build, when it is whole enough to start; a
        // damaged one does not start, and the player runs the download again.
        try {
            // Any failure to read, parse or verify leaves the click on the download at the running
            // build.
            const Release active =
                parseRelease(nlohmann::json::parse(testing::readFile(install.root() / kActiveReleaseName)));
            active.verify(testing::readFile(install.versionExe(active.build)));
            build = active.build;
            module = install.versionExe(build);
        } catch (const std::exception&) {
        }
    }
    // Set after the first stop; a second stop ends the loop.
    bool recovery = false;
    for (int count = 0; count < kMaxRuns; ++count) {
        const std::size_t startsBefore = fake.processes.starts.size();
        runProgram(build, module, world_.withTicket);
        // A stopped run is followed by one more click of the download, with faults off and the
        // files as the stop left them.
        if (stopped_) {
            // The player clicks again: a new process, the files as the stop or the cut left them.
            if (recovery) break;
            stopped_ = false;
            faultsActive_ = false;
            recovery = true;
            outcome_.reached.insert("path run after a stop");
            build = running_;
            module = download;
            continue;
        }
        // Only starts made during this run are searched; a run with no hand-over, or with a
        // failure, is the last.
        const std::optional<std::uint64_t> next = handedOverBuild(fake.processes.starts, startsBefore);
        if (!next || current_->failure.size()) break;
        // The handed-over build's file must still hold its image; otherwise the loop ends.
        if (const std::string* image = imageOf(*next); image == nullptr || testing::readFile(install.versionExe(*next)) != *image) {
            // Damaged by another program after its activation: the started process is not the
            // program and does nothing. The next click of the download mends the install.
            outcome_.reached.insert("path a damaged newer build handed over to");
            break;
        }
        outcome_.reached.insert("path hand-over to a newer build");
        // The next run is the newer build's own process.
        build = *next;
        module = install.versionExe(build);
    }
    for (std::size_t i = 0; i < runs_.size(); ++i) checkRun(runs_[i], i);
    const Run& last = runs_.back();
    // A Version executable another program damaged is not the program's to mend.
    if (!last.faulted && !last.stoppedAt && !damaged_) checkWorkingInstall(recovery ? "after the run that follows a stop" : "after a run");
    for (const std::string& line : fake.log.calls) {
        if (line.starts_with("https /downloads/") && line.ends_with(".exe")) outcome_.reached.insert("path update downloaded");
    }
    outcome_.log.reserve(fake.log.calls.size());
    // The log is returned with temporary folders replaced, so it is the same for every run of the
    // same world.
    for (const std::string& line : fake.log.calls) outcome_.log.push_back(tidy(line));
    return outcome_;
}

// Replaces every occurrence of the install folder with "<install>" and of the world folder with
// "<world>"; the search resumes at the replacement, which cannot match the prefix again.
std::string Simulation::tidy(const std::string& line) const {
    std::string text = line;
    for (const std::filesystem::path* dir : {&install.dir.path(), &join.dir.path()}) {
        const std::string prefix = dir->generic_string();
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
            text.replace(at, prefix.size(), dir == &install.dir.path() ? "<install>" : "<world>");
    }
    return text;
}

}  // namespace

// A fresh Simulation for each world, so no state carries from one world to the next.
Outcome simulate(const World& world) {
    Simulation simulation(world);
    return simulation.run();
}

// Every key an Outcome's reached set is expected to be able to hold, built from the same texts and
// messages the simulation uses.
std::vector<std::string> coverageKeys() {
    std::vector<std::string> keys{"phase failed",
                                  "phase uncertain",
                                  "phase sent",
                                  "path silent connect",
                                  "path restart",
                                  "path launch",
                                  "path joined",
                                  "path hand-over to a newer build",
                                  "path update downloaded",
                                  "path stop",
                                  "path power cut",
                                  "path run after a stop",
                                  "path world changed during the click",
                                  "path a restart with nothing going wrong after the close",
                                  "path a closed client stayed",
                                  "path a process wait failed",
                                  "path an exit code unreadable",
                                  "path a library's own message shown",
                                  "path a Version executable damaged",
                                  "path a transport session or connection failed",
                                  "path a process outlived its wait",
                                  "path a health check crashed",
                                  "path a damaged newer build handed over to"};
    // After the commit point every failure ends with kConnectUncertain, so the launched client's
    // checks show as the launch outcomes the world brought.
    for (const char* outcome : {"the client with the launch arguments", "a client without +connect", "no client",
                                "two clients"})
        keys.push_back(std::string("path a launch brought ") + outcome);
    // The failures kept by a run, as the "failure " keys checkRun inserts.
    for (const char* message : {kSeveralClients, kClientChangedClickAgain, kNoDotaWindow, kDotaNotExited,
                                kDotaAlreadyRunning, kDotaJustStarted, kConnectUncertain, kClientChanged, kCensusFailed,
                                kSteamNotFound, kJoinAlreadyRunning})
        keys.push_back(std::string("failure ") + message);
    // Texts the window can show, as the "text " keys checkRun inserts.
    for (const std::wstring& text : {std::wstring(kCheckingForUpdate), std::wstring(kDownloadingUpdate),
                                     std::wstring(kUpdateUnavailable), std::wstring(kSwitchingToNewerBuild),
                                     std::wstring(kJoinedInFront), std::wstring(kJoinedSwitchByHand),
                                     std::wstring(kInstalled), std::wstring(kStillRunning)})
        keys.push_back("text " + toNarrow(text));
    return keys;
}

}  // namespace quorvel::simulation
