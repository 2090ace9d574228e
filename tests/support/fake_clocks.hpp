#pragma once
// The two clocks of the product, set by hand (the wall clock in seconds and the tick count in
// milliseconds), and a sleeper that counts the waits instead of waiting.

#include "platform/clock.hpp"
#include "support/call_log.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::testing {

struct FakeClock final : Clock {
    double time = 1'800'000'000.0;
    double now() const override { return time; }
};

struct FakeTickClock final : TickClock {
    std::uint64_t now = 5'000'000;
    std::uint64_t milliseconds() const override { return now; }
};

struct RecordingSleeper final : Sleeper {
    std::vector<std::uint32_t> waits;
    CallLog* log = nullptr;                                // also gets "sleep <ms>" before each wait
    std::function<void(std::size_t sleepNumber)> onSleep;  // runs after each wait is recorded (1 = first)

    void sleep(std::uint32_t milliseconds) override {
        if (log != nullptr) log->call("sleep " + std::to_string(milliseconds));
        waits.push_back(milliseconds);
        if (onSleep) onSleep(waits.size());
    }
};

}  // namespace quorvel::testing
