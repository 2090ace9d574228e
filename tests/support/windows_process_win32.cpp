/*
 * Starts and watches child processes for the tests, finds top-level windows by process and class,
 * locates the build folder and, under Wine, reaches the Unix side. run serves both runChild and
 * runCommandLine: it starts the child in a folder, records the start and the exit through
 * start_record, and polls every 50 ms until the child exits or the deadline passes. While it
 * waits, it captures each visible #32770 dialog window of the child and answers it with OK, one
 * box at a time. Wine is recognised by looking up exports with GetProcAddress, and the symlink
 * helpers run /bin/ln or /bin/rm, then poll the file system because no waitable handle comes back.
 */
#include "support/windows_process_win32.hpp"

#include "../../tools/start_record/start_record_win32.hpp"
#include "common/scoped_handle_win32.hpp"
#include "common/text.hpp"

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel::testing {
namespace {

// The control id of the text inside a standard message box, read through GetDlgItem.
constexpr int kMessageBoxTextId = 0xFFFF;

// Passed to EnumWindows through the LPARAM; found stays null unless a window matches. className is
// a reference, so a Search must not outlive the string it names.
struct Search {
    DWORD pid;
    const std::wstring& className;
    bool visibleOnly;
    HWND found = nullptr;
};

// Returning FALSE stops the enumeration at the first match, so the earliest matching window in
// EnumWindows order wins; TRUE moves on.
BOOL CALLBACK matchWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != search->pid) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(hwnd, className, 64);
    if (className != search->className || (search->visibleOnly && !IsWindowVisible(hwnd))) return TRUE;
    search->found = hwnd;
    return FALSE;
}

std::wstring windowText(HWND hwnd) {
    // Texts longer than 4095 characters are cut off there.
    wchar_t buffer[4096] = {};
    GetWindowTextW(hwnd, buffer, 4096);
    return buffer;
}

ChildOutcome run(const wchar_t* application, std::wstring commandLine, const std::filesystem::path& folder,
                 unsigned long timeoutMs) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the buffer it is given, so the untouched copy is what gets
    // recorded.
    const std::wstring asGiven = commandLine;  // CreateProcessW may write into its copy
    const BOOL created = CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        folder.c_str(), &startup, &info);
    // The error is captured before start_record runs, since that call could change the thread's
    // last error.
    const DWORD error = created ? 0 : GetLastError();
    start_record::started(application ? application : L"", asGiven, created, info.dwProcessId, error);
    if (!created) throw std::runtime_error("CreateProcessW failed: " + std::to_string(error));
    const ScopedKernelHandle process(info.hProcess);
    const ScopedKernelHandle thread(info.hThread);
    ChildOutcome outcome;
    // The deadline uses the 64-bit tick count, so it does not wrap; the 50 ms waits leave room to
    // look for message boxes between checks.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0) break;
        // On timeout the child is killed with code 99 and given up to 5 s to go, so exitCode reads
        // 99 once it has gone.
        if (GetTickCount64() >= deadline) {
            TerminateProcess(process.get(), 99);
            WaitForSingleObject(process.get(), 5000);
            outcome.timedOut = true;
            break;
        }
        // A snapshot of the visible windows below the box in Z order, top first, lets tests check
        // what the box covered.
        if (HWND box = findWindowOfProcess(info.dwProcessId, L"#32770", true)) {
            HWND textControl = GetDlgItem(box, kMessageBoxTextId);
            std::vector<HWND> under;
            for (HWND below = GetWindow(box, GW_HWNDNEXT); below != nullptr; below = GetWindow(below, GW_HWNDNEXT)) {
                if (IsWindowVisible(below)) under.push_back(below);
            }
            outcome.boxes.push_back({windowText(box), textControl ? windowText(textControl) : L"", under});
            // Posting WM_COMMAND with IDOK answers the box as a press of OK would.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            // Wait for this box to go before looking for the next one.
            while (IsWindow(box) && WaitForSingleObject(process.get(), 20) == WAIT_TIMEOUT &&
                   GetTickCount64() < deadline) {
            }
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    outcome.exitCode = code;
    start_record::exited(info.dwProcessId, code);
    return outcome;
}

}  // namespace

// The process id, class and visibility filter reach matchWindow through the LPARAM.
HWND findWindowOfProcess(unsigned long pid, const std::wstring& className, bool visibleOnly) {
    Search search{pid, className, visibleOnly};
    EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::filesystem::path buildFolder() {
    // A run of the validation kit hands in the kit's copy of the build folder; the build's own
    // tests run where it was built, which Wine shows on Z:.
    if (const DWORD length = GetEnvironmentVariableW(kBuildFolderVariable, nullptr, 0); length > 1) {
        // The first call's length counts the terminating null and the second call's result does
        // not, so the resize trims it: "C:\b" gives 5, then 4.
        std::wstring given(length, L'\0');
        given.resize(GetEnvironmentVariableW(kBuildFolderVariable, given.data(), length));
        return given;
    }
    std::wstring path = L"Z:";
    // Forward slashes become backslashes and each byte widens as it stands, so "/src/build"
    // becomes "Z:\src\build".
    for (const char* p = QUORVEL_BINARY_DIR; *p; ++p) path.push_back(*p == '/' ? L'\\' : wchar_t(*p));
    return path;
}

bool haveDisplay() {
    // Windows always has its desktop; Wine draws only on an X display.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    // Any DISPLAY variable, even an empty one, counts as a display.
    return !wine || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0;
}

namespace {

// The Unix path Wine maps `path` to, or nothing outside Wine.
std::optional<std::string> unixPathOf(const std::filesystem::path& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // wine_get_unix_file_name is looked up at run time, so the same binary also loads on Windows,
    // where it is absent.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return std::nullopt;
    char* name = unixName(path.c_str());
    if (name == nullptr) return std::nullopt;
    std::string text = name;
    // The returned buffer is copied first and then freed from the process heap.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Starts a Unix program, which Wine does like any other; it hands out no process handle that can
// be waited for, so callers watch for the program's effect.
bool startUnixProgram(const std::wstring& program, const std::wstring& arguments) {
    // The program path goes unquoted into the command line; CREATE_NO_WINDOW keeps a console from
    // opening.
    std::wstring command = program + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    // Both handles are closed at once because nothing waits on them.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool seenWithin10s(const std::filesystem::path& path, bool present) {
    // 400 rounds of 25 ms make the ten-second limit, plus the time the attribute checks take.
    for (int round = 0; round < 400; ++round) {
        if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
        Sleep(25);
    }
    return false;
}

// The quotes keep a path that contains spaces as one argument to ln or rm.
std::wstring quotedWide(const std::string& text) {
    return L"\"" + toWide(text) + L"\"";
}

}  // namespace

bool makeUnixSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    const std::optional<std::string> from = unixPathOf(target);
    const std::optional<std::string> at = unixPathOf(link);
    if (!from || !at) return false;
    // True only when ln started and the link then appeared.
    return startUnixProgram(L"Z:\\bin\\ln", L"-s " + quotedWide(*from) + L" " + quotedWide(*at)) &&
           seenWithin10s(link, true);
}

bool removeUnixSymlink(const std::filesystem::path& link) {
    const std::optional<std::string> at = unixPathOf(link);
    if (!at) return false;
    return startUnixProgram(L"Z:\\bin\\rm", L"-f " + quotedWide(*at)) && seenWithin10s(link, false);
}

std::string simulatorPathOf(const std::filesystem::path& path) {
    // Under Wine the simulator runs on the Unix side; on Windows beside the tests.
    if (const std::optional<std::string> onUnix = unixPathOf(path)) return *onUnix;
    return toNarrow(path.wstring());
}

ChildOutcome runChild(const std::filesystem::path& exe, const std::wstring& arguments,
                      const std::filesystem::path& folder, unsigned long timeoutMs) {
    // The executable is always quoted so that spaces in its path survive; the arguments are
    // appended as given.
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    return run(exe.c_str(), commandLine, folder, timeoutMs);
}

ChildOutcome runCommandLine(const std::wstring& commandLine, const std::filesystem::path& folder,
                            unsigned long timeoutMs) {
    // With a null application name, CreateProcessW takes the program from the first token of
    // commandLine.
    return run(nullptr, commandLine, folder, timeoutMs);
}

}  // namespace quorvel::testing
