#include "update/prepare_launcher.hpp"

#include "platform/sha256.hpp"
#include "update/activation.hpp"
#include "update/executable_file.hpp"
#include "update/health_check.hpp"
#include "update/update_client.hpp"
#include "update/update_log.hpp"

#include <exception>

namespace quorvel {
namespace {

// active.json holds one Release in the same JSON form as the update manifest, so the manifest's
// bound fits it with room to spare; anything larger is not ours and is not read into memory.
constexpr std::size_t kMaxActiveReleaseBytes = kMaxManifestBytes;

// The Active release, when it names a newer build whose Version executable is intact and healthy.
std::optional<Release> newerActiveRelease(const Platform& platform, std::uint64_t runningBuild) {
    const std::string text =
        platform.files.readBounded(installRoot(platform.folders) / kActiveReleaseName, kMaxActiveReleaseBytes);
    const Release active = parseRelease(nlohmann::json::parse(text));
    if (active.build <= runningBuild) return std::nullopt;
    const std::filesystem::path path = versionExecutablePath(platform.folders, active.build);
    active.verify(readExecutableFile(platform.files, path));
    healthCheck(platform.processes, path);
    return active;
}

}  // namespace

std::filesystem::path prepareLauncher(const Platform& platform, const InstallSettings& settings,
                                      const ProgressCallback& progress, bool checkForUpdates) {
    const HeldLock lock = takeLock(platform.locks, kInstallLockName, kInstallLockWaitMs, "无法创建更新锁",
                                   "另一个助手正在更新，请稍后重试");

    const std::string image = readExecutableFile(platform.files, platform.locations.modulePath());
    Release current{settings.runningBuild, image.size(), sha256Hex(image)};

    try {
        if (const std::optional<Release> active = newerActiveRelease(platform, settings.runningBuild)) current = *active;
    } catch (const std::exception&) {
        // A missing, unreadable, invalid or unhealthy Active release leaves the running build in use.
    }

    if (current.build == settings.runningBuild) stageRelease(platform, current, image);
    activate(platform, current);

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
    return versionExecutablePath(platform.folders, current.build);
}

}  // namespace quorvel
