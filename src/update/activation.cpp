/*
 * Puts a release in service in two separate steps. applyManifest decides whether a manifest is
 * newer and, if so, downloads it and calls stageRelease, which writes the file and health-checks
 * it. activate then verifies, registers the build and names it in active.json. Staging never
 * activates, so callers such as prepareLauncher call activate themselves afterwards.
 */
#include "update/activation.hpp"

#include "common/error.hpp"
#include "update/executable_file.hpp"
#include "update/health_check.hpp"
#include "update/protocol_registration.hpp"
#include "update/update_files.hpp"

#include <string>
#include <string_view>

namespace quorvel {

Release stageRelease(const Platform& platform, const Release& release, std::string_view image) {
    // The image is checked before anything touches the disk, so a bad download leaves no file
    // behind.
    release.verify(image);
    const std::filesystem::path path = versionExecutablePath(platform.folders, release.build);
    if (!platform.files.exists(path)) {
        writeUpdateFile(platform.files, path, image);
    } else {
        // An existing file is never overwritten, even when it differs; it must pass verification
        // itself or staging stops here.
        release.verify(readExecutableFile(platform.files, path));
    }
    // The check runs the file on disk, not the image held in memory.
    healthCheck(platform.processes, path);
    return release;
}

void activate(const Platform& platform, const Release& release) {
    const std::filesystem::path path = versionExecutablePath(platform.folders, release.build);
    // The file is re-read from disk because it may have changed since staging, and the registry
    // and active.json are written only after this passes.
    release.verify(readExecutableFile(platform.files, path));
    registerProtocol(platform.registry, path);
    // The Uninstall size starts as the executable's own byte count; tidyInstall later replaces it
    // with the size of the whole Install root.
    registerUninstallEntry(platform.registry, {path, release.build, release.bytes, installRoot(platform.folders)});
    // active.json is written last, so if an earlier registry write throws, it still names the
    // build that was active before.
    writeUpdateFile(platform.files, installRoot(platform.folders) / kActiveReleaseName, releaseFileText(release));
}

Release applyManifest(const Platform& platform, const Release& current, const nlohmann::json& manifest,
                      const ReleaseDownload& download) {
    const Release candidate = parseRelease(manifest);
    // Equal builds count as not newer: with current 7 and manifest 7, current is returned and
    // download is never called.
    if (candidate.build <= current.build) return current;
    const std::string image = download(candidate);
    return stageRelease(platform, candidate, image);
}

}  // namespace quorvel
