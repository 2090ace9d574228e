/*
 * Tests appendUpdateLog. Each call appends one compact JSON line with build, event and time, ended
 * by CRLF, to update.log in the install root. A log above 524,288 bytes is first moved to
 * update-<ticks>.log. Ill-formed bytes in the event become U+FFFD. An event longer than
 * kMaxLoggedEventBytes is cut at a character boundary and ends in an ellipsis.
 */
#include "update/update_log.hpp"

#include "support/fake_install.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(UpdateLog, WritesOneCompactLineWithCrLf) {
    testing::InstallWorld world;
    // The fractional time is written with all six digits.
    world.clock.time = 1'790'000'000.123456;
    appendUpdateLog(world.platform, world.settings, "update_skipped: 更新服务返回异常");
    appendUpdateLog(world.platform, world.settings, "up_to_date");
    EXPECT_EQ(testing::readFile(world.root() / "update.log"),
              "{\"build\":2026092001,\"event\":\"update_skipped: 更新服务返回异常\",\"time\":1790000000.123456}\r\n"
              "{\"build\":2026092001,\"event\":\"up_to_date\",\"time\":1790000000.123456}\r\n");
}

TEST(UpdateLog, RotatesOnlyAboveHalfAMebibyte) {
    testing::InstallWorld world;
    world.ticks.now = 123'456;
    const std::filesystem::path log = world.root() / "update.log";
    // A log of exactly 524,288 bytes is appended to, not rotated; the time 1800000000.0 is the
    // world's default clock.
    const std::string full(524'288, 'x');
    testing::writeFile(log, full);
    appendUpdateLog(world.platform, world.settings, "up_to_date");
    EXPECT_EQ(testing::readFile(log),
              full + "{\"build\":2026092001,\"event\":\"up_to_date\",\"time\":1800000000.0}\r\n");
    EXPECT_FALSE(std::filesystem::exists(world.root() / "update-123456.log"));

    // One byte more rotates: the old log replaces any file already named by the tick count, and
    // the new log holds only the new line.
    testing::writeFile(log, full + "y");
    testing::writeFile(world.root() / "update-123456.log", "older copy of the same name");
    appendUpdateLog(world.platform, world.settings, "update_activated");
    EXPECT_EQ(testing::readFile(world.root() / "update-123456.log"), full + "y");
    ASSERT_EQ(world.logLines().size(), 1u);
    EXPECT_NE(world.logLines()[0].find("\"event\":\"update_activated\""), std::string::npos);
}

TEST(UpdateLog, MalformedTextInAnEventDoesNotStopTheLine) {
    testing::InstallWorld world;
    world.clock.time = 2.5;
    // The 0xff byte becomes EF BF BD, the UTF-8 form of U+FFFD.
    appendUpdateLog(world.platform, world.settings, "update_skipped: last read: '\xff'");
    EXPECT_EQ(world.logLines(),
              std::vector<std::string>{"{\"build\":2026092001,\"event\":\"update_skipped: last read: '\xEF\xBF\xBD'\","
                                       "\"time\":2.5}"});
}

// A long event text is cut to 1,024 bytes, the closing "…" included, at a character boundary.
TEST(UpdateLog, ALongEventIsCutAtACharacterBoundaryAndStaysValidJson) {
    const std::string ellipsis = "\u2026";
    const std::string han = "\u8FDE";        // 3 bytes
    const std::string emoji = "\U0001F600";  // 4 bytes
    const auto repeat = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    // Cuts leave 1,021 bytes for text plus the 3-byte ellipsis. For "ab" followed by 400 3-byte
    // characters, 339 characters reach 1,019 bytes and the 340th would end at 1,022, so it is
    // dropped. The emoji at 1,019 would end at 1,023 and is dropped too. 1,016 + 4 + 4 is exactly
    // 1,024 bytes and is kept uncut.
    const struct {
        std::string event;
        std::string logged;
    } cases[] = {
        {std::string(1'024, 'x'), std::string(1'024, 'x')},
        {std::string(1'025, 'x'), std::string(1'021, 'x') + ellipsis},
        {std::string(16'000, 'x'), std::string(1'021, 'x') + ellipsis},
        // 1,021 bytes end inside the 340th character: it goes whole.
        {"ab" + repeat(han, 400), "ab" + repeat(han, 339) + ellipsis},
        {std::string(1'019, 'x') + emoji + "tail", std::string(1'019, 'x') + ellipsis},
        {std::string(1'016, 'x') + emoji + "tail", std::string(1'016, 'x') + emoji + "tail"},  // 1,024 bytes
        // An ill-formed byte is replaced before the cut, so its three bytes count.
        {"\xff" + std::string(1'024, 'x'), "\xEF\xBF\xBD" + std::string(1'018, 'x') + ellipsis},
    };
    for (const auto& c : cases) {
        testing::InstallWorld world;
        appendUpdateLog(world.platform, world.settings, c.event);
        ASSERT_EQ(world.logLines().size(), 1u);
        // nlohmann's parse rejects invalid UTF-8, so passing proves the cut split no character.
        const nlohmann::json line = nlohmann::json::parse(world.logLines()[0]);  // strict: valid UTF-8
        EXPECT_EQ(line.at("event"), c.logged) << c.event.size();
        EXPECT_LE(c.logged.size(), kMaxLoggedEventBytes);
    }
}

}  // namespace
}  // namespace quorvel
