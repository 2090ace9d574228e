/*
 * Tests how Steam and the Dota installation are found. Library paths are read from a
 * libraryfolders.vdf text, and the Steam folder comes from a registry reader. findDotaRoot tries
 * the Steam folder first, then each listed library, looking for the game executable.
 * libraryFolders is checked against a regex-based reference on fixed edge cases and on random
 * text, then on very large input and on ill-formed UTF-8. The DotaDiscovery fixture builds a temp
 * Steam folder with a fake registry and fake file access; the recorded "isRegularFile" calls show
 * which candidates were tried and in what order. The last test covers the registry reader's key,
 * value name, type and length rules.
 */
#include "game/steam_discovery.hpp"
#include "common/text.hpp"
#include "support/fake_files.hpp"
#include "support/fake_registry.hpp"
#include "support/fake_steam.hpp"
#include "support/message_of.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FakeFiles;
using testing::FakeSteamRegistry;
using testing::TempDir;

// The reading of library paths as first written: ECMAScript regex matches, then each pair of
// backslashes replaced by one, resuming at the backslash just written.
std::vector<std::wstring> referenceLibraryFolders(const std::string& text) {
    // The key must be exactly "path" in lower case. \s, which in ECMAScript also takes \v and \f,
    // may separate key and value. The value must be non-empty and hold no quote, CR or LF. A
    // candidate that fails only moves the search on, so "path" "" "path" "y" yields y alone.
    static const std::regex pattern(R"re("path"\s*"([^"\r\n]+)")re");
    std::vector<std::wstring> folders;
    // Matches never overlap: each search resumes after the closing quote of the previous value,
    // which is why "path" "path" "y" yields only "path".
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        std::string value = (*it)[1].str();
        // Resuming at `at`, the backslash just written, rather than after it, shrinks a whole run
        // of backslashes to one. For a\\\b the first pair becomes one, giving a\\b; the next
        // search starts at that spot, finds the new pair and gives a\b.
        for (std::size_t at = value.find("\\\\"); at != std::string::npos; at = value.find("\\\\", at)) {
            value.replace(at, 2, "\\");
        }
        folders.push_back(toWide(value));
    }
    return folders;
}

// Both the reference and libraryFolders are held to each expected list, so a failure shows which
// of the two moved. The input text is streamed into the failure message.
TEST(LibraryFolders, AgreesWithThePatternOnEdgeCases) {
    // Cases worth noting. Four backslashes before "server" collapse to one, giving \server\share.
    // A value cut by CR or LF, or never closed, is dropped. Keys in other letter cases, "paths",
    // or an unquoted path never match. A stray quote before "path" does not stop the match. The
    // last case walks a realistic nested block and returns both libraries in file order.
    const std::vector<std::pair<std::string, std::vector<std::wstring>>> cases = {
        {R"("path" "D:\\SteamLibrary")", {L"D:\\SteamLibrary"}},
        {R"("path"		"D:\\Games\\Steam Library\\")", {L"D:\\Games\\Steam Library\\"}},
        {"\"path\"\r\n\t \v\f\"x\"", {L"x"}},
        {R"("path""x")", {L"x"}},
        {R"("path" "")", {}},
        {R"("path" "" "path" "y")", {L"y"}},
        {"\"path\" \"a\nb\"", {}},
        {"\"path\" \"a\rb\"", {}},
        {R"("path" "unterminated)", {}},
        {R"("PATH" "x" "Path" "y" "paths" "z" path "w")", {}},
        {R"("path" "path" "y")", {L"path"}},
        {R"("path" "a""path" "b")", {L"a", L"b"}},
        {R"("path" "a"path" "b")", {L"a"}},
        {R"(""path" "x")", {L"x"}},
        {R"("path" x "path" "y")", {L"y"}},
        {R"("path" "\\\\server\\share")", {L"\\server\\share"}},
        {R"("path" "a\\\b\c\\\\\d")", {L"a\\b\\c\\d"}},
        {R"("path" "\\")", {L"\\"}},
        {"\"path\" \"\xE6\xB8\xB8\xE6\x88\x8F\"", {L"\u6E38\u620F"}},
        {R"("libraryfolders" { "0" { "path" "C:\\Program Files (x86)\\Steam" "label" "" "apps" { "570" "1" } }
            "1" { "path" "E:\\Lib" } })",
         {L"C:\\Program Files (x86)\\Steam", L"E:\\Lib"}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(referenceLibraryFolders(text), expected) << text;
        EXPECT_EQ(libraryFolders(text), expected) << text;
    }
}

TEST(LibraryFolders, AgreesWithThePatternOnRandomText) {
    // The pieces mix keys, lone quotes, whitespace, backslash runs and a single NUL byte, so
    // embedded NULs must count as ordinary value characters on both sides.
    static constexpr std::string_view kPieces[] = {
        "\"path\"", "\"", " ", "\t", "\n", "\r", "\\", "\\\\", "a", "path", std::string_view("\0", 1)};
    // Seed 4 makes the 3000 texts the same on every run.
    std::mt19937 random(4);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // random() % 24 gives 0 to 23 pieces, so the empty text is among the inputs.
        for (std::uint32_t pieces = random() % 24; pieces > 0; --pieces) text += kPieces[random() % std::size(kPieces)];
        // ASSERT stops at the first disagreement, keeping the output to one offending text.
        ASSERT_EQ(libraryFolders(text), referenceLibraryFolders(text)) << text;
    }
}

// Only libraryFolders runs on these inputs, not the reference.
TEST(LibraryFolders, HandlesLongValuesAndManyKeys) {
    const std::string longValue(4'000'000, 'a');
    // The single 4,000,000-byte value must come back whole and converted.
    EXPECT_EQ(libraryFolders("\"path\" \"" + longValue + "\""), std::vector<std::wstring>{toWide(longValue)});

    // Each key is the value of the one before it.
    std::string manyKeys;
    // Each match takes two tokens, the key and the next "path" as its value, so 200,000 tokens
    // give 100,000 entries.
    for (int i = 0; i < 200'000; ++i) manyKeys += "\"path\" ";
    EXPECT_EQ(libraryFolders(manyKeys), std::vector<std::wstring>(100'000, L"path"));
}

TEST(LibraryFolders, IllFormedUtf8FailsTheWholeList) {
    // The first value is well formed, yet nothing is returned: the whole call fails with the
    // message, so no partial list survives.
    EXPECT_EQ(testing::messageOf([] { libraryFolders("\"path\" \"C:\\\\ok\" \"path\" \"D:\\\\bad\xC0\xAF\""); }),
              "Invalid UTF-8");
}

// A Steam folder and libraries in a temp folder; any of them can hold the game.
class DotaDiscovery : public ::testing::Test {
protected:
    // Root holding the Steam folder and every library the tests create.
    TempDir dir;
    // registry.path is what findSteamPath reads. An absent or empty value means no Steam, as the
    // first fixture test shows.
    FakeSteamRegistry registry;
    // Records each access as a text line such as "isRegularFile <path>"; regularFileChecks filters
    // these lines.
    FakeFiles files;

    // Every test starts with Steam registered at dir/Steam, whether or not that folder is ever
    // created.
    DotaDiscovery() { registry.path = (dir / "Steam").wstring(); }

    static fs::path dotaFolder(const fs::path& library) { return library / "steamapps" / "common" / "dota 2 beta"; }
    // The file whose presence as a regular file marks a library as holding Dota.
    static fs::path executable(const fs::path& library) {
        return dotaFolder(library) / "game" / "bin" / "win64" / "dota2.exe";
    }
    // writeFile is relied on to create the folders above the executable, since callers pass
    // libraries that do not exist yet.
    void installDota(const fs::path& library) { testing::writeFile(executable(library), "MZ"); }

    // The library list with each folder written as Steam writes it: backslashes doubled.
    void writeLibraryList(const std::vector<fs::path>& libraries, const std::string& extra = "") {
        // Each library becomes a numbered block with a single "path" entry. `extra` lands just
        // before the final closing brace, so a test can add raw entries. Where paths hold no
        // backslashes, the doubling changes nothing.
        std::string text = "\"libraryfolders\"\n{\n";
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            std::string escaped;
            for (const char c : toNarrow(libraries[i].wstring())) {
                escaped += c;
                if (c == '\\') escaped += c;
            }
            text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + escaped + "\"\n\t}\n";
        }
        testing::writeFile(dir / "Steam" / "steamapps" / "libraryfolders.vdf", text + extra + "}\n");
    }

    std::vector<std::string> regularFileChecks() const {
        std::vector<std::string> checks;
        for (const std::string& access : files.accesses) {
            // substr(14) drops the 14-character "isRegularFile " prefix, leaving the generic path
            // string that the tests compare.
            if (access.starts_with("isRegularFile ")) checks.push_back(access.substr(14));
        }
        return checks;
    }
};

TEST_F(DotaDiscovery, NoSteamFailsWithoutReadingTheLibraryList) {
    // Both an absent value and an empty string must count as no Steam.
    for (const std::optional<std::wstring>& value : {std::optional<std::wstring>(), std::optional<std::wstring>(L"")}) {
        registry.path = value;
        EXPECT_EQ(testing::messageOf([&] { findSteamPath(registry); }), kSteamNotFound);
        EXPECT_EQ(testing::messageOf([&] { findDotaRoot(registry, files); }), kSteamNotFound);
        // No access at all is recorded, so the library list is never opened once Steam is missing.
        EXPECT_TRUE(files.accesses.empty());
    }
}

TEST_F(DotaDiscovery, SteamPathIsReturnedAsStored) {
    // Mixed separators, lower case and a trailing separator must all survive untouched.
    registry.path = L"c:/program files (x86)\\Steam\\";
    EXPECT_EQ(findSteamPath(registry), L"c:/program files (x86)\\Steam\\");
}

TEST_F(DotaDiscovery, FindsDotaInTheSteamFolderAlsoListedAsALibrary) {
    installDota(dir / "Steam");
    writeLibraryList({dir / "Steam", dir / "Other"});
    // The expected path goes through LocalFiles().canonical, matching the canonical form
    // findDotaRoot returns.
    EXPECT_EQ(findDotaRoot(registry, files), LocalFiles().canonical(dotaFolder(dir / "Steam")));
    // One check only: the Steam folder is tried first, and once it holds Dota neither its repeat
    // in the list nor Other is looked at.
    EXPECT_EQ(regularFileChecks(), std::vector<std::string>{executable(dir / "Steam").generic_string()});
}

TEST_F(DotaDiscovery, TriesEveryCandidateInOrderWithDuplicates) {
    installDota(dir / "Second");
    // Duplicates are kept: First is checked twice. Third is listed and later installed, but the
    // search stops at Second.
    writeLibraryList({dir / "First", dir / "First", dir / "Second", dir / "Third"});
    installDota(dir / "Third");
    EXPECT_EQ(findDotaRoot(registry, files), LocalFiles().canonical(dotaFolder(dir / "Second")));
    EXPECT_EQ(regularFileChecks(), (std::vector<std::string>{
                                       executable(dir / "Steam").generic_string(),
                                       executable(dir / "First").generic_string(),
                                       executable(dir / "First").generic_string(),
                                       executable(dir / "Second").generic_string(),
                                   }));
}

TEST_F(DotaDiscovery, AnExecutablePathThatIsAFolderDoesNotQualify) {
    // A folder standing at the executable's path fails the regular-file test, so First is passed
    // over.
    fs::create_directories(executable(dir / "First"));
    installDota(dir / "Second");
    writeLibraryList({dir / "First", dir / "Second"});
    EXPECT_EQ(findDotaRoot(registry, files), LocalFiles().canonical(dotaFolder(dir / "Second")));
}

TEST_F(DotaDiscovery, WithoutALibraryListOnlyTheSteamFolderIsTried) {
    installDota(dir / "Steam");
    // No libraryfolders.vdf exists here, so the Steam folder is the only candidate.
    EXPECT_EQ(findDotaRoot(registry, files), LocalFiles().canonical(dotaFolder(dir / "Steam")));

    fs::remove_all(dir / "Steam");
    files.accesses.clear();
    EXPECT_EQ(testing::messageOf([&] { findDotaRoot(registry, files); }), kDotaNotFound);
    // After Steam is removed, the single remaining check fails and the result is kDotaNotFound.
    EXPECT_EQ(regularFileChecks().size(), 1u);
}

TEST_F(DotaDiscovery, NoInstallationAnywhereFails) {
    // The extra "path" "" entry has an empty value and yields no candidate, so exactly three
    // checks happen: Steam, First, Second.
    writeLibraryList({dir / "First", dir / "Second"}, "\"path\" \"\"\n");
    // Second has the game folder but no executable, which is not enough.
    fs::create_directories(dotaFolder(dir / "Second"));
    EXPECT_EQ(testing::messageOf([&] { findDotaRoot(registry, files); }), kDotaNotFound);
    EXPECT_EQ(regularFileChecks().size(), 3u);
}

TEST_F(DotaDiscovery, ALibraryListUpTo64MiBIsSearchedToItsEndAndALargerOneCountsAsAbsent) {
    const fs::path list = dir / "Steam" / "steamapps" / "libraryfolders.vdf";
    fs::create_directories(list.parent_path());
    std::string entry = "\"path\" \"";
    // The entry is escaped the same way writeLibraryList escapes paths, so it parses back to
    // dir/Last.
    for (const char c : toNarrow((dir / "Last").wstring())) entry += c == '\\' ? std::string(2, c) : std::string(1, c);
    entry += "\"\n";
    installDota(dir / "Last");
    // Sparse files: zeros, then the entry naming the library that holds Dota at the very end.
    struct Case {
        std::uintmax_t bytes;
        bool libraryRead;
    };
    const Case cases[] = {
        {kMaxLibraryListBytes, true},
        {kMaxLibraryListBytes + 1, false},
        {std::uintmax_t{3} << 29, false},  // 1.5 GiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The zeros take bytes minus the entry's size, so the file ends with the entry and totals
        // exactly c.bytes. Dota is found only if the whole file is read.
        testing::writeSparseFile(list, c.bytes - entry.size(), entry);
        ASSERT_EQ(fs::file_size(list), c.bytes);
        files.accesses.clear();
        if (c.libraryRead) {
            EXPECT_EQ(findDotaRoot(registry, files), LocalFiles().canonical(dotaFolder(dir / "Last")));
        } else {
            // One byte over the limit, the list is treated as absent, so Last is never reached.
            EXPECT_EQ(testing::messageOf([&] { findDotaRoot(registry, files); }), kDotaNotFound);
            // Only the Steam folder's executable is checked.
            EXPECT_EQ(regularFileChecks(), std::vector<std::string>{executable(dir / "Steam").generic_string()});
        }
    }

    // Nothing but zeros: only the Steam folder is a candidate.
    testing::writeSparseFile(list, kMaxLibraryListBytes);
    files.accesses.clear();
    EXPECT_EQ(testing::messageOf([&] { findDotaRoot(registry, files); }), kDotaNotFound);
    EXPECT_EQ(regularFileChecks(), std::vector<std::string>{executable(dir / "Steam").generic_string()});
}

TEST_F(DotaDiscovery, IllFormedUtf8InALibraryPathFailsBeforeAnyCandidateIsTried) {
    installDota(dir / "Steam");
    testing::writeFile(dir / "Steam" / "steamapps" / "libraryfolders.vdf", "\"path\" \"D:\\\\\xFF\"");
    // Steam holds Dota, yet the call fails, so the list is parsed before any candidate is checked,
    // the Steam folder included.
    EXPECT_EQ(testing::messageOf([&] { findDotaRoot(registry, files); }), "Invalid UTF-8");
    // No regular-file check is recorded at all.
    EXPECT_TRUE(regularFileChecks().empty());
}

TEST_F(DotaDiscovery, ResultIsCanonical) {
    installDota(dir / "Lib");
    // A library written with redundant components still gives the plain absolute folder.
    const fs::path spelled = dir / "Lib" / "." / "sub" / "..";
    fs::create_directories(dir / "Lib" / "sub");
    writeLibraryList({spelled});
    const fs::path root = findDotaRoot(registry, files);
    EXPECT_TRUE(root.is_absolute());
    EXPECT_EQ(root, LocalFiles().canonical(dotaFolder(dir / "Lib")));
    EXPECT_EQ(root.filename(), "dota 2 beta");
    // Three parents climb from "dota 2 beta" past "common" and "steamapps" to the library itself.
    EXPECT_EQ(root.parent_path().parent_path().parent_path(), LocalFiles().canonical(dir / "Lib"));
}

#ifndef _WIN32
// Links need the Windows tests' own arrangements under Wine (see tests/win32).
TEST_F(DotaDiscovery, LinksAreResolved) {
    installDota(dir / "Real");
    // Here the library itself is a link.
    fs::create_directory_symlink(dir / "Real", dir / "Linked");
    fs::create_directories(dir / "Other" / "steamapps" / "common");
    // Here only the game folder under Other is a link.
    fs::create_directory_symlink(dotaFolder(dir / "Real"), dotaFolder(dir / "Other"));
    writeLibraryList({dir / "Linked"});
    // The temp folder is canonicalised too, so the expected path has every link resolved.
    EXPECT_EQ(findDotaRoot(registry, files), fs::canonical(dir.path()).append("Real/steamapps/common/dota 2 beta"));

    writeLibraryList({dir / "Other"});
    EXPECT_EQ(findDotaRoot(registry, files), fs::canonical(dir.path()).append("Real/steamapps/common/dota 2 beta"));
}

TEST_F(DotaDiscovery, AnExecutableLinkCountsAsTheFileItNames) {
    testing::writeFile(dir / "elsewhere.exe", "MZ");
    fs::create_directories(executable(dir / "Steam").parent_path());
    // A link at the executable's path that names an existing file counts as an installation.
    fs::create_symlink(dir / "elsewhere.exe", executable(dir / "Steam"));
    fs::create_directories(executable(dir / "Dangling").parent_path());
    // A link naming a file that does not exist does not count.
    fs::create_symlink(dir / "absent.exe", executable(dir / "Dangling"));
    EXPECT_EQ(findDotaRoot(registry, files), fs::canonical(dotaFolder(dir / "Steam")));
    registry.path = (dir / "Dangling").wstring();
    EXPECT_EQ(testing::messageOf([&] { findDotaRoot(registry, files); }), kDotaNotFound);
}

TEST_F(DotaDiscovery, ALibraryListThatOpensButCannotBeReadCountsAsEmpty) {
    // Opening /proc/self/mem succeeds; reading at offset 0 fails with EIO.
    const fs::path list = dir / "Steam" / "steamapps" / "libraryfolders.vdf";
    fs::create_directories(list.parent_path());
    // The list is a link to /proc/self/mem.
    fs::create_symlink("/proc/self/mem", list);
    LocalFiles local;
    // Such a list reads back as an empty string rather than failing.
    EXPECT_EQ(readLibraryList(local, dir / "Steam"), "");

    installDota(dir / "Steam");
    // With the list empty, only the Steam folder is tried: it is found while installed, and only
    // its one check happens after removal.
    EXPECT_EQ(findDotaRoot(registry, files), fs::canonical(dotaFolder(dir / "Steam")));
    fs::remove_all(dotaFolder(dir / "Steam"));
    files.accesses.clear();
    EXPECT_EQ(testing::messageOf([&] { findDotaRoot(registry, files); }), kDotaNotFound);
    EXPECT_EQ(regularFileChecks(), std::vector<std::string>{executable(dir / "Steam").generic_string()});
}
#endif

// Steam's two values, each from its own key, by its own name and type; the path up to 65,536 bytes
// with its terminator.
TEST(SteamRegistryReader, ReadsSteamsValuesFromTheirKeys) {
    const std::wstring steamKey = L"Software\\Valve\\Steam";
    const std::wstring activeKey = L"Software\\Valve\\Steam\\ActiveProcess";
    // 32,767 wide characters plus the terminator make 32,768 × 2 = 65,536 bytes, the stated limit;
    // the case that adds one more "s" must give nullopt.
    const std::wstring longest(32'767, L's');
    struct Case {
        const char* what;
        std::function<void(testing::FakeRegistry&)> store;
        std::optional<std::wstring> path;
        std::optional<std::uint32_t> user;
    };
    const std::vector<Case> cases = {
        {"nothing stored", [](auto&) {}, std::nullopt, std::nullopt},
        {"both stored",
         [&](auto& r) {
             // A non-ASCII path must come back unchanged.
             r.values[steamKey][L"SteamPath"] = L"D:\\游戏\\Steam";
             r.dwords[activeKey][L"ActiveUser"] = 22202;
         },
         L"D:\\游戏\\Steam", 22202u},
        {"the longest path", [&](auto& r) { r.values[steamKey][L"SteamPath"] = longest; }, longest, std::nullopt},
        {"a path too long", [&](auto& r) { r.values[steamKey][L"SteamPath"] = longest + L"s"; }, std::nullopt,
         std::nullopt},
        {"each value of the other type",
         [&](auto& r) {
             // SteamPath stored as a DWORD and ActiveUser as a string both give nullopt: each
             // value is read only with its own type.
             r.dwords[steamKey][L"SteamPath"] = 7;
             r.values[activeKey][L"ActiveUser"] = L"22202";
         },
         std::nullopt, std::nullopt},
        {"each value under the other key",
         [&](auto& r) {
             // Each value stored under the other's key is not found.
             r.values[activeKey][L"SteamPath"] = L"C:\\Steam";
             r.dwords[steamKey][L"ActiveUser"] = 22202;
         },
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh FakeRegistry for each case keeps earlier cases' values from leaking in.
        testing::FakeRegistry stored;
        c.store(stored);
        const SteamRegistryReader reader(stored);
        EXPECT_EQ(reader.steamPath(), c.path);
        EXPECT_EQ(reader.activeUser(), c.user);
    }
}

}  // namespace
}  // namespace quorvel
