/*
 * Tests uninstall and finishUninstall against a fake install world. The fixture adds a temporary
 * folder and a Steam exe beside the install that must survive, installs through prepareLauncher,
 * and checks a complete install with installed(). The tests cover: removal from outside the root;
 * which protocol keys count as ours by the program their command runs; refusal while either lock
 * is busy; hand-off to a temporary copy when run from inside the root; an uninstall stopped after
 * any platform call; links in the root; and a folder that cannot be removed. Each uninstall takes
 * the join lock and then the install lock before touching registry or files.
 */
#include "update/uninstall.hpp"

#include "common/text.hpp"
#include "support/fake_install.hpp"
#include "support/message_of.hpp"
#include "update/activation.hpp"
#include "update/prepare_launcher.hpp"
#include "update/protocol_registration.hpp"

#include <gtest/gtest.h>

#include <cwctype>

namespace quorvel {
namespace {

using testing::messageOf;

// Build the fake world installs; installed() and the hand-off test find the version exe by it.
constexpr std::uint64_t kInstalledBuild = 2026092001;
// Join lock name given to every uninstall; it is created and waited on before the install lock,
// and making it busy makes uninstall refuse.
const std::wstring kJoinLockForUninstall = L"Local\\TXQWebEntry";

struct Uninstall : ::testing::Test {
    Uninstall() {
        world.folders.temporary = world.dir / "temp";
        std::filesystem::create_directories(*world.folders.temporary);
        testing::writeFile(world.dir / "local" / "Steam" / "steam.exe", "steam");
    }
    // The callback ignores every text it is given.
    void install(testing::InstallWorld& target) { prepareLauncher(target.platform, target.settings, [](const std::wstring&) {}, false); }
    // True only if all four agree: active.json parses to the release of kInstalledBuild with the
    // running module's bytes, the version exe holds those bytes, the protocol command runs that
    // exe, and the uninstall entry's DisplayIcon names it.
    bool installed(testing::InstallWorld& target) {
        const std::string running = testing::readFile(target.locations.module);
        const Release release = parseRelease(nlohmann::json::parse(testing::readFile(target.root() / "active.json")));
        return release == testing::releaseOf(kInstalledBuild, running) &&
               testing::readFile(target.versionExe(kInstalledBuild)) == running &&
               target.registry.values[kProtocolCommandKey][L""] == protocolCommand(target.versionExe(kInstalledBuild)) &&
               target.registry.values[kUninstallKey][L"DisplayIcon"] == target.versionExe(kInstalledBuild).wstring();
    }
    testing::InstallWorld world;
};

TEST_F(Uninstall, FromOutsideTheInstallRootRemovesKeysEntryAndFolderAndNothingElse) {
    install(world);
    // Test protocol keys whose command runs a program under the root count as ours, even though
    // that exe does not exist.
    world.registry.values[kTestProtocolKey][L""] = L"TXQ native experiment";
    world.registry.values[kTestProtocolCommandKey][L""] = protocolCommand(world.root() / "old" / "a.exe");
    // Cleared so the expected sequence below holds only uninstall's own lock calls.
    world.locks.events.clear();

    // The module lies outside the root, so the removal is done here with no hand-off.
    EXPECT_EQ(uninstall(world.platform, kJoinLockForUninstall, false), UninstallEnd::removed);
    EXPECT_FALSE(std::filesystem::exists(world.root()));
    // The test protocol keys go as well; the count is printed on failure.
    EXPECT_TRUE(world.registry.values.empty()) << world.registry.values.size();
    EXPECT_TRUE(world.registry.dwords.empty());
    EXPECT_EQ(testing::readFile(world.dir / "local" / "Steam" / "steam.exe"), "steam");
    EXPECT_TRUE(std::filesystem::exists(world.locations.module));
    EXPECT_TRUE(std::filesystem::is_empty(*world.folders.temporary));  // no hand-off
    // Both locks are waited on with a zero time-out, so a busy one is refused rather than waited
    // for; each is then released and closed.
    EXPECT_EQ(world.locks.events,
              (std::vector<std::wstring>{L"create " + kJoinLockForUninstall, L"wait 0", std::wstring(L"create ") + kInstallLockName,
                                         L"wait 0", L"release", L"close", L"release", L"close"}));
    // A second run finds nothing to remove and succeeds.
    EXPECT_EQ(uninstall(world.platform, kJoinLockForUninstall, true), UninstallEnd::removed);
}

// A protocol key is removed only when its command's program lies strictly inside the Install root,
// compared without regard to letter case.
TEST_F(Uninstall, KeepsProtocolKeysThatRunAProgramOutsideTheInstallRoot) {
    // "@" stands for the Install root, "^" for it in capitals.
    const struct {
        std::wstring command;
        bool removed;
    } cases[] = {
        {L"\"@/versions/2026092001/TXQNativeConnector.exe\" \"%1\"", true},
        {L"\"^/versions/1/TXQNativeConnector.exe\" \"%1\"", true},  // letter case differs
        {L"@/a.exe %1", true},                                       // unquoted
        {L"\"C:\\Python\\helper.exe\" \"%1\"", false},
        {L"\"@-old/a.exe\" \"%1\"", false},                          // a sibling sharing the prefix
        {L"\"@/../Steam/steam.exe\" \"%1\"", false},                 // leaves the root again
        {L"\"@\" \"%1\"", false},                                    // the root itself
        {L"\"versions/1/TXQNativeConnector.exe\" \"%1\"", false},    // relative
        {L"", false},
    };
    // Each case gets a fresh world so one case's removals cannot hide another's.
    for (const auto& c : cases) {
        SCOPED_TRACE(toNarrow(c.command));
        testing::InstallWorld fresh;
        const std::wstring root = fresh.root().wstring();
        std::wstring command;
        // Substitutes the root path for '@' and its upper-case form for '^'; e.g.
        // "^/versions/1/..." must still match, proving the comparison ignores case.
        for (const wchar_t ch : c.command) {
            if (ch == L'@') {
                command += root;
            } else if (ch == L'^') {
                for (const wchar_t r : root) command += static_cast<wchar_t>(std::towupper(r));
            } else {
                command += ch;
            }
        }
        // All three keys share one command, so they must be removed or kept together.
        fresh.registry.values[kProtocolKey][L""] = L"Quorvel";
        fresh.registry.values[kProtocolCommandKey][L""] = command;
        fresh.registry.values[kTestProtocolCommandKey][L""] = command;
        EXPECT_EQ(uninstall(fresh.platform, kJoinLockForUninstall, true), UninstallEnd::removed);
        EXPECT_EQ(fresh.registry.values.count(kProtocolKey), c.removed ? 0u : 1u);
        EXPECT_EQ(fresh.registry.values.count(kProtocolCommandKey), c.removed ? 0u : 1u);
        EXPECT_EQ(fresh.registry.values.count(kTestProtocolCommandKey), c.removed ? 0u : 1u);
    }
    // The downloaded exe, outside the root, keeps its test protocol.
    testing::InstallWorld downloaded;
    // registerTestProtocol points at the downloaded exe, which lies outside the root, so its key
    // stays.
    registerTestProtocol(downloaded.registry, downloaded.locations);
    uninstall(downloaded.platform, kJoinLockForUninstall, true);
    EXPECT_EQ(downloaded.registry.values.count(kTestProtocolCommandKey), 1u);
    // No command at all: the key is not known to be ours.
    testing::InstallWorld bare;
    // A display name without a command key is not enough to remove the key.
    bare.registry.values[kProtocolKey][L""] = L"Quorvel";
    uninstall(bare.platform, kJoinLockForUninstall, true);
    EXPECT_EQ(bare.registry.values.count(kProtocolKey), 1u);
}

// For each lock in turn: uninstall throws kUninstallBusy before any registry event or file access,
// the install stays complete and no lock is left held.
TEST_F(Uninstall, RefusesWhileAJoinOrAnUpdateRunsAndRemovesNothing) {
    install(world);
    for (const std::wstring& busy : {kJoinLockForUninstall, std::wstring(kInstallLockName)}) {
        SCOPED_TRACE(toNarrow(busy));
        world.locks.busyNames = {busy};
        world.registry.events.clear();
        // Counted here because install already made accesses of its own.
        const std::size_t accesses = world.files.accesses.size();
        EXPECT_EQ(messageOf([&] { uninstall(world.platform, kJoinLockForUninstall, false); }), kUninstallBusy);
        EXPECT_TRUE(world.registry.events.empty());
        EXPECT_EQ(world.files.accesses.size(), accesses);
        EXPECT_TRUE(installed(world));
        EXPECT_FALSE(world.locks.held);
    }
}

TEST_F(Uninstall, FromInsideTheInstallRootATemporaryCopyRemovesTheFolderAfterTheFirstProcessEnds) {
    install(world);
    const std::string image = testing::readFile(world.versionExe(kInstalledBuild));
    // Pretends the running module is the installed version exe, with pid 777 and tick 55; the
    // copy's name, TXQNativeConnector-uninstall-777-55.exe, is built from these two.
    world.locations.module = world.versionExe(kInstalledBuild);
    world.locations.pid = 777;
    world.ticks.now = 55;
    world.processes.starts.clear();

    // The first process clears the registry but leaves the folder for the copy.
    EXPECT_EQ(uninstall(world.platform, kJoinLockForUninstall, true), UninstallEnd::handedOff);
    EXPECT_TRUE(std::filesystem::exists(world.versionExe(kInstalledBuild)));  // the copy removes it
    EXPECT_TRUE(world.registry.values.empty());
    const std::filesystem::path copy = *world.folders.temporary / L"TXQNativeConnector-uninstall-777-55.exe";
    EXPECT_EQ(testing::readFile(copy), image);
    ASSERT_EQ(world.processes.starts.size(), 1u);
    EXPECT_EQ(world.processes.starts[0].program, copy);
    // The copy gets the pid to wait for and the root to remove, and starts in the temporary folder
    // rather than the root.
    EXPECT_EQ(world.processes.starts[0].commandLine,
              L"\"" + copy.wstring() + L"\" --uninstall-hand-off 777 \"" + world.root().wstring() + L"\" --quiet");
    EXPECT_EQ(world.processes.starts[0].currentDirectory, *world.folders.temporary);

    // The copy: a wrong root, or a first process that does not end, removes nothing.
    world.locations.module = copy;
    // A parent, a subfolder, the root spelt with a trailing ".", and the Steam folder are all
    // refused with the same message, even with the right pid.
    for (const std::filesystem::path& wrong :
         {world.dir / "local", world.root() / "versions", world.root() / ".", world.dir / "local" / "Steam"}) {
        EXPECT_EQ(messageOf([&] { finishUninstall(world.platform, kJoinLockForUninstall, {777, wrong}); }), "卸载参数无效");
    }
    // The copy waits for pid 777 to end; when it does not, the copy fails with its own message and
    // removes nothing.
    world.processes.opened.ends = false;
    EXPECT_EQ(messageOf([&] { finishUninstall(world.platform, kJoinLockForUninstall, {777, world.root()}); }),
              "原卸载程序仍在运行，卸载未完成");
    EXPECT_TRUE(std::filesystem::exists(world.versionExe(kInstalledBuild)));

    world.processes.opened.ends = true;
    world.processes.events.clear();
    // The copy opens pid 777, waits up to 30000 ms, closes the handle, and only then removes the
    // root.
    finishUninstall(world.platform, kJoinLockForUninstall, {777, world.root()});
    EXPECT_FALSE(std::filesystem::exists(world.root()));
    EXPECT_TRUE(std::filesystem::exists(copy));  // its own copy stays
    EXPECT_EQ(testing::readFile(world.dir / "local" / "Steam" / "steam.exe"), "steam");
    EXPECT_EQ(world.processes.events, (std::vector<std::string>{"open 777", "wait 30000", "close 777"}));
    EXPECT_EQ(world.processes.handlesOpen, 0);

    // A copy lying in the Install root would hand off for ever: refused.
    world.locations.module = world.versionExe(kInstalledBuild);
    EXPECT_EQ(messageOf([&] { finishUninstall(world.platform, kJoinLockForUninstall, {777, world.root()}); }), "卸载参数无效");
}

// Stops the world after each call into the platform of an uninstall (a removal
// stopped half-way leaves every other file), then runs the downloaded exe's install: it must always
// give a sound install, and a later uninstall must remove it all.
TEST_F(Uninstall, AnUninstallStoppedAfterAnyOperationLeavesAStateThatInstallsCleanly) {
    // A full uninstall first counts its platform calls. Then, for each stop point from 0 to that
    // count, a fresh world is stopped after that many calls. Install must then restore everything,
    // and a second uninstall must remove it all.
    install(world);
    // Adds a file to the root beyond what install writes.
    testing::writeFile(world.root() / "update.log", "{}\r\n");
    const std::size_t before = world.log.calls.size();
    uninstall(world.platform, kJoinLockForUninstall, true);
    const std::size_t operations = world.log.calls.size() - before;
    // Guards against a count so small the loop would test little.
    ASSERT_GE(operations, 3u);

    for (std::size_t stop = 0; stop <= operations; ++stop) {
        SCOPED_TRACE("stopped after operation " + std::to_string(stop));
        testing::InstallWorld fresh;
        install(fresh);
        testing::writeFile(fresh.root() / "update.log", "{}\r\n");
        fresh.log.stopAfter(stop);
        try {
            uninstall(fresh.platform, kJoinLockForUninstall, true);
        } catch (const std::exception&) {
            // The stopped run may end any way at all.
        }
        // Clearing the fault lets later install and uninstall calls run normally.
        fresh.log.fault = nullptr;
        EXPECT_NO_THROW(install(fresh));
        EXPECT_TRUE(installed(fresh));
        EXPECT_EQ(uninstall(fresh.platform, kJoinLockForUninstall, true), UninstallEnd::removed);
        EXPECT_FALSE(std::filesystem::exists(fresh.root()));
        EXPECT_TRUE(fresh.registry.values.empty());
    }
}

#ifndef _WIN32
// Under Wine links come from the Unix side: tests/win32/install_exe_test.cpp.
TEST_F(Uninstall, LinksInsideTheInstallRootAreRemovedAsLinksAndWhatTheyNameSurvives) {
    // A folder link, a file link and a dangling link inside the root. Uninstall removes them as
    // links, so the files outside keep their text. symlink_status is used so that a link left at
    // the root would still count as existing.
    install(world);
    const std::filesystem::path outside = world.dir / "Saved games";
    testing::writeFile(outside / "slot1.sav", "progress");
    testing::writeFile(outside / "deeper" / "slot2.sav", "more");
    std::filesystem::create_directory_symlink(outside, world.root() / "versions" / "junction");
    std::filesystem::create_symlink(outside / "slot1.sav", world.root() / "linked.sav");
    std::filesystem::create_symlink(world.dir / "absent", world.root() / "dangling");

    EXPECT_EQ(uninstall(world.platform, kJoinLockForUninstall, true), UninstallEnd::removed);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(world.root())));
    EXPECT_EQ(testing::readFile(outside / "slot1.sav"), "progress");
    EXPECT_EQ(testing::readFile(outside / "deeper" / "slot2.sav"), "more");
}
#endif

// With the root unremovable, uninstall has already cleared the registry when it throws the folder
// message. After the block is lifted, a new install restores everything.
TEST_F(Uninstall, AFolderThatCannotBeRemovedFailsWithItsReasonAfterTheRegistry) {
    install(world);
    world.files.readOnlyFolder = world.root();
    EXPECT_EQ(messageOf([&] { uninstall(world.platform, kJoinLockForUninstall, true); }),
              "无法删除安装目录，请关闭正在使用其中文件的程序后重试");
    EXPECT_TRUE(world.registry.values.empty());
    world.files.readOnlyFolder.reset();
    install(world);
    EXPECT_TRUE(installed(world));
}

}  // namespace
}  // namespace quorvel
