#include "app/join_mode.hpp"

#include "common/error.hpp"
#include "common/text.hpp"
#include "launch/launch_arguments.hpp"
#include "lobby/lobby_client.hpp"
#include "lobby/lobby_requests.hpp"
#include "platform/sha256.hpp"
#include "update/activation.hpp"
#include "update/executable_file.hpp"
#include "update/install_layout.hpp"
#include "update/prepare_launcher.hpp"
#include "update/update_log.hpp"

#include <exception>
#include <string_view>
#include <variant>

namespace quorvel {
namespace {

FinishMode joinOrInstall(const Platform& platform, const GameSide& game, const Settings& settings,
                         const std::string& ticket, std::filesystem::path& switchTarget, StatusSink& window,
                         const ProgressCallback& progress) {
    const std::filesystem::path launcher = prepareLauncher(platform, settings.install, progress, true);
    // Element by element, letter case respected: another spelling is another launcher.
    if (launcher != versionExecutablePath(platform.folders, settings.install.runningBuild)) {
        switchTarget = launcher;
        window.setStatusText(kSwitchingToNewerBuild);
        return FinishMode::closeNow;
    }
    if (ticket.empty()) {
        window.setStatusText(kInstalled);
        return FinishMode::closeLater;
    }
    if (enter(platform, game, settings.join, ticket, progress)) {
        window.setStatusText(kJoinedInFront);
        return FinishMode::closeLater;
    }
    window.setStatusText(kJoinedSwitchByHand);
    return FinishMode::keepOpen;
}

// Points the protocol and active.json at the running build again, so that the next click starts
// a build known to start. The running build's Version executable is absent when the update check
// adopted a newer installed build instead of installing this one, so it is staged first (an
// existing one is only verified). Runs under the Install lock, taken without waiting: whoever holds
// it (an uninstall, another helper's update) decides what is installed, and this run only says
// in update.log that it left the install alone.
void reactivateRunningBuild(const Platform& platform, const InstallSettings& settings) {
    LockAttempt lock = platform.locks.tryLock(kInstallLockName, 0);
    if (std::holds_alternative<LockRefusal>(lock)) {
        appendUpdateLog(platform, settings, kReactivationSkipped);
        return;
    }
    const std::string image = readExecutableFile(platform.files, platform.locations.modulePath());
    const Release running{settings.runningBuild, image.size(), sha256Hex(image)};
    activate(platform, stageRelease(platform, running, image));
}

// The join lock, taken without waiting. Refused because another join runs, that join's window comes
// to the front first: this process was started by the player's click and may hand it the
// foreground.
HeldLock takeJoinLock(JoinPlatform& joinPlatform, const Platform& platform) {
    try {
        return takeLock(platform.locks, kJoinLockName, 0, kJoinLockFailed, kJoinAlreadyRunning);
    } catch (const UserError& refusal) {
        if (std::string_view(refusal.what()) == kJoinAlreadyRunning) joinPlatform.bringRunningWindowForward();
        throw;
    }
}

}  // namespace

void runJoinTask(const Platform& platform, const GameSide& game, const Settings& settings, const std::string& ticket,
                 std::filesystem::path& switchTarget, StatusSink& window) {
    if (!ticket.empty()) reportEarlyChecking(platform, settings.join.lobbyHost, ticket);
    const ProgressCallback progress = [&window](const std::wstring& text) { window.setStatusText(text); };
    FinishMode mode = FinishMode::keepOpen;
    try {
        mode = joinOrInstall(platform, game, settings, ticket, switchTarget, window, progress);
    } catch (const std::exception& failure) {
        // Library errors too (a lobby answer that is not JSON, a file-system error): escaping the
        // worker thread would end the process with the window and the lock in hand.
        window.setStatusText(toWideLenient(failure.what()));
        mode = FinishMode::keepOpen;
    }
    window.finish(mode);
}

void runJoinMode(JoinPlatform& joinPlatform, const Platform& platform, const GameSide& game, const Settings& settings,
                 const std::string& ticket, const std::wstring* link) {
    std::unique_ptr<JoinPlatform::Network> network = joinPlatform.startNetwork();
    std::filesystem::path switchTarget;
    {
        // Held while the window lives; given back before the network stops and before a newer
        // build, which takes it for the same join, is started.
        const HeldLock lock = takeJoinLock(joinPlatform, platform);
        joinPlatform.runStatusWindow(
            [&](StatusSink& window) { runJoinTask(platform, game, settings, ticket, switchTarget, window); });
    }
    network.reset();

    if (switchTarget.empty()) return;
    std::vector<std::wstring> arguments;
    if (!ticket.empty() && link != nullptr) arguments.push_back(*link);
    try {
        launchProgram(platform.processes, switchTarget, arguments);
    } catch (const UserError&) {
        reactivateRunningBuild(platform, settings.install);
        throw;
    }
}

}  // namespace quorvel
