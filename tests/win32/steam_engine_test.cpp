// Steam engine sessions through the Windows seams against the stand-in library, with Steam's
// registry value sandboxed.
#include "launch/steam_engine.hpp"
#include "common/scoped_handle_win32.hpp"
#include "outside/steam_registry.hpp"
#include "platform/files.hpp"
#include "platform/locked_file_win32.hpp"
#include "platform/modules_win32.hpp"
#include "platform/process_environment_win32.hpp"
#include "platform/registry_win32.hpp"
#include "stand_in_steam_client_pin.hpp"
#include "support/fake_platform.hpp"
#include "support/message_of.hpp"
#include "support/registry_sandbox_win32.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_process_win32.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::messageOf;
using Lines = std::vector<std::string>;

// Takes the first list by value and appends the second to that copy, so the constants stay
// untouched; kLoaded + kEngineOpened gives the two load lines followed by the three engine lines,
// in that order.
Lines operator+(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const Lines kLoaded = {"attach SteamAppId=570 SteamGameId=570",
                       "CreateInterface CLIENTENGINE_INTERFACE_VERSION005 null"};
const Lines kEngineOpened = {"engine 0", "engine 3 (17)", "engine 13 (23, 17)"};
// The calls recorded when an opened session is released; the detach line comes after them.
const Lines kReleased = {"engine 6 (17, 23)", "engine 1 (17)"};

// GetEnvironmentVariableW returns 0 for an unset variable and the needed size for one that does
// not fit. Both give nullopt, so a value of 64 characters or more reads as absent. For "570" it
// returns 3, giving L"570".
std::optional<std::wstring> environmentValue(const wchar_t* name) {
    wchar_t value[64] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 64);
    if (length == 0 || length >= 64) return std::nullopt;
    return std::wstring(value, length);
}

// Whether someone else could open the file with `access` now, sharing everything.
bool othersCanOpen(const fs::path& path, DWORD access) {
    // Asking for every share mode means a refusal can only come from the sharing allowed by
    // whoever already holds the file. The handle is closed on return, so the probe holds nothing
    // afterwards.
    const ScopedKernelHandle file(CreateFileW(path.c_str(), access,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid();
}

// Files, modules, the locked-file opener and the environment are the real Windows ones; everything
// else comes from FakePlatform. Steam's registry value is read from the sandbox.
class SteamEngineWin32 : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::RegistrySandbox sandbox;
    Win32Registry platformRegistry;
    SteamRegistryReader registry{platformRegistry};
    LocalFiles files;
    Win32LockedFileOpener lockedFiles;
    Win32ProcessEnvironment environment;
    Win32ModuleLoader modules;
    testing::FakePlatform fake;
    // Declared after the members it points to, so those are constructed before platformWith takes
    // their addresses.
    const Platform platform = testing::platformWith(
        fake, {.files = &files, .modules = &modules, .lockedFiles = &lockedFiles, .environment = &environment});
    fs::path steam;
    fs::path library;

    void SetUp() override {
        // The folder name holds a space and non-ASCII characters, so every path on the way to the
        // library is a wide path.
        steam = dir / L"Steam 客户端";
        fs::create_directories(steam);
        library = steam / "steamclient64.dll";
        fs::copy_file(testing::buildFolder() / "stand-ins" / "steamclient64.dll", library);
        sandbox.setString(L"Software\\Valve\\Steam", L"SteamPath", steam.wstring());
        // Each test starts from a process that never set the game context.
        SetEnvironmentVariableW(L"SteamAppId", nullptr);
        SetEnvironmentVariableW(L"SteamGameId", nullptr);
    }

    // What the stand-in recorded, and a fresh record from here on.
    Lines takeCalls() {
        const fs::path log = steam / "steamclient64-calls.txt";
        if (!fs::exists(log)) return {};
        std::istringstream text(testing::readFile(log));
        fs::remove(log);
        Lines lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    void setKnobs(const std::string& text) { testing::writeFile(steam / "steamclient64-knobs.txt", text); }

    // Looking the module up by its full path tells whether this process still has the library
    // loaded; a closed or failed session must leave it unloaded.
    bool libraryLoaded() const { return GetModuleHandleW(library.c_str()) != nullptr; }
};

TEST_F(SteamEngineWin32, TheStandInPinMirrorsThePinnedLayout) {
    const SteamClientPin& standIn = config::kStandInSteamClientPin;
    const SteamClientPin& production = kProductionSteamClientPin;
    EXPECT_EQ(standIn.digest.size(), 64u);
    EXPECT_NE(standIn.digest, production.digest);
    EXPECT_EQ(standIn.openConnection, production.openConnection);
    EXPECT_EQ(standIn.releaseConnection, production.releaseConnection);
    EXPECT_EQ(standIn.attachUser, production.attachUser);
    EXPECT_EQ(standIn.releaseUser, production.releaseUser);
    EXPECT_EQ(standIn.gameRequests, production.gameRequests);
    EXPECT_EQ(standIn.connectRequest, production.connectRequest);
}

TEST_F(SteamEngineWin32, ASessionHoldsTheLibraryFileUntilItIsClosed) {
    SteamEngineSession session = openSteamEngine(platform, registry, config::kStandInSteamClientPin);
    EXPECT_EQ(takeCalls(), kLoaded + kEngineOpened);
    EXPECT_EQ(environmentValue(L"SteamAppId"), L"570");
    EXPECT_EQ(environmentValue(L"SteamGameId"), L"570");
    EXPECT_TRUE(libraryLoaded());
    // While the session lives, others may read the library but may neither write nor delete it.
    EXPECT_TRUE(othersCanOpen(library, GENERIC_READ));
    EXPECT_FALSE(othersCanOpen(library, GENERIC_WRITE));
    EXPECT_FALSE(othersCanOpen(library, DELETE));
    EXPECT_FALSE(DeleteFileW(library.c_str()));

    sendConnect(session, "[A:1:123:45]");
    // One record of the connect request, carrying the account text it was given.
    EXPECT_EQ(takeCalls(), Lines{"requests 193 ([A:1:123:45], )"});

    closeSteamEngine(session);
    // Closing releases the engine, then detaches and unloads the library, after which the file is
    // free to write and delete.
    EXPECT_EQ(takeCalls(), kReleased + Lines{"detach"});
    EXPECT_FALSE(libraryLoaded());
    EXPECT_TRUE(othersCanOpen(library, GENERIC_WRITE));
    EXPECT_TRUE(DeleteFileW(library.c_str()));
    // A second close records nothing: it finds nothing left to release.
    closeSteamEngine(session);
    EXPECT_TRUE(takeCalls().empty());
}

// Each knob fails one step. The recorded calls show how far the open got and that whatever it took
// was released, with detach last in every case.
TEST_F(SteamEngineWin32, TheStandInsKnobsFailTheSessionAtTheirStep) {
    struct Case {
        const char* knobs;
        const char* message;
        Lines calls;
    };
    const Case cases[] = {
        {"engine=null", kSteamEngineUnavailable, kLoaded + Lines{"detach"}},
        {"misplace=engine:0", kSteamEngineMismatch, kLoaded + Lines{"detach"}},
        {"misplace=engine:1", kSteamEngineMismatch, kLoaded + Lines{"detach"}},
        {"misplace=engine:3", kSteamEngineMismatch, kLoaded + Lines{"detach"}},
        {"misplace=engine:6", kSteamEngineMismatch, kLoaded + Lines{"detach"}},
        {"misplace=engine:13", kSteamEngineMismatch, kLoaded + Lines{"detach"}},
        {"connection=0", kSteamConnectionFailed, kLoaded + Lines{"engine 0", "detach"}},
        {"user=0", kSteamUserFailed, kLoaded + Lines{"engine 0", "engine 3 (17)", "engine 1 (17)", "detach"}},
        {"requests=null", kSteamEngineMismatch, kLoaded + kEngineOpened + kReleased + Lines{"detach"}},
        {"misplace=requests:193", kSteamEngineMismatch, kLoaded + kEngineOpened + kReleased + Lines{"detach"}},
    };
    // The fixture is not rebuilt between cases: the knobs file is overwritten each round, and
    // takeCalls empties the record, so each case sees only its own calls.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        setKnobs(std::string(c.knobs) + "\r\n");
        EXPECT_EQ(messageOf([&] { openSteamEngine(platform, registry, config::kStandInSteamClientPin); }), c.message);
        EXPECT_EQ(takeCalls(), c.calls);
        EXPECT_FALSE(libraryLoaded());
        EXPECT_TRUE(othersCanOpen(library, GENERIC_WRITE));
    }
}

// No calls, no context and a writable library show the pin check happens before anything is set or
// loaded.
TEST_F(SteamEngineWin32, AnotherBuildIsRefusedBeforeTheContextIsSetOrTheLibraryLoaded) {
    // The built-in pin of the test programs is the production pin, which the stand-in is not.
    EXPECT_EQ(messageOf([&] { openSteamEngine(platform, registry, builtInSteamClientPin()); }),
              kSteamVersionUnsupported);
    // SetUp cleared both variables, so their absence shows the refusal came before the game
    // context was set.
    EXPECT_EQ(environmentValue(L"SteamAppId"), std::nullopt);
    EXPECT_EQ(environmentValue(L"SteamGameId"), std::nullopt);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_FALSE(libraryLoaded());
    EXPECT_TRUE(othersCanOpen(library, GENERIC_WRITE));
}

// Tries to change the library from outside each time the session reads it: writing to it, moving
// another file over it and deleting it.
class ChangesDuringTheRead final : public LockedFileOpener {
public:
    ChangesDuringTheRead(LockedFileOpener& real, fs::path other) : real_(real), other_(std::move(other)) {}

    // Wraps whatever the real opener returns so that each read first attempts the changes; a
    // failed open still gives null.
    std::unique_ptr<LockedFile> open(const fs::path& path) override {
        std::unique_ptr<LockedFile> file = real_.open(path);
        if (!file) return nullptr;
        return std::make_unique<File>(*this, std::move(file), path);
    }

    // Counts the reads, so a test can show the changes were actually attempted.
    int reads = 0;
    // Lists each change that succeeded; an empty list means every attempt was refused.
    std::vector<std::string> changesMade;

private:
    class File final : public LockedFile {
    public:
        File(ChangesDuringTheRead& owner, std::unique_ptr<LockedFile> file, fs::path path)
            : owner_(owner), file_(std::move(file)), path_(std::move(path)) {}
        std::optional<std::uint64_t> size() override { return file_->size(); }
        // The changes are attempted before every read, so any that succeeded would land between
        // the bytes being hashed.
        std::optional<std::size_t> read(char* buffer, std::size_t count) override {
            owner_.tryToChange(path_);
            return file_->read(buffer, count);
        }

    private:
        ChangesDuringTheRead& owner_;
        std::unique_ptr<LockedFile> file_;
        fs::path path_;
    };

    // The three attempts are independent; each one that Windows allows is recorded, even if an
    // earlier one failed.
    void tryToChange(const fs::path& path) {
        ++reads;
        const ScopedKernelHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (writer && WriteFile(writer.get(), "XX", 2, &written, nullptr)) changesMade.push_back("written");
        // Replacing goes through `other_`, so a refused move leaves that file where it was, with
        // its content unchanged.
        if (MoveFileExW(other_.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) changesMade.push_back("replaced");
        if (DeleteFileW(path.c_str())) changesMade.push_back("deleted");
    }

    LockedFileOpener& real_;
    fs::path other_;
};

TEST_F(SteamEngineWin32, NobodyChangesTheLibraryWhileItIsReadSoTheHashedBytesAreLoaded) {
    const std::string original = testing::readFile(library);
    const fs::path other = steam / "steamclient64.new";
    testing::writeFile(other, "MZ another build");
    ChangesDuringTheRead interfering(lockedFiles, other);
    const Platform changing = testing::platformWith(
        fake, {.files = &files, .modules = &modules, .lockedFiles = &interfering, .environment = &environment});
    SteamEngineSession session = openSteamEngine(changing, registry, config::kStandInSteamClientPin);
    // At least one read proves the changes were tried while the session held the file open.
    EXPECT_GE(interfering.reads, 1);
    EXPECT_TRUE(interfering.changesMade.empty()) << interfering.changesMade.front();
    EXPECT_EQ(takeCalls(), kLoaded + kEngineOpened);
    closeSteamEngine(session);
    // The library keeps its bytes and the other file is neither moved nor changed: every attempt
    // was refused.
    EXPECT_EQ(testing::readFile(library), original);
    EXPECT_EQ(testing::readFile(other), "MZ another build");
}

TEST_F(SteamEngineWin32, ALibraryOpenForWritingCannotBeChecked) {
    // This writer shares read and write but not delete, and it stays open while the session tries
    // to open the library.
    ScopedKernelHandle writer(CreateFileW(library.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer.valid());
    // While someone holds the library open for writing, the open fails with the locked message,
    // and the library is never loaded.
    EXPECT_EQ(messageOf([&] { openSteamEngine(platform, registry, config::kStandInSteamClientPin); }), kSteamClientFileLocked);
    writer.reset();
    EXPECT_TRUE(takeCalls().empty());
}

}  // namespace
}  // namespace quorvel
