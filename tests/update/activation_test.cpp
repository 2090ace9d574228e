/*
 * Tests the staging and activation of a release against a fake install world that records file
 * writes, process starts and registry values. The Staging fixture gives each test a fresh world, a
 * 70,000-byte image and the Release built from it. The tests check that staging writes a verified
 * image and health-checks it once, that it keeps an intact copy already on disk, and that it
 * refuses a damaged or unhealthy copy. Activation must register the protocol and uninstall keys
 * and write active.json, but only from a verified copy, and applyManifest must download only a
 * strictly newer build.
 */
#include "update/activation.hpp"

#include "support/fake_install.hpp"
#include "support/message_of.hpp"
#include "update/protocol_registration.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

using testing::messageOf;

using Events = std::vector<std::string>;

// Members are initialised in declaration order, so release is built from image after image exists.
struct Staging : ::testing::Test {
    testing::InstallWorld world;
    const std::string image = testing::fakeImage(70'000, 'n');
    const Release release = testing::releaseOf(2026092002, image);
};

TEST_F(Staging, WritesAVerifiedImageAndHealthChecksIt) {
    EXPECT_EQ(stageRelease(world.platform, release, image), release);
    EXPECT_EQ(testing::readFile(world.versionExe(2026092002)), image);
    // No .part file may remain after a successful stage.
    EXPECT_FALSE(std::filesystem::exists(world.versionExe(2026092002).string() + ".part"));
    // Exactly one start, the health check of the staged executable.
    ASSERT_EQ(world.processes.starts.size(), 1u);
    EXPECT_EQ(world.processes.starts[0].program, world.versionExe(2026092002));
}

TEST_F(Staging, APresentIntactCopyIsNotRewrittenButStillHealthChecked) {
    // The copy is written with testing::writeFile rather than through the platform, so
    // world.files.written stays empty unless staging itself writes.
    testing::writeFile(world.versionExe(2026092002), image);
    const auto before = std::filesystem::last_write_time(world.versionExe(2026092002));
    stageRelease(world.platform, release, image);
    EXPECT_TRUE(world.files.written.empty());
    EXPECT_EQ(std::filesystem::last_write_time(world.versionExe(2026092002)), before);
    // One start shows that the kept copy is still health-checked.
    EXPECT_EQ(world.processes.starts.size(), 1u);
}

TEST_F(Staging, APresentDamagedCopyFailsAndStaysAsItWas) {
    std::string damaged = image;
    // Flipping bit 0x40 of byte 500 keeps the size the same, so only the hash check can catch the
    // damage.
    damaged[500] = static_cast<char>(damaged[500] ^ 0x40);
    testing::writeFile(world.versionExe(2026092002), damaged);
    EXPECT_EQ(messageOf([&] { stageRelease(world.platform, release, image); }), "新版文件校验失败，继续使用原版");
    EXPECT_EQ(testing::readFile(world.versionExe(2026092002)), damaged);
    // No start at all: a copy that fails verification is never run.
    EXPECT_TRUE(world.processes.starts.empty());
}

TEST_F(Staging, AnUnhealthyCopyStaysOnDiskAndFails) {
    // Every process start exits with 1, so the health check fails.
    world.processes.script = [](const ProgramStart&) { return testing::ProcessScript{.exitCode = 1}; };
    EXPECT_EQ(messageOf([&] { stageRelease(world.platform, release, image); }), "新版助手健康检查失败");
    EXPECT_EQ(testing::readFile(world.versionExe(2026092002)), image);
    // After a failed health check the file stays on disk, but nothing is registered.
    EXPECT_TRUE(world.registry.values.empty());
}

TEST_F(Staging, ActivateRegistersTheVersionExecutableAndWritesActiveJson) {
    stageRelease(world.platform, release, image);
    activate(world.platform, release);
    // The protocol command quotes the executable and passes "%1" quoted.
    EXPECT_EQ(world.registry.values[kProtocolCommandKey][L""],
              L"\"" + world.versionExe(2026092002).wstring() + L"\" \"%1\"");
    const std::wstring exe = L"\"" + world.versionExe(2026092002).wstring() + L"\"";
    EXPECT_EQ(world.registry.values[kUninstallKey], (std::map<std::wstring, std::wstring>{
                                                        {L"DisplayName", L"Quorvel"},
                                                        {L"DisplayVersion", L"2026.920.2.0"},
                                                        {L"Publisher", L"Quorvel"},
                                                        {L"DisplayIcon", world.versionExe(2026092002).wstring()},
                                                        {L"InstallLocation", world.root().wstring()},
                                                        {L"UninstallString", exe + L" --uninstall"},
                                                        {L"QuietUninstallString", exe + L" --uninstall --quiet"},
                                                    }));
    // EstimatedSize 69 matches 70,000 bytes / 1024 ≈ 68.4, taken up to the next whole number.
    EXPECT_EQ(world.registry.dwords[kUninstallKey],
              (std::map<std::wstring, std::uint32_t>{{L"NoModify", 1}, {L"NoRepair", 1}, {L"EstimatedSize", 69}}));
    // A count of zero means every registry key opened was closed again.
    EXPECT_EQ(world.registry.openKeys, 0);
    // The exact text is pinned: keys in alphabetical order, a two-space indent and no trailing
    // newline, so any change of format fails here.
    EXPECT_EQ(testing::readFile(world.root() / "active.json"),
              "{\n  \"build\": 2026092002,\n  \"bytes\": 70000,\n  \"platform\": \"windows-x64\",\n  \"schema\": 1,\n"
              "  \"sha256\": \"" +
                  release.sha256 + "\"\n}");

    // A copy damaged since staging is never activated.
    testing::writeFile(world.versionExe(2026092002), testing::fakeImage(70'000, 'x'));
    // Cleared so that the emptiness check below sees only what the second activate would write.
    world.registry.values.clear();
    EXPECT_EQ(messageOf([&] { activate(world.platform, release); }), "新版文件校验失败，继续使用原版");
    EXPECT_TRUE(world.registry.values.empty());
}

TEST_F(Staging, ApplyManifestDownloadsOnlyANewerBuild) {
    const Release current = testing::releaseOf(2026092002, image);
    const auto manifestOf = [](std::uint64_t build, const std::string& bytes) {
        return testing::releaseOf(build, bytes);
    };
    int downloads = 0;
    const ReleaseDownload download = [&](const Release&) {
        ++downloads;
        return std::string();
    };
    // The same build and an older build both return current without calling download.
    EXPECT_EQ(applyManifest(world.platform, current, releaseToJson(manifestOf(2026092002, image)), download), current);
    EXPECT_EQ(applyManifest(world.platform, current, releaseToJson(manifestOf(2026092001, image)), download), current);
    EXPECT_EQ(downloads, 0);

    // One build newer, but the download comes back empty: one call, nothing written.
    EXPECT_EQ(messageOf([&] {
                  applyManifest(world.platform, current, releaseToJson(manifestOf(2026092003, image)), download);
              }),
              "新版文件校验失败，继续使用原版");
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(world.files.written.empty());
    // A download that fails verification does not even create the install root.
    EXPECT_FALSE(std::filesystem::exists(world.root()));

    const std::string next = testing::fakeImage(80'000, 'q');
    const Release newer = testing::releaseOf(2026092003, next);
    EXPECT_EQ(applyManifest(world.platform, current, releaseToJson(newer),
                            [&](const Release& asked) {
                                EXPECT_EQ(asked, newer);
                                return next;
                            }),
              newer);
    EXPECT_EQ(testing::readFile(world.versionExe(2026092003)), next);
    // A null download callback for a newer build throws std::bad_function_call, which shows that
    // applyManifest calls the callback without checking it first.
    EXPECT_THROW(applyManifest(world.platform, current, releaseToJson(testing::releaseOf(2026092004, next)), nullptr),
                 std::bad_function_call);
}

}  // namespace
}  // namespace quorvel
