#include "app/settings.hpp"

#include "update/running_build.hpp"

namespace quorvel {

Settings builtInSettings() {
    return Settings{{lobbyHost(), builtInSteamClientPin()}, {lobbyHost(), runningBuild()}};
}

}  // namespace quorvel
