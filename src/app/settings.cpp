#include "app/settings.hpp"

#include "update/install_layout.hpp"

namespace quorvel {

Settings builtInSettings() {
    return Settings{{lobbyHost(), builtInSteamClientPin()}, {lobbyHost(), runningBuild()}};
}

}  // namespace quorvel
