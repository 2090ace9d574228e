#pragma once
// What the validation kit's runner checks before it starts any test program: the machine's own
// Steam values, txqjoin registration and Install root must be absent (the tests create, move aside
// and remove such things while they run), every program must carry the validation guard, and the
// folders the tests are handed must lie outside the Install root. Portable, so that the rules are
// tested natively; the runner fills MachineState from the real machine.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace quorvel::validation {

// The bytes every guarded test program holds (tests/support/validation_guard_win32.cpp).
inline constexpr const char* kGuardMarker = "quorvel-validation-guard-1";

struct MachineState {
    std::vector<std::string> steamValues;  // values present under HKCU\Software\Valve\Steam
    std::vector<std::string> protocolKeys; // HKCU\Software\Classes\txqjoin and txqjoin-native, where present
    bool uninstallEntry = false;           // HKCU\...\Uninstall\Quorvel present
    std::string installRoot;               // %LOCALAPPDATA%\TXQConnectorNative
    bool installRootExists = false;
    std::string workFolder;                // where the tests' folders and the build copy go
};

struct ProgramImage {
    std::string name;
    bool present = false;
    bool guarded = false;  // holds kGuardMarker
};

// `path` with `\` for `/`, without trailing separators, ASCII letters folded: paths on Windows
// compare without regard to case.
inline std::string comparablePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    while (path.size() > 1 && path.back() == '\\') path.pop_back();
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path;
}

// Whether `path` is `folder` or lies below it.
inline bool within(const std::string& path, const std::string& folder) {
    const std::string p = comparablePath(path), f = comparablePath(folder);
    if (f.empty() || p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
    return p.size() == f.size() || p[f.size()] == '\\';
}

// Every reason not to run, each naming what would be touched; none when the run is safe.
inline std::vector<std::string> refusals(const MachineState& machine, const std::vector<ProgramImage>& programs) {
    std::vector<std::string> reasons;
    // The Steam tests write SteamPath (and read ActiveProcess) in HKCU while they run.
    for (const std::string& value : machine.steamValues) {
        reasons.push_back("the real Steam registry value HKCU\\Software\\Valve\\Steam\\" + value +
                          " exists; the tests would overwrite it");
    }
    for (const std::string& key : machine.protocolKeys) {
        reasons.push_back("a real " + key + " registration exists (HKCU\\Software\\Classes\\" + key +
                          "); the install tests would replace it");
    }
    if (machine.uninstallEntry) {
        reasons.push_back("a real Uninstall entry exists (HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                          "Uninstall\\Quorvel); the install tests would replace it");
    }
    if (machine.installRootExists) {
        reasons.push_back("a real Install root exists (" + machine.installRoot +
                          "); the install tests would move it aside");
    }
    if (!machine.installRoot.empty() && within(machine.workFolder, machine.installRoot)) {
        reasons.push_back("the work folder " + machine.workFolder + " lies inside the Install root " +
                          machine.installRoot);
    }
    for (const ProgramImage& program : programs) {
        if (!program.present) {
            reasons.push_back("the kit lacks the test program " + program.name);
        } else if (!program.guarded) {
            reasons.push_back("the test program " + program.name +
                              " lacks the validation guard; it could fall back to the folder it was built in");
        }
    }
    return reasons;
}

}  // namespace quorvel::validation
