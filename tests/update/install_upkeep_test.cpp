#include "update/install_upkeep.hpp"

#include "support/fake_install.hpp"
#include "update/activation.hpp"
#include "update/prepare_launcher.hpp"
#include "update/protocol_registration.hpp"
#include "update/update_client.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

constexpr std::uint64_t kThisBuild = 2026092001;

struct InstallUpkeep : ::testing::Test {
    testing::InstallWorld world;
    const std::string running = testing::readFile(world.locations.module);
    const ProgressCallback quiet = [](const std::wstring&) {};

    std::filesystem::path versions() { return world.root() / "versions"; }
    std::filesystem::path prepare(bool checking) { return prepareLauncher(world.platform, world.settings, quiet, checking); }
    void publish(std::uint64_t build, const std::string& image) {
        const Release release = testing::releaseOf(build, image);
        world.serve(kUpdateManifestPath, 200, releaseToJson(release).dump());
        world.serve(releaseDownloadPath(release), 200, image);
    }
    void makeActive(std::uint64_t build, const std::string& image) {
        testing::writeFile(world.versionExe(build), image);
        testing::writeFile(world.root() / "active.json", releaseToJson(testing::releaseOf(build, image)).dump(2));
    }
    std::set<std::wstring> names(const std::filesystem::path& folder) {
        std::set<std::wstring> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) found.insert(entry.path().filename().wstring());
        return found;
    }
    std::vector<std::string> events() {
        std::vector<std::string> found;
        for (const std::string& line : world.logLines()) found.push_back(nlohmann::json::parse(line).at("event"));
        return found;
    }
    // The Install root's size as the player's file manager counts it: every regular file below it.
    std::uintmax_t realSize() {
        std::uintmax_t total = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(world.root())) {
            if (entry.is_regular_file() && !entry.is_symlink()) total += entry.file_size();
        }
        return total;
    }
    std::uint32_t estimatedSize() { return world.registry.dwords[kUninstallKey][L"EstimatedSize"]; }
};

// Six updates in a row leave this program's build, the one replaced and the active one; a folder of
// a build whose program still runs is kept until it no longer does.
TEST_F(InstallUpkeep, UpdatesLeaveTheActiveTheReplacedAndTheRunningBuilds) {
    prepare(false);
    world.processes.running = {world.versionExe(kThisBuild + 1)};
    for (std::uint64_t build = kThisBuild + 1; build <= kThisBuild + 6; ++build) {
        publish(build, testing::fakeImage(70'000, static_cast<char>('a' + build % 20)));
        ASSERT_EQ(prepare(true), world.versionExe(build));
    }
    EXPECT_EQ(names(versions()), (std::set<std::wstring>{L"2026092001", L"2026092002", L"2026092006", L"2026092007"}));
    world.processes.running.clear();
    EXPECT_EQ(prepare(true), world.versionExe(kThisBuild + 6));
    // Re-activating the active build replaces nothing: the build before it goes too.
    EXPECT_EQ(names(versions()), (std::set<std::wstring>{L"2026092001", L"2026092007"}));
    EXPECT_EQ(parseRelease(nlohmann::json::parse(testing::readFile(world.root() / "active.json"))).build, kThisBuild + 6);
    EXPECT_EQ(estimatedSize(), (realSize() + 1'023) / 1'024);
    for (const std::string& event : events()) EXPECT_TRUE(event == "update_activated" || event == "up_to_date") << event;
}

#ifndef _WIN32
// Under Wine links come from the Unix side: tests/win32/install_exe_test.cpp.
// Only real folders named by a build number are removed: files, other names and links stay, and
// nothing a link names is touched; with versions itself a link nothing is removed at all.
TEST_F(InstallUpkeep, NeverRemovesThroughALinkOrAnythingButABuildFolder) {
    const std::filesystem::path outside = world.dir / "outside";
    testing::writeFile(outside / "2026091000" / "keep.txt", "theirs");
    testing::writeFile(versions() / "2026091500" / kVersionExecutableName, "old");
    testing::writeFile(versions() / "notes" / "keep.txt", "theirs");
    testing::writeFile(versions() / "2026091600", "a file");
    std::filesystem::create_directory_symlink(outside / "2026091000", versions() / "2026091000");
    prepare(false);
    EXPECT_EQ(names(versions()),
              (std::set<std::wstring>{L"2026091000", L"2026091600", L"2026092001", L"notes"}));
    EXPECT_EQ(testing::readFile(outside / "2026091000" / "keep.txt"), "theirs");

    // versions as a link to a folder elsewhere: none of its build folders is removed.
    std::filesystem::remove_all(world.root());
    testing::writeFile(outside / "versions" / "2026091500" / kVersionExecutableName, "old");
    std::filesystem::create_directories(world.root());
    std::filesystem::create_directory_symlink(outside / "versions", versions());
    prepare(false);
    EXPECT_TRUE(std::filesystem::exists(outside / "versions" / "2026091500" / kVersionExecutableName));
}
#endif

// The two rotated logs written last are kept, whatever their names' ticks say (they restart with
// the machine); update.log itself is never a rotated log.
TEST_F(InstallUpkeep, KeepsTheTwoRotatedLogsWrittenLast) {
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::pair<const char*, int> logs[] = {
        {"update-900.log", -40}, {"update-100.log", -10}, {"update-500.log", -30}, {"update-200.log", -20}};
    for (const auto& [name, minutes] : logs) {
        testing::writeFile(world.root() / name, "{}\r\n");
        std::filesystem::last_write_time(world.root() / name, now + std::chrono::minutes(minutes));
    }
    testing::writeFile(world.root() / "update-notes.log", "theirs");
    prepare(true);
    EXPECT_EQ(names(world.root()), (std::set<std::wstring>{L"active.json", L"update-100.log", L"update-200.log",
                                                            L"update-notes.log", L"update.log", L"versions"}));
}

// A folder that cannot be removed now (a file of it in use) is noted in the log, and removed by a
// later run once it can be.
TEST_F(InstallUpkeep, AFailedRemovalIsLoggedAndTriedAgain) {
    testing::writeFile(versions() / "2026091500" / kVersionExecutableName, "old");
    world.files.readOnlyFolder = versions() / "2026091500";
    EXPECT_EQ(prepare(false), world.versionExe(kThisBuild));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].rfind("version_not_removed: 2026091500: ", 0), 0u) << events()[0];
    EXPECT_TRUE(std::filesystem::exists(versions() / "2026091500"));
    EXPECT_EQ(estimatedSize(), (realSize() + 1'023) / 1'024);

    world.files.readOnlyFolder.reset();
    prepare(false);
    EXPECT_EQ(names(versions()), std::set<std::wstring>{L"2026092001"});
}

// Stops the world after each operation of a run that installs a newer build and removes two old
// ones, then runs again: the next run always works, the active build is intact, and what was left
// is removed.
TEST_F(InstallUpkeep, ARunStoppedAfterAnyOperationIsCompletedByTheNextRun) {
    const std::string newer = testing::fakeImage(70'000, 'n');
    const auto arrange = [&](testing::InstallWorld& fresh) {
        testing::writeFile(fresh.locations.module, running);
        testing::writeFile(fresh.root() / "versions" / "2026091500" / kVersionExecutableName, "old");
        testing::writeFile(fresh.root() / "versions" / "2026091600" / kVersionExecutableName, "old");
        testing::writeFile(fresh.root() / "versions" / "2026091600" / "extra.dat", "old");
        testing::writeFile(fresh.root() / "update-1.log", "{}\r\n");
        testing::writeFile(fresh.root() / "update-2.log", "{}\r\n");
        testing::writeFile(fresh.root() / "update-3.log", "{}\r\n");
        const Release release = testing::releaseOf(kThisBuild + 1, newer);
        fresh.serve(kUpdateManifestPath, 200, releaseToJson(release).dump());
        fresh.serve(releaseDownloadPath(release), 200, newer);
    };
    arrange(world);
    prepare(true);
    const std::size_t operations = world.log.calls.size();
    EXPECT_EQ(names(versions()), (std::set<std::wstring>{L"2026092001", L"2026092002"}));

    for (std::size_t stop = 0; stop <= operations; ++stop) {
        SCOPED_TRACE("stopped after operation " + std::to_string(stop));
        testing::InstallWorld fresh;
        arrange(fresh);
        fresh.log.stopAfter(stop);
        try {
            prepareLauncher(fresh.platform, fresh.settings, quiet, true);
        } catch (const std::exception&) {
            // The stopped run may end any way at all.
        }
        fresh.log.fault = nullptr;
        std::filesystem::path selected;
        try {
            selected = prepareLauncher(fresh.platform, fresh.settings, quiet, true);
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "the next run failed: " << failure.what();
            continue;
        }
        EXPECT_EQ(selected, fresh.versionExe(kThisBuild + 1));
        EXPECT_EQ(testing::readFile(fresh.versionExe(kThisBuild + 1)), newer);
        EXPECT_EQ(names(fresh.root() / "versions"), (std::set<std::wstring>{L"2026092001", L"2026092002"}));
        std::size_t rotated = 0;
        for (const std::wstring& name : names(fresh.root())) rotated += name.rfind(L"update-", 0) == 0 ? 1 : 0;
        EXPECT_LE(rotated, kRotatedLogsKept);
    }
}

}  // namespace
}  // namespace quorvel
