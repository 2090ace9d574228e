#pragma once
// InstallWorld: a FakePlatform set up for installing over a real temporary folder (the running exe
// in <temp>/download, the local application data in <temp>/local), with the update host scripted
// by path and the settings installing runs with.

#include "support/fake_platform.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"
#include "update/install_layout.hpp"
#include "update/install_settings.hpp"
#include "update/release.hpp"
#include "update/running_build.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

struct InstallWorld : OverFakePlatform {
    // Over a FakePlatform of its own, or over `shared` (which a join uses as well).
    InstallWorld() { setUp(); }
    explicit InstallWorld(FakePlatform& shared) : OverFakePlatform(shared) { setUp(); }

    // Scripts the update host: `path` answers `status` with `body`; any other path answers 404.
    void serve(const std::wstring& path, std::uint32_t status, std::string body);
    // The paths asked of the transport, in order.
    std::vector<std::wstring> requested() const;
    std::filesystem::path root() const { return folders.folder.value() / kInstallFolderName; }
    std::filesystem::path versionExe(std::uint64_t build) const {
        return root() / L"versions" / std::to_wstring(build) / kVersionExecutableName;
    }
    // The update log's lines, without their CR LF.
    std::vector<std::string> logLines() const;

    // The fakes installing reaches, by name.
    CallLog& log = fake.log;
    FakeLocations& locations = fake.locations;
    FakeKnownFolders& folders = fake.folders;
    FakeFiles& files = fake.files;
    FakeRegistry& registry = fake.registry;
    FakeProcesses& processes = fake.processes;  // the health checks: healthy when the program file exists
    FakeNamedLocks& locks = fake.locks;
    FakeClock& clock = fake.clock;
    FakeHttpTransport& transport = fake.transport;
    FakeTickClock& ticks = fake.ticks;
    const Platform& platform = fake.platform;
    InstallSettings settings{HttpHost{L"update.test", 443}, runningBuild()};
    TempDir dir;

private:
    void setUp();
};

// A plausible executable image of `size` bytes: "MZ", then bytes derived from `seed`.
std::string fakeImage(std::size_t size, char seed);

// The Release of an image.
Release releaseOf(std::uint64_t build, const std::string& image);

}  // namespace quorvel::testing
