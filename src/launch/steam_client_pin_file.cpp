// Linked into programs built with a pin file (QUORVEL_STEAM_CLIENT_PIN set to its path); the
// header is generated from that file by tools/release_settings.py.
#include "launch/steam_client_pin.hpp"
#include "file_steam_client_pin.hpp"

namespace quorvel {

const SteamClientPin& builtInSteamClientPin() {
    return config::kFileSteamClientPin;
}

}  // namespace quorvel
