#pragma once
// FakePlatform: every platform seam as a fake, each reporting its calls to one CallLog, whose
// fault hook can fail (or stop the world at) any of them; `platform` is what the code under test
// takes. Steam's client library (the modules, the locked file and the environment) is the
// FakeSteamClient.

#include "platform/platform.hpp"
#include "support/call_log.hpp"
#include "support/fake_clocks.hpp"
#include "support/fake_files.hpp"
#include "support/fake_http_transport.hpp"
#include "support/fake_known_folders.hpp"
#include "support/fake_named_locks.hpp"
#include "support/fake_processes.hpp"
#include "support/fake_registry.hpp"
#include "support/fake_steam_client.hpp"
#include "support/fake_windows.hpp"

#include <memory>

namespace quorvel::testing {

struct FakePlatform {
    FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    CallLog log;
    FakeFiles files;
    FakeProcesses processes;
    FakeNamedLocks locks;
    FakeRegistry registry;
    FakeSteamClient steam;
    FakeWindowSystem windows;
    FakeHttpTransport transport;
    FakeClock clock;
    FakeTickClock ticks;
    RecordingSleeper sleeper;
    FakeKnownFolders folders;
    FakeLocations locations;
    Platform platform;
};

// The base of a test world over a FakePlatform of its own, or over one that another world shares
// (the join-mode tests run an install and a join over one platform, as the program does).
class OverFakePlatform {
protected:
    OverFakePlatform() : own_(std::make_unique<FakePlatform>()), fake(*own_) {}
    explicit OverFakePlatform(FakePlatform& shared) : fake(shared) {}
    OverFakePlatform(const OverFakePlatform&) = delete;
    OverFakePlatform& operator=(const OverFakePlatform&) = delete;

private:
    std::unique_ptr<FakePlatform> own_;

public:
    FakePlatform& fake;
};

// Seams that replace a FakePlatform's own (real ones, in the Windows tests); null keeps the fake.
struct PlatformParts {
    Files* files = nullptr;
    Processes* processes = nullptr;
    NamedLocks* locks = nullptr;
    Registry* registry = nullptr;
    ModuleLoader* modules = nullptr;
    LockedFileOpener* lockedFiles = nullptr;
    ProcessEnvironment* environment = nullptr;
    WindowSystem* windows = nullptr;
    HttpTransport* transport = nullptr;
    const Clock* clock = nullptr;
    const TickClock* ticks = nullptr;
    Sleeper* sleeper = nullptr;
    const KnownFolders* folders = nullptr;
    const ProgramLocations* locations = nullptr;
};

// The platform of `fake` with the seams that `parts` names in place of the fake's.
Platform platformWith(FakePlatform& fake, const PlatformParts& parts);

}  // namespace quorvel::testing
