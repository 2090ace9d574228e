#pragma once
// The build number this program carries, defined on its own (running_build.cpp) so that a program
// can link another value (the next release that the Windows tests serve as an update) in place
// of the core's.

#include <cstdint>

namespace quorvel {

std::uint64_t runningBuild();

}  // namespace quorvel
