#pragma once
// OwnThreadSender: sends a message to a window from the thread that owns it, as the system sends
// its own messages (a DPI change, say), or runs a message loop of the system's kind there (as
// while a window is moved). It is made on that thread before the thread's message loop runs; any
// other thread may then use it, and waits until it is done.

#include <windows.h>

#include <functional>

namespace quorvel::testing {

class OwnThreadSender {
public:
    OwnThreadSender() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &OwnThreadSender::procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        RegisterClassW(&windowClass);  // a second registration fails harmlessly
        window_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~OwnThreadSender() {
        DestroyWindow(window_);
        CloseHandle(done_);
        CloseHandle(started_);
    }
    OwnThreadSender(const OwnThreadSender&) = delete;
    OwnThreadSender& operator=(const OwnThreadSender&) = delete;

    // From another thread, while the owner's message loop runs: true once the owner has sent the
    // message; `result` is what the send returned.
    bool send(HWND target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr) {
        request_ = {target, message, wParam, lParam, 0};
        if (window_ == nullptr || !PostMessageW(window_, kRequest, 0, 0)) return false;
        if (WaitForSingleObject(done_, kWaitMs) != WAIT_OBJECT_0) return false;
        if (result != nullptr) *result = request_.result;
        return true;
    }

    // From another thread: the owner enters a loop that dispatches every message it takes, with no
    // filter of its own, `meanwhile` runs here, and the loop ends once it has dispatched all that
    // was posted before `meanwhile` returned. True when the loop ran.
    bool runLoop(const std::function<void()>& meanwhile) {
        ResetEvent(started_);
        if (window_ == nullptr || !PostMessageW(window_, kLoop, 0, 0)) return false;
        if (WaitForSingleObject(started_, kWaitMs) != WAIT_OBJECT_0) return false;
        meanwhile();
        if (!PostMessageW(window_, kLeave, 0, 0)) return false;
        return WaitForSingleObject(done_, kWaitMs) == WAIT_OBJECT_0;
    }

private:
    static constexpr const wchar_t* kClass = L"QuorvelOwnThreadSender";
    static constexpr UINT kRequest = WM_APP + 0x100;
    static constexpr UINT kLoop = WM_APP + 0x101;
    static constexpr UINT kLeave = WM_APP + 0x102;
    static constexpr DWORD kWaitMs = 30'000;

    struct Request {
        HWND target;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
    };

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<OwnThreadSender*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == kLoop) {
            SetEvent(self->started_);
            MSG taken;
            while (GetMessageW(&taken, nullptr, 0, 0) > 0) {
                if (taken.hwnd == window && taken.message == kLeave) break;
                TranslateMessage(&taken);
                DispatchMessageW(&taken);
            }
            SetEvent(self->done_);
            return 0;
        }
        if (message != kRequest || self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
        Request& request = self->request_;
        request.result = SendMessageW(request.target, request.message, request.wParam, request.lParam);
        SetEvent(self->done_);
        return 0;
    }

    HWND window_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE started_ = nullptr;
    Request request_{};
};

}  // namespace quorvel::testing
