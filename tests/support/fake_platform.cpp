/*
 * Builds a FakePlatform by binding each fake into one Platform and pointing each fake's log at the
 * shared CallLog. platformWith builds a mixed platform, with the given seams in place of the
 * fakes.
 */
#include "support/fake_platform.hpp"

namespace quorvel::testing {

FakePlatform::FakePlatform()
    : platform{files,   processes, locks, registry, steam,  steam,  steam,   windows,
               transport, clock,   ticks, sleeper,  folders, locations} {
    files.log = &log;
    processes.log = &log;
    locks.log = &log;
    registry.log = &log;
    steam.log = &log;
    windows.log = &log;
    transport.log = &log;
    sleeper.log = &log;
}

namespace {

template <typename Seam, typename Fake>
Seam& either(Seam* part, Fake& fake) {
    // A null part keeps the fake, and the chosen object is returned by reference.
    return part != nullptr ? *part : fake;
}

}  // namespace

Platform platformWith(FakePlatform& fake, const PlatformParts& parts) {
    return Platform{either(parts.files, fake.files),
                    either(parts.processes, fake.processes),
                    either(parts.locks, fake.locks),
                    either(parts.registry, fake.registry),
                    either(parts.modules, fake.steam),
                    either(parts.lockedFiles, fake.steam),
                    either(parts.environment, fake.steam),
                    either(parts.windows, fake.windows),
                    either(parts.transport, fake.transport),
                    either(parts.clock, fake.clock),
                    either(parts.ticks, fake.ticks),
                    either(parts.sleeper, fake.sleeper),
                    either(parts.folders, fake.folders),
                    either(parts.locations, fake.locations)};
}

}  // namespace quorvel::testing
