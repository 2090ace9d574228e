#include "update/prepare_launcher.hpp"

#include "platform/sha256.hpp"
#include "update/activation.hpp"
#include "update/executable_file.hpp"
#include "update/health_check.hpp"
#include "update/install_upkeep.hpp"
#include "update/update_client.hpp"
#include "update/update_log.hpp"

#include <exception>
#include <optional>
#include <set>

namespace quorvel {
namespace {

// active.json holds one Release in the same JSON form as the update manifest, so the manifest's
// bound fits it with room to spare; anything larger is not ours and is not read into memory.
constexpr std::size_t kMaxActiveReleaseBytes = kMaxManifestBytes;

// The Release active.json names, when it can be read and is valid.
std::optional<Release> activeRelease(const Platform& platform) {
    try {
        const std::string text =
            platform.files.readBounded(installRoot(platform.folders) / kActiveReleaseName, kMaxActiveReleaseBytes);
        return parseRelease(nlohmann::json::parse(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether `active` is a newer build whose Version executable is intact and healthy.
bool canServe(const Platform& platform, const Release& active, std::uint64_t runningBuild) {
    if (active.build <= runningBuild) return false;
    try {
        const std::filesystem::path path = versionExecutablePath(platform.folders, active.build);
        active.verify(readExecutableFile(platform.files, path));
        healthCheck(platform.processes, path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::filesystem::path prepareLauncher(const Platform& platform, const InstallSettings& settings,
                                      const ProgressCallback& progress, bool checkForUpdates) {
    const HeldLock lock = takeLock(platform.locks, kInstallLockName, kInstallLockWaitMs, "无法创建更新锁",
                                   "另一个助手正在更新，请稍后重试");

    const std::string image = readExecutableFile(platform.files, platform.locations.modulePath());
    Release current{settings.runningBuild, image.size(), sha256Hex(image)};

    // A missing, unreadable, invalid or unhealthy Active release leaves the running build in use.
    const std::optional<Release> previous = activeRelease(platform);
    if (previous && canServe(platform, *previous, settings.runningBuild)) current = *previous;

    if (current.build == settings.runningBuild) stageRelease(platform, current, image);
    activate(platform, current);

    // Kept whatever happens below: the build that was active, the one this program is, and the
    // one the update replaces.
    std::set<std::uint64_t> keep{settings.runningBuild, current.build};
    if (previous) keep.insert(previous->build);

    if (checkForUpdates) {
        try {
            progress(kCheckingForUpdate);
            const std::string body = fetchUpdateFile(platform, settings.updateHost, kUpdateManifestPath, kMaxManifestBytes);
            const nlohmann::json manifest = nlohmann::json::parse(body);
            const ReleaseDownload download = [&](const Release& release) {
                progress(kDownloadingUpdate);
                return fetchUpdateFile(platform, settings.updateHost, releaseDownloadPath(release), release.bytes);
            };
            const Release chosen = applyManifest(platform, current, manifest, download);
            if (chosen.build > current.build) {
                activate(platform, chosen);
                current = chosen;
                appendUpdateLog(platform, settings, "update_activated");
            } else {
                appendUpdateLog(platform, settings, "up_to_date");
            }
        } catch (const std::exception& failure) {
            appendUpdateLog(platform, settings, std::string("update_skipped: ") + failure.what());
            progress(kUpdateUnavailable);
        }
    }
    keep.insert(current.build);
    tidyInstall(platform, settings, keep);
    return versionExecutablePath(platform.folders, current.build);
}

}  // namespace quorvel
