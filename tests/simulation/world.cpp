// Drawing a world from a seed, describing it, and shrinking a failing one.

#include "simulation/simulation.hpp"

#include <sstream>
#include <string_view>

namespace quorvel::simulation {

// Draws a random World from a seed, renders it as readable text, and reduces a failing one to
// fewer faults, events and clients. drawWorld takes every decision from one Random made from the
// seed, in a fixed order, so inserting or reordering a draw changes every later choice for a given
// seed. pick turns a weighted list into one choice, and the name helpers give the words that
// describe prints. shrink reruns simulate on copies of a world and keeps each removal after which
// the run still fails. Random::next adds a fixed odd increment to state_ and mixes the sum with
// shifts and multiplications into the returned value.
std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {

// Sums the weights, rolls a number below the total, then walks the list subtracting each weight
// until the roll falls inside one. For example, weights 30, 35 and 10 give a total of 75. A roll
// of 40 skips the first entry (40 ≥ 30, leaving 10) and lands in the second (10 < 35). The last
// return is reached only if the walk matches no entry, and then yields the first choice.
template <typename Choice>
Choice pick(Random& random, std::initializer_list<std::pair<Choice, std::uint32_t>> weighted) {
    std::uint32_t total = 0;
    for (const auto& [choice, weight] : weighted) total += weight;
    std::uint32_t roll = random.below(total);
    for (const auto& [choice, weight] : weighted) {
        if (roll < weight) return choice;
        roll -= weight;
    }
    return weighted.begin()->first;
}

// Clients run in the Entry's mode more often than not, so that the silent connect is common.
ClientMode drawMode(Random& random, bool toolsMode) {
    // The weights sum to 115 in either mode. In tools mode a client is tools 60 times in 115 and
    // standard 20 times; in standard mode those two weights swap.
    return pick<ClientMode>(random, {{ClientMode::standard, toolsMode ? 20u : 60u},
                                     {ClientMode::tools, toolsMode ? 60u : 20u},
                                     {ClientMode::otherAddon, 10u},
                                     {ClientMode::insecure, 10u},
                                     {ClientMode::dedicated, 8u},
                                     {ClientMode::elsewhere, 7u}});
}

// Every case returns, so "?" comes back only for a value outside the listed enumerators; the same
// holds for the two name functions below.
const char* name(ClientMode mode) {
    switch (mode) {
    case ClientMode::standard: return "standard";
    case ClientMode::tools: return "tools";
    case ClientMode::otherAddon: return "tools, another addon";
    case ClientMode::insecure: return "tools, -insecure";
    case ClientMode::dedicated: return "dedicated server";
    case ClientMode::elsewhere: return "dota2.exe of another folder";
    }
    return "?";
}

// Gives the text that describe prints after "event at waiting call N: ".
const char* name(EventKind kind) {
    switch (kind) {
    case EventKind::clientExits: return "a client exits";
    case EventKind::clientStarts: return "a client starts";
    case EventKind::clientReplaced: return "a client is replaced by another dota2.exe under its pid";
    case EventKind::otherProgram: return "a client is replaced by another program under its pid";
    case EventKind::accountSwitches: return "Steam switches to another account";
    case EventKind::entryChanges: return "the lobby's Entry changes its server";
    case EventKind::versionDamaged: return "another program writes into a Version executable";
    }
    return "?";
}

const char* name(FaultKind kind) {
    switch (kind) {
    case FaultKind::fail: return "fails";
    case FaultKind::slow: return "is slow";
    case FaultKind::stop: return "the process stops";
    case FaultKind::powerCut: return "the power is cut";
    }
    return "?";
}

}  // namespace

// Each field takes the next draws from random in statement order, so moving a line here changes
// the World that a given seed produces.
World drawWorld(std::uint64_t seed) {
    Random random(seed);
    World world;
    world.seed = seed;
    world.install = pick<InstallState>(random, {{InstallState::none, 30},
                                                {InstallState::running, 35},
                                                {InstallState::newerActive, 10},
                                                {InstallState::newerCorrupt, 8},
                                                {InstallState::olderActive, 10},
                                                {InstallState::activeGarbage, 7}});
    // With nothing installed, && short-circuits and percent is not called, so that world consumes
    // one draw fewer from here on.
    world.clickedFromInstall = world.install != InstallState::none && random.percent(50);
    world.host = pick<UpdateHost>(random, {{UpdateHost::down, 15},
                                           {UpdateHost::upToDate, 50},
                                           {UpdateHost::newer, 20},
                                           {UpdateHost::newerWrongImage, 8},
                                           {UpdateHost::manifestGarbage, 7}});
    world.newerHealthy = random.percent(85);
    world.withTicket = random.percent(95);
    world.steamRegistered = random.percent(97);
    // 0 is the Entry's account, 1 another and 2 nobody, as describe prints them.
    world.account = pick<int>(random, {{0, 90}, {1, 6}, {2, 4}});
    world.mapPresent = random.percent(95);
    world.toolsMode = random.percent(60);
    // At most three clients; 40 worlds in 100 have none.
    const std::uint32_t clients = pick<std::uint32_t>(random, {{0, 40}, {1, 40}, {2, 12}, {3, 8}});
    for (std::uint32_t i = 0; i < clients; ++i) {
        // Pids go 100, 104, 108. A braced initializer evaluates its draws left to right, so mode
        // comes first, then the window draw (90%), then the leave-on-close draw (80%).
        world.clients.push_back(
            WorldClient{100 + 4 * i, drawMode(random, world.toolsMode), random.percent(90), random.percent(80)});
    }
    world.context = pick<LobbyContext>(random, {{LobbyContext::entry, 88},
                                                {LobbyContext::expired, 4},
                                                {LobbyContext::lobbyError, 4},
                                                {LobbyContext::notJson, 4}});
    world.consume = pick<LobbyConsume>(
        random, {{LobbyConsume::sameEntry, 90}, {LobbyConsume::otherEntry, 5}, {LobbyConsume::lobbyError, 5}});
    world.launch = pick<LaunchOutcome>(random, {{LaunchOutcome::rightClient, 75},
                                                {LaunchOutcome::withoutConnect, 8},
                                                {LaunchOutcome::nothing, 7},
                                                {LaunchOutcome::twoClients, 10}});
    // A count below 4 of waits before a launch brings its client.
    world.spawnAfterSleeps = random.below(4);
    world.pressesCloseEarly = random.percent(20);
    world.closesWindowAtEnd = random.percent(80);

    // A click waits a dozen or two times; its calls number from a few dozen to a few hundred.
    const std::uint32_t events = pick<std::uint32_t>(random, {{0, 40}, {1, 35}, {2, 15}, {3, 10}});
    for (std::uint32_t i = 0; i < events; ++i) {
        const EventKind kind = pick<EventKind>(random, {{EventKind::clientExits, 20},
                                                        {EventKind::clientStarts, 20},
                                                        {EventKind::clientReplaced, 20},
                                                        {EventKind::otherProgram, 10},
                                                        {EventKind::accountSwitches, 20},
                                                        {EventKind::entryChanges, 10},
                                                        {EventKind::versionDamaged, 10}});
        // Each event draws its kind, the waiting call it happens at (below 24) and a detail below
        // 1000, in that order.
        world.events.push_back(Event{kind, random.below(24), random.below(1000)});
    }
    // Faults follow all events, so a change in the event draws shifts every fault drawn from the
    // same seed.
    const std::uint32_t faults = pick<std::uint32_t>(random, {{0, 35}, {1, 35}, {2, 20}, {3, 10}});
    for (std::uint32_t i = 0; i < faults; ++i) {
        const FaultKind kind = pick<FaultKind>(
            random, {{FaultKind::fail, 55}, {FaultKind::slow, 20}, {FaultKind::stop, 15}, {FaultKind::powerCut, 10}});
        // Half of them at a call of a kind where the join decides or acts, as a fault at any
        // numbered call rarely meets one of those.
        // The actions themselves (a consume, a connect, a launch, a close request) twice as often.
        static const char* const decisive[] = {
            "https /api/entry/consume", "https /api/entry/consume", "process start steam.exe",
            "process start steam.exe",  "steam requests 193",       "steam requests 193",
            "window close",             "window close",             "https /api/entry/context",
            "table snapshot",           "process open",             "process start TXQ",
            "activeUser",               "moveDurably",              "writeWhole",
            "flush",                    "registry set",             "https /downloads/",
            "table open",               "steam load",
            "transport session",        "transport connect",
            "process of the health check", "process of the closed client"};
        // The array has 24 entries, with four names listed twice. A doubled name is therefore
        // drawn 2 times in 24 and any other name 1 time in 24.
        if (random.percent(50)) {
            // sizeof decisive / sizeof *decisive is the entry count, 24.
            const char* on = decisive[random.below(sizeof decisive / sizeof *decisive)];
            // A click opens a transport session for each of its half-dozen or more exchanges.
            const std::uint32_t at = random.below(std::string_view(on).starts_with("transport ") ? 8 : 2);
            world.faults.push_back(Fault{kind, at, random.below(1000), on});
        } else {
            // An empty name marks a fault placed among all calls, at one of the first 200.
            // describe tells the two forms apart by on.empty().
            world.faults.push_back(Fault{kind, random.below(200), random.below(1000), ""});
        }
    }
    return world;
}

// Prints one line per setting, then one line per client, event and fault, in the World's list
// order.
std::string describe(const World& world) {
    // Each array is indexed by its enum's value cast to int, so its entries must keep that enum's
    // order. drawWorld draws six InstallState values, and installs has six entries.
    static const char* const installs[] = {"nothing installed", "the running build installed and active",
                                           "a newer build installed and active",
                                           "a newer build active, its Version executable damaged",
                                           "an older build installed and active", "active.json unreadable"};
    static const char* const hosts[] = {"unreachable (404)", "up to date", "a newer release",
                                        "a newer release whose image does not match", "a manifest that is not JSON"};
    static const char* const contexts[] = {"the Entry", "an expired Entry", "a lobby error", "a body that is not JSON"};
    static const char* const consumes[] = {"the same Entry", "an Entry for another server", "a lobby error"};
    static const char* const launches[] = {"the client with the launch arguments", "a client without +connect",
                                           "no client", "two clients"};
    std::ostringstream out;
    // account prints "the Entry's" for 0, "another" for 1 and "nobody" for any other value.
    out << "seed " << world.seed << "\n"
        << "  install: " << installs[static_cast<int>(world.install)]
        << (world.clickedFromInstall ? "; the click runs the installed build" : "; the click runs the download")
        << "\n  update host: " << hosts[static_cast<int>(world.host)]
        << (world.newerHealthy ? "" : "; the newer build fails its health check") << "\n"
        << "  link: " << (world.withTicket ? "with a Ticket" : "none (an install run)") << "\n"
        << "  Steam: " << (world.steamRegistered ? "registered" : "not registered") << ", account "
        << (world.account == 0 ? "the Entry's" : world.account == 1 ? "another" : "nobody") << ", map "
        << (world.mapPresent ? "present" : "missing") << "\n"
        << "  Entry: " << (world.toolsMode ? "tools mode" : "standard mode") << "; context answers "
        << contexts[static_cast<int>(world.context)] << "; consume answers " << consumes[static_cast<int>(world.consume)]
        << "\n  a launch brings " << launches[static_cast<int>(world.launch)] << " after "
        << world.spawnAfterSleeps << " waits\n"
        << "  player: " << (world.pressesCloseEarly ? "presses close while the task runs; " : "")
        << (world.closesWindowAtEnd ? "closes the window at the end" : "leaves the window open") << "\n";
    for (const WorldClient& client : world.clients) {
        out << "  client pid " << client.pid << ": " << name(client.mode) << (client.window ? "" : ", no window")
            << (client.leavesOnClose ? "" : ", stays on a close request") << "\n";
    }
    for (const Event& event : world.events)
        out << "  event at waiting call " << event.at << ": " << name(event.kind) << " (" << event.detail << ")\n";
    for (const Fault& fault : world.faults) {
        // A named fault reads like "the call numbered 1 of those named "window close…""; an
        // unnamed one reads like "call 57".
        out << "  fault at " << (fault.on.empty() ? "call " : "the call numbered ") << fault.at
            << (fault.on.empty() ? "" : " of those named \"" + fault.on + "…\"") << ": " << name(fault.kind) << " ("
            << fault.detail << ")\n";
    }
    return out.str();
}

// Repeats full passes over faults, then events, then clients until a pass removes nothing. If
// simulate gives the same verdict for the same world, the result still fails and none of its
// faults, events or clients can be dropped singly while it keeps failing. The input itself is not
// checked to fail.
World shrink(const World& failing) {
    World smallest = failing;
    // Starts true so that the first pass runs.
    bool smaller = true;
    // A world counts as failing when its simulation does not pass.
    const auto stillFails = [](const World& world) { return !simulate(world).passed(); };
    // Drops each element of one of the world's lists in turn while the run still fails.
    const auto dropWhileFailing = [&](auto World::*list) {
        for (std::size_t i = 0; i < (smallest.*list).size(); ++i) {
            World candidate = smallest;
            auto& candidates = candidate.*list;
            // Removes element i from the copy only; smallest changes only if the copy still fails.
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
            if (stillFails(candidate)) {
                smallest = candidate;
                smaller = true;
                // After a kept removal, the next element has moved into index i, so i steps back
                // to test it. At i = 0 the unsigned index wraps, and the loop's ++i brings it back
                // to 0.
                --i;
            }
        }
    };
    while (smaller) {
        smaller = false;
        dropWhileFailing(&World::faults);
        dropWhileFailing(&World::events);
        dropWhileFailing(&World::clients);
    }
    return smallest;
}

}  // namespace quorvel::simulation
