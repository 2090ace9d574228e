/*
 * Tests selfTest by running it against a fake install world. With working operations it must
 * succeed at either of two clock times and write only its report beside the module, with no
 * requests, registry values, process starts or install root. Four ProgramOperations subclasses
 * each break one operation through an override: join-link parsing, commit order, digest and the
 * release size bound. The template helper checks that selfTest rejects each with kSelfTestFailed
 * and leaves an existing report untouched, so selfTest must reach these operations through the
 * object it is given.
 */
#include "app/self_test.hpp"

#include "support/fake_install.hpp"
#include "support/message_of.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::messageOf;

// The report is compared byte for byte: CRLF line ends, two-space indent and keys in alphabetical
// order. Any change to the count of checks or to the formatting must be mirrored here.
constexpr const char* kReport =
    "{\r\n  \"build\": 2026092001,\r\n  \"networkOrGameActions\": false,\r\n  \"passed\": 66,\r\n"
    "  \"version\": \"20260920-native-v6\"\r\n}";

TEST(SelfTest, PassesOnAnyDateAndWritesOnlyItsReportBesideTheExecutable) {
    // Two distant times, one of them fractional, must both give the same kReport, so nothing in
    // the report may depend on the clock.
    for (const double now : {1'800'000'000.0, 4'102'444'800.5}) {
        testing::InstallWorld world;
        world.clock.time = now;
        const ProgramOperations operations(world.platform);
        // "(no failure)" is what messageOf gives back when the call ends without an error.
        EXPECT_EQ(messageOf([&] { selfTest(operations, world.clock, world.settings.runningBuild); }), "(no failure)");
        EXPECT_EQ(testing::readFile(world.locations.module.parent_path() / kSelfTestReport), kReport);
        // These four checks hold the self-test to being local: no requests, no registry writes, no
        // started processes and no install root created.
        EXPECT_TRUE(world.requested().empty());
        EXPECT_TRUE(world.registry.values.empty());
        EXPECT_TRUE(world.processes.starts.empty());
        EXPECT_FALSE(std::filesystem::exists(world.root()));
    }
}

// The program's operations with one of them broken.
struct LinkAcceptingFragment final : ProgramOperations {
    using ProgramOperations::ProgramOperations;
    // Strips a trailing "#fragment" before the real parser runs, so a link the real parser refuses
    // is accepted; a self-test that passes this has not checked fragments.
    std::string parseJoinLink(std::wstring_view link) const override {
        constexpr std::wstring_view fragment = L"#fragment";
        if (link.ends_with(fragment)) link.remove_suffix(fragment.size());
        return ProgramOperations::parseJoinLink(link);
    }
};

// Sets committed before confirm runs, so the flag claims a commit that the confirm step never
// approved.
struct CommittedBeforeConfirm final : ProgramOperations {
    using ProgramOperations::ProgramOperations;
    void runCommitSequence(const std::function<void()>& prepare, const std::function<void()>& confirm,
                           const std::function<void()>& act, bool& committed) const override {
        prepare();
        committed = true;
        confirm();
        act();
    }
};

// Gives the digest of empty input for every input, so all inputs share one digest.
struct DigestOfNothing final : ProgramOperations {
    using ProgramOperations::ProgramOperations;
    std::string sha256Hex(std::string_view) const override { return ProgramOperations::sha256Hex(""); }
};

// parseRelease without its range rule for `bytes`: the type checks stay.
struct ReleaseSizeUnbounded final : ProgramOperations {
    using ProgramOperations::ProgramOperations;
    Release parseRelease(const nlohmann::json& json) const override {
        // Only an unsigned number is swapped out, so strings, negatives and missing fields still
        // reach the real type checks and fail there.
        const bool unsignedSize = json.is_object() && json.contains("bytes") && json["bytes"].is_number_unsigned();
        nlohmann::json inRange = json;
        if (unsignedSize) inRange["bytes"] = kMinReleaseBytes;
        Release release = ProgramOperations::parseRelease(inRange);
        if (unsignedSize) release.bytes = json["bytes"].get<std::uint64_t>();
        return release;
    }
};

// Plants "older" where the report goes and then runs a failing self-test. The file must still read
// "older", so a failed run may not write or truncate the report.
template <typename Broken>
void expectFailsAndKeepsTheOlderReport() {
    testing::InstallWorld world;
    const std::filesystem::path report = world.locations.module.parent_path() / kSelfTestReport;
    testing::writeFile(report, "older");
    const Broken operations(world.platform);
    EXPECT_EQ(messageOf([&] { selfTest(operations, world.clock, world.settings.runningBuild); }), kSelfTestFailed);
    EXPECT_EQ(testing::readFile(report), "older");
}

// Each broken operation runs alone in a fresh world, so each must be caught by itself.
TEST(SelfTest, ABrokenOperationFailsAndLeavesAnOlderReportAlone) {
    expectFailsAndKeepsTheOlderReport<LinkAcceptingFragment>();
    expectFailsAndKeepsTheOlderReport<CommittedBeforeConfirm>();
    expectFailsAndKeepsTheOlderReport<DigestOfNothing>();
    expectFailsAndKeepsTheOlderReport<ReleaseSizeUnbounded>();
}

}  // namespace
}  // namespace quorvel
