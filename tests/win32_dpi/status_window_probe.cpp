// Shows the Status window in a process of its own, which takes the display's DPI of its Wine
// prefix at its start, and writes the window's measures to a file:
//   status_window_probe OUT [TEXT]
// Without TEXT, before it is measured, the window gets a DPI change as the system sends it, on the
// window's own thread, whose wParam names another DPI than the display's and whose rectangle moves
// the window by (10, 20): the window must take the rectangle and keep the measures of its own DPI.
// OUT gets one line "dpi width height left top width height fontHeight moved" (the outer window's
// size, then the text control's rectangle in the client area, the font's height, and 1 when the
// window took the suggested rectangle, 0 otherwise), then the class's large and small icons' sides,
// each followed by 1 when its pixels are those of the exe's own icon at that side). With TEXT the window shows TEXT
// and stays until OUT is removed (at most a minute), for a screenshot; without it the window
// closes at once; TEXT "--installed" stands for the longest text the window shows, the one after
// an install. Exit code 0 when the window was measured, 1 otherwise.
#include "app/join_mode.hpp"
#include "app/status_window_win32.hpp"
#include "support/own_thread_sender_win32.hpp"
#include "support/status_window_look_win32.hpp"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPollMs = 20;
constexpr int kPollRounds = 3'000;  // a minute

HWND ownStatusWindow() {
    for (int round = 0; round < kPollRounds; ++round) {
        for (HWND window = FindWindowExW(nullptr, nullptr, quorvel::kStatusWindowClass, nullptr); window != nullptr;
             window = FindWindowExW(nullptr, window, quorvel::kStatusWindowClass, nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid == GetCurrentProcessId() && quorvel::testing::statusTextControlOf(window) != nullptr) return window;
        }
        Sleep(kPollMs);
    }
    return nullptr;
}

// An icon's side and colour pixels (32 bits each); nothing readable gives side 0.
struct IconPixels {
    long side = 0;
    std::vector<unsigned char> bits;
};

IconPixels pixelsOf(HICON icon) {
    IconPixels pixels;
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return pixels;
    BITMAP bitmap{};
    if (info.hbmColor != nullptr && GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap) == sizeof(bitmap)) {
        pixels.side = bitmap.bmWidth;
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof(format.bmiHeader);
        format.bmiHeader.biWidth = bitmap.bmWidth;
        format.bmiHeader.biHeight = bitmap.bmHeight;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        pixels.bits.resize(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
        const HDC screen = GetDC(nullptr);
        GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.bits.data(), &format, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
    }
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return pixels;
}

// The side of the class icon `index` names, and whether it is the exe's own icon at that side,
// loaded afresh from the exe's icon group.
void writeClassIcon(FILE* file, HWND window, int index) {
    const IconPixels shown = pixelsOf(reinterpret_cast<HICON>(GetClassLongPtrW(window, index)));
    const HICON own = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, shown.side, shown.side, 0));
    const IconPixels expected = pixelsOf(own);
    if (own != nullptr) DestroyIcon(own);
    std::fprintf(file, " %ld %d", shown.side,
                 shown.side > 0 && expected.side == shown.side && expected.bits == shown.bits ? 1 : 0);
}

bool showsText(HWND control, const std::wstring& text) {
    wchar_t buffer[1'024] = {};
    GetWindowTextW(control, buffer, 1'024);
    return text == buffer;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    if (__argc < 2) return 2;
    const std::wstring out = __wargv[1];
    const bool hold = __argc >= 3;
    const std::wstring text = !hold ? L"" : std::wstring(__wargv[2]) == L"--installed" ? quorvel::kInstalled : __wargv[2];
    bool measured = false;
    quorvel::testing::OwnThreadSender ownThread;
    quorvel::Win32JoinPlatform platform(instance);
    platform.runStatusWindow([&](quorvel::StatusSink& sink) {
        const HWND window = ownStatusWindow();
        if (window == nullptr) return sink.finish(quorvel::FinishMode::closeNow);
        RECT suggested{};
        GetWindowRect(window, &suggested);
        if (!hold) {
            OffsetRect(&suggested, 10, 20);
            const WORD claimed = GetDpiForWindow(window) == 96 ? 192 : 96;
            ownThread.send(window, WM_DPICHANGED, MAKEWPARAM(claimed, claimed), reinterpret_cast<LPARAM>(&suggested));
        }
        if (hold) {
            sink.setStatusText(text);
            const HWND control = quorvel::testing::statusTextControlOf(window);
            for (int round = 0; round < kPollRounds && !showsText(control, text); ++round) Sleep(kPollMs);
        }
        const quorvel::testing::StatusWindowLook look = quorvel::testing::lookOf(window);
        if (FILE* file = _wfopen(out.c_str(), L"w")) {
            std::fprintf(file, "%u %ld %ld %ld %ld %ld %ld %ld %d", look.dpi, look.outer.right - look.outer.left,
                         look.outer.bottom - look.outer.top, look.control.left, look.control.top,
                         look.control.right - look.control.left, look.control.bottom - look.control.top,
                         look.fontHeight, look.outer == suggested ? 1 : 0);
            writeClassIcon(file, window, GCLP_HICON);
            writeClassIcon(file, window, GCLP_HICONSM);
            std::fputs("\n", file);
            measured = std::fclose(file) == 0;
        }
        for (int round = 0; hold && round < kPollRounds && GetFileAttributesW(out.c_str()) != INVALID_FILE_ATTRIBUTES;
             ++round) {
            Sleep(kPollMs);
        }
        sink.finish(quorvel::FinishMode::closeNow);
    });
    return measured ? 0 : 1;
}
