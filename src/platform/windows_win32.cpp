/*
 * Implements WindowSystem over user32 calls and passes windows across the interface as integers
 * through toHwnd and toHandle. topLevelWindows first collects every handle with EnumWindows and
 * only then reads each one, so no window query runs inside the enumeration callback. The other
 * methods are single calls whose results are converted to bool or integers where they are
 * returned.
 */
#include "platform/windows_win32.hpp"

#include <windows.h>

namespace quorvel {
namespace {

// This is the buffer size handed to GetWindowTextW, which counts the terminator within it.
constexpr int kTitleCapacity = 128;

HWND toHwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(window);
}

WindowHandle toHandle(HWND window) {
    return reinterpret_cast<WindowHandle>(window);
}

// The LPARAM carries the address of the vector from topLevelWindows, which lives for the whole
// EnumWindows call.
BOOL CALLBACK collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;  // always on to the next window
}

}  // namespace

std::vector<WindowInfo> Win32WindowSystem::topLevelWindows() {
    std::vector<HWND> handles;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&handles));
    std::vector<WindowInfo> windows;
    // There is at most one entry per handle; windows of this process are skipped, so there may be
    // fewer.
    windows.reserve(handles.size());
    const DWORD self = GetCurrentProcessId();
    for (HWND handle : handles) {
        WindowInfo info;
        info.handle = toHandle(handle);
        DWORD pid = 0;
        // The thread id is read before the process check, and windows of this process are dropped
        // after it, so their data is never reported.
        info.ownerThread = GetWindowThreadProcessId(handle, &pid);
        // Asking the title of this process's own window sends to the thread that owns it, which
        // may be waiting for this one (the Status window's thread waits for the worker).
        if (pid == self) continue;
        info.ownerPid = pid;
        info.visible = IsWindowVisible(handle) != FALSE;
        wchar_t title[kTitleCapacity] = {};
        const int length = GetWindowTextW(handle, title, kTitleCapacity);
        // GetWindowTextW returns 0 both for an empty title and for a window that is already gone,
        // and either case gives an empty title.
        info.title.assign(title, length > 0 ? static_cast<std::size_t>(length) : 0);
        windows.push_back(std::move(info));
    }
    return windows;
}

bool Win32WindowSystem::isMinimised(WindowHandle window) {
    return IsIconic(toHwnd(window)) != FALSE;
}

void Win32WindowSystem::restore(WindowHandle window) {
    ShowWindow(toHwnd(window), SW_RESTORE);
}

WindowHandle Win32WindowSystem::foregroundWindow() {
    return toHandle(GetForegroundWindow());
}

void Win32WindowSystem::setForegroundWindow(WindowHandle window) {
    SetForegroundWindow(toHwnd(window));
}

std::uint32_t Win32WindowSystem::ownerThread(WindowHandle window) {
    // Zero is returned without calling GetWindowThreadProcessId; an invalid nonzero handle gets 0
    // from the call itself.
    return window == 0 ? 0 : GetWindowThreadProcessId(toHwnd(window), nullptr);
}

std::uint32_t Win32WindowSystem::currentThread() {
    return GetCurrentThreadId();
}

void Win32WindowSystem::peekMessage() {
    MSG message;
    // Like any PeekMessage call, this makes the system create this thread's message queue if it
    // has none; PM_NOREMOVE leaves every message in place.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

bool Win32WindowSystem::attachInput(std::uint32_t thread, bool attach) {
    // This attaches or detaches this thread's input state to or from that of `thread`. A detach
    // must name the same thread that was attached.
    return AttachThreadInput(GetCurrentThreadId(), thread, attach ? TRUE : FALSE) != FALSE;
}

void Win32WindowSystem::postClose(WindowHandle window) {
    PostMessageW(toHwnd(window), WM_CLOSE, 0, 0);
}

}  // namespace quorvel
