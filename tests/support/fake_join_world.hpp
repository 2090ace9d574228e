#pragma once
// FakeJoinWorld: everything a join reaches, scripted in memory (the lobby by endpoint, the
// census per call, windows, exit waits, Steam's client library, the account, the launcher) over a
// Steam folder and Dota root on disk: a FakePlatform and the game side's fakes. Every call the join
// makes into it goes to the platform's one CallLog, named, and any one of them can be made to
// fail; every request, status text and handle is recorded. The lobby is the platform's transport.

#include "launch/join_flow.hpp"
#include "support/fake_platform.hpp"
#include "support/fake_process_table.hpp"
#include "support/fake_steam.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

class FakeJoinWorld;

// What enter did: its result, or the message it failed with.
struct JoinOutcome {
    std::optional<bool> result;
    std::string message;
};

class FakeJoinWorld : public OverFakePlatform {
public:
    static constexpr const char* kTicket = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq";
    static constexpr const char* kServer = "[A:1:123:45]";
    static constexpr std::uint32_t kAccount = 4242;

    // An Entry in tools mode for the addon "txqarena" and map "duel", the player logged in to
    // Steam, the map and steam.exe on disk, no Dota running; over a FakePlatform of its own, or
    // over `shared` (which an install uses as well).
    FakeJoinWorld() { setUp(); }
    explicit FakeJoinWorld(FakePlatform& shared) : OverFakePlatform(shared) { setUp(); }

    // Script.
    nlohmann::json entry;  // what "context" and "consume" answer unless answerLobby says more
    // The lobby's answers to `endpoint` ("context", "consume", "helper-progress"), used in order
    // with the last one repeating; an endpoint without answers gets 200 and `entry` or {}.
    struct LobbyAnswer {
        std::uint32_t status = 200;
        nlohmann::json body;
    };
    void answerLobby(const std::string& endpoint, const std::vector<LobbyAnswer>& answers);
    // Runs as each lobby request is opened, before anything is sent.
    std::function<void(const std::string& endpoint)> onLobbyRequest;
    // The processes each census finds, in call order, the last one staying; process reads between
    // two censuses see the latest.
    std::vector<std::vector<FakeProcess>> censuses;
    // A dota2.exe of the Dota root (unless `image` says otherwise), started with `arguments`.
    FakeProcess client(std::uint32_t pid, const std::wstring& arguments,
                       std::optional<std::filesystem::path> image = std::nullopt) const;
    // The visible "Dota 2" window of `pid`.
    void showWindow(std::uint32_t pid);
    // 1-based number in `failable` of the call that fails.
    std::optional<std::size_t> failingCall;
    // Or the `occurrence`th call whose name starts with `prefix` ("show status", "steam requests").
    struct NamedFailure {
        std::string prefix;
        int occurrence = 1;
        int seen = 0;
    };
    std::optional<NamedFailure> failingNamed;

    // The parts of the world, for scripting and reading back.
    CallLog& log = fake.log;
    FakeClock& clock = fake.clock;
    FakeHttpTransport& lobby = fake.transport;
    FakeWindowSystem& windows = fake.windows;
    RecordingSleeper& sleeper = fake.sleeper;
    FakeProcesses& processes = fake.processes;  // steam.exe's start, and the closed client held for its exit
    FakeSteamClient& steam = fake.steam;
    FakeSteamRegistry registry;
    FakeProcessTable processTable;
    TempDir dir;
    std::filesystem::path steamFolder = dir / "Steam";
    std::filesystem::path dotaRoot = steamFolder / "steamapps" / "common" / "dota 2 beta";
    std::filesystem::path dotaExe = dotaRoot / "game" / "bin" / "win64" / "dota2.exe";

    // Record.
    // Every call, named, in order (the log's): "https /api/entry/context", "steamPath",
    // "table snapshot", "table open 7", "steam requests 193 (…)", "show status: <text>",
    // "process start steam.exe", …
    std::vector<std::string>& calls = fake.log.calls;
    // The calls that can fail, in order: every call but the releases (a handle closed, a library
    // freed, a lock given back), which happen where nothing may throw.
    std::vector<std::string> failable;
    std::vector<std::wstring> shown;
    // The requests as "<endpoint> <body>", in order.
    std::vector<std::string> requests() const;
    std::vector<std::string> phases() const;  // of the progress reports, in order
    int consumes() const;
    // Handles, sessions and Steam library resources still held.
    int openNow() const;

    // Runs enter with the Ticket and a progress callback that records the texts.
    JoinOutcome enter();
    // What enter takes, for callers that run enter themselves.
    const Platform& platform() const;
    const GameSide& game() const;
    const JoinSettings& settings() const;

private:
    void setUp();
    // Fails the call just logged as `name` when it is the failing one.
    void fault(const std::string& name);
    // Whether the library event `event` leaves something held that a release must give back.
    bool acquires(const std::string& event) const;
    GameSide game_{registry, processTable};
    SteamClientPin pin_ = fake.steam.pin();
    JoinSettings settings_{HttpHost{L"lobby.test", 443}, pin_};
    int steamHeld_ = 0;
};

// Expected request lines.
std::string contextRequest();
std::string consumeRequest();
std::string progressRequest(const std::string& phase);

}  // namespace quorvel::testing
