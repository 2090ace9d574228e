/*
 * Tests runSteamCheck against a fake platform and a fake registry pointing at a temp Steam folder
 * holding a stub steamclient64.dll. On success the result JSON beside the module must carry the
 * pin's digest with notificationSent false. The fake client's event log must end with the listed
 * engine calls, then free, then close. When the user step fails, the error is kSteamUserFailed, an
 * older result file stays as it was, and the client is still closed.
 */
#include "app/steam_check.hpp"

#include "support/fake_platform.hpp"
#include "support/fake_steam.hpp"
#include "support/fakes.hpp"
#include "support/message_of.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class SteamCheckTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::FakePlatform fake;
    testing::FakeLocations& locations = fake.locations;
    testing::FakeSteamClient& steam = fake.steam;
    testing::FakeSteamRegistry registry;

    // The module path decides where the result lands, which is why resultFile is also under dir;
    // registry.path points at the folder holding the stub library.
    void SetUp() override {
        locations.module = dir / "TXQNativeConnector.exe";
        std::filesystem::create_directories(dir / "Steam");
        testing::writeFile(dir / "Steam" / "steamclient64.dll", "MZ");
        registry.path = (dir / "Steam").wstring();
    }

    std::filesystem::path resultFile() const { return dir / "native-steam-check.json"; }
};

TEST_F(SteamCheckTest, WritesThePinsDigestAfterOpeningAndClosesWithoutSending) {
    const SteamClientPin pin = steam.pin();
    runSteamCheck(fake.platform, registry, pin);
    EXPECT_EQ(testing::readFile(resultFile()), "{\r\n  \"compatible\": true,\r\n  \"dllSha256\": \"" +
                                                   std::string(pin.digest) +
                                                   "\",\r\n  \"notificationSent\": false\r\n}");
    // Only the last seven events are pinned; the steps before them may change without failing this
    // test.
    const std::vector<std::string> tail(steam.events.end() - 7, steam.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"engine 0", "engine 3 (17)", "engine 13 (23, 17)", "engine 6 (17, 23)",
                                              "engine 1 (17)", "free", "close"}));
}

TEST_F(SteamCheckTest, AFailedCheckWritesNoResultAndLeavesAnOlderOneAlone) {
    testing::writeFile(resultFile(), "older");
    const SteamClientPin pin = steam.pin();
    steam.user = 0;
    EXPECT_EQ(testing::messageOf([&] { runSteamCheck(fake.platform, registry, pin); }), kSteamUserFailed);
    EXPECT_EQ(testing::readFile(resultFile()), "older");
    EXPECT_EQ(steam.events.back(), "close");
}

}  // namespace
}  // namespace quorvel
