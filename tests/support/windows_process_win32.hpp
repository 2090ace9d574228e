#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

// The environment variable through which a validation run names its copy of the build folder.
inline constexpr const wchar_t* kBuildFolderVariable = L"QUORVEL_TEST_BUILD_DIR";

// The build folder as this program sees it: QUORVEL_TEST_BUILD_DIR when set, otherwise the folder
// the tests were built in, as Windows programs under Wine see it.
std::filesystem::path buildFolder();

// `path` as the lobby simulator names it: its Unix path under Wine (the simulator runs on the
// Unix side), the path itself on Windows.
std::string simulatorPathOf(const std::filesystem::path& path);

struct MessageBoxSeen {
    std::wstring caption;
    std::wstring text;
    // The visible top-level windows below the box in Z order, top first, when it was seen.
    std::vector<HWND> under;
};

struct ChildOutcome {
    unsigned long exitCode = 0;
    bool timedOut = false;
    std::vector<MessageBoxSeen> boxes;  // message boxes the child showed, each answered with OK
};

// Starts `exe` with `arguments` (already quoted) in `folder`, answers every message box it shows
// with OK, and waits for it to end (killing it after `timeoutMs`).
ChildOutcome runChild(const std::filesystem::path& exe, const std::wstring& arguments,
                      const std::filesystem::path& folder, unsigned long timeoutMs = 30'000);

// Starts `commandLine` as the shell does, the program being its first word (CreateProcessW with
// no application name), and otherwise as runChild.
ChildOutcome runCommandLine(const std::wstring& commandLine, const std::filesystem::path& folder,
                            unsigned long timeoutMs = 30'000);

// The first top-level window of process `pid` with class `className` (only a visible one when
// `visibleOnly`), or null.
HWND findWindowOfProcess(unsigned long pid, const std::wstring& className, bool visibleOnly);

// Whether windows can be created here: always on Windows; under Wine only with an X display.
bool haveDisplay();

// A Unix symbolic link at `link` naming `target`, made by /bin/ln from Wine's Unix side (Wine 8's
// CreateSymbolicLinkW reports success without making one); false when this is not Wine or the link
// was not seen within ten seconds. Wine shows such a link to a folder as a reparse point.
bool makeUnixSymlink(const std::filesystem::path& target, const std::filesystem::path& link);
// Removes such a link (not its target) with /bin/rm; false when it was still seen after ten seconds.
bool removeUnixSymlink(const std::filesystem::path& link);

}  // namespace quorvel::testing
