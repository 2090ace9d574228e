/*
 * Runs a build's own self-test as a child process and turns every outcome other than a clean exit
 * with code 0 into a thrown error.
 */
#include "update/health_check.hpp"

#include "common/command_line.hpp"
#include "common/error.hpp"

#include <memory>
#include <optional>

namespace quorvel {

void healthCheck(Processes& processes, const std::filesystem::path& exePath) {
    ProgramStart start;
    start.program = exePath;
    // The program path is also quoted as the first argument, so the child sees it whole even when
    // the path contains spaces.
    start.commandLine = quoteArgument(exePath.wstring()) + L" --health-check";
    start.currentDirectory = exePath.parent_path();
    const std::unique_ptr<Process> child = processes.start(start);
    check(child != nullptr, "新版助手无法启动");
    if (!child->waitForExit(kHealthCheckWaitMs)) {
        // The result of terminate is not checked; the timeout error is raised either way.
        child->terminate(1);
        throw UserError("新版助手健康检查超时");
    }
    const std::optional<std::uint32_t> code = child->exitCode();
    // An exit code that cannot be read fails the check just as a nonzero one does.
    check(code.has_value() && *code == 0, "新版助手健康检查失败");
}

}  // namespace quorvel
