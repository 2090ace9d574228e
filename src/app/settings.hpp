#pragma once
// Settings: what this build of the program was made with, read once by the program entry: the
// join's (the lobby host, the Steam client library the silent connect accepts) and the install's
// (the update host, the program's own build number).

#include "launch/join_flow.hpp"
#include "update/install_settings.hpp"

namespace quorvel {

struct Settings {
    JoinSettings join;
    InstallSettings install;
};

// The settings built into this program (build_config.hpp and the pin it was linked with).
Settings builtInSettings();

}  // namespace quorvel
