#include "app/status_window_win32.hpp"

#include "common/error.hpp"
#include "common/scoped_handle_win32.hpp"

#include <winsock2.h>

#include <memory>
#include <system_error>
#include <thread>

namespace quorvel {
namespace {

constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The system's own timer message, which DispatchMessageW, like WM_TIMER, hands to the callback
// its lParam names.
constexpr UINT kSystemTimerMessage = 0x0118;

// The window's measures at 96 DPI; at any other DPI each is scaled by dpi / 96.
constexpr UINT kBaseDpi = USER_DEFAULT_SCREEN_DPI;
constexpr int kWindowWidth = 610;
constexpr int kWindowHeight = 260;
constexpr int kTextLeft = 24;
constexpr int kTextTop = 28;
constexpr int kTextWidth = 550;
constexpr int kTextHeight = 150;
constexpr int kFontHeight = -18;

int scaled(int value, UINT dpi) {
    return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kBaseDpi));
}

// A function of user32 that older Windows lacks, looked up at run time: null where it is missing.
template <typename Function>
Function user32Function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC address = user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
    // Through void (*)(), which converts to any function type without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// The DPI of the monitor the window is on. GetDpiForWindow is looked up at run time, as Windows
// before 10 version 1607 lacks it; there, and should it answer 0, the window is taken to be at
// 96 DPI.
UINT dpiOf(HWND window) {
    static const auto getDpiForWindow = user32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const UINT dpi = getDpiForWindow != nullptr ? getDpiForWindow(window) : 0;
    return dpi != 0 ? dpi : kBaseDpi;
}

// The exe's icon group, and its two sizes at 96 DPI.
constexpr WORD kAppIconId = 1;
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;

// An icon's side at `dpi`: the system's metric for that DPI (GetSystemMetricsForDpi, looked up at
// run time as Windows before 10 version 1607 lacks it), else the 96-DPI side scaled.
int iconSide(int metric, int base, UINT dpi) {
    static const auto forDpi = user32Function<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
    const int side = forDpi != nullptr ? forDpi(metric, dpi) : 0;
    return side > 0 ? side : scaled(base, dpi);
}

// The exe's icon at `side` pixels, shared: the system keeps one per size of the icon group and
// frees it with the module, so no caller destroys it.
HICON appIcon(HINSTANCE instance, int side) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, side, side, LR_SHARED));
}

// The window's class icons, which its title bar, the taskbar and Alt+Tab show, at `dpi`. An icon
// that cannot be loaded leaves the one the class has.
void showAppIcons(HWND window, HINSTANCE instance, UINT dpi) {
    if (const HICON big = appIcon(instance, iconSide(SM_CXICON, kIconSize, dpi))) {
        SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(big));
    }
    if (const HICON small = appIcon(instance, iconSide(SM_CXSMICON, kSmallIconSize, dpi))) {
        SetClassLongPtrW(window, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(small));
    }
}

HFONT createStatusFont(UINT dpi) {
    return CreateFontW(scaled(kFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       L"Microsoft YaHei UI");
}

// Whether the message being handled was sent from another thread, of this process or another: the
// system sends the window's creation, its end and its DPI changes on the window's own thread.
bool sentFromAnotherThread() {
    return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_NOTIFY | ISMEX_CALLBACK)) != 0;
}

// A posted message that only another program can have posted: the system sends the window's
// creation, its end and its DPI changes, never posts them; and this program sets no timer with a
// callback, whose address DispatchMessageW would call. Any program on the desktop can post to the
// window or to its thread.
bool forgedPost(const MSG& message) {
    switch (message.message) {
        case WM_NCCREATE:
        case WM_CREATE:
        case WM_DESTROY:
        case WM_NCDESTROY:
        case WM_DPICHANGED:
            return true;
        case WM_TIMER:
        case kSystemTimerMessage:
            return message.lParam != 0;
        default:
            return false;
    }
}

// Sees every message this thread takes from its queue, in the message loop below and in those the
// system runs meanwhile (while the window is moved, while a menu is open), and turns a forged one
// into WM_NULL before it is dispatched.
LRESULT CALLBACK dropForgedPosts(int code, WPARAM removal, LPARAM message) {
    if (code == HC_ACTION && removal == PM_REMOVE) {
        auto* taken = reinterpret_cast<MSG*>(message);
        if (forgedPost(*taken)) taken->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, removal, message);
}

class WinsockNetwork final : public JoinPlatform::Network {
public:
    ~WinsockNetwork() override { WSACleanup(); }
};

// The main window, its text control and font, the channel that carries the task's texts to it,
// and the window procedure's state.
class StatusWindow final : private StatusWindowActions, private StatusWake {
public:
    explicit StatusWindow(HINSTANCE instance);
    // A window still alive on unwinding is destroyed by this program too.
    ~StatusWindow() override { destroying_ = true; }

    // What the worker hands its texts and its finish to.
    StatusSink& sink() { return channel_; }
    // Runs the message loop until the window is destroyed; the window's handle is then let go.
    void runMessageLoop();
    void taskStarted() { state_.taskStarted(); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The window moved to a monitor of another DPI: the window takes the system's rectangle, the
    // text control its measures at the window's DPI and a font made for it.
    void onDpiChanged(const RECT& suggested);

    void showText(const std::wstring& text) override { SetWindowTextW(text_, text.c_str()); }
    // The control's WM_PAINT, sent now rather than when the queue is next empty.
    void paint() override { RedrawWindow(text_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
    void destroy() override {
        destroying_ = true;
        DestroyWindow(window_.get());
    }
    void startCloseTimer() override { SetTimer(window_.get(), kCloseTimerId, kCloseDelayMs, nullptr); }
    // Called by the channel under its lock, which the window's destruction also takes: the
    // handle is that of a living window, set before the worker started.
    void wakeForText() override { PostMessageW(target_, kStatusTextMessage, 0, 0); }
    void wakeForFinish(FinishMode mode) override {
        PostMessageW(target_, kTaskFinishedMessage, static_cast<WPARAM>(mode), 0);
    }

    StatusChannel channel_{*this};
    StatusWindowState state_{*this, channel_};
    HWND target_ = nullptr;  // the main window, for the worker's wakes
    HWND text_ = nullptr;    // a child: destroyed with the main window
    HINSTANCE instance_ = nullptr;  // the module whose icon the window shows
    ScopedFont font_;
    // Last, so that a window still alive on unwinding is destroyed while the state it calls into
    // exists.
    ScopedWindow window_;
    bool looping_ = false;     // the message loop runs: only then does the window's end post a quit
    bool destroying_ = false;  // this program destroys the window: its end messages are the system's
    bool destroyed_ = false;
};

// The object whose window this thread is creating: set just before CreateWindowExW and cleared
// once it returns. Only that creation's WM_NCCREATE sets the window's object pointer.
thread_local StatusWindow* creatingWindow = nullptr;

StatusWindow::StatusWindow(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &StatusWindow::procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = appIcon(instance, GetSystemMetrics(SM_CXICON));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kStatusWindowClass;
    // Registering twice in one process fails harmlessly; the class stays the same.
    RegisterClassW(&windowClass);

    // The system picks the window's position, and with it the monitor and its DPI, only when it
    // creates the window: it is created at its 96-DPI size and, on a monitor of another DPI,
    // resized before it is shown. That DPI is the window's own, so the sizes are exact.
    creatingWindow = this;
    window_.reset(CreateWindowExW(0, kStatusWindowClass, kStatusWindowTitle, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  kWindowWidth, kWindowHeight, nullptr, nullptr, instance, nullptr));
    creatingWindow = nullptr;
    check(static_cast<bool>(window_), kWindowCreationFailed);
    target_ = window_.get();
    const UINT dpi = dpiOf(window_.get());
    if (dpi != kBaseDpi) {
        SetWindowPos(window_.get(), nullptr, 0, 0, scaled(kWindowWidth, dpi), scaled(kWindowHeight, dpi),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    instance_ = instance;
    showAppIcons(window_.get(), instance_, dpi);
    text_ = CreateWindowExW(0, L"STATIC", kInitialStatus, WS_CHILD | WS_VISIBLE, scaled(kTextLeft, dpi),
                            scaled(kTextTop, dpi), scaled(kTextWidth, dpi), scaled(kTextHeight, dpi), window_.get(),
                            nullptr, instance, nullptr);
    font_.reset(createStatusFont(dpi));
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    ShowWindow(window_.get(), SW_SHOW);
    UpdateWindow(window_.get());
}

void StatusWindow::runMessageLoop() {
    looping_ = true;
    // Without the hook (it cannot be set), this loop still drops what it takes itself.
    const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, dropForgedPosts, nullptr, GetCurrentThreadId());
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) break;
        // Only the quit that the window's end posts ends the loop: until then the worker may still
        // send to the window (listing the desktop's windows does), which needs this loop. A quit
        // that another program posted to the window or its thread is ignored.
        if (got == 0) {
            if (destroyed_) break;
            continue;
        }
        if (forgedPost(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    // Destroyed by now: the handle is no longer ours to destroy. The worker may still post to it;
    // those posts fail and drop their texts.
    if (destroyed_) static_cast<void>(window_.take());
}

LRESULT CALLBACK StatusWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<StatusWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The creation messages count only within this thread's own CreateWindowExW; any other (sent
    // by another program, whose CREATESTRUCT the system copies across, pointer and all) changes
    // nothing, not even the title that DefWindowProcW would take from it.
    const bool ownCreation = creatingWindow != nullptr && !sentFromAnotherThread();
    if (message == WM_NCCREATE) {
        if (!ownCreation || self != nullptr) return FALSE;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creatingWindow));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_CREATE) return ownCreation && self == creatingWindow ? 0 : -1;
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(window, message, wParam, lParam);
}

LRESULT StatusWindow::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kStatusTextMessage:
        case kTaskFinishedMessage:
            state_.onWake();
            return 0;
        case WM_TIMER:
            state_.onTimer(wParam);
            return 0;
        case WM_CLOSE:
            state_.onClose();
            return 0;
        case WM_DPICHANGED:
            // The system sends it on the window's own thread, the rectangle its own; a send from
            // another thread carries a pointer that may point anywhere (posted ones never get here).
            if (lParam != 0 && !sentFromAnotherThread()) onDpiChanged(*reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_NCDESTROY:
            // Sent by another program, DefWindowProcW would free the window's title.
            return destroying_ ? DefWindowProcW(window, message, wParam, lParam) : 0;
        case WM_DESTROY:
            // Only the end of the window that this program destroys (perhaps while it handles a
            // close sent from another thread); one sent by another program would close the channel
            // and end the message loop with the window still there.
            if (!destroying_) return 0;
            destroyed_ = true;
            state_.onDestroy();
            // A window destroyed while unwinding (the worker could not start) must leave no quit
            // message behind: the message box that reports the failure would take it and close
            // at once.
            if (looping_) PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

void StatusWindow::onDpiChanged(const RECT& suggested) {
    SetWindowPos(window_.get(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (text_ == nullptr) return;
    // The window's own DPI, not the message's word for it.
    const UINT dpi = dpiOf(window_.get());
    showAppIcons(window_.get(), instance_, dpi);
    SetWindowPos(text_, nullptr, scaled(kTextLeft, dpi), scaled(kTextTop, dpi), scaled(kTextWidth, dpi),
                 scaled(kTextHeight, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    // The control keeps the font it has when no new one can be made; the old one is deleted only
    // once the control has let it go.
    ScopedFont font(createStatusFont(dpi));
    if (!font) return;
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    font_ = std::move(font);
}

}  // namespace

std::unique_ptr<JoinPlatform::Network> Win32JoinPlatform::startNetwork() {
    WSADATA data;
    check(WSAStartup(MAKEWORD(2, 2), &data) == 0, kNetworkStartFailed);
    return std::make_unique<WinsockNetwork>();
}

void Win32JoinPlatform::runStatusWindow(const std::function<void(StatusSink&)>& task) {
    StatusWindow window(instance_);
    window.taskStarted();
    StatusSink& sink = window.sink();
    std::thread worker;
    try {
        worker = startThread_([&sink, &task] { task(sink); });
    } catch (const std::system_error& failure) {
        throw std::system_error(failure.code(), "thread constructor failed");
    }
    window.runMessageLoop();
    worker.join();
}

void Win32JoinPlatform::bringRunningWindowForward() {
    for (HWND window = FindWindowExW(nullptr, nullptr, kStatusWindowClass, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, kStatusWindowClass, nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == GetCurrentProcessId() || !IsWindowVisible(window)) continue;
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        // Above the other windows even where the system leaves the foreground where it is.
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(window);
        return;
    }
}

}  // namespace quorvel
