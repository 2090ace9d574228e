#pragma once
// Keeping the Install root small: after an activation, the Version folders no longer needed and
// the older rotated logs are removed, and the Uninstall entry's size is brought up to date.

#include "platform/platform.hpp"
#include "update/install_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>

namespace quorvel {

inline constexpr std::size_t kRotatedLogsKept = 2;

// The bytes of every file below `folder`, links neither counted nor entered.
std::uintmax_t folderBytes(Files& files, const std::filesystem::path& folder);

// Removes, in the Install root's versions folder, every build folder whose build is not in `keep`
// and whose executable no process runs, and every rotated update-<ticks>.log but the two written
// last; then writes the Install root's size into the Uninstall entry. Only real folders named by a
// build number and real files are removed: a link is never removed or entered, and nothing outside
// the versions folder but the rotated logs is touched, nor anything when versions is itself a link.
// A removal that fails is left for the next call and logged to update.log; nothing here fails the
// caller.
void tidyInstall(const Platform& platform, const InstallSettings& settings, const std::set<std::uint64_t>& keep);

}  // namespace quorvel
