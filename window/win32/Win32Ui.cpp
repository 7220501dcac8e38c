/*
 * Connects native windows to C++ objects and runs their message loops. createWindow hands the Form
 * to the system, windowProc stores the pointer in the window at WM_NCCREATE, and messages then go
 * to onMessage until WM_NCDESTROY cuts the link. runMessageLoop is the outer loop; showModal runs
 * a nested one while the thread's other windows are disabled. setBusyCursor and windowProc share
 * the busy flag.
 */
#include "window/win32/Win32Ui.h"

#include <shellapi.h>

#include <map>

namespace lumbra {

namespace {

constexpr int cScreenDpi = 96;

// The windows modal showing disables, collected per call.
BOOL CALLBACK collectEnabled(HWND window, LPARAM windows) {
    // A window that is already disabled is left out, so a nested modal window does not enable on
    // closing what the outer one had disabled.
    if (IsWindowVisible(window) && IsWindowEnabled(window))
        reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

bool gBusy = false;

} // namespace

std::vector<std::string> commandLineParameters() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> parameters;
    for (int i = 1; i < count; ++i)
        parameters.push_back(narrow(arguments[i]));
    LocalFree(arguments);
    return parameters;
}

std::string windowText(HWND window) {
    // The extra character is for the terminating null, which GetWindowTextW does not count: "abc"
    // takes a buffer of 4 and is cut back to 3.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

void setWindowText(HWND window, const std::string& text) {
    SetWindowTextW(window, widen(text).c_str());
}

int windowDpi(HWND window) {
    // Windows 10 knows each monitor's resolution; older systems have one for the screen.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time, once, because a direct import would keep the program from starting
    // where user32.dll lacks the function.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && window)
        if (const UINT dpi = getDpiForWindow(window); dpi > 0)
            return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : cScreenDpi;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : cScreenDpi;
}

// Controls do not own the font WM_SETFONT gives them, and later calls return the same handle, so
// callers must not delete it. With the screen at 96, an lfHeight of -12 becomes -18 for dpi 144.
HFONT messageFont(int dpi) {
    static std::map<int, HFONT> fonts;
    if (const auto found = fonts.find(dpi); found != fonts.end())
        return found->second;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    // The system gives the font for the screen's resolution; a monitor of another one scales it.
    font.lfHeight = MulDiv(font.lfHeight, dpi, windowDpi(nullptr));
    HFONT created = CreateFontIndirectW(&font);
    fonts.emplace(dpi, created);
    return created;
}

HWND createControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style, int id, int dpi,
                   DWORD exStyle) {
    // The control starts with no size, so the form has to place it. For a child window the menu
    // argument carries the identifier that WM_COMMAND later reports.
    HWND control =
        CreateWindowExW(exStyle, windowClass, widen(text).c_str(), WS_CHILD | style, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont(dpi)), FALSE);
    return control;
}

RECT outerRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

SIZE outerSizeFor(HWND window, int clientWidth, int clientHeight) {
    // The rectangle grows outwards from the client area, so left and top turn negative. With
    // borders of 8 and a caption of 31, a client of 300 x 200 gives (-8, -31, 308, 208), that is
    // 316 x 239.
    RECT rect{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), GetMenu(window) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    return {rectWidth(rect), rectHeight(rect)};
}

Form::~Form() {
    if (hwnd_) {
        // The derived part of the object is already gone here. Unlinking first sends the messages
        // of DestroyWindow to DefWindowProcW, so a derived onMessage does not see this
        // destruction.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void Form::createWindow(const wchar_t* windowClass, DWORD style, DWORD exStyle, const std::string& caption, HWND owner,
                        HMENU menu, UINT classStyle) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    // The class is registered on first use; a later form with the same class name gets the first
    // one's classStyle.
    if (!GetClassInfoExW(instance, windowClass, &known)) {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.style = classStyle;
        cls.lpfnWndProc = &Form::windowProc;
        cls.hInstance = instance;
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        cls.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
        cls.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        cls.lpszClassName = windowClass;
        RegisterClassExW(&cls);
    }
    // The result is not needed, as windowProc sets hwnd_ during this call. onMessage also runs
    // during it, before the caller has created its controls.
    CreateWindowExW(exStyle, windowClass, widen(caption).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, owner, menu, instance, this);
}

LRESULT Form::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT CALLBACK Form::windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->hwnd_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    // Returning TRUE ends the cursor handling, so the class cursor does not replace the hourglass.
    // Child controls are covered because their default handling asks the parent first.
    if (msg == WM_SETCURSOR && gBusy) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, msg, wParam, lParam);
    const LRESULT result = form->onMessage(msg, wParam, lParam);
    // Cleared after onMessage, which still needs the handle for DefWindowProcW; onMessage must
    // therefore not delete the object here. The destructor then finds nothing to destroy.
    if (msg == WM_NCDESTROY)
        form->hwnd_ = nullptr;
    return result;
}

void showModal(HWND window, const bool& done) {
    // These are the windows enabled again at the end; those destroyed in the meantime are skipped.
    std::vector<HWND> disabled;
    EnumThreadWindows(GetCurrentThreadId(), collectEnabled, reinterpret_cast<LPARAM>(&disabled));
    for (HWND other : disabled)
        if (other != window)
            EnableWindow(other, FALSE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    MSG msg;
    while (!done) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            // The nested loop has consumed WM_QUIT, so it is posted again with its exit code.
            PostQuitMessage(static_cast<int>(msg.wParam)); // the outer loop ends the program
            break;
        }
        if (!IsDialogMessageW(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The owner is enabled before the window hides, so that it gets the activation back.
    for (HWND other : disabled)
        if (other != window && IsWindow(other))
            EnableWindow(other, TRUE);
    ShowWindow(window, SW_HIDE);
}

int runMessageLoop(const std::function<HWND(const MSG&)>& dialogOf) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (HWND dialog = dialogOf(msg); dialog && IsDialogMessageW(dialog, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

void setBusyCursor(bool busy) {
    gBusy = busy;
    // Set at once, since WM_SETCURSOR otherwise comes only with the next mouse movement.
    SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

bool busyCursor() {
    return gBusy;
}

} // namespace lumbra
