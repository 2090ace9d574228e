// click_hook.dll: click.exe's eyes inside the helper. click.exe sets an in-context WinEvent hook
// on window creation with this DLL, so the system loads it into each process that creates a
// window while click.exe runs and calls clickWindowCreated there, on the creating thread. When
// the window is the text control of a status window, the hook subclasses it and from then on
// reports, from inside the helper and before the helper goes on, each text set on the control and
// each text that no WM_PAINT of the control drew before it was replaced or the control ended. Reports are sent
// (WM_COPYDATA to click.exe's window), so the helper waits until click.exe has recorded them:
// no text can come and go unseen, whatever the timing. Wine 8 raises no name-change event for a
// text that is set (only creation events), which is why the hook watches the control's messages.
#include "click_hook.hpp"

#include <string>

namespace {

using quorvel::click::Report;

constexpr wchar_t kOriginalProperty[] = L"QuorvelClickOriginalProcedure";
// Present while the control shows a text it has not painted yet.
constexpr wchar_t kUnpaintedProperty[] = L"QuorvelClickUnpainted";
constexpr UINT kReportTimeoutMs = 10'000;

std::wstring textOf(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void report(HWND control, Report kind, const std::wstring& text) {
    const HWND recorder = FindWindowExW(HWND_MESSAGE, nullptr, quorvel::click::kRecorderClass, nullptr);
    if (recorder == nullptr) return;
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(kind);
    data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(text.data());
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(recorder, WM_COPYDATA, reinterpret_cast<WPARAM>(control), reinterpret_cast<LPARAM>(&data),
                        SMTO_NORMAL, kReportTimeoutMs, &answer);
}

bool sameClass(HWND window, const wchar_t* name) {
    wchar_t found[64] = {};
    return GetClassNameW(window, found, 64) > 0 && lstrcmpiW(found, name) == 0;
}

LRESULT CALLBACK followedControl(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto original = reinterpret_cast<WNDPROC>(GetPropW(control, kOriginalProperty));
    switch (message) {
        case WM_SETTEXT: {
            const std::wstring before = textOf(control);
            // The same text again changes nothing on the screen.
            if (lParam != 0 && before == reinterpret_cast<const wchar_t*>(lParam))
                return CallWindowProcW(original, control, message, wParam, lParam);
            if (GetPropW(control, kUnpaintedProperty) != nullptr) report(control, Report::unpainted, before);
            const LRESULT result = CallWindowProcW(original, control, message, wParam, lParam);
            SetPropW(control, kUnpaintedProperty, reinterpret_cast<HANDLE>(1));
            report(control, Report::text, textOf(control));
            return result;
        }
        case WM_PAINT: {
            const LRESULT result = CallWindowProcW(original, control, message, wParam, lParam);
            RemovePropW(control, kUnpaintedProperty);
            return result;
        }
        case WM_DESTROY:
            if (GetPropW(control, kUnpaintedProperty) != nullptr) report(control, Report::unpainted, textOf(control));
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
            RemovePropW(control, kOriginalProperty);
            RemovePropW(control, kUnpaintedProperty);
            break;
        default:
            break;
    }
    return CallWindowProcW(original, control, message, wParam, lParam);
}

}  // namespace

extern "C" __declspec(dllexport) void CALLBACK clickWindowCreated(HWINEVENTHOOK, DWORD event, HWND window,
                                                                    LONG object, LONG child, DWORD, DWORD) {
    if (event != EVENT_OBJECT_CREATE || object != OBJID_WINDOW || child != CHILDID_SELF || window == nullptr) return;
    const HWND parent = GetAncestor(window, GA_PARENT);
    if (parent == nullptr || !sameClass(window, quorvel::click::kTextControlClass) ||
        !sameClass(parent, quorvel::click::kStatusClass) || GetPropW(window, kOriginalProperty) != nullptr)
        return;
    // The control's procedure is now in this DLL: it stays loaded for the life of the process,
    // even after click.exe has ended and its hook is gone.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&followedControl), &self))
        return;
    const LONG_PTR original = GetWindowLongPtrW(window, GWLP_WNDPROC);
    SetPropW(window, kOriginalProperty, reinterpret_cast<HANDLE>(original));
    SetPropW(window, kUnpaintedProperty, reinterpret_cast<HANDLE>(1));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&followedControl));
    report(window, Report::text, textOf(window));
}
