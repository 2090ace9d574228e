// validate.exe, the runner of the Windows validation kit (docs/windows-validation.md). It runs
// every Windows test of the build the way ctest does (the list, arguments and time-outs come from
// the kit's tests.json, written from the build's own test list), each in a temporary folder of its
// own, and writes quorvel-validation.xml (JUnit) and quorvel-validation.txt. Exit status: 0 when
// nothing failed, 1 when something did, 2 when it refused to run or could not read its kit.
#include "safety.hpp"

#include <nlohmann/json.hpp>

#include <windows.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorvel::validation::MachineState;
using quorvel::validation::ProgramImage;

namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call asks only for the length in wide
// characters, the second fills a string of exactly that size. The length is passed explicitly, so
// no terminator is counted or stored. The early return keeps a zero length away from the API.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

// Mirror of wide: two passes, one to measure and one to fill, so the result holds exactly the
// UTF-8 bytes of `text` and no terminator.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// Whole file as raw bytes. A missing or unopenable file yields an empty string, and callers treat
// empty as "nothing there yet" (state.json, ca.der, a test's log, a program image).
std::string readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One argument quoted as CommandLineToArgvW and the C runtime split it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    // Backslashes are counted rather than copied, because how many to write depends on what
    // follows them: before a quote they are doubled and one more escapes the quote, before any
    // other character they stay as they are. For example x"y becomes "x\"y". An empty argument
    // still gets quoted so that it survives as "".
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes are doubled so the closing quote is not read as escaped: `a b\` becomes
    // `"a b\\"`.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Removes `path` and all below it, going on past what cannot be removed yet (a file or folder that
// a test's child still holds); true when nothing is left.
bool removeWhatCan(const fs::path& path) {
    std::error_code error;
    // symlink_status is used so a link to a folder is removed as a link and never followed into
    // its target.
    if (fs::is_directory(fs::symlink_status(path, error))) {
        std::vector<fs::path> entries;
        // Entries are collected before any is removed, so the folder is not changed while it is
        // being iterated. The first iteration error stops the walk and keeps what was gathered so
        // far.
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            entries.push_back(it->path());
        }
        for (const fs::path& entry : entries) removeWhatCan(entry);
    }
    // Errors land in `error` and are not checked here. The answer comes from the existence test on
    // the entry itself, so a folder that still holds an entry simply stays.
    fs::remove(path, error);
    return !fs::exists(fs::symlink_status(path, error));
}

// ---- the machine ----------------------------------------------------------------------------

bool keyExists(HKEY root, const wchar_t* key) {
    // The key counts as present only when it opens for reading. The handle is closed at once
    // because only existence matters.
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

bool valueExists(HKEY root, const wchar_t* key, const wchar_t* name) {
    // RRF_RT_ANY with null type, buffer and size asks whether a value of any type exists without
    // reading its data.
    return RegGetValueW(root, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

fs::path localAppData() {
    // SHGetKnownFolderPath allocates the string. It is freed with CoTaskMemFree on every path, and
    // freeing null does nothing. On failure the result is empty.
    PWSTR path = nullptr;
    fs::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = path;
    CoTaskMemFree(path);
    return out;
}

// Gathers what refusals() judges: the three named values and the ActiveProcess subkey under the
// same user key, the two protocol keys, the Uninstall key, and whether the Install root exists.
// When Local AppData cannot be found, installRoot stays empty, and refusals() then skips the
// inside-the-root check. The work folder is recorded as given, before it is created.
MachineState readMachine(const fs::path& work) {
    MachineState machine;
    for (const wchar_t* name : {L"SteamPath", L"SteamExe", L"InstallPath"}) {
        if (valueExists(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", name)) machine.steamValues.push_back(narrow(name));
    }
    if (keyExists(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess")) {
        machine.steamValues.push_back("ActiveProcess");
    }
    for (const wchar_t* key : {L"txqjoin", L"txqjoin-native"}) {
        if (keyExists(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + key).c_str())) {
            machine.protocolKeys.push_back(narrow(key));
        }
    }
    machine.uninstallEntry =
        keyExists(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel");
    const fs::path local = localAppData();
    if (!local.empty()) {
        const fs::path root = local / L"TXQConnectorNative";
        machine.installRoot = narrow(root.wstring());
        // Any entry at that path counts, file or folder.
        machine.installRootExists = GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    machine.workFolder = narrow(work.wstring());
    return machine;
}

// Reads the whole image into memory and searches the raw bytes for the marker. A missing image
// reads as empty, so it never holds the marker.
bool holds(const fs::path& image, const std::string& marker) {
    const std::string bytes = readBytes(image);
    return bytes.find(marker) != std::string::npos;
}

std::string windowsVersion() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (auto get = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")))) {
        get(&info);
    }
    std::string text = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " build " +
                       std::to_string(info.dwBuildNumber);
    DWORD ubr = 0, size = sizeof(ubr);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"UBR", RRF_RT_REG_DWORD,
                     nullptr, &ubr, &size) == ERROR_SUCCESS) {
        text += "." + std::to_string(ubr);
    }
    wchar_t name[128] = {};
    // RegGetValueW takes the size in bytes, hence sizeof and not the element count. A name longer
    // than the buffer makes the call fail, and the name is then left out.
    DWORD nameSize = sizeof(name);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName",
                     RRF_RT_REG_SZ, nullptr, name, &nameSize) == ERROR_SUCCESS) {
        text = narrow(name) + " " + text;
    }
    using WineVersionFn = const char*(CDECL*)();
    if (auto wine = reinterpret_cast<WineVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")))) {
        text += " (Wine " + std::string(wine()) + ")";
    }
    return text;
}

unsigned displayDpi() {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    // GetDpiForSystem is looked up by name, so the runner still loads where user32 lacks it.
    // Otherwise the screen's horizontal logical DPI is used.
    if (auto get = reinterpret_cast<GetDpiForSystemFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")))) {
        return get();
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return static_cast<unsigned>(dpi);
}

bool elevated() {
    // Reads the token's elevation flag. A token that cannot be opened or queried reads as not
    // elevated, which leads trustCa to use the current user's store.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

// ---- the lobby simulator --------------------------------------------------------------------

// The simulator the runner started (in a job object that ends it with everything it started) and
// the CA it trusted for the tests, both undone at the end.
class Simulator {
public:
    ~Simulator() {
        // The CA this run added is removed first. Closing the job handle then ends the simulator
        // and every process it started, because the job was made with kill-on-close. In wmain this
        // happens on return, after the reports are written.
        forgetCa();
        if (job_ != nullptr) CloseHandle(job_);
    }

    // Starts `command` ("{dir}" replaced by the state folder) and waits for its state.json.
    std::string start(std::wstring command, const fs::path& dir) {
        fs::create_directories(dir);
        // Replaces every "{dir}" (5 characters) with the state folder, searching again from the
        // start after each replacement.
        for (size_t at; (at = command.find(L"{dir}")) != std::wstring::npos;) command.replace(at, 5, dir.wstring());
        job_ = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job_ != nullptr) SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        // The process starts suspended so it is in the job before it can start children; a child
        // started before the assignment would not be ended with the job. CreateProcessW needs a
        // writable command buffer, hence command.data(). The state folder is its working folder.
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                            nullptr, dir.c_str(), &startup, &info)) {
            return "could not start \"" + narrow(command) + "\" (error " + std::to_string(GetLastError()) + ")";
        }
        if (job_ != nullptr) AssignProcessToJobObject(job_, info.hProcess);
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);
        const fs::path state = dir / L"state.json";
        std::string failure;
        // Up to 600 rounds of a 100 ms wait gives the 60 s limit. Each round first checks for a
        // non-empty state.json, then waits on the process, so a simulator that exits ends the wait
        // early with a failure.
        for (int round = 0; round < 600; ++round) {
            if (fs::exists(state) && !readBytes(state).empty()) break;
            if (WaitForSingleObject(info.hProcess, 100) == WAIT_OBJECT_0) {
                failure = "\"" + narrow(command) + "\" ended before it wrote state.json";
                break;
            }
        }
        CloseHandle(info.hProcess);
        // The time-out message is given only when state.json does not exist at all.
        if (failure.empty() && !fs::exists(state)) failure = "no state.json from \"" + narrow(command) + "\" in 60 s";
        // On success the result is trustCa's message, which is empty when the CA was trusted.
        return failure.empty() ? trustCa(dir / L"ca.der") : failure;
    }

private:
    std::string trustCa(const fs::path& der) {
        const std::string bytes = readBytes(der);
        // A missing ca.der reads as empty as well, so both cases give this message.
        if (bytes.empty()) return "the simulator wrote no ca.der";
        // An elevated runner trusts it for the machine (no prompt); otherwise for the user, which
        // Windows confirms in a dialog.
        storeFlags_ = elevated() ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
        HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, storeFlags_, L"Root");
        if (store == nullptr) return "cannot open the Root certificate store (error " + std::to_string(GetLastError()) + ")";
        PCCERT_CONTEXT added = nullptr;
        // CERT_STORE_ADD_NEW refuses a certificate already in the store with CRYPT_E_EXISTS. That
        // case counts as success, but no thumbprint is recorded, so forgetCa leaves the
        // certificate that was already there in place.
        const BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                         reinterpret_cast<const BYTE*>(bytes.data()),
                                                         static_cast<DWORD>(bytes.size()), CERT_STORE_ADD_NEW, &added);
        // The error is taken straight after the add, before later calls can overwrite it.
        const DWORD error = GetLastError();
        if (ok) {
            // The SHA-1 thumbprint is 20 bytes. It lets forgetCa find exactly the certificate this
            // run added.
            thumbprint_.resize(20);
            DWORD size = 20;
            CertGetCertificateContextProperty(added, CERT_SHA1_HASH_PROP_ID, thumbprint_.data(), &size);
            CertFreeCertificateContext(added);
        }
        CertCloseStore(store, 0);
        if (!ok && error != static_cast<DWORD>(CRYPT_E_EXISTS)) {
            return "could not trust the simulator's CA (error " + std::to_string(error) + ")";
        }
        return {};
    }

    void forgetCa() {
        // Nothing recorded means nothing to undo. The store is reopened in the same location
        // trustCa used (storeFlags_), and the certificate is looked up by its thumbprint.
        if (thumbprint_.empty()) return;
        HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, storeFlags_, L"Root");
        if (store == nullptr) return;
        CRYPT_HASH_BLOB hash{static_cast<DWORD>(thumbprint_.size()), thumbprint_.data()};
        if (PCCERT_CONTEXT found =
                CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &hash, nullptr)) {
            CertDeleteCertificateFromStore(found);  // frees `found`
        }
        CertCloseStore(store, 0);
        // Cleared so a second call does nothing.
        thumbprint_.clear();
    }

    // Null until start() runs; closing it ends the simulator's process tree.
    HANDLE job_ = nullptr;
    DWORD storeFlags_ = 0;
    // Empty unless this run added the CA itself.
    std::vector<BYTE> thumbprint_;
};

// ---- the tests ------------------------------------------------------------------------------

struct Test {
    std::string name;
    // Joined to the build copy to give the image, and to kit\build to give the safety checks'
    // image.
    std::string program;  // relative to the kit's build folder, with '/'
    std::vector<std::string> arguments;
    // Seconds, compared against the elapsed time in poll(); the default is also the one readTests
    // applies.
    double timeout = 1500;
    bool simulator = false;
    // Run after all the others, one at a time (see run()).
    bool alone = false;
    // Output holding this text makes the test skipped, whatever its exit code; empty means never.
    std::string skipText;
};

enum class Outcome { passed, failed, skipped };

struct Result {
    // Starts as failed, so a slot that is never filled reads as a failure.
    Outcome outcome = Outcome::failed;
    std::string message;  // a skip's reason or what failed
    std::string output;
    double seconds = 0;
    // Whether the result comes from the second start of the program.
    bool startedTwice = false;
};

std::string programName(const std::string& program) {
    // The stem groups tests into JUnit suites and text sections: "bin/net_tests.exe" gives
    // "net_tests". Programs in different folders with the same stem share one group.
    std::string name = fs::path(program).stem().string();
    return name;
}

// The reason gtest gave for a skip: the line after "Skipped".
std::string skipReason(const std::string& output) {
    // Looks for a line ending in "Skipped" and takes the next non-empty line as the reason. For
    // example "a.cpp(9): Skipped\r\nno display\r\n" gives "no display". A blank next line lets the
    // search continue. The '\r' is stripped so CRLF output matches.
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 7 && line.compare(line.size() - 7, 7, "Skipped") == 0) {
            std::string reason;
            std::getline(lines, reason);
            if (!reason.empty() && reason.back() == '\r') reason.pop_back();
            if (!reason.empty()) return reason;
        }
    }
    return "skipped by the test";
}

// What gtest said about a failure: its "Failure" blocks, or the end of the output.
std::string failureSummary(const std::string& output) {
    const size_t at = output.find("Failure");
    // Keeps the output from the start of the line holding the first "Failure". When that line is
    // the first one, rfind gives npos, and npos + 1 wraps to 0, so the whole output is kept.
    // Without "Failure", the whole output is kept.
    std::string text = at == std::string::npos ? output : output.substr(output.rfind('\n', at) + 1);
    // The cut is by bytes and may split a UTF-8 sequence; xmlText turns such bytes into '?'.
    if (text.size() > 2000) text = text.substr(0, 2000) + "…";
    return text;
}

// One started test. The process handle belongs to it until poll() closes it, and a null process
// marks a finished slot. The start time is in GetTickCount64 milliseconds.
struct Running {
    size_t index;
    HANDLE process;
    ULONGLONG started;
    fs::path folder;
    fs::path log;
    bool secondStart;
};

class Runner {
public:
    // results_ is sized to match tests_, so an index names both. jobs is raised to at least 1,
    // which also covers a --jobs value that parsed to 0.
    Runner(std::vector<Test> tests, fs::path build, fs::path work, unsigned jobs)
        : tests_(std::move(tests)), results_(tests_.size()), build_(std::move(build)), work_(std::move(work)),
          jobs_(std::max(1u, jobs)) {}

    std::vector<Result> run(const std::string& simulatorMissing) {
        std::deque<size_t> shared, alone;
        for (size_t i = 0; i < tests_.size(); ++i) {
            // Tests that need the simulator are skipped with the reason it is missing. All others
            // are queued by their `alone` flag, in tests.json order.
            if (tests_[i].simulator && !simulatorMissing.empty()) {
                results_[i] = {Outcome::skipped, simulatorMissing, {}, 0, false};
                continue;
            }
            (tests_[i].alone ? alone : shared).push_back(i);
        }
        drain(shared, jobs_);
        // Those that change what every program started meanwhile takes (the display DPI) run last,
        // one at a time.
        drain(alone, 1);
        return results_;
    }

    // Counts second starts of both kinds: a failed CreateProcessW and a silent non-zero exit.
    size_t startedTwice() const { return twice_; }

private:
    void drain(std::deque<size_t>& queue, unsigned jobs) {
        std::vector<Running> running;
        while (!queue.empty() || !running.empty()) {
            // Fills free slots from the front of the queue. A test that cannot be started has its
            // result recorded by start() and takes no slot.
            while (!queue.empty() && running.size() < jobs) {
                const size_t index = queue.front();
                queue.pop_front();
                if (std::optional<Running> started = start(index, false)) running.push_back(*started);
            }
            // Every start in this round failed: loop back to the queue, or stop once it is empty.
            if (running.empty()) continue;
            std::vector<HANDLE> handles;
            for (const Running& r : running) handles.push_back(r.process);
            // Wakes as soon as any test ends, and at the latest after 100 ms, so time-outs are
            // checked even while every test runs on. The wait's own result is not used; poll()
            // looks at each process.
            WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 100);
            for (size_t i = 0; i < running.size();) {
                // An empty optional leaves the slot as it is. A replacement Running (a second
                // start) keeps the slot. A null process frees it, and `i` is not advanced because
                // erase moved the next entry into place.
                if (std::optional<Running> next = poll(running[i])) {
                    if (next->process != nullptr) {
                        running[i] = *next;
                    } else {
                        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                        continue;
                    }
                }
                ++i;
            }
        }
    }

    std::optional<Running> start(size_t index, bool secondStart) {
        const Test& test = tests_[index];
        const fs::path folder = work_ / L"t" / std::to_wstring(index);
        std::error_code ignored;
        // The folder is wiped and recreated, so a second start begins fresh, as does a leftover
        // from a work folder reused with --work.
        fs::remove_all(folder, ignored);
        fs::create_directories(folder, ignored);
        const fs::path log = work_ / L"logs" / (std::to_wstring(index) + L".txt");
        fs::create_directories(log.parent_path(), ignored);
        const fs::path program = build_ / wide(test.program);
        std::wstring commandLine = quoted(program.wstring());
        for (const std::string& argument : test.arguments) commandLine += L" " + quoted(wide(argument));

        // The standard handles must be inheritable for the child to receive them. stdout and
        // stderr share one log file, and stdin is NUL, so a test that reads input gets end of
        // file.
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        // CREATE_ALWAYS truncates the log, so a second start's log replaces the first.
        HANDLE output = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                   nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION info{};
        // Only this thread starts processes, and each start's inheritable handles are closed
        // right after it, so no test inherits another's.
        const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                            CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &info);
        // Taken before the CloseHandle calls below can change it.
        const DWORD error = GetLastError();
        // Only the runner's copies are closed; the child keeps its own.
        if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        if (!created) {
            // A failed CreateProcessW is tried once more. A second failure is recorded as failed,
            // with startedTwice set.
            if (!secondStart) {
                ++twice_;
                return start(index, true);
            }
            results_[index] = {Outcome::failed, "could not start " + test.program + " (error " + std::to_string(error) + ")",
                               {}, 0, true};
            return std::nullopt;
        }
        CloseHandle(info.hThread);
        return Running{index, info.hProcess, GetTickCount64(), folder, log, secondStart};
    }

    // Nothing while the test runs; a Running with a null process once it ended; the second start
    // of a program that died before its first word.
    std::optional<Running> poll(const Running& r) {
        const Test& test = tests_[r.index];
        // Elapsed time is taken before the check, so a test that has just ended is reported with
        // this time.
        const double seconds = static_cast<double>(GetTickCount64() - r.started) / 1000.0;
        bool timedOut = false;
        if (WaitForSingleObject(r.process, 0) != WAIT_OBJECT_0) {
            // Still running and within its time-out: nothing changes.
            if (seconds < test.timeout) return std::nullopt;
            // Exit code 99 marks the kill. The wait of up to 10 s lets the process end before its
            // code and log are read; timedOut decides the outcome either way.
            TerminateProcess(r.process, 99);
            WaitForSingleObject(r.process, 10'000);
            timedOut = true;
        }
        DWORD code = 0;
        GetExitCodeProcess(r.process, &code);
        CloseHandle(r.process);
        const std::string output = readBytes(r.log);
        // Whatever is still held here is retried when wmain removes the whole work folder at the
        // end.
        removeWhatCan(r.folder);  // what is still held goes with the work folder at the end
        // A program that failed without printing a word never ran its code (a start that Windows
        // or Wine failed): it is started once more, and the report says so.
        if (!timedOut && code != 0 && output.empty() && !r.secondStart) {
            ++twice_;
            if (std::optional<Running> again = start(r.index, true)) return again;
            return Running{r.index, nullptr, 0, {}, {}, true};
        }
        Result& result = results_[r.index];
        result.output = output;
        result.seconds = seconds;
        result.startedTwice = r.secondStart;
        // The order decides the outcome: time-out first, then skip text (so a skip counts even
        // with a non-zero code), then exit code 0, then failure.
        if (timedOut) {
            result.outcome = Outcome::failed;
            result.message = "timed out after " + std::to_string(static_cast<int>(test.timeout)) + " s";
        } else if (!test.skipText.empty() && output.find(test.skipText) != std::string::npos) {
            result.outcome = Outcome::skipped;
            result.message = skipReason(output);
        } else if (code == 0) {
            result.outcome = Outcome::passed;
        } else {
            result.outcome = Outcome::failed;
            result.message = "exit code " + std::to_string(code) + ": " + failureSummary(output);
        }
        // A null process tells drain() the slot is free.
        return Running{r.index, nullptr, 0, {}, {}, true};
    }

    std::vector<Test> tests_;
    std::vector<Result> results_;
    fs::path build_;
    fs::path work_;
    unsigned jobs_;
    size_t twice_ = 0;
};

// ---- the reports ----------------------------------------------------------------------------

// Text fit for XML: valid UTF-8 (an invalid byte becomes '?'), no control characters XML forbids.
std::string xmlText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
        // 3, 11110xxx is 4, anything else is 0. For example 0xC3 >> 5 is 6, giving 2, and 0xE2 >>
        // 4 is 14, giving 3.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        // Every following byte must have the form 10xxxxxx, and the sequence must fit inside the
        // text.
        for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        if (length == 1) {
            switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default:
                // XML 1.0 allows only tab, LF and CR below 0x20. Apostrophes stay as they are
                // because every attribute here uses double quotes.
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') out += '?';
                else out += static_cast<char>(c);
            }
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string seconds(double value) {
    char buffer[32];
    // Three decimals, as JUnit time attributes usually carry: 1.5 gives "1.500".
    std::snprintf(buffer, sizeof(buffer), "%.3f", value);
    return buffer;
}

struct Counts {
    size_t passed = 0, failed = 0, skipped = 0;
    double seconds = 0;
    size_t total() const { return passed + failed + skipped; }
};

// std::map keeps program names sorted, so both reports list the programs alphabetically, and the
// text report's order matches the XML.
std::map<std::string, Counts> countByProgram(const std::vector<Test>& tests, const std::vector<Result>& results) {
    std::map<std::string, Counts> counts;
    for (size_t i = 0; i < tests.size(); ++i) {
        Counts& c = counts[programName(tests[i].program)];
        (results[i].outcome == Outcome::passed ? c.passed : results[i].outcome == Outcome::failed ? c.failed : c.skipped)++;
        c.seconds += results[i].seconds;
    }
    return counts;
}

void writeJunit(const fs::path& path, const std::vector<Test>& tests, const std::vector<Result>& results,
                const std::string& timestamp, const std::string& host) {
    const auto counts = countByProgram(tests, results);
    Counts all;
    // Run totals are summed over the programs.
    for (const auto& [name, c] : counts) {
        all.passed += c.passed;
        all.failed += c.failed;
        all.skipped += c.skipped;
        all.seconds += c.seconds;
    }
    // Binary mode keeps "\n" from being written as CRLF.
    std::ofstream xml(path, std::ios::binary);
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // errors is always 0, since every result that did not pass is a failure or a skip.
    xml << "<testsuites name=\"quorvel-validation\" tests=\"" << all.total() << "\" failures=\"" << all.failed
        << "\" errors=\"0\" skipped=\"" << all.skipped << "\" time=\"" << seconds(all.seconds) << "\">\n";
    int id = 0;
    for (const auto& [name, c] : counts) {
        xml << "  <testsuite name=\"" << xmlText(name) << "\" tests=\"" << c.total() << "\" failures=\"" << c.failed
            << "\" errors=\"0\" skipped=\"" << c.skipped << "\" time=\"" << seconds(c.seconds) << "\" timestamp=\""
            << timestamp << "\" hostname=\"" << xmlText(host) << "\" id=\"" << id++ << "\" package=\"quorvel\">\n";
        for (size_t i = 0; i < tests.size(); ++i) {
            if (programName(tests[i].program) != name) continue;
            const Result& r = results[i];
            xml << "    <testcase name=\"" << xmlText(tests[i].name) << "\" classname=\"" << xmlText(name)
                << "\" time=\"" << seconds(r.seconds) << "\"";
            // A passing test with no output becomes a self-closing element. Any other test gets a
            // body.
            if (r.outcome == Outcome::passed && r.output.empty()) {
                xml << "/>\n";
                continue;
            }
            xml << ">\n";
            if (r.outcome == Outcome::skipped) {
                xml << "      <skipped message=\"" << xmlText(r.message) << "\"/>\n";
            } else if (r.outcome == Outcome::failed) {
                // The message attribute carries only the first line of the message; the element's
                // text carries all of it.
                xml << "      <failure message=\"" << xmlText(r.message.substr(0, r.message.find('\n')))
                    << "\" type=\"failure\">" << xmlText(r.message) << "</failure>\n";
            }
            if (!r.output.empty()) xml << "      <system-out>" << xmlText(r.output) << "</system-out>\n";
            xml << "    </testcase>\n";
        }
        xml << "  </testsuite>\n";
    }
    xml << "</testsuites>\n";
}

void writeText(const fs::path& path, const std::string& header, const std::vector<Test>& tests,
               const std::vector<Result>& results, size_t startedTwice) {
    // The header comes from wmain. After it come one line of counts per program and one line for
    // each test that did not pass.
    std::ofstream text(path, std::ios::binary);
    text << header;
    for (const auto& [name, c] : countByProgram(tests, results)) {
        text << name << ": " << c.passed << " passed, " << c.failed << " failed, " << c.skipped << " skipped\n";
        for (size_t i = 0; i < tests.size(); ++i) {
            if (programName(tests[i].program) != name || results[i].outcome == Outcome::passed) continue;
            const bool skipped = results[i].outcome == Outcome::skipped;
            std::string message = results[i].message;
            // Failures show only their first line; skip reasons are shown whole.
            if (!skipped) message = message.substr(0, message.find('\n'));
            text << "  " << (skipped ? "skipped " : "FAILED ") << tests[i].name << ": " << message << "\n";
        }
    }
    if (startedTwice > 0) {
        text << "started twice: " << startedTwice << " program(s) ended without a word on their first start\n";
    }
}

std::string nowUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_s here takes the result first, then the time. The format has no zone; the text header
    // adds "UTC", and the JUnit timestamp takes it as is.
    gmtime_s(&utc, &now);
    char buffer[32];
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%S", &utc);
    return buffer;
}

std::vector<Test> readTests(const fs::path& file, std::string& build) {
    // parse throws on malformed JSON, and at() throws when "tests", "name" or "program" is
    // missing. wmain catches both and exits with 2. Optional fields fall back to defaults through
    // value().
    const nlohmann::json list = nlohmann::json::parse(readBytes(file));
    // The build label goes to the caller through `build`; it is empty when tests.json has none.
    build = list.value("build", "");
    std::vector<Test> tests;
    for (const auto& entry : list.at("tests")) {
        Test test;
        test.name = entry.at("name").get<std::string>();
        test.program = entry.at("program").get<std::string>();
        test.arguments = entry.value("arguments", std::vector<std::string>{});
        test.timeout = entry.value("timeout", 1500.0);
        test.simulator = entry.value("simulator", false);
        test.alone = entry.value("alone", false);
        test.skipText = entry.value("skipText", "");
        tests.push_back(std::move(test));
    }
    return tests;
}

int usage() {
    // Printed to stderr, and the 2 is returned for wmain to return.
    std::fputs("usage: validate.exe [--out FOLDER] [--work FOLDER] [--jobs N] [--simulator \"COMMAND\"]\n"
               "                    [--simulator-running FOLDER] [--check-only]\n"
               "  --simulator \"COMMAND\"       start the lobby simulator with COMMAND ({dir}: its state folder),\n"
               "                              e.g. \"python lobby_sim.py --dir {dir} --idle-exit 3600\"\n"
               "  --simulator-running FOLDER  a simulator already started (its CA trusted) wrote FOLDER\\state.json\n"
               "  --check-only                only the safety checks\n",
               stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // tests.json, the build folder and the source folder are all found beside validate.exe,
    // whatever the current folder.
    const fs::path kit = fs::path(self).parent_path();
    fs::path out = fs::current_path();
    fs::path work;
    std::wstring simulatorCommand;
    fs::path simulatorRunning;
    bool checkOnly = false;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    // Without --jobs, one test runs per logical processor.
    unsigned jobs = std::max<unsigned>(1, system.dwNumberOfProcessors);
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        // An option that needs a value but comes last falls through to usage().
        const bool hasValue = i + 1 < argc;
        if (option == L"--out" && hasValue) out = argv[++i];
        else if (option == L"--work" && hasValue) work = argv[++i];
        else if (option == L"--jobs" && hasValue) jobs = static_cast<unsigned>(std::wcstoul(argv[++i], nullptr, 10));
        else if (option == L"--simulator" && hasValue) simulatorCommand = argv[++i];
        else if (option == L"--simulator-running" && hasValue) simulatorRunning = argv[++i];
        else if (option == L"--check-only") checkOnly = true;
        else return usage();
    }
    if (work.empty()) {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id in the name keeps two runs on one machine from sharing a work folder.
        work = fs::path(temp) / (L"quorvel-validation-" + std::to_wstring(GetCurrentProcessId()));
    }
    // Absolute paths matter because each test runs with its own working folder, and the build
    // copy's path reaches the tests through the environment.
    work = fs::absolute(work);
    out = fs::absolute(out);

    std::string build;
    std::vector<Test> tests;
    try {
        tests = readTests(kit / L"tests.json", build);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "validate: cannot read the kit's tests.json: %s\n", e.what());
        return 2;
    }

    // Nothing runs before these checks have passed.
    std::vector<ProgramImage> images;
    // Each distinct program is checked once, in the kit's own build folder rather than the copy,
    // since the copy is made only after the checks pass.
    std::vector<std::string> seen;
    for (const Test& test : tests) {
        if (std::find(seen.begin(), seen.end(), test.program) != seen.end()) continue;
        seen.push_back(test.program);
        const fs::path image = kit / L"build" / wide(test.program);
        const bool present = fs::is_regular_file(image);
        // The image is read only when it is present; a missing one is reported as missing, not as
        // unguarded.
        images.push_back({test.program, present, present && holds(image, quorvel::validation::kGuardMarker)});
    }
    const std::vector<std::string> refusals = quorvel::validation::refusals(readMachine(work), images);
    if (!refusals.empty()) {
        std::fputs("validate: refused to run on this machine:\n", stderr);
        for (const std::string& reason : refusals) std::fprintf(stderr, "  %s\n", reason.c_str());
        std::fputs("Run the kit in a disposable Windows (Windows Sandbox, a fresh VM, a CI runner): see README.txt.\n",
                   stderr);
        return 2;
    }
    // With --check-only the run ends here, having created nothing.
    if (checkOnly) {
        std::puts("validate: the safety checks passed");
        return 0;
    }

    // The tests write beside their build folder: they get a copy of the kit's, in the work folder.
    const fs::path buildCopy = work / L"build";
    try {
        fs::create_directories(work);
        // overwrite_existing lets a reused --work folder receive the copy again.
        fs::copy(kit / L"build", buildCopy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "validate: cannot prepare the work folder %s: %s\n", narrow(work.wstring()).c_str(),
                     e.what());
        return 2;
    }
    // Set in the runner's own environment, these variables reach every test and the simulator,
    // because both are started with a null environment, which inherits the runner's.
    SetEnvironmentVariableW(L"QUORVEL_VALIDATION_RUN", L"1");
    SetEnvironmentVariableW(L"QUORVEL_TEST_BUILD_DIR", buildCopy.c_str());
    SetEnvironmentVariableW(L"QUORVEL_TEST_SOURCE_DIR", (kit / L"source").c_str());

    Simulator simulator;
    std::string simulatorMissing;
    const fs::path simulatorDir = buildCopy / L"lobby-sim";
    // The simulator has three possible sources: one already running, whose state.json is copied
    // into the build copy; one started from --simulator; or none. When it is missing, tests that
    // need it are skipped with that reason.
    if (!simulatorRunning.empty()) {
        std::error_code error;
        fs::create_directories(simulatorDir, error);
        fs::copy_file(simulatorRunning / L"state.json", simulatorDir / L"state.json",
                      fs::copy_options::overwrite_existing, error);
        if (error) simulatorMissing = "the simulator's state.json could not be read: " + error.message();
    } else if (!simulatorCommand.empty()) {
        if (std::string failure = simulator.start(simulatorCommand, simulatorDir); !failure.empty()) {
            simulatorMissing = "the lobby simulator did not start: " + failure;
        }
    } else {
        simulatorMissing = "needs the lobby simulator (validate.exe --simulator \"COMMAND\")";
    }
    if (!simulatorMissing.empty()) std::fprintf(stderr, "validate: %s\n", simulatorMissing.c_str());

    // Taken before the tests run. The same timestamp goes into the text header and into every
    // JUnit suite.
    const std::string started = nowUtc();
    std::fprintf(stderr, "validate: %zu tests, %u at a time, in %s\n", tests.size(), jobs,
                 narrow(work.wstring()).c_str());
    // The tests run from the build copy, never from the kit's folder.
    Runner runner(tests, buildCopy, work, jobs);
    const std::vector<Result> results = runner.run(simulatorMissing);

    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerSize = MAX_COMPUTERNAME_LENGTH + 1;
    // The computer name becomes the JUnit hostname attribute.
    GetComputerNameW(computer, &computerSize);
    std::ostringstream header;
    header << "Quorvel validation of build " << build << ", started " << started << " UTC\n"
           << "Windows: " << windowsVersion() << "\n"
           << "display DPI: " << displayDpi() << "\n"
           << "elevated: " << (elevated() ? "yes" : "no") << "\n"
           << "lobby simulator: " << (simulatorMissing.empty() ? "running" : simulatorMissing) << "\n\n";
    std::error_code ignored;
    fs::create_directories(out, ignored);
    writeJunit(out / L"quorvel-validation.xml", tests, results, started, narrow(computer));
    writeText(out / L"quorvel-validation.txt", header.str(), tests, results, runner.startedTwice());
    // A test's child may still hold its folder or its output file for a while: the work folder is
    // removed once they let go, or what is left is named after 10 s.
    bool removed = removeWhatCan(work);
    for (int round = 0; round < 10 && !removed; ++round) {
        Sleep(1000);
        removed = removeWhatCan(work);
    }
    if (!removed) {
        std::fprintf(stderr, "validate: left in the work folder %s, still held:\n", narrow(work.wstring()).c_str());
        int shown = 0;
        // At most 10 remaining entries are named, from the first level down.
        for (fs::recursive_directory_iterator it(work, ignored), end; !ignored && it != end && shown < 10;
             it.increment(ignored), ++shown) {
            std::fprintf(stderr, "  %s\n", narrow(it->path().wstring()).c_str());
        }
    }

    size_t failed = 0;
    for (const Result& r : results) failed += r.outcome == Outcome::failed ? 1 : 0;
    // The text report is read back and printed, so the console shows exactly what the file holds.
    const std::string summary = readBytes(out / L"quorvel-validation.txt");
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    std::fprintf(stdout, "validate: %zu of %zu failed; reports in %s\n", failed, tests.size(),
                 narrow(out.wstring()).c_str());
    // Skips do not count as failures. Only failed results make the exit status 1.
    return failed == 0 ? 0 : 1;
}
