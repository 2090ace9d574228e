#pragma once

#include "outside/steam_registry.hpp"
#include "support/call_log.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

// Steam's registry values as plain members; counts the reads and reports them to the log.
struct FakeSteamRegistry final : SteamRegistry {
    std::optional<std::wstring> path;
    std::optional<std::uint32_t> account;
    mutable int steamPathReads = 0;
    mutable int activeUserReads = 0;
    CallLog* log = nullptr;  // also gets "steamPath" and "activeUser"

    std::optional<std::wstring> steamPath() const override {
        if (log != nullptr) log->call("steamPath");
        ++steamPathReads;
        return path;
    }
    std::optional<std::uint32_t> activeUser() const override {
        if (log != nullptr) log->call("activeUser");
        ++activeUserReads;
        return account;
    }
};

}  // namespace quorvel::testing
