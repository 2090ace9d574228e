#pragma once
// The health check of a build before it is put in service: its own `--health-check` run.

#include "platform/process.hpp"

#include <cstdint>
#include <filesystem>

namespace quorvel {

inline constexpr std::uint32_t kHealthCheckWaitMs = 10'000;

// Runs `exePath --health-check` in the executable's folder and returns only when it ended with
// exit code 0 within 10 s. "新版助手无法启动", "新版助手健康检查超时" (the child is then ended with
// exit code 1), "新版助手健康检查失败".
void healthCheck(Processes& processes, const std::filesystem::path& exePath);

}  // namespace quorvel
