// Linked into every Windows test program. The validation kit's runner starts a program only when
// its image holds kValidationGuardMarker, and then sets QUORVEL_VALIDATION_RUN: the program
// refuses to start unless it was also handed a build folder of its own (QUORVEL_TEST_BUILD_DIR),
// so that on a player's machine no test falls back to the path it was built at, a folder that may
// belong to someone else there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

// Kept in the image, whatever the linker strips: the runner looks for these bytes.
extern "C" __attribute__((used)) const char quorvel_validation_guard_marker[] = "quorvel-validation-guard-1";  // kGuardMarker

namespace {

bool variableSet(const wchar_t* name) {
    return GetEnvironmentVariableW(name, nullptr, 0) > 1;
}

struct ValidationGuard {
    ValidationGuard() {
        if (!variableSet(L"QUORVEL_VALIDATION_RUN")) return;
        wchar_t folder[MAX_PATH + 1] = {};
        const DWORD length = GetEnvironmentVariableW(L"QUORVEL_TEST_BUILD_DIR", folder, MAX_PATH + 1);
        const DWORD attributes = length > 0 && length <= MAX_PATH ? GetFileAttributesW(folder) : INVALID_FILE_ATTRIBUTES;
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            std::fputs("validation guard: QUORVEL_TEST_BUILD_DIR names no folder; refusing to run\n", stderr);
            std::fflush(stderr);
            std::_Exit(3);
        }
    }
};

const ValidationGuard guard;

}  // namespace
