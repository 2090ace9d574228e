/*
 * Tests validateEntry and requireSameEntry against a table of cases read from entry_cases.json in
 * the source tree. Each case either replaces the well-formed answer or edits it. It then gives the
 * server id it must return or the message it must fail with. SetUp sets the fake clock to the
 * table's "now" so that expiry is judged at a fixed time.
 */
#include "lobby/entry.hpp"
#include "support/fakes.hpp"
#include "support/message_of.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quorvel {
namespace {

using nlohmann::json;

// The table of answers that tools/check_lobby_api.py also holds against docs/lobby-api.yaml, so
// that the document and the helper cannot tell operators different things.
const json& entryCases() {
    // Static, so the file is read and parsed once per process, on first use; a missing file throws
    // std::runtime_error from every test that needs the table.
    static const json cases = [] {
        // A validation run names where its copy of the source's data files lies.
        const char* given = std::getenv("QUORVEL_TEST_SOURCE_DIR");
        // The environment variable wins only when set and non-empty; otherwise the compile-time
        // QUORVEL_SOURCE_DIR is used.
        const std::string source = given != nullptr && *given != '\0' ? given : QUORVEL_SOURCE_DIR;
        std::ifstream file(source + "/tests/lobby/entry_cases.json", std::ios::binary);
        if (!file) throw std::runtime_error("cannot read tests/lobby/entry_cases.json");
        return json::parse(file);
    }();
    return cases;
}

// The well-formed answer with a case's changes: a whole other answer, or members set and removed.
json applyCase(const json& change) {
    // An "answer" member replaces everything. Otherwise "set" is applied before "remove", so a key
    // named in both ends up absent.
    if (change.contains("answer")) return change["answer"];
    json answer = entryCases()["wellFormed"];
    const json set = change.value("set", json::object());
    const json remove = change.value("remove", json::array());
    for (const auto& [key, value] : set.items()) answer[key] = value;
    for (const auto& key : remove) answer.erase(key.get<std::string>());
    return answer;
}

class EntryTest : public ::testing::Test {
protected:
    testing::FakeClock clock;

    void SetUp() override { clock.time = entryCases()["now"].get<double>(); }

    json wellFormed() const { return entryCases()["wellFormed"]; }

    std::string failure(const json& answer) const {
        return testing::messageOf([&] { validateEntry(answer, clock); });
    }
};

TEST_F(EntryTest, AcceptsWellFormedAnswersAndReturnsTheTarget) {
    // An empty table would let the loop pass without checking anything, so it fails here first.
    ASSERT_FALSE(entryCases()["accepted"].empty());
    for (const json& c : entryCases()["accepted"]) {
        SCOPED_TRACE(c["what"].get<std::string>());
        EXPECT_EQ(validateEntry(applyCase(c), clock).serverSteamId, c["returns"].get<std::string>());
    }
}

TEST_F(EntryTest, EachRuleFailsWithItsMessage) {
    ASSERT_FALSE(entryCases()["refused"].empty());
    for (const json& c : entryCases()["refused"]) {
        SCOPED_TRACE(c["what"].get<std::string>());
        EXPECT_EQ(failure(applyCase(c)), c["message"].get<std::string>());
    }
}

TEST_F(EntryTest, ReadsTheMembersTheJoinUsesAndKeepsTheAnswer) {
    json answer = wellFormed();
    answer["addon"] = "dotatxq";
    answer["toolsMode"] = true;
    const Entry entry = validateEntry(answer, clock);
    EXPECT_EQ(entry.serverSteamId, "[A:1:123:45]");
    EXPECT_EQ(entry.steamId, "76561198000000001");
    EXPECT_EQ(entry.addon, "dotatxq");
    EXPECT_EQ(entry.map, "brellowick");
    EXPECT_TRUE(entry.toolsMode);
    // The entry keeps the whole answer, including members the join does not read.
    EXPECT_EQ(entry.json, answer);
    EXPECT_FALSE(validateEntry(wellFormed(), clock).toolsMode);
}

TEST_F(EntryTest, EarlierRulesDecideWhenSeveralThingsAreWrong) {
    json answer = wellFormed();
    answer["roomId"] = "BAD";
    answer["map"] = "bad map";
    answer["toolsMode"] = nullptr;
    // Each step repairs the rule that just failed, so the next message shows which rule is checked
    // next. Expiry is then reported ahead of the map that is still bad.
    EXPECT_EQ(failure(answer), "客户端模式无效");
    answer["toolsMode"] = false;
    EXPECT_EQ(failure(answer), "房间或玩家标识无效");
    answer["roomId"] = "abcdef123456";
    answer["connectionType"] = "Steam";
    EXPECT_EQ(failure(answer), "地图参数无效");
    answer["expiresAt"] = clock.time - 1;
    EXPECT_EQ(failure(answer), "连接信息已过期，请回大厅重新点击");
}

TEST_F(EntryTest, SameEntryIgnoresOnlyExpiryAndExtraMembers) {
    const Entry first = validateEntry(wellFormed(), clock);
    json later = wellFormed();
    // A later expiry and added members must not count as a change.
    later["expiresAt"] = clock.time + 45.5;
    later["extra"] = "changed";
    later["another"] = 7;
    EXPECT_NO_THROW(requireSameEntry(first, later, clock));

    struct Case {
        const char* key;
        json value;
    };
    const Case changes[] = {
        {"roomId", "abcdef654321"},
        {"steamId", "76561198000000002"},
        {"serverSteamId", "[A:1:222:45]"},
        {"addon", "3123456780"},
        {"map", "other_map"},
        {"toolsMode", true},
    };
    // Each of the six members, changed on its own, is enough to fail.
    for (const Case& c : changes) {
        SCOPED_TRACE(c.key);
        json second = wellFormed();
        second[c.key] = c.value;
        EXPECT_EQ(testing::messageOf([&] { requireSameEntry(first, second, clock); }),
                  "房间连接信息已变化，请重新点击启动游戏");
    }
}

TEST_F(EntryTest, SameEntryValidatesTheSecondAnswerFirst) {
    const Entry first = validateEntry(wellFormed(), clock);
    json expired = wellFormed();
    // The second answer is both expired and changed. The expiry message wins, so requireSameEntry
    // validates that answer before comparing it.
    expired["expiresAt"] = clock.time - 0.5;
    expired["serverSteamId"] = "[A:1:222:45]";
    EXPECT_EQ(testing::messageOf([&] { requireSameEntry(first, expired, clock); }), "连接信息已过期，请回大厅重新点击");
}

}  // namespace
}  // namespace quorvel
