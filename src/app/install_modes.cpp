/*
 * Carries out the install-side run modes and ends each one in something the caller can see: a
 * result file holding the running build and the chosen launcher's path, or a Desktop message that
 * a quiet uninstall or a handed-off uninstall leaves out.
 */
#include "app/install_modes.hpp"

#include "app/join_mode.hpp"
#include "app/result_file.hpp"
#include "common/text.hpp"
#include "update/prepare_launcher.hpp"
#include "update/protocol_registration.hpp"

namespace quorvel {

void runInstall(const Platform& platform, const InstallSettings& settings, bool checkForUpdates) {
    const std::filesystem::path selected = prepareLauncher(
        platform, settings, [](const std::wstring&) {}, checkForUpdates);
    writeResultFile("native-install-result.json",
                    nlohmann::json{{"build", settings.runningBuild}, {"selected", toNarrow(selected.wstring())}},
                    platform.locations);
}

void runUninstall(const Platform& platform, Desktop& desktop, bool quiet, const UninstallHandOff* handOff) {
    // A non-null hand-off makes this run finish an uninstall that another run passed on. Without
    // one, uninstall runs here and may itself pass the work on, in which case this run says
    // nothing.
    if (handOff != nullptr) {
        finishUninstall(platform, kJoinLockName, *handOff);
    } else if (uninstall(platform, kJoinLockName, quiet) == UninstallEnd::handedOff) {
        return;  // the temporary copy finishes and says so
    }
    if (!quiet) desktop.showInformation(kUninstalled);
}

void runRegisterTestProtocol(Registry& registry, const ProgramLocations& locations, Desktop& desktop) {
    registerTestProtocol(registry, locations);
    desktop.showInformation(kTestProtocolRegistered);
}

}  // namespace quorvel
