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

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

struct InstallWorld {
    // Over a FakePlatform of its own, or over `shared` (which a join uses as well).
    InstallWorld();
    explicit InstallWorld(FakePlatform& shared);
    InstallWorld(const InstallWorld&) = delete;
    InstallWorld& operator=(const InstallWorld&) = delete;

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

private:
    InstallWorld(std::unique_ptr<FakePlatform> own, FakePlatform* shared);
    std::unique_ptr<FakePlatform> own_;

public:
    FakePlatform& fake;
    // The fakes installing reaches, by name.
    CallLog& log;
    FakeLocations& locations;
    FakeKnownFolders& folders;
    FakeFiles& files;
    FakeRegistry& registry;
    FakeProcesses& processes;  // the health checks: healthy when the program file exists
    FakeNamedLocks& locks;
    FakeClock& clock;
    FakeHttpTransport& transport;
    FakeTickClock& ticks;
    const Platform& platform;
    InstallSettings settings{HttpHost{L"update.test", 443}, runningBuild()};
    TempDir dir;
};

// A plausible executable image of `size` bytes: "MZ", then bytes derived from `seed`.
std::string fakeImage(std::size_t size, char seed);

// The Release of an image.
Release releaseOf(std::uint64_t build, const std::string& image);

}  // namespace quorvel::testing
