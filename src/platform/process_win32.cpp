/*
 * Wraps Win32 process creation, opening and enumeration behind the Processes interface. start and
 * open both return a Win32Process that owns one process handle through ScopedKernelHandle and uses
 * it for every later wait, terminate and exit-code query. runningPrograms returns image paths only
 * and keeps no handle past each loop pass. A null result from start or open means the call failed;
 * neither throws.
 */
#include "platform/process_win32.hpp"

#include "common/scoped_handle_win32.hpp"

#include <tlhelp32.h>

#include <string>
#include <utility>

namespace quorvel {
namespace {

// Every method acts on the handle it was built with, so what it can do depends on that handle's
// rights: a handle from open refuses terminate.
class Win32Process final : public Process {
public:
    explicit Win32Process(ScopedKernelHandle process) : process_(std::move(process)) {}

    bool waitForExit(std::uint32_t milliseconds) override {
        // A timeout and WAIT_FAILED both give false, so false alone does not mean the process is
        // still running.
        return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
    }
    bool terminate(std::uint32_t exitCode) override { return TerminateProcess(process_.get(), exitCode) != FALSE; }
    std::optional<std::uint32_t> exitCode() override {
        DWORD code = 0;
        // GetExitCodeProcess reports STILL_ACTIVE (259) for a process that has not ended, so a
        // value comes back even then; callers ask only after waitForExit returned true.
        if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
        return code;
    }

private:
    ScopedKernelHandle process_;
};

}  // namespace

std::unique_ptr<Process> Win32Processes::start(const ProgramStart& options) {
    std::wstring commandLine = options.commandLine;  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    const wchar_t* folder = options.currentDirectory.empty() ? nullptr : options.currentDirectory.c_str();
    // The null environment argument gives the child a copy of this process's environment. An empty
    // currentDirectory passes null, so the child starts in this process's current folder.
    if (!CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder, &startup, &started)) {
        return nullptr;
    }
    // The primary thread's handle is wrapped only so that it is released on return; only the
    // process handle is kept.
    const ScopedKernelHandle thread(started.hThread);
    return std::make_unique<Win32Process>(ScopedKernelHandle(started.hProcess));
}

std::unique_ptr<Process> Win32Processes::open(std::uint32_t pid) {
    // pid 0 or a process that no longer exists makes OpenProcess fail, which shows up as an
    // invalid handle and a null result.
    ScopedKernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return nullptr;
    return std::make_unique<Win32Process>(std::move(process));
}

std::vector<std::filesystem::path> Win32Processes::runningPrograms() {
    std::vector<std::filesystem::path> programs;
    const ScopedKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // A failed snapshot yields an empty list, not an error.
    if (!snapshot) return programs;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    std::wstring path;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // Processes this user may not query fail to open and are simply left out of the list.
        const ScopedKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process) continue;
        // The buffer is regrown to 32,768 characters on each pass because the previous resize
        // shrank it.
        path.assign(32'768, L'\0');
        DWORD size = static_cast<DWORD>(path.size());
        // size goes in as the buffer's capacity in characters and comes back as the path's length
        // without the terminator; for example, it returns 40 for a 40-character path, and resize
        // trims to that.
        if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) continue;
        path.resize(size);
        programs.emplace_back(path);
    }
    return programs;
}

}  // namespace quorvel
