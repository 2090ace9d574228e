#pragma once
// Settings: what this build of the program was made with, read once by the program entry: the
// join's (the lobby host, the Steam client library the silent connect accepts) and the install's
// (the update host, the program's own build number).

#include "launch/join_flow.hpp"
#include "update/install_settings.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

struct Settings {
    JoinSettings join;
    InstallSettings install;
};

// The settings built into this program (build_config.hpp and the pin it was linked with).
Settings builtInSettings();

// The lobby host and port built into the program; the update host is the same. A sandbox build
// (QUORVEL_LOBBY_PORT_VARIABLE) takes the port from that environment variable when it holds one.
HttpHost lobbyHost();
// A port number in decimal, 1 to 65535, without sign, spaces or leading zeros; nothing otherwise.
std::optional<std::uint16_t> portNumber(std::string_view text);

}  // namespace quorvel
