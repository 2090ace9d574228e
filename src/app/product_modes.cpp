/*
 * Each run mode hands its work to one flow and passes only the stored platform, game side,
 * settings, desktop or join platform pieces that flow takes. No method keeps any state between
 * calls.
 */
#include "app/product_modes.hpp"

#include "app/diagnostics.hpp"
#include "app/install_modes.hpp"
#include "app/self_test.hpp"
#include "app/steam_check.hpp"

namespace quorvel {

void ProductModes::healthCheck() {
    runHealthCheck();
}
void ProductModes::prepare(bool checkForUpdates) {
    runInstall(platform_, settings_.install, checkForUpdates);
}
void ProductModes::selfTest() {
    // The operations object lives only for this call and reaches the platform through the stored
    // member.
    const ProgramOperations operations(platform_);
    quorvel::selfTest(operations, platform_.clock, settings_.install.runningBuild);
}
void ProductModes::steamCheck() {
    runSteamCheck(platform_, game_.steamRegistry, settings_.join.steamClient);
}
void ProductModes::inspect() {
    runInspect(game_.steamRegistry, platform_.files, game_.processTable, platform_.locations);
}
void ProductModes::registerTestProtocol() {
    runRegisterTestProtocol(platform_.registry, platform_.locations, desktop_);
}
void ProductModes::uninstall(bool quiet, const UninstallHandOff* handOff) {
    runUninstall(platform_, desktop_, quiet, handOff);
}
void ProductModes::join(const std::string& ticket, const std::wstring* link) {
    // The join platform is passed only to the join mode.
    runJoinMode(joinPlatform_, platform_, game_, settings_, ticket, link);
}

}  // namespace quorvel
