#pragma once
// FakeJoinPlatform: the join run's process-wide resources without a display: the network start
// and the Status window, whose task runs at once in a SubstituteWindow and whose wakes are then
// delivered.

#include "app/join_mode.hpp"
#include "common/error.hpp"
#include "common/text.hpp"
#include "support/call_log.hpp"
#include "support/substitute_window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

// The join run's resources: the network start and the window, the task run in a substitute.
struct FakeJoinPlatform final : JoinPlatform {
    struct FakeNetwork final : Network {
        explicit FakeNetwork(FakeJoinPlatform& platform) : platform(platform) {}
        ~FakeNetwork() override { platform.record("network stop"); }
        FakeJoinPlatform& platform;
    };

    std::unique_ptr<Network> startNetwork() override {
        record("network start");
        check(!networkFails, kNetworkStartFailed);
        return std::make_unique<FakeNetwork>(*this);
    }
    void runStatusWindow(const std::function<void(StatusSink&)>& task) override {
        record("window");
        check(!windowFails, kWindowCreationFailed);
        if (logTexts && log != nullptr) {
            LoggedSink sink{window, *log};
            task(sink);
        } else {
            task(window);
        }
        window.pump();
        record("window gone");
    }

    void bringRunningWindowForward() override { record("bring forward"); }

    void record(const std::string& event) {
        events.push_back(event);
        if (log != nullptr) log->note(event);
    }

    // Hands each text and the finish on to the window, noting "status <text>" and "finish <mode>".
    struct LoggedSink final : StatusSink {
        LoggedSink(StatusSink& window, CallLog& log) : window(window), log(log) {}
        void setStatusText(const std::wstring& text) override {
            log.note("status " + toNarrow(text));
            window.setStatusText(text);
        }
        void finish(FinishMode mode) override {
            log.note("finish " + std::to_string(static_cast<int>(mode)));
            window.finish(mode);
        }
        StatusSink& window;
        CallLog& log;
    };

    bool networkFails = false;
    bool logTexts = false;  // the log also gets the texts the task shows
    bool windowFails = false;
    std::vector<std::string> events;
    CallLog* log = nullptr;  // also gets each event
    SubstituteWindow window;
};

}  // namespace quorvel::testing
