#pragma once
// The simulator of whole clicks: from a 64-bit seed, a world (the install and its Version folders,
// Steam and Dota, the running clients, the account, the lobby and the update host), a schedule of
// events (clients that exit, start or are replaced under the same pid, the account switching,
// the lobby's Entry changing, a Version executable damaged by another program) and faults at the platform's calls (each failure a seam can give, a
// slow answer, a stop of the process, a power cut); then the program's own join run over the fake
// platform, the run after a stop, and the promises of the join checked on the call log and the
// world's end state.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel::simulation {

// splitmix64: the same numbers from the same seed on every machine and library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // In [0, bound).
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    bool percent(std::uint32_t chance) { return below(100) < chance; }

private:
    std::uint64_t state_;
};

// How a running Dota client was started.
enum class ClientMode {
    standard,       // "-novid"
    tools,          // "-tools -addon <the Entry's addon>"
    otherAddon,     // "-tools -addon another"
    insecure,       // "-tools -addon <addon> -insecure"
    dedicated,      // a dedicated server: never a client
    elsewhere,      // a dota2.exe of another folder
};

struct WorldClient {
    std::uint32_t pid = 0;
    ClientMode mode = ClientMode::standard;
    bool window = true;         // it has its visible "Dota 2" window
    bool leavesOnClose = true;  // a close request ends it (the player confirms the exit)
};

enum class EventKind {
    clientExits,      // the oldest running client ends
    clientStarts,     // another client starts (in a drawn mode)
    clientReplaced,   // a client ends and another dota2.exe takes its pid
    otherProgram,     // a client ends and a program of another name takes its pid
    accountSwitches,  // Steam logs in another account
    entryChanges,     // the lobby's Entry for the Ticket changes its server
    versionDamaged,   // another program writes into a Version executable that is not running
};

enum class FaultKind {
    fail,      // the call fails as the seam can fail it
    slow,      // the call takes `detail` seconds
    stop,      // the process stops at this call: it and everything after never happen
    powerCut,  // a stop, and the bytes not flushed are lost
};

struct Event {
    EventKind kind = EventKind::clientExits;
    // Takes effect at this waiting call (a lobby request, a census, a sleep, a process open or
    // wait), counted from 0 over the whole simulation.
    std::size_t at = 0;
    std::uint32_t detail = 0;
};

struct Fault {
    FaultKind kind = FaultKind::fail;
    // Without `on`: the number of the call in the log, from 0. With it: the number (from 0) of
    // the call among those whose name starts with `on`. Two names stand for a process rather than
    // a call: "process of the health check" (a Version executable started with --health-check)
    // and "process of the closed client" (the client a restart opens); a failure there is a state
    // of that process that every later wait or exit-code read on it meets (its waits fail, it
    // outlives them, its exit code cannot be read, it ends with a crash code).
    std::size_t at = 0;
    std::uint32_t detail = 0;
    std::string on;
};

enum class InstallState { none, running, newerActive, newerCorrupt, olderActive, activeGarbage };
enum class UpdateHost { down, upToDate, newer, newerWrongImage, manifestGarbage };
enum class LobbyContext { entry, expired, lobbyError, notJson };
enum class LobbyConsume { sameEntry, otherEntry, lobbyError };
enum class LaunchOutcome { rightClient, withoutConnect, nothing, twoClients };

struct World {
    std::uint64_t seed = 0;
    InstallState install = InstallState::none;
    bool clickedFromInstall = false;  // the click runs the installed Version executable
    UpdateHost host = UpdateHost::upToDate;
    bool newerHealthy = true;
    bool withTicket = true;  // the click carries a join link; without one it only installs
    bool steamRegistered = true;
    int account = 0;  // 0: the Entry's, 1: another, 2: nobody logged in
    bool mapPresent = true;
    std::vector<WorldClient> clients;
    bool toolsMode = true;
    LobbyContext context = LobbyContext::entry;
    LobbyConsume consume = LobbyConsume::sameEntry;
    LaunchOutcome launch = LaunchOutcome::rightClient;
    std::uint32_t spawnAfterSleeps = 0;
    bool pressesCloseEarly = false;
    bool closesWindowAtEnd = true;
    std::vector<Event> events;
    std::vector<Fault> faults;
};

World drawWorld(std::uint64_t seed);
std::string describe(const World& world);

// What one simulation found.
struct Outcome {
    std::vector<std::string> broken;  // each promise broken, with what broke it
    std::vector<std::string> log;     // the whole call log of every run, the temporary folder as <tmp>
    std::set<std::string> reached;    // branches reached: "phase …", "text …", "path …"
    std::size_t promisesChecked = 0;
    bool passed() const { return broken.empty(); }
};

Outcome simulate(const World& world);

// The branches the coverage report names, for listing those never reached.
std::vector<std::string> coverageKeys();

// A smaller world that still breaks a promise: events and faults removed one at a time, and
// clients, while the failure stays.
World shrink(const World& failing);

}  // namespace quorvel::simulation
