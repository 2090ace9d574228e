/*
 * Backs the self-test. ProgramOperations forwards each operation to the program's own function,
 * and selfTest runs fixed vectors through any SelfTestOperations in a set order: join links,
 * entries, the Steam client pin, launch arguments, the commit sequence, quoting, VPK directories,
 * then digests and releases. A check either expects a result, where a mismatch throws
 * kSelfTestFailed through expect, or expects a failure, where any exception counts. The first
 * throw ends the run before the report is written, so native-self-test.json is written only after
 * every check has passed. Among the operations, only applyManifest and writeResultFile reach the
 * stored platform.
 */
#include "app/self_test.hpp"

#include "app/result_file.hpp"
#include "clients/client_census.hpp"
#include "common/command_line.hpp"
#include "common/error.hpp"
#include "common/text.hpp"
#include "launch/commit_sequence.hpp"
#include "launch/launch_arguments.hpp"
#include "launch/steam_client_pin.hpp"
#include "launch/steam_engine.hpp"
#include "lobby/entry.hpp"
#include "lobby/join_link.hpp"
#include "platform/command_line.hpp"
#include "platform/sha256.hpp"
#include "update/install_layout.hpp"

#include <cstdint>
#include <sstream>

namespace quorvel {

// The quorvel:: qualification is needed because the member of the same name hides the free
// function; unqualified, this call would call itself.
std::string ProgramOperations::parseJoinLink(std::wstring_view link) const {
    return quorvel::parseJoinLink(link);
}
Entry ProgramOperations::validateEntry(const nlohmann::json& answer, const Clock& clock) const {
    return quorvel::validateEntry(answer, clock);
}
Entry ProgramOperations::requireSameEntry(const Entry& first, const nlohmann::json& second, const Clock& clock) const {
    return quorvel::requireSameEntry(first, second, clock);
}
// The digest comes from the pin built into the program, so checkSteamClientPin tests the real pin
// against the real check.
std::string_view ProgramOperations::pinnedSteamClientDigest() const {
    return builtInSteamClientPin().digest;
}
void ProgramOperations::checkSteamClientDigest(std::string_view digest) const {
    quorvel::checkSteamClientDigest(digest);
}
std::vector<std::wstring> ProgramOperations::buildLaunchArguments(const Entry& entry, const Clock& clock) const {
    return quorvel::buildLaunchArguments(entry, clock);
}
bool ProgramOperations::hasArgument(const std::vector<std::wstring>& arguments, std::wstring_view token) const {
    return quorvel::hasArgument(arguments, token);
}
std::wstring ProgramOperations::argumentValue(const std::vector<std::wstring>& arguments,
                                              std::wstring_view token) const {
    return quorvel::argumentValue(arguments, token);
}
void ProgramOperations::runCommitSequence(const std::function<void()>& prepare, const std::function<void()>& confirm,
                                          const std::function<void()>& act, bool& committed) const {
    quorvel::runCommitSequence(prepare, confirm, act, committed);
}
std::wstring ProgramOperations::quoteArgument(std::wstring_view text) const {
    return quorvel::quoteArgument(text);
}
std::vector<std::wstring> ProgramOperations::splitCommandLine(const std::wstring& text) const {
    return quorvel::splitCommandLine(text);
}
ArchiveIndices ProgramOperations::readVpkDirectory(std::istream& in, std::string_view mapName) const {
    return quorvel::readVpkDirectory(in, mapName);
}
std::string ProgramOperations::sha256Hex(std::string_view bytes) const {
    return quorvel::sha256Hex(bytes);
}
Release ProgramOperations::parseRelease(const nlohmann::json& json) const {
    return quorvel::parseRelease(json);
}
nlohmann::json ProgramOperations::releaseToJson(const Release& release) const {
    return quorvel::releaseToJson(release);
}
// Verification is the Release's own method, called on the release passed in.
void ProgramOperations::verify(const Release& release, std::string_view image) const {
    release.verify(image);
}
Release ProgramOperations::applyManifest(const Release& current, const nlohmann::json& manifest,
                                         const ReleaseDownload& download) const {
    // The stored platform is passed on here, for staging a newer release.
    return quorvel::applyManifest(platform_, current, manifest, download);
}
void ProgramOperations::writeResultFile(const std::string& name, const nlohmann::json& object) const {
    quorvel::writeResultFile(name, object, platform_.locations);
}

namespace {

// A fixed build number for the release vectors; applyManifest is given manifests at this build and
// at one more.
constexpr std::uint64_t kVectorBuild = 2026092001;

// Every expected result goes through here, so each mismatch fails with the same kSelfTestFailed
// message.
void expect(bool outcome) {
    check(outcome, kSelfTestFailed);
}

// A check that expects a failure accepts any failure of any kind.
template <typename Operation>
void expectFailure(Operation&& operation) {
    bool failed = false;
    // catch (...) also takes exceptions outside std::exception, so only the fact of failing is
    // checked, never its kind or message.
    try {
        operation();
    } catch (...) {
        failed = true;
    }
    expect(failed);
}

// Tickets of 43 characters, one all lower case and one all upper case, so a parser that changes
// the ticket's case fails the upper-case check.
const std::wstring kTicketA(43, L'a');
const std::wstring kTicketB(43, L'B');

void checkJoinLinks(const SelfTestOperations& ops) {
    // Both schemes, with and without the slash after the host, must give the ticket back
    // unchanged.
    for (const wchar_t* prefix : {L"txqjoin://enter?ticket=", L"txqjoin-native://enter?ticket=",
                                  L"txqjoin://enter/?ticket=", L"txqjoin-native://enter/?ticket="}) {
        expect(ops.parseJoinLink(prefix + kTicketA) == std::string(43, 'a'));
    }
    // Scheme and host in upper case are still accepted, while the ticket keeps its own case.
    expect(ops.parseJoinLink(L"TXQJOIN://ENTER/?ticket=" + kTicketB) == std::string(43, 'B'));
    // Anything after the ticket must be refused: another parameter, a fragment or a second ticket.
    for (const wchar_t* suffix : {L"&cmd=quit", L"#fragment", L"&ticket=duplicate"}) {
        expectFailure([&] { ops.parseJoinLink(L"txqjoin://enter/?ticket=" + kTicketA + suffix); });
    }
    // A path segment after enter, an empty extra segment or another host must be refused.
    for (const wchar_t* prefix :
         {L"txqjoin://enter/extra?ticket=", L"txqjoin://enter//?ticket=", L"txqjoin://other/?ticket="}) {
        expectFailure([&] { ops.parseJoinLink(prefix + kTicketA); });
    }
    // A foreign scheme, a ticket of only three characters and a link with no ticket must be
    // refused.
    for (const wchar_t* link :
         {L"https://enter?ticket=abc", L"txqjoin://enter?ticket=abc", L"txqjoin://enter?cmd=quit"}) {
        expectFailure([&] { ops.parseJoinLink(link); });
    }
}

nlohmann::json entryVector(const Clock& clock) {
    // Expires 30 seconds after now, so it is valid when checked at once; checkEntries builds the
    // expired case at now minus 1.
    return {{"roomId", "abcdef123456"},  {"steamId", "76561197960265729"},
            {"connectionType", "steam"}, {"serverSteamId", "[A:1:123:45]"},
            {"addon", "3210987654"},     {"map", "brellowick"},
            {"toolsMode", false},        {"expiresAt", clock.now() + 30}};
}

void checkEntries(const SelfTestOperations& ops, const Clock& clock) {
    const nlohmann::json entry = entryVector(clock);
    const Entry read = ops.validateEntry(entry, clock);
    // The bracketed server id must come through exactly as given.
    expect(read.serverSteamId == "[A:1:123:45]");
    // Each must be refused: an account number of zero, one of 2^32 that no longer fits 32 bits, an
    // instance of 1048576, and text after the closing bracket.
    for (const char* server : {"[A:1:0:1]", "[A:1:4294967296:1]", "[A:1:1:1048576]", "[A:1:1:2];quit"}) {
        nlohmann::json changed = entry;
        changed["serverSteamId"] = server;
        expectFailure([&] { ops.validateEntry(changed, clock); });
    }
    // A null in any of these fields must be refused.
    for (const char* key : {"roomId", "steamId", "addon", "map", "toolsMode"}) {
        nlohmann::json changed = entry;
        changed[key] = nullptr;
        expectFailure([&] { ops.validateEntry(changed, clock); });
    }
    nlohmann::json expired = entry;
    // One second past expiry is already refused.
    expired["expiresAt"] = clock.now() - 1;
    expectFailure([&] { ops.validateEntry(expired, clock); });
    nlohmann::json other = entry;
    // A second answer naming another server must not pass as the same entry.
    other["serverSteamId"] = "[A:1:222:45]";
    expectFailure([&] { ops.requireSameEntry(read, other, clock); });
}

void checkSteamClientPin(const SelfTestOperations& ops) {
    // The built-in digest must pass, while a digest of 64 '0' characters must be refused.
    ops.checkSteamClientDigest(ops.pinnedSteamClientDigest());
    expectFailure([&] { ops.checkSteamClientDigest(std::string(64, '0')); });
}

void checkLaunchArguments(const SelfTestOperations& ops, const Clock& clock) {
    nlohmann::json entry = entryVector(clock);
    // A plain entry yields exactly these four arguments, with 570 after -applaunch and the server
    // id after +connect.
    expect(ops.buildLaunchArguments(ops.validateEntry(entry, clock), clock) ==
           std::vector<std::wstring>{L"-applaunch", L"570", L"+connect", L"[A:1:123:45]"});
    // Tools mode with a named addon must add -tools and pass the addon after -addon, without
    // adding -insecure or -console.
    entry["toolsMode"] = true;
    entry["addon"] = "dotatxq";
    const std::vector<std::wstring> tools = ops.buildLaunchArguments(ops.validateEntry(entry, clock), clock);
    expect(ops.argumentValue(tools, L"-addon") == L"dotatxq");
    expect(ops.hasArgument(tools, L"-tools"));
    expect(!ops.hasArgument(tools, L"-insecure") && !ops.hasArgument(tools, L"-console"));
}

void checkCommitSequence(const SelfTestOperations& ops) {
    {
        // On the normal path, prepare, confirm and act each run once in that order, and the
        // sequence reports committed.
        std::vector<int> steps;
        int acts = 0;
        bool committed = false;
        ops.runCommitSequence([&] { steps.push_back(1); }, [&] { steps.push_back(2); },
                              [&] {
                                  steps.push_back(3);
                                  ++acts;
                              },
                              committed);
        expect(steps == std::vector<int>{1, 2, 3} && acts == 1 && committed);
    }
    // Builds a step that throws a UserError with the given message.
    const auto failing = [](const char* message) { return [message] { throw UserError(message); }; };
    // Step 0 makes prepare fail and step 1 makes confirm fail; in either case act must not run and
    // committed must stay false.
    for (int failingStep = 0; failingStep < 2; ++failingStep) {
        int acts = 0;
        bool committed = false;
        const std::function<void()> fine = [] {};
        const std::function<void()> fails = failingStep == 0 ? failing("expired") : failing("client changed");
        expectFailure([&] {
            ops.runCommitSequence(
                failingStep == 0 ? fails : fine, failingStep == 1 ? fails : fine, [&] { ++acts; }, committed);
        });
        expect(acts == 0 && !committed);
    }
    // A failure inside act still leaves act run once and committed true: once act has begun, the
    // run counts as committed.
    int acts = 0;
    bool committed = false;
    expectFailure([&] {
        ops.runCommitSequence([] {}, [] {},
                              [&] {
                                  ++acts;
                                  throw UserError("uncertain");
                              },
                              committed);
    });
    expect(acts == 1 && committed);
}

void checkQuoting(const SelfTestOperations& ops) {
    // Each text must come back unchanged as the second argument after splitting: a path with a
    // space, a trailing backslash, an embedded quote, the empty string and a server id.
    for (const wchar_t* text : {L"D:\\Program Files\\Steam\\steam.exe", L"a\\", L"a\"b", L"", L"[A:1:123:45]"}) {
        // dummy stands as the program name, so the quoted text must come back as element 1.
        const std::vector<std::wstring> split = ops.splitCommandLine(L"dummy " + ops.quoteArgument(text));
        expect(split.size() == 2 && split[1] == text);
    }
}

void appendU16(std::string& out, std::uint16_t value) {
    // Low byte first, then high byte.
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void appendU32(std::string& out, std::uint32_t value) {
    // Four bytes, lowest first, the same order as appendU16.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A version 1 directory whose tree holds the one entry vpk / maps / brellowick, its data in
// archive volume 0.
std::string minimalVpkDirectory() {
    // The tree is 41 bytes: the three names with their zero bytes (4 + 5 + 11 = 20), the entry
    // fields (18) and three closing zero bytes (3).
    std::string tree;
    tree += std::string("vpk") + '\0' + "maps" + '\0' + "brellowick" + '\0';
    appendU32(tree, 0);       // CRC
    appendU16(tree, 0);       // preload bytes
    appendU16(tree, 0);       // archive index
    appendU32(tree, 0);       // offset
    appendU32(tree, 16);      // length
    appendU16(tree, 0xFFFF);  // terminator
    // These three zero bytes close the nested name lists opened by the three names above.
    tree += std::string(3, '\0');
    std::string file;
    // The 12-byte header holds the signature, version 1 and the tree size of 41, so the whole
    // directory is 53 bytes.
    appendU32(file, kVpkSignature);
    appendU32(file, 1);
    appendU32(file, static_cast<std::uint32_t>(tree.size()));
    return file + tree;
}

ArchiveIndices readVpk(const SelfTestOperations& ops, const std::string& bytes, std::string_view map) {
    std::istringstream in(bytes, std::ios::binary);
    return ops.readVpkDirectory(in, map);
}

void checkVpkDirectory(const SelfTestOperations& ops) {
    // Three bytes are too few for a header and must be refused.
    expectFailure([&] { readVpk(ops, std::string{1, 2, 3}, "brellowick"); });
    const std::string directory = minimalVpkDirectory();
    // The one entry's archive index, 0, must be the only index returned.
    expect(readVpk(ops, directory, "brellowick") == ArchiveIndices{0});
    expectFailure([&] { readVpk(ops, directory, "missing_map"); });
    // Dropping the last byte leaves 40 tree bytes under a header that gives 41, which must be
    // refused.
    expectFailure([&] { readVpk(ops, directory.substr(0, directory.size() - 1), "brellowick"); });
}

void checkDigestAndReleases(const SelfTestOperations& ops) {
    // The SHA-256 of the three bytes abc must match this fixed lower-case hex digest.
    expect(ops.sha256Hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A release at kVectorBuild of kMinReleaseBytes bytes with a 64-character digest, which must
    // round-trip through JSON.
    const Release release{kVectorBuild, kMinReleaseBytes, std::string(64, 'a')};
    const nlohmann::json json = ops.releaseToJson(release);
    expect(ops.parseRelease(json).build == kVectorBuild);
    // The sizes out of range are unsigned, as a manifest's numbers parse, so that they pass the
    // type check and reach the range rule.
    const std::pair<const char*, nlohmann::json> broken[] = {
        {"build", nullptr},
        {"bytes", nullptr},
        {"sha256", nullptr},
        {"bytes", std::uint64_t{0}},
        {"bytes", kMaxReleaseBytes + 1},
        {"platform", "macos"},
        {"sha256", "../bad"},
    };
    // Each broken field is set on its own copy of the good JSON, so each failure comes from one
    // change alone.
    for (const auto& [key, value] : broken) {
        nlohmann::json changed = json;
        changed[key] = value;
        expectFailure([&] { ops.parseRelease(changed); });
    }
    int downloads = 0;
    // A download stub that counts its calls and hands back an empty image.
    const ReleaseDownload empty = [&downloads](const Release&) {
        ++downloads;
        return std::string();
    };
    // A manifest at the current build must return that build without calling the download.
    expect(ops.applyManifest(release, json, empty).build == kVectorBuild && downloads == 0);
    nlohmann::json newer = json;
    // A manifest one build newer must call the download exactly once, and the empty image it gets
    // must make applyManifest fail.
    newer["build"] = kVectorBuild + 1;
    expectFailure([&] { ops.applyManifest(release, newer, empty); });
    expect(downloads == 1);
    // A 65536-byte image that starts with MZ, whose own size and digest make up the release, so it
    // must verify.
    std::string image = "MZ" + std::string(65534, 'x');
    const Release imageRelease{kVectorBuild, image.size(), ops.sha256Hex(image)};
    ops.verify(imageRelease, image);
    // Flipping one bit of one byte must make verification fail.
    image[0x7B] = static_cast<char>(image[0x7B] ^ 0x01);
    expectFailure([&] { ops.verify(imageRelease, image); });
}

}  // namespace

// The checks run in this fixed order; the first throw stops the remaining checks and the report.
void selfTest(const SelfTestOperations& operations, const Clock& clock, std::uint64_t runningBuild) {
    checkJoinLinks(operations);
    checkEntries(operations, clock);
    checkSteamClientPin(operations);
    checkLaunchArguments(operations, clock);
    checkCommitSequence(operations);
    checkQuoting(operations);
    checkVpkDirectory(operations);
    checkDigestAndReleases(operations);
    // The report holds the running build, networkOrGameActions set to false, kSelfTestPassed and
    // the self-test version converted to narrow text.
    operations.writeResultFile(kSelfTestReport, nlohmann::json{{"build", runningBuild},
                                                               {"networkOrGameActions", false},
                                                               {"passed", kSelfTestPassed},
                                                               {"version", toNarrow(kSelfTestVersion)}});
}

}  // namespace quorvel
