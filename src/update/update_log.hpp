#pragma once
// The update log: one JSON line per update decision in update.log, rotated above 512 KiB.

#include "platform/platform.hpp"
#include "update/install_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

inline constexpr std::uintmax_t kUpdateLogRotateAbove = 524'288;
inline constexpr std::size_t kMaxLoggedEventBytes = 1'024;

// One compact line {"build":…,"event":…,"time":…} (the running build, the platform clock's time) with CR LF, appended to update.log in the
// Install root; a log above 512 KiB is first renamed to update-<ticks>.log. The event text is
// logged as valid UTF-8 (ill-formed bytes become U+FFFD) of at most 1,024 bytes before JSON
// escaping: a longer one is cut at a character boundary and ends with "…", counted in the 1,024.
// A failure quoting a whole manifest so adds about a kilobyte per click, not the manifest.
void appendUpdateLog(const Platform& platform, const InstallSettings& settings, const std::string& event);

// update-<ticks>.log, the name a rotated log is given.
std::wstring rotatedLogName(std::uint64_t ticks);
// Whether `name` is one that rotatedLogName gives: update-<digits>.log.
bool isRotatedLogName(const std::wstring& name);

}  // namespace quorvel
