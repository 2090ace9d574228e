/*
 * Builds the join test world. setUp writes a Steam folder and a Dota root on disk, scripts the
 * lobby's entry and wires hooks, so that lobby requests, Steam library events, census snapshots
 * and every logged call feed back into the world. Steam acquisitions and releases keep steamHeld_,
 * and openNow adds it to the open handles of the lobby, the table and the processes. enter fills
 * in the default context and consume answers only where a test gave none, then runs the join and
 * turns a thrown exception into a message. fault counts each failable call and throws at the
 * scripted one.
 */
#include "support/fake_join_world.hpp"

#include "common/error.hpp"
#include "common/text.hpp"

#include <algorithm>

namespace quorvel::testing {
namespace {

constexpr std::wstring_view kApiPrefix = L"/api/entry/";

std::wstring lobbyPath(const std::string& endpoint) {
    return std::wstring(kApiPrefix) + toWide(endpoint);
}

// This cuts the prefix off by length only, so callers pass it only paths that start with
// kApiPrefix.
std::string endpointOf(const std::wstring& path) {
    return toNarrow(path.substr(kApiPrefix.size()));
}

// These are the library events that may take hold of something; acquires then decides whether the
// step actually did.
bool isAcquisition(const std::string& event) {
    return event == "open" || event == "load" || event == "engine 0" || event.starts_with("engine 3 ");
}

nlohmann::json ticketBody() {
    return {{"ticket", FakeJoinWorld::kTicket}};
}

}  // namespace

void FakeJoinWorld::setUp() {
    writeFile(steamFolder / "steam.exe", "MZ steam");
    writeFile(steamFolder / "steamclient64.dll", "MZ");
    writeFile(dotaExe, "MZ dota");
    writeFile(dotaRoot / "game" / "dota_addons" / "txqarena" / "maps" / "duel.vpk", "map");
    // The paths are canonicalised only after the files are written, because canonical needs them
    // to exist; client and the tests then use the resolved forms.
    dotaRoot = std::filesystem::canonical(dotaRoot);
    dotaExe = std::filesystem::canonical(dotaExe);
    registry.path = steamFolder.wstring();
    registry.account = kAccount;
    entry = {{"roomId", "0123456789ab"},
             {"steamId", std::to_string(76561197960265728ULL + kAccount)},
             {"serverSteamId", kServer},
             {"addon", "txqarena"},
             {"map", "duel"},
             {"connectionType", "steam"},
             {"toolsMode", true},
             {"expiresAt", clock.time + 30}};
    // By default every progress report gets 200 with {}, because the single answer repeats.
    answerLobby("helper-progress", {{200, nlohmann::json::object()}});
    lobby.onStep = [this](HttpStep step) {
        // This fires at each request's open step, and only for lobby API paths, so other requests
        // over a shared transport never reach onLobbyRequest.
        if (step == HttpStep::openRequest && onLobbyRequest && lobby.path.starts_with(kApiPrefix))
            onLobbyRequest(endpointOf(lobby.path));
    };
    steam.onEvent = [this](const std::string& event) {
        if (FakeSteamClient::isRelease(event)) {
            // A release always gives one back, while an acquisition counts only when acquires says
            // the step succeeded; this way a failed open or load leaves nothing to release.
            --steamHeld_;
        } else if (isAcquisition(event) && acquires(event)) {
            ++steamHeld_;
        }
    };
    registry.log = &log;
    processTable.log = &log;
    processTable.onSnapshot = [this](int number) {
        // Snapshots are numbered from 1, so snapshot n takes censuses[n-1]. Past the end, the
        // table keeps the last census it got; with no censuses it keeps its own processes.
        const std::size_t index = static_cast<std::size_t>(number) - 1;
        if (index < censuses.size()) processTable.processes = censuses[index];
    };
    // Every call the log sees as failable passes through fault, which may throw.
    log.fault = [this](const std::string& name) { fault(name); };
}

const Platform& FakeJoinWorld::platform() const {
    return fake.platform;
}

const GameSide& FakeJoinWorld::game() const {
    return game_;
}

const JoinSettings& FakeJoinWorld::settings() const {
    return settings_;
}

bool FakeJoinWorld::acquires(const std::string& event) const {
    if (event == "open") return !steam.openFails;
    if (event == "load") return !steam.loadFails;
    // "engine 0" holds something only when the scripted connection is nonzero; any "engine 3 …"
    // event holds something only when the user is nonzero.
    if (event == "engine 0") return steam.connection != 0;
    return steam.user != 0;
}

FakeProcess FakeJoinWorld::client(std::uint32_t pid, const std::wstring& arguments,
                                  std::optional<std::filesystem::path> image) const {
    FakeProcess process;
    process.pid = pid;
    process.imagePath = image.value_or(dotaExe).wstring();
    // The creation time is derived from the pid, so pid 7 gets 1007 and distinct pids get distinct
    // times.
    process.creationTime = 1000 + pid;
    process.commandLine = L"dota2.exe " + arguments;
    return process;
}

void FakeJoinWorld::showWindow(std::uint32_t pid) {
    // The handle is pid*10 and the next field is pid+1, so pid 7 gives 70 and 8.
    windows.windows.push_back(WindowInfo{WindowHandle{pid * 10u}, pid, pid + 1, true, L"Dota 2"});
}

void FakeJoinWorld::answerLobby(const std::string& endpoint, const std::vector<LobbyAnswer>& answers) {
    std::vector<FakeHttpTransport::Answer>& scripted = lobby.answers[lobbyPath(endpoint)];
    // The new list replaces any earlier answers for the endpoint rather than adding to them.
    scripted.clear();
    for (const LobbyAnswer& answer : answers) scripted.push_back({answer.status, answer.body.dump()});
}

std::vector<std::string> FakeJoinWorld::requests() const {
    std::vector<std::string> lines;
    for (const FakeHttpTransport::Request& request : lobby.requests)
        if (request.path.starts_with(kApiPrefix)) lines.push_back(endpointOf(request.path) + " " + nlohmann::json::parse(request.body).dump());
    return lines;
}

std::vector<std::string> FakeJoinWorld::phases() const {
    std::vector<std::string> found;
    for (const FakeHttpTransport::Request& request : lobby.requests) {
        // at("phase") throws if a report has no phase.
        if (request.path == lobbyPath("helper-progress"))
            found.push_back(nlohmann::json::parse(request.body).at("phase").get<std::string>());
    }
    return found;
}

int FakeJoinWorld::consumes() const {
    return static_cast<int>(std::count_if(
        lobby.requests.begin(), lobby.requests.end(),
        [](const FakeHttpTransport::Request& request) { return request.path == lobbyPath("consume"); }));
}

int FakeJoinWorld::openNow() const {
    // Zero after a join means every lobby handle, opened table process, process handle and Steam
    // library resource has been given back.
    return lobby.handlesOpen + processTable.openNow() + processes.handlesOpen + steamHeld_;
}

JoinOutcome FakeJoinWorld::enter() {
    for (const char* endpoint : {"context", "consume"}) {
        // Only endpoints that have no answers get the entry, so answers a test scripted before
        // enter are kept.
        if (lobby.answers[lobbyPath(endpoint)].empty()) answerLobby(endpoint, {{200, entry}});
    }
    try {
        return {quorvel::enter(fake.platform, game_, settings_, kTicket,
                               [this](const std::wstring& text) {
                                   log.call("show status: " + toNarrow(text));
                                   shown.push_back(text);
                               }),
                ""};
    } catch (const std::exception& failure) {
        // Any std::exception, including the injected UserError, becomes the message and leaves the
        // result empty.
        return {std::nullopt, failure.what()};
    }
}

void FakeJoinWorld::fault(const std::string& name) {
    failable.push_back(name);
    const bool named =
        failingNamed && name.starts_with(failingNamed->prefix) && ++failingNamed->seen == failingNamed->occurrence;
    if (failingCall == failable.size() || named) throw UserError("injected failure of " + name);
}

std::string contextRequest() {
    return "context " + ticketBody().dump();
}

std::string consumeRequest() {
    return "consume " + ticketBody().dump();
}

std::string progressRequest(const std::string& phase) {
    return "helper-progress " + nlohmann::json{{"phase", phase}, {"ticket", FakeJoinWorld::kTicket}}.dump();
}

}  // namespace quorvel::testing
