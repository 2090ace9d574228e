#pragma once
// InstallSettings: what installing and updating are run with beside the platform, fixed when the
// program was built: where the update host is and which build the running program is.

#include "platform/https.hpp"

#include <cstdint>

namespace quorvel {

struct InstallSettings {
    HttpHost updateHost;
    std::uint64_t runningBuild = 0;
};

}  // namespace quorvel
