/*
 * Builds the program's settings: the lobby host, whose port a sandbox build may take from an
 * environment variable, serves both join and install, beside the Steam client pin and the running
 * build.
 */
#include "app/settings.hpp"

#include "build_config.hpp"
#include "update/running_build.hpp"

#include <cstdlib>

namespace quorvel {

std::optional<std::uint16_t> portNumber(std::string_view text) {
    // A leading zero rejects "0" too, and five digits keep the value small before the range test.
    if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    // E.g. "70000" passes the digit loop but stops here.
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

HttpHost lobbyHost() {
    HttpHost host{config::kLobbyHost, config::kLobbyPort};
    // Sandbox builds only; a value that is not a port number leaves the built-in port.
    if constexpr (config::kLobbyPortVariable[0] != '\0') {
        const char* value = std::getenv(config::kLobbyPortVariable);
        if (value != nullptr) {
            if (const std::optional<std::uint16_t> port = portNumber(value)) host.port = *port;
        }
    }
    return host;
}

Settings builtInSettings() {
    return Settings{{lobbyHost(), builtInSteamClientPin()}, {lobbyHost(), runningBuild()}};
}

}  // namespace quorvel
