// text_probe.exe: a stand-in status window for click.exe's own test (click_test.py). It shows its
// first text and waits until it is on the screen, then sets two texts back to back, paints the
// control once, and sets a last text and destroys the window at once, as the helper did before it
// painted its texts: the first of the two and the last one are never painted.
#include "click_hook.hpp"

#include <windows.h>

namespace {

// Handles what the queue holds for `ms` milliseconds.
void pump(DWORD ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The thread looks at its queue before it has a window, as a program may do first thing.
    MSG early;
    PeekMessageW(&early, nullptr, 0, 0, PM_NOREMOVE);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = quorvel::click::kStatusClass;
    if (RegisterClassW(&windowClass) == 0) return 1;
    const HWND window = CreateWindowExW(0, quorvel::click::kStatusClass, L"Quorvel", WS_CAPTION | WS_SYSMENU, 40, 40,
                                        400, 200, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    const HWND text = CreateWindowExW(0, L"STATIC", L"zero", WS_CHILD | WS_VISIBLE, 10, 10, 300, 60, window, nullptr,
                                      instance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    pump(300);
    SetWindowTextW(text, L"one");
    SetWindowTextW(text, L"two");
    RedrawWindow(text, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    SetWindowTextW(text, L"two");  // the same text again: nothing new
    pump(100);
    SetWindowTextW(text, L"three");
    DestroyWindow(window);
    return 0;
}
