/*
 * Gives the running build number from the build configuration's kRunningBuild constant.
 */
#include "update/running_build.hpp"

#include "build_config.hpp"

namespace quorvel {

std::uint64_t runningBuild() {
    return config::kRunningBuild;
}

}  // namespace quorvel
