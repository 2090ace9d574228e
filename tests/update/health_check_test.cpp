/*
 * Tests healthCheck through FakeProcesses, which records each start, an event list and a count of
 * open handles. A check starts the program in its own folder with its quoted path and
 * --health-check, waits 10000 ms, then closes it. Each way of failing raises its own message and
 * still leaves no handle open.
 */
#include "update/health_check.hpp"

#include "support/fake_processes.hpp"
#include "support/message_of.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using testing::messageOf;

using Events = std::vector<std::string>;

TEST(HealthCheck, StartsTheProgramInItsFolderAndWaitsTenSeconds) {
    testing::FakeProcesses processes;
    processes.script = [](const ProgramStart&) { return testing::ProcessScript{}; };
    const std::filesystem::path exe = std::filesystem::path("versions") / "2026092002" / "TXQNativeConnector.exe";
    healthCheck(processes, exe);
    ASSERT_EQ(processes.starts.size(), 1u);
    EXPECT_EQ(processes.starts[0].program, exe);
    EXPECT_EQ(processes.starts[0].commandLine, L"\"" + exe.wstring() + L"\" --health-check");
    EXPECT_EQ(processes.starts[0].currentDirectory, exe.parent_path());
    EXPECT_EQ(processes.events,
              (Events{"start TXQNativeConnector.exe", "wait 10000", "close TXQNativeConnector.exe"}));
    EXPECT_EQ(processes.handlesOpen, 0);
}

TEST(HealthCheck, EachFailureHasItsMessageAndClosesTheChild) {
    const struct {
        bool startFails;
        testing::ProcessScript script;
        std::string message;
        Events events;
    } cases[] = {
        {true, {}, "新版助手无法启动", {"start a.exe"}},
        {false, {.ends = false}, "新版助手健康检查超时", {"start a.exe", "wait 10000", "terminate 1", "close a.exe"}},
        {false, {.exitCode = 1}, "新版助手健康检查失败", {"start a.exe", "wait 10000", "close a.exe"}},
        {false, {.exitCode = std::nullopt}, "新版助手健康检查失败", {"start a.exe", "wait 10000", "close a.exe"}},
    };
    // A failed start logs only the start. A child that never ends is terminated with code 1 before
    // its close. A nonzero exit and a missing exit code give the same message.
    for (const auto& c : cases) {
        testing::FakeProcesses processes;
        processes.startFails = c.startFails;
        processes.script = [&](const ProgramStart&) { return c.script; };
        EXPECT_EQ(messageOf([&] { healthCheck(processes, "a.exe"); }), c.message);
        EXPECT_EQ(processes.events, c.events);
        EXPECT_EQ(processes.handlesOpen, 0);
    }
}

}  // namespace
}  // namespace quorvel
