// prepareLauncher with the Windows seams against the update host of the simulator: the product's
// own exe is installed, health-checked and registered, and its next release served as an update.
#include "update/prepare_launcher.hpp"
#include "build_config.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"
#include "platform/https_win32.hpp"
#include "platform/named_lock_win32.hpp"
#include "platform/process_win32.hpp"
#include "platform/registry_win32.hpp"
#include "platform/sha256.hpp"
#include "support/fake_install.hpp"
#include "support/lobby_simulator_win32.hpp"
#include "support/windows_process_win32.hpp"
#include "update/protocol_registration.hpp"
#include "update/running_build.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

namespace quorvel {
namespace {

// The Install lock under a name of this process's own, so that exe tests holding the real one in
// the shared prefix do not keep these waiting.
struct PrivateLock final : NamedLocks {
    // Suffixing the process id gives each test process a lock of its own under the real Win32
    // implementation.
    Win32NamedLocks real;
    LockAttempt tryLock(const std::wstring& name, std::uint32_t timeoutMs) override {
        return real.tryLock(name + L"-" + std::to_wstring(GetCurrentProcessId()), timeoutMs);
    }
};

// The registry below a private key of HKCU, removed at the end. (A registry sandbox would hide
// the simulator's CA, which the prefix trusts through HKCU.)
struct PrivateRegistry final : Registry {
    Win32Registry real;
    // Every key the code under test touches is rebased under this per-process path.
    const std::wstring prefix = L"Software\\QuorvelUpdateTests\\" + std::to_wstring(GetCurrentProcessId());
    // The tree is removed whatever the test's outcome, so leftovers never carry into the next run.
    ~PrivateRegistry() override { RegDeleteTreeW(HKEY_CURRENT_USER, prefix.c_str()); }
    std::optional<std::wstring> readString(const std::wstring& subKey, const std::wstring& name,
                                           std::uint32_t maxBytes) const override {
        return real.readString(prefix + L"\\" + subKey, name, maxBytes);
    }
    std::optional<std::uint32_t> readDword(const std::wstring& subKey, const std::wstring& name) const override {
        return real.readDword(prefix + L"\\" + subKey, name);
    }
    std::unique_ptr<RegistryKey> createKey(const std::wstring& subKey) override {
        return real.createKey(prefix + L"\\" + subKey);
    }
    bool deleteTree(const std::wstring& subKey) override { return real.deleteTree(prefix + L"\\" + subKey); }
    // Reads the protocol command's default value directly through Win32, bypassing the seam under
    // test. It returns "(none)" when the value is missing or too long for the 4,096-character
    // buffer, so a failed comparison shows that case.
    std::wstring commandValue() const {
        std::vector<wchar_t> buffer(4'096);
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const std::wstring key = prefix + L"\\" + kProtocolCommandKey;
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
            ERROR_SUCCESS) {
            return L"(none)";
        }
        return buffer.data();
    }
};

class PrepareAgainstSimulator : public ::testing::Test {
protected:
    // The built exe is copied to a folder with a non-ASCII name, so install paths must handle such
    // characters. `product` keeps its bytes, which every installed copy must match.
    PrepareAgainstSimulator() {
        locations.module = dir / L"下载" / "TXQNativeConnector.exe";
        std::filesystem::create_directories(locations.module.parent_path());
        std::filesystem::copy_file(testing::buildFolder() / "bin" / "TXQNativeConnector.exe", locations.module);
        folders.folder = dir / "local";
        product = testing::readFile(locations.module);
    }

    // `checking` goes straight to `prepareLauncher`, which returns the path of the exe to run.
    std::filesystem::path prepare(bool checking) { return prepareLauncher(platform, settings, progress, checking); }
    // Each build is installed in its own folder, named by its number, under versions.
    std::filesystem::path versionExe(std::uint64_t build) {
        return *folders.folder / L"TXQConnectorNative\\versions" / std::to_wstring(build) / L"TXQNativeConnector.exe";
    }
    // update.log holds one JSON object per CRLF-ended line, and the value of "event" is taken from
    // each. A last line without CRLF is not read.
    std::vector<std::string> events() {
        std::vector<std::string> found;
        const std::string log = testing::readFile(*folders.folder / L"TXQConnectorNative\\update.log");
        for (std::size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
            found.push_back(nlohmann::json::parse(log.substr(start, end - start)).at("event"));
        }
        return found;
    }

    testing::SimulatedLobby simulator;
    testing::TempDir dir;
    testing::FakeLocations locations;
    testing::FakeKnownFolders folders;
    LocalFiles files;
    PrivateRegistry registry;
    Win32Processes processes;
    PrivateLock locks;
    SystemClock clock;
    SystemTickClock ticks;
    WinHttpTransport transport;
    testing::FakePlatform fake;
    const Platform platform = testing::platformWith(fake, {.files = &files,
                                                           .processes = &processes,
                                                           .locks = &locks,
                                                           .registry = &registry,
                                                           .transport = &transport,
                                                           .clock = &clock,
                                                           .ticks = &ticks,
                                                           .folders = &folders,
                                                           .locations = &locations});
    // `simulator` is declared first, so its host exists before `settings` is built from it.
    const InstallSettings settings{simulator.host(), runningBuild()};
    std::string product;
    std::vector<std::wstring> shown;
    ProgressCallback progress = [this](const std::wstring& text) { shown.push_back(text); };
};

TEST_F(PrepareAgainstSimulator, InstallsThenTakesANewerReleaseFromTheUpdateHost) {
    simulator.publish(product, 2026092001);
    // Nothing here publishes a newer build than the one that runs (the skipped test below still
    // installs 2026092001), so the check finds it up to date and installs the running exe.
    EXPECT_EQ(prepare(true), versionExe(2026092001));
    EXPECT_EQ(testing::readFile(versionExe(2026092001)), product);
    // The protocol command quotes the installed exe's path and passes the link as "%1".
    EXPECT_EQ(registry.commandValue(), L"\"" + versionExe(2026092001).wstring() + L"\" \"%1\"");
    EXPECT_EQ(
        parseRelease(nlohmann::json::parse(testing::readFile(*folders.folder / L"TXQConnectorNative\\active.json")))
            .build,
        2026092001u);
    EXPECT_EQ(events(), std::vector<std::string>{"up_to_date"});
    EXPECT_EQ(shown, std::vector<std::wstring>{kCheckingForUpdate});

    // The next release of the same program: downloaded, verified, health-checked, activated.
    const std::string next = testing::readFile(testing::buildFolder() / "next-release" / "TXQNativeConnector.exe");
    // Without distinct bytes, the second check could not prove that the downloaded image was
    // installed.
    ASSERT_NE(next, product);
    const nlohmann::json manifest = simulator.publish(next, 2026092002);
    shown.clear();
    EXPECT_EQ(prepare(true), versionExe(2026092002));
    EXPECT_EQ(testing::readFile(versionExe(2026092002)), next);
    EXPECT_EQ(registry.commandValue(), L"\"" + versionExe(2026092002).wstring() + L"\" \"%1\"");
    // The log grows across calls, so the first call's event is still there.
    EXPECT_EQ(events(), (std::vector<std::string>{"up_to_date", "update_activated"}));
    EXPECT_EQ(shown, (std::vector<std::wstring>{kCheckingForUpdate, kDownloadingUpdate}));
    const nlohmann::json requests = simulator.requests();
    // At least two manifest fetches plus the image download; the last request must be the image,
    // named by its hash.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests.back().at("path"), "/downloads/native/" + manifest.at("sha256").get<std::string>() + ".exe");
}

TEST_F(PrepareAgainstSimulator, AnUnpublishedManifestIsSkippedAndTheRunningBuildServes) {
    // With no manifest published, the check is skipped with the updater's message and the running
    // build is still installed and registered.
    EXPECT_EQ(prepare(true), versionExe(2026092001));
    EXPECT_EQ(events(), std::vector<std::string>{"update_skipped: 更新服务返回异常"});
    EXPECT_EQ(shown, (std::vector<std::wstring>{kCheckingForUpdate, kUpdateUnavailable}));
    EXPECT_EQ(registry.commandValue(), L"\"" + versionExe(2026092001).wstring() + L"\" \"%1\"");
}

TEST_F(PrepareAgainstSimulator, PlacedUpdateFilesAreServedAndScriptedAnswersStillComeFirst) {
    // A folder of the build tree, which the simulator sees under its own name.
    const std::string name = "update-host-" + std::to_string(GetCurrentProcessId());
    const std::filesystem::path placed = testing::buildFolder() / name;
    const std::string next = testing::readFile(testing::buildFolder() / "next-release" / "TXQNativeConnector.exe");
    const Release release{2026092002, next.size(), sha256Hex(next)};
    testing::writeFile(placed / "native-connector-update.json", releaseToJson(release).dump());
    testing::writeFile(placed / "native" / (release.sha256 + ".exe"), next);
    // `simulatorPathOf` turns the build-tree path into the path the simulator sees on its side.
    simulator.serveDownloadsFrom(testing::simulatorPathOf(testing::buildFolder() / name));

    // The scripted 503 takes precedence over the placed image for one request. The first `prepare`
    // therefore skips, and the second installs the placed release.
    simulator.script(
        nlohmann::json{{"path", "/downloads/native/" + release.sha256 + ".exe"}, {"status", 503}, {"times", 1}});
    EXPECT_EQ(prepare(true), versionExe(2026092001));
    EXPECT_EQ(prepare(true), versionExe(2026092002));
    EXPECT_EQ(events(), (std::vector<std::string>{"update_skipped: 更新服务返回异常", "update_activated"}));
    EXPECT_EQ(testing::readFile(versionExe(2026092002)), next);
    std::filesystem::remove_all(placed);
}

// A release tree that scripts/release wrote (scripts/check-release names it in QUORVEL_RELEASE_TREE,
// a path on the simulator's machine): the running build takes it as an update, and active.json
// then holds exactly the published manifest.
TEST_F(PrepareAgainstSimulator, AReleaseTreeFromTheReleaseScriptIsInstalledAndActivated) {
    const char* tree = std::getenv("QUORVEL_RELEASE_TREE");
    if (tree == nullptr || *tree == '\0')
        GTEST_SKIP() << "QUORVEL_RELEASE_TREE names no release tree (scripts/check-release sets it)";
    // The variable holds a host path, and Wine exposes the host's root as drive Z:, so prefixing
    // "Z:" gives this process's view of the tree.
    const std::filesystem::path seen = L"Z:" + toWide(tree);
    const std::string manifestText = testing::readFile(seen / "native-connector-update.json");
    const Release release = parseRelease(nlohmann::json::parse(manifestText));
    // Only a build newer than the running one is taken as an update.
    ASSERT_GT(release.build, config::kRunningBuild);
    const std::string image = testing::readFile(seen / "native" / (release.sha256 + ".exe"));

    // The simulator runs on the host, so it gets the path unchanged.
    simulator.serveDownloadsFrom(tree);
    EXPECT_EQ(prepare(true), versionExe(release.build));
    EXPECT_EQ(events(), std::vector<std::string>{"update_activated"});
    EXPECT_EQ(testing::readFile(versionExe(release.build)), image);
    EXPECT_EQ(registry.commandValue(), L"\"" + versionExe(release.build).wstring() + L"\" \"%1\"");
    // active.json must match the published manifest byte for byte, not merely parse to the same
    // release.
    EXPECT_EQ(testing::readFile(*folders.folder / L"TXQConnectorNative\\active.json"), manifestText);
}

}  // namespace
}  // namespace quorvel
