#pragma once
// Putting a build in service: staging into its Version folder, activation and the manifest
// decision.

#include "platform/platform.hpp"
#include "update/install_layout.hpp"
#include "update/release.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

// Fetches the image of a release.
using ReleaseDownload = std::function<std::string(const Release&)>;

// Verifies `image` against `release`, writes it as the build's Version executable unless a file
// is already there (which is then verified instead and never rewritten), and health-checks it.
Release stageRelease(const Platform& platform, const Release& release, std::string_view image);

// Re-verifies the build's Version executable, points the txqjoin open command and the Uninstall
// entry at it and rewrites active.json to name it. Runs no health check.
void activate(const Platform& platform, const Release& release);

// The Release to use after reading `manifest`: a newer one, downloaded once and staged, or
// `current`, without downloading, when the manifest is not newer.
Release applyManifest(const Platform& platform, const Release& current, const nlohmann::json& manifest,
                      const ReleaseDownload& download);

}  // namespace quorvel
