/*
 * Tests refusals, which takes a machine's state and the kit's program images and returns one
 * reason for each thing the validation tests would touch; an empty list lets them run. It also
 * tests within, the path containment check used for the work folder.
 */
#include "../../tools/validate/safety.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::validation {
namespace {

// Only the two paths are set; everything else is left at its default, which gives no refusals.
MachineState cleanMachine() {
    MachineState machine;
    machine.installRoot = "C:\\Users\\p\\AppData\\Local\\TXQConnectorNative";
    machine.workFolder = "C:\\Users\\p\\AppData\\Local\\Temp\\quorvel-validation-1";
    return machine;
}

// Both images have both flags set; the missing-program case rebuilds one from its name alone.
const std::vector<ProgramImage> kGuarded = {{"win32_tests.exe", true, true}, {"common_tests.exe", true, true}};

TEST(ValidationSafety, ACleanMachineWithGuardedProgramsIsSafe) {
    EXPECT_TRUE(refusals(cleanMachine(), kGuarded).empty());
}

// Each thing the tests would touch, found on the machine or in the kit, is one refusal naming it.
TEST(ValidationSafety, EachThingTheTestsWouldTouchIsRefusedByName) {
    // Each case changes one thing from the clean machine and expects exactly one reason,
    // containing the given text.
    struct Case {
        const char* what;
        void (*change)(MachineState&, std::vector<ProgramImage>&);
        const char* named;
    };
    // The work folder case spells the root in other letter cases and with forward slashes, so
    // containment must ignore both.
    const Case cases[] = {
        {"Steam's path", [](MachineState& m, auto&) { m.steamValues = {"SteamPath"}; },
         "HKCU\\Software\\Valve\\Steam\\SteamPath"},
        {"txqjoin", [](MachineState& m, auto&) { m.protocolKeys = {"txqjoin"}; }, "real txqjoin registration"},
        {"txqjoin-native", [](MachineState& m, auto&) { m.protocolKeys = {"txqjoin-native"}; },
         "HKCU\\Software\\Classes\\txqjoin-native"},
        {"Uninstall entry", [](MachineState& m, auto&) { m.uninstallEntry = true; }, "Uninstall\\Quorvel"},
        {"Install root", [](MachineState& m, auto&) { m.installRootExists = true; },
         "real Install root exists (C:\\Users\\p\\AppData\\Local\\TXQConnectorNative)"},
        {"work folder in the Install root",
         [](MachineState& m, auto&) { m.workFolder = "c:/users/P/appdata/local/txqconnectornative/run"; },
         "lies inside the Install root"},
        {"unguarded program", [](MachineState&, std::vector<ProgramImage>& p) { p[1].guarded = false; },
         "common_tests.exe lacks the validation guard"},
        {"missing program", [](MachineState&, std::vector<ProgramImage>& p) { p[0] = {"win32_tests.exe"}; },
         "kit lacks the test program win32_tests.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineState machine = cleanMachine();
        std::vector<ProgramImage> programs = kGuarded;
        c.change(machine, programs);
        const std::vector<std::string> reasons = refusals(machine, programs);
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_NE(reasons[0].find(c.named), std::string::npos) << reasons[0];
    }
}

// A sibling that merely shares the root's text as a prefix is not inside it, while the root with a
// trailing backslash is.
TEST(ValidationSafety, AFolderBesideTheInstallRootIsNotInsideIt) {
    MachineState machine = cleanMachine();
    machine.workFolder = machine.installRoot + "-validation";
    EXPECT_TRUE(refusals(machine, kGuarded).empty());
    EXPECT_TRUE(within(machine.installRoot + "\\", machine.installRoot));
}

}  // namespace
}  // namespace quorvel::validation
