#pragma once
// CallLog: the one record of the calls a test's code makes into its fakes, and the one place where
// a fault is injected. Every fake that is given a log reports each call to it by name before the
// call has any effect; the fault hook may then fail that call by throwing.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// What a killed process does: nothing more. Raised by every call once a stop is due.
struct WorldStopped : std::runtime_error {
    WorldStopped() : std::runtime_error("the world stopped") {}
};

class CallLog {
public:
    // Records `name`, then asks the fault hook, which may throw to fail the call.
    void call(std::string name) {
        calls.push_back(std::move(name));
        if (fault) fault(calls.back());
    }
    // Records a release (a handle closed, a lock given back): it happens where nothing may throw,
    // so the fault hook is not asked.
    void note(std::string name) { calls.push_back(std::move(name)); }

    // Every call, then (once it is due) every later one, raises WorldStopped: as if the process
    // were killed after `calls` more calls.
    void stopAfter(std::size_t more) {
        const std::size_t last = calls.size() + more;
        fault = [this, last](const std::string&) {
            if (calls.size() > last) throw WorldStopped();
        };
    }

    std::vector<std::string> calls;
    std::function<void(const std::string& name)> fault;
};

}  // namespace quorvel::testing
