// The install modes of the shipped exe, run as a user would after a download: they use the
// prefix's own HKCU and local application data, so each test holds the OutsideWorldLock and puts
// back what it found.
#include "common/command_line.hpp"
#include "common/scoped_handle_win32.hpp"
#include "common/text.hpp"
#include "platform/known_folders_win32.hpp"
#include "platform/sha256.hpp"
#include "support/prefix_install_state_win32.hpp"
#include "support/stand_in_dota_win32.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_process_win32.hpp"
#include "update/protocol_registration.hpp"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace quorvel {
namespace {

using testing::readUserDword;
using testing::readUserString;

// Opens the key under HKCU for reading only to learn whether it is there; any failure to open it,
// including a denied access, reads as absent, and the handle is closed at once.
bool keyExists(const wchar_t* key) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &raw) != ERROR_SUCCESS) return false;
    RegCloseKey(raw);
    return true;
}

// Pairs a process opened for waiting with the full path of its image, so that its file can be
// removed once the process has ended.
struct HandOffCopy {
    ScopedKernelHandle process;
    std::filesystem::path image;
};

// The uninstalling Version executable's temporary copies that run now (found by the name it gives
// them), opened to be waited on.
std::vector<HandOffCopy> runningHandOffCopies() {
    std::vector<HandOffCopy> copies;
    // One snapshot of every process at this moment: a copy started after it is not listed, and if
    // the snapshot fails the list is empty and the caller waits on nothing.
    const ScopedKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return copies;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // rfind at position 0 returns 0 only when the image name starts with the prefix, so the
        // downloaded exe, whose name has no such prefix, is never picked up.
        if (std::wstring_view(entry.szExeFile).rfind(L"TXQNativeConnector-uninstall-", 0) != 0) continue;
        // Opens with just the two rights needed: SYNCHRONIZE to wait on it, limited query to read
        // its image path. A process that ended after the snapshot fails to open and is skipped.
        ScopedKernelHandle process(
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        wchar_t image[MAX_PATH] = {};
        // The size goes in and comes back as a count of characters; a path longer than MAX_PATH
        // makes the query fail and that copy is skipped.
        DWORD size = MAX_PATH;
        if (process && QueryFullProcessImageNameW(process.get(), 0, image, &size)) {
            copies.push_back({std::move(process), image});
        }
    }
    return copies;
}

// Waits up to a minute for a temporary copy to end with 0, then removes its file (it stays in the
// temporary folder otherwise). A copy still running then is ended; it shows its errors in a message
// box, whose text the failure names.
::testing::AssertionResult handOffCopyEnds(const HandOffCopy& copy) {
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    // Any result other than a signalled handle, whether a timeout or a failed wait, takes the
    // failure path.
    if (WaitForSingleObject(copy.process.get(), 60'000) != WAIT_OBJECT_0) {
        std::wstring shown = L"nothing";
        // Looks for a dialog-class window of that process and reads at most 1024 characters of its
        // text, so a longer message is cut.
        if (HWND box = testing::findWindowOfProcess(GetProcessId(copy.process.get()), L"#32770", true)) {
            wchar_t text[1024] = {};
            GetDlgItemTextW(box, 0xFFFF, text, 1024);
            shown = text;
        }
        // The forced end is followed by a short wait so that the process no longer holds its image
        // when the file is removed below.
        TerminateProcess(copy.process.get(), 99);
        WaitForSingleObject(copy.process.get(), 5'000);
        result = ::testing::AssertionFailure()
                 << "the temporary copy still ran after a minute, showing " << toNarrow(shown);
    } else {
        DWORD code = 0;
        // Only a copy that ended by itself gets here, and any exit code other than 0 fails.
        GetExitCodeProcess(copy.process.get(), &code);
        if (code != 0) result = ::testing::AssertionFailure() << "the temporary copy ended with " << code;
    }
    // Removal errors are ignored: the result depends only on how the copy ended.
    std::error_code ignored;
    std::filesystem::remove(copy.image, ignored);
    return result;
}

class InstallExeTest : public ::testing::Test {
protected:
    InstallExeTest() {
        // The exe runs from a folder whose name has non-ASCII characters and a space, so wide
        // paths and the quoting of arguments are exercised by every test.
        exe = dir / L"下载 文件" / "TXQNativeConnector.exe";
        std::filesystem::create_directories(exe.parent_path());
        // copy_file throws if the target exists; a test that swaps in another build removes this
        // copy first.
        std::filesystem::copy_file(testing::buildFolder() / "bin" / "TXQNativeConnector.exe", exe);
        // The shipped bytes, later compared with the installed copy.
        image = testing::readFile(exe);
    }
    // Children run in the exe's own folder, where they write their result and error reports; the
    // default wait is one minute.
    testing::ChildOutcome start(const std::wstring& arguments, unsigned long timeoutMs = 60'000) {
        return testing::runChild(exe, arguments, exe.parent_path(), timeoutMs);
    }
    // What a failed run reported, so that a failure shows its reason.
    std::string errorReport() const {
        // Read only when it exists, so a passing run with no report still gives a readable
        // message.
        const std::filesystem::path report = exe.parent_path() / "native-check-error.json";
        return std::filesystem::exists(report) ? testing::readFile(report) : std::string("no error report");
    }
    std::filesystem::path installed() const { return state.root() / L"versions\\2026092001\\TXQNativeConnector.exe"; }
    // The result file has CRLF line ends, and the path goes through a JSON dump so that each
    // backslash is doubled, as in C:\\a for C:\a.
    std::string expectedResultFile() const {
        return "{\r\n  \"build\": 2026092001,\r\n  \"selected\": " +
               nlohmann::json(toNarrow(installed().wstring())).dump() + "\r\n}";
    }

    // Declaration order sets the teardown: members are destroyed in reverse, so the temporary
    // folder goes first, then the install state is put back, and the lock is released last.
    testing::OutsideWorldLock lock;
    testing::PrefixInstallState state;
    testing::TempDir dir;
    std::filesystem::path exe;
    std::string image;
};

TEST_F(InstallExeTest, InstallOnlyFromADownloadFolderInstallsRegistersAndReports) {
    // A second run over an existing install must leave exactly the same state as the first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        const testing::ChildOutcome outcome = start(L"--install-only");
        ASSERT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.exitCode, 0u) << errorReport();
        EXPECT_TRUE(outcome.boxes.empty());
        EXPECT_EQ(testing::readFile(installed()), image);
        // Unlike the result file, active.json is expected with LF line ends and keys in
        // alphabetical order.
        EXPECT_EQ(testing::readFile(state.root() / "active.json"),
                  "{\n  \"build\": 2026092001,\n  \"bytes\": " + std::to_string(image.size()) +
                      ",\n  \"platform\": \"windows-x64\",\n  \"schema\": 1,\n  \"sha256\": \"" + sha256Hex(image) +
                      "\"\n}");
        EXPECT_EQ(readUserString(kProtocolKey, nullptr), L"Quorvel");
        EXPECT_EQ(readUserString(kProtocolKey, L"URL Protocol"), L"");
        // The protocol command is the quoted installed path followed by a quoted %1.
        EXPECT_EQ(readUserString(kProtocolCommandKey, nullptr), quoteArgument(installed().wstring()) + L" \"%1\"");
        const std::wstring quoted = quoteArgument(installed().wstring());
        EXPECT_EQ(readUserString(kUninstallKey, L"DisplayName"), L"Quorvel");
        EXPECT_EQ(readUserString(kUninstallKey, L"DisplayVersion"), L"2026.920.1.0");
        EXPECT_EQ(readUserString(kUninstallKey, L"Publisher"), L"Quorvel");
        EXPECT_EQ(readUserString(kUninstallKey, L"DisplayIcon"), installed().wstring());
        EXPECT_EQ(readUserString(kUninstallKey, L"InstallLocation"), state.root().wstring());
        EXPECT_EQ(readUserString(kUninstallKey, L"UninstallString"), quoted + L" --uninstall");
        EXPECT_EQ(readUserString(kUninstallKey, L"QuietUninstallString"), quoted + L" --uninstall --quiet");
        EXPECT_EQ(readUserDword(kUninstallKey, L"NoModify"), 1u);
        EXPECT_EQ(readUserDword(kUninstallKey, L"NoRepair"), 1u);
        // The Install root's size: the Version executable and active.json.
        std::uintmax_t rootBytes = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(state.root())) {
            if (entry.is_regular_file()) rootBytes += entry.file_size();
        }
        EXPECT_GT(rootBytes, image.size());
        // EstimatedSize is the root's size in KiB rounded up: 1,025 bytes give (1025 + 1023) /
        // 1024 = 2.
        EXPECT_EQ(readUserDword(kUninstallKey, L"EstimatedSize"), (rootBytes + 1'023) / 1'024);
        EXPECT_EQ(testing::readFile(exe.parent_path() / "native-install-result.json"), expectedResultFile());
        // Install-only writes no update log; compare the update-only test.
        EXPECT_FALSE(std::filesystem::exists(state.root() / "update.log"));
    }
}

TEST_F(InstallExeTest, TheNextReleaseInstallsItselfUnderItsOwnBuild) {
    // Removed first because copy_file throws when the target exists.
    std::filesystem::remove(exe);
    std::filesystem::copy_file(testing::buildFolder() / "next-release" / "TXQNativeConnector.exe", exe);
    const testing::ChildOutcome outcome = start(L"--install-only");
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0u) << errorReport();
    const std::filesystem::path next = state.root() / L"versions\\2026092002\\TXQNativeConnector.exe";
    // The newer build installs its own bytes under its own build number, not the number the other
    // tests expect.
    EXPECT_EQ(testing::readFile(next), testing::readFile(exe));
    EXPECT_EQ(testing::readFile(exe.parent_path() / "native-install-result.json"),
              "{\r\n  \"build\": 2026092002,\r\n  \"selected\": " + nlohmann::json(toNarrow(next.wstring())).dump() +
                  "\r\n}");
}

TEST_F(InstallExeTest, UpdateOnlyWithThePlaceholderHostLogsASkipAndSucceeds) {
    const testing::ChildOutcome outcome = start(L"--update-only");
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0u) << errorReport();
    EXPECT_EQ(testing::readFile(exe.parent_path() / "native-install-result.json"), expectedResultFile());
    const std::string log = testing::readFile(state.root() / "update.log");
    ASSERT_FALSE(log.empty());
    // The first CRLF sits at the very end, so the log holds exactly one line.
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
    // rfind at position 0 tests that the line starts with this text.
    EXPECT_EQ(log.rfind("{\"build\":2026092001,\"event\":\"update_skipped: ", 0), 0u) << log;
}

TEST_F(InstallExeTest, RegisterTestProtocolLeavesTxqjoinAlone) {
    const testing::ChildOutcome outcome = start(L"--register-test-protocol");
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0u) << errorReport();
    EXPECT_EQ(readUserString(kTestProtocolKey, nullptr), L"TXQ native experiment");
    EXPECT_EQ(readUserString(kTestProtocolKey, L"URL Protocol"), L"");
    // The test protocol points at the exe where it was started, not at an installed copy.
    EXPECT_EQ(readUserString(kTestProtocolCommandKey, nullptr), quoteArgument(exe.wstring()) + L" \"%1\"");
    EXPECT_FALSE(keyExists(kProtocolKey));
    // No install root is made in this mode.
    EXPECT_FALSE(std::filesystem::exists(state.root()));
    if (testing::haveDisplay()) {
        ASSERT_EQ(outcome.boxes.size(), 1u);
        EXPECT_EQ(outcome.boxes[0].caption, L"Quorvel");
        EXPECT_EQ(outcome.boxes[0].text, L"已注册 txqjoin-native 测试协议。现有 Python 助手及 txqjoin 协议未变。");
    }
}

TEST_F(InstallExeTest, ASecondProcessGivesUpAfterWaitingForTheInstallLock) {
    // Created already owned, so the child can only wait for it; it is released only after the
    // child has ended.
    const ScopedKernelHandle held(CreateMutexW(nullptr, TRUE, L"Local\\TXQNativeInstall"));
    ASSERT_TRUE(held);
    const testing::ChildOutcome outcome = start(L"--install-only");
    ReleaseMutex(held.get());
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 1u);
    const auto report = nlohmann::json::parse(testing::readFile(exe.parent_path() / "native-check-error.json"));
    EXPECT_EQ(report.at("error"), "另一个助手正在更新，请稍后重试");
    EXPECT_FALSE(std::filesystem::exists(state.root()));
}

TEST_F(InstallExeTest, UninstallFromTheVersionExecutableRemovesEverythingOfOursAndInstallsAgain) {
    ASSERT_EQ(start(L"--install-only").exitCode, 0u) << errorReport();
    // A folder beside the install root, checked below to show the uninstall stays inside the root.
    const std::filesystem::path steam = state.root().parent_path() / L"Steam-uninstall-test" / "steam.exe";
    testing::writeFile(steam, "steam");
    // The installed copy itself runs the uninstall, its working folder outside the install root.
    const testing::ChildOutcome outcome = testing::runChild(installed(), L"--uninstall --quiet", dir.path(), 60'000);
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_TRUE(outcome.boxes.empty());
    // The temporary copy removes the folder once the Version executable has ended; one that has
    // ended already is no longer listed, and its work must be done.
    for (const HandOffCopy& copy : runningHandOffCopies()) EXPECT_TRUE(handOffCopyEnds(copy));
    EXPECT_FALSE(std::filesystem::exists(state.root()));
    EXPECT_FALSE(keyExists(kProtocolKey));
    EXPECT_FALSE(keyExists(kUninstallKey));
    // The neighbour's file is untouched; the test removes it itself.
    EXPECT_EQ(testing::readFile(steam), "steam");
    std::filesystem::remove_all(steam.parent_path());

    // After a full uninstall a new install works from scratch.
    ASSERT_EQ(start(L"--install-only").exitCode, 0u) << errorReport();
    EXPECT_EQ(testing::readFile(installed()), image);
    EXPECT_EQ(readUserString(kUninstallKey, L"DisplayName"), L"Quorvel");
}

// An install removes the Version folders no longer needed: never one whose exe runs, never through
// a link.
TEST_F(InstallExeTest, InstallRemovesOldBuildsButNotARunningOneOrALinkedFolder) {
    if (!testing::haveDisplay()) GTEST_SKIP() << "the running program shows windows, which need an X display";
    ASSERT_EQ(start(L"--install-only").exitCode, 0u) << errorReport();
    const std::filesystem::path versions = state.root() / "versions";
    // A build folder with no running exe, which the install must remove.
    testing::writeFile(versions / "2026091400" / "TXQNativeConnector.exe", "old");
    const std::filesystem::path runningCopy = versions / "2026091300" / "TXQNativeConnector.exe";
    std::filesystem::create_directories(runningCopy.parent_path());
    std::filesystem::copy_file(testing::standInPath(), runningCopy);
    const testing::StandInDota running(L"", runningCopy);
    ASSERT_TRUE(running.waitUntilReady());
    const std::filesystem::path outside = dir / "elsewhere";
    testing::writeFile(outside / "TXQNativeConnector.exe", "theirs");
    const std::filesystem::path link = versions / "2026091500";
    // The link may not be made, in which case only the checks on it are skipped.
    const bool linked = testing::makeUnixSymlink(outside, link);
    // Its destructor removes the link even when an assertion returns early, and only if it was
    // made.
    struct LinkRemoval {
        std::filesystem::path link;
        bool made;
        ~LinkRemoval() {
            if (made) testing::removeUnixSymlink(link);
        }
    } removal{link, linked};

    const testing::ChildOutcome outcome = start(L"--install-only");
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0u) << errorReport();
    EXPECT_FALSE(std::filesystem::exists(versions / "2026091400"));
    EXPECT_TRUE(std::filesystem::exists(runningCopy));
    EXPECT_EQ(testing::readFile(installed()), image);
    EXPECT_EQ(testing::readFile(outside / "TXQNativeConnector.exe"), "theirs");
    if (linked) {
        // The link itself is still there as well as its target's file.
        EXPECT_NE(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(InstallExeTest, UninstallNeverEntersALinkInsideTheInstallRoot) {
    ASSERT_EQ(start(L"--install-only").exitCode, 0u) << errorReport();
    const std::filesystem::path outside = dir / "Saved games";
    testing::writeFile(outside / "slot1.sav", "progress");
    testing::writeFile(outside / "deeper" / "slot2.sav", "more");
    testing::writeFile(outside / "deeper" / "empty" / ".keep", "");
    const std::filesystem::path link = state.root() / "versions" / "junction";
    if (!testing::makeUnixSymlink(outside, link)) GTEST_SKIP() << "no Unix side to make a symbolic link with";
    // Gone before the install state is put back, whatever the test finds.
    struct LinkRemoval {
        std::filesystem::path link;
        ~LinkRemoval() { testing::removeUnixSymlink(link); }
    } removal{link};
    // Shown as a reparse point, as a junction or a symbolic link to a folder is on Windows.
    ASSERT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

    // The uninstall starts from the downloaded exe, not from the installed copy.
    const testing::ChildOutcome outcome = start(L"--uninstall --quiet");
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(testing::readFile(outside / "slot1.sav"), "progress");
    EXPECT_EQ(testing::readFile(outside / "deeper" / "slot2.sav"), "more");
    EXPECT_TRUE(std::filesystem::exists(outside / "deeper" / "empty" / ".keep"));
    // Wine 8 opens a Unix link's target whatever the flags and has no call that removes the link
    // itself, so the removal stops at the link with the uninstall's message; Windows removes a
    // junction or link through the handle opened on it, and the uninstall ends there.
    const bool linkLeft = GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (linkLeft) {
        EXPECT_EQ(outcome.exitCode, 1u);
        EXPECT_FALSE(keyExists(kProtocolKey));  // the registry goes first
        EXPECT_FALSE(std::filesystem::exists(installed()));
    } else {
        EXPECT_EQ(outcome.exitCode, 0u);
        EXPECT_FALSE(std::filesystem::exists(state.root()));
    }
}

TEST_F(InstallExeTest, UninstallRefusesWhileTheJoinLockOrTheInstallLockIsHeldAndRemovesNothing) {
    ASSERT_EQ(start(L"--install-only").exitCode, 0u) << errorReport();
    // Each lock in turn is held while an uninstall without --quiet runs, so its refusal shows a
    // box.
    for (const wchar_t* lockName : {L"Local\\TXQWebEntry", L"Local\\TXQNativeInstall"}) {
        SCOPED_TRACE(toNarrow(lockName));
        // Created already owned, and released only after the child has ended, so the next round
        // starts with no lock held.
        const ScopedKernelHandle held(CreateMutexW(nullptr, TRUE, lockName));
        ASSERT_TRUE(held);
        const testing::ChildOutcome outcome = start(L"--uninstall");
        ReleaseMutex(held.get());
        ASSERT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.exitCode, 1u);
        // Nothing was removed: the installed file and both registry entries are as the install
        // left them.
        EXPECT_EQ(testing::readFile(installed()), image);
        EXPECT_EQ(readUserString(kProtocolCommandKey, nullptr), quoteArgument(installed().wstring()) + L" \"%1\"");
        EXPECT_EQ(readUserString(kUninstallKey, L"DisplayName"), L"Quorvel");
        if (testing::haveDisplay()) {
            ASSERT_EQ(outcome.boxes.size(), 1u);
            EXPECT_EQ(outcome.boxes[0].text, L"另一个连接任务或更新正在进行，请稍后再卸载");
        }
    }
}

}  // namespace
}  // namespace quorvel
