#pragma once
// The update host's client: the manifest and release images over HTTPS.

#include "platform/https.hpp"
#include "platform/platform.hpp"
#include "update/release.hpp"

#include <cstddef>
#include <string>

namespace quorvel {

inline constexpr const wchar_t* kUpdateManifestPath = L"/downloads/native-connector-update.json";
inline constexpr std::size_t kMaxManifestBytes = 16'384;

// HTTPS GET of `path` on the update host `host`, through the platform's transport: the body of a 200 answer, at most `maxBytes` long,
// read within 25 seconds of sending the request. Anything else fails with its message.
std::string fetchUpdateFile(const Platform& platform, const HttpHost& host, const std::wstring& path,
                            std::size_t maxBytes);

// "/downloads/native/" + sha256 + ".exe".
std::wstring releaseDownloadPath(const Release& release);

}  // namespace quorvel
