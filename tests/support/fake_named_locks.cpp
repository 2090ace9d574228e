/*
 * Scripts named mutex locking. tryLock records the create and the wait, then hands out a
 * FakeHolding unless creation fails, the name is busy, or the state is held elsewhere or failing.
 * The holding marks the lock as held while it lives and records the release and the close as it is
 * destroyed.
 */
#include "support/fake_named_locks.hpp"

#include "common/text.hpp"

#include <memory>

namespace quorvel::testing {
namespace {

class FakeHolding final : public HeldLock::Holding {
public:
    explicit FakeHolding(FakeNamedLocks& owner) : owner_(owner) {
        owner_.held = true;
        ++owner_.heldNow;
    }
    ~FakeHolding() override {
        // Both events go through record with release set, so the CallLog gets them through note
        // rather than call.
        owner_.record(L"release", true);
        owner_.held = false;
        --owner_.heldNow;
        owner_.record(L"close", true);
    }

private:
    FakeNamedLocks& owner_;
};

}  // namespace

LockAttempt FakeNamedLocks::tryLock(const std::wstring& name, std::uint32_t timeoutMs) {
    record(L"create " + name);
    if (createFails) return LockRefusal::cannotCreate;
    record(L"wait " + std::to_wstring(timeoutMs));
    // busyNames takes precedence over state, so a listed name is refused even when state is free.
    if (!busyNames.count(name) && (state == LockState::free || state == LockState::abandoned)) {
        return HeldLock(std::make_unique<FakeHolding>(*this));
    }
    record(L"close");
    return LockRefusal::busy;
}

void FakeNamedLocks::record(const std::wstring& event, bool release) {
    events.push_back(event);
    if (log == nullptr) return;
    if (release) {
        log->note("lock " + toNarrow(event));
    } else {
        log->call("lock " + toNarrow(event));
    }
}

}  // namespace quorvel::testing
