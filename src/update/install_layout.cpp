/*
 * Builds the Install paths from the user's local application data folder; both functions only
 * compute paths.
 */
#include "update/install_layout.hpp"

#include "common/error.hpp"

#include <string>

namespace quorvel {

std::filesystem::path installRoot(const KnownFolders& folders) {
    const std::optional<std::filesystem::path> local = folders.localAppData();
    check(local.has_value(), "无法定位用户安装目录");
    return *local / kInstallFolderName;
}

std::filesystem::path versionExecutablePath(const KnownFolders& folders, std::uint64_t build) {
    // For example, build 42 gives
    // <LocalAppData>\TXQConnectorNative\versions\42\TXQNativeConnector.exe. to_wstring writes
    // plain decimal digits, which is the form the tidying step parses back.
    return installRoot(folders) / kVersionsFolderName / std::to_wstring(build) / kVersionExecutableName;
}

}  // namespace quorvel
