/*
 * Implements the scripted process seam: start and open each hand out a ScriptedProcess tied to the
 * FakeProcesses that made it. That process counts itself in handlesOpen while it lives and records
 * its waits, terminations and close through its owner. record logs events as calls and
 * recordRelease logs them as notes, so a close made in a destructor reaches the log as a release.
 * A started process may be terminated, while an opened one is built with mayTerminate false and
 * refuses.
 */
#include "support/fake_processes.hpp"

#include <filesystem>
#include <utility>

namespace quorvel::testing {
namespace {

class ScriptedProcess final : public Process {
public:
    // An opened process may not be ended, as the platform's opened handle lacks the right.
    ScriptedProcess(FakeProcesses& owner, std::string name, ProcessScript script, bool mayTerminate)
        : owner_(owner), name_(std::move(name)), script_(script), mayTerminate_(mayTerminate) {
        // Counted here and uncounted in the destructor, so handlesOpen is zero only once every
        // handed-out process has been destroyed.
        ++owner_.handlesOpen;
    }
    ~ScriptedProcess() override {
        --owner_.handlesOpen;
        owner_.recordRelease("close " + name_);
    }

    bool waitForExit(std::uint32_t milliseconds) override {
        owner_.record("wait " + std::to_string(milliseconds));
        // A wait reports an end only when the script says the process ends and no wait fault is
        // set; the milliseconds are recorded but never otherwise used.
        return script_.ends && !owner_.waitFails;
    }
    bool terminate(std::uint32_t exitCode) override {
        owner_.record("terminate " + std::to_string(exitCode));
        if (!mayTerminate_) return false;
        // A granted termination rewrites the script, so later waits see the end and exitCode gives
        // the requested code: terminate(5) then exitCode() gives 5 unless exitCodeFails.
        script_ = {true, exitCode};
        return true;
    }
    std::optional<std::uint32_t> exitCode() override {
        if (owner_.log != nullptr) owner_.log->call("process exit code");
        if (owner_.exitCodeFails) return std::nullopt;
        return script_.exitCode;
    }

private:
    FakeProcesses& owner_;
    std::string name_;
    ProcessScript script_;
    bool mayTerminate_;
};

}  // namespace

std::unique_ptr<Process> FakeProcesses::start(const ProgramStart& options) {
    starts.push_back(options);
    const std::string name = options.program.filename().string();
    record("start " + name);
    // A refused start still leaves its options in starts and its event in events, because both are
    // recorded before this check.
    if (startFails || (refuses && refuses(options))) return nullptr;
    ProcessScript chosen;
    if (script) {
        chosen = script(options);
    } else {
        // Without a script, a start of an existing file ends with 0 and a start of a missing one
        // ends with 1.
        chosen.exitCode = std::filesystem::exists(options.program) ? 0 : 1;
    }
    return std::make_unique<ScriptedProcess>(*this, name, chosen, true);
}

std::unique_ptr<Process> FakeProcesses::open(std::uint32_t pid) {
    record("open " + std::to_string(pid));
    if (openFails) return nullptr;
    auto process = std::make_unique<ScriptedProcess>(*this, std::to_string(pid), opened, false);
    // onOpen runs after the process is built, so its handle is already counted while the hook
    // changes the scene.
    if (onOpen) onOpen();
    return process;
}

std::vector<std::filesystem::path> FakeProcesses::runningPrograms() {
    record("list");
    return running;
}

void FakeProcesses::record(const std::string& event) {
    events.push_back(event);
    if (log != nullptr) log->call("process " + event);
}

void FakeProcesses::recordRelease(const std::string& event) {
    events.push_back(event);
    if (log != nullptr) log->note("process " + event);
}

}  // namespace quorvel::testing
