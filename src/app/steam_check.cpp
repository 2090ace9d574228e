#include "app/steam_check.hpp"

#include "app/result_file.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quorvel {

void runSteamCheck(const Platform& platform, const SteamRegistry& steam, const SteamClientPin& pin) {
    SteamEngineSession session = openSteamEngine(platform, steam, pin);
    // Written only once every check has passed, so the library's digest is the pin's.
    writeResultFile(
        "native-steam-check.json",
        nlohmann::json{{"compatible", true}, {"dllSha256", std::string(pin.digest)}, {"notificationSent", false}},
        platform.locations);
    closeSteamEngine(session);
}

}  // namespace quorvel
