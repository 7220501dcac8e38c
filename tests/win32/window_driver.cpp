// lumbra-update.exe (and lumbra-station.exe at the end of the session) driven from outside as
// an operator would: the program is started, its windows are found by their titles, buttons
// are pressed by posting the commands a click sends, and what the windows show is read back
// through the window API. Each state is captured as a bitmap in LUMBRA_SHOTS. The host script
// provides the logger:
//   LUMBRA_APP    the program          LUMBRA_PORT          COM port of a simulated logger
//   LUMBRA_SHOTS  screenshot folder    LUMBRA_MISSING_PORT  a COM port nothing answers on
//   LUMBRA_IMAGE_FILE  an image file of the built-in firmware
//   LUMBRA_STATION_APP the station window (lumbra-station.exe), for its end of the session
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "WindowText.h"
#include "window/win32/CommandIds.h"

namespace lumbra {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::wstring cAppTitle = L"Lumbra Firmware Update";
const std::wstring cStationTitle = L"Lumbra Station";
constexpr auto cStartTimeout = 90s;
constexpr auto cRunTimeout = 300s;
constexpr DWORD cPollMs = 50;
constexpr UINT cMessageTimeoutMs = 10000;
constexpr UINT cEndSessionWaitMs = 20000; // how long the system waits for a window's end of the session
constexpr int cFileNameBox = 0x47C;       // the open-file dialog's file-name box

std::wstring environment(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

std::string utf8(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Polls condition until it holds or timeout passes; the other process changes the state.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        Sleep(cPollMs);
    }
    return true;
}

// The window program (LUMBRA_APP unless another is named), ended when the test ends.
class Program {
public:
    explicit Program(const std::vector<std::wstring>& parameters,
                     const std::wstring& app = environment(L"LUMBRA_APP")) {
        std::wstring commandLine = L"\"" + app + L"\"";
        for (const std::wstring& parameter : parameters)
            commandLine += L" \"" + parameter + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info_))
            throw std::runtime_error("cannot start " + utf8(commandLine));
    }
    ~Program() {
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    DWORD id() const { return info_.dwProcessId; }
    // Ends the program at once, as the system does once the session's end is handled.
    void end() const {
        TerminateProcess(info_.hProcess, 0);
        WaitForSingleObject(info_.hProcess, INFINITE);
    }
    // Waits until the program handles input again.
    void settle() const { WaitForInputIdle(info_.hProcess, cMessageTimeoutMs); }
    std::optional<DWORD> exitStatus(std::chrono::milliseconds timeout) const {
        if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD status = 0;
        GetExitCodeProcess(info_.hProcess, &status);
        return status;
    }

private:
    PROCESS_INFORMATION info_{};
};

struct WindowSearch {
    DWORD process;
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM search) {
    auto& wanted = *reinterpret_cast<WindowSearch*>(search);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != wanted.process || !IsWindowVisible(window) || windowText(window) != wanted.title)
        return TRUE;
    wanted.found = window;
    return FALSE;
}

// A visible top-level window of the program with this title.
HWND findWindow(const Program& program, const std::wstring& title) {
    WindowSearch search{program.id(), title};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForWindow(const Program& program, const std::wstring& title, std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    waitUntil([&] { return (found = findWindow(program, title)) != nullptr; }, timeout);
    return found;
}

struct Control {
    std::wstring windowClass;
    std::wstring text;
    bool visible;
};

BOOL CALLBACK collectControl(HWND control, LPARAM controls) {
    reinterpret_cast<std::vector<Control>*>(controls)->push_back(
        {windowClassName(control), windowText(control), IsWindowVisible(control) != FALSE});
    return TRUE;
}

std::vector<Control> controls(HWND window) {
    std::vector<Control> found;
    EnumChildWindows(window, collectControl, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The texts of the visible controls of this class (case ignored).
std::set<std::wstring> visibleTexts(HWND window, const std::wstring& windowClass) {
    std::set<std::wstring> texts;
    for (const Control& control : controls(window))
        if (control.visible && lstrcmpiW(control.windowClass.c_str(), windowClass.c_str()) == 0)
            texts.insert(control.text);
    return texts;
}

bool usable(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    return control && IsWindowVisible(control) && IsWindowEnabled(control);
}

// What a click on the control sends; only a control that can be clicked is pressed.
void press(HWND window, int id) {
    ASSERT_TRUE(usable(window, id)) << "control " << id << " cannot be clicked";
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

void chooseMenuItem(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

RECT outer(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

LONG_PTR style(HWND window) {
    return GetWindowLongPtrW(window, GWL_STYLE);
}

// The percentage the main window's title shows during a run; -1 without one.
int titlePercent(HWND mainWindow) {
    const std::wstring title = windowText(mainWindow);
    const size_t end = title.rfind(L'%');
    if (end == std::wstring::npos)
        return -1;
    size_t start = end;
    while (start > 0 && iswdigit(title[start - 1]))
        --start;
    return start == end ? -1 : std::stoi(title.substr(start, end - start));
}

// Captures the screen under the windows as a 24-bit bitmap file; returns how many colours it
// holds (an empty or black capture holds one).
size_t screenshot(const std::vector<HWND>& windows, const std::wstring& name) {
    RECT area = outer(windows.front());
    for (HWND window : windows) {
        const RECT rect = outer(window);
        UnionRect(&area, &area, &rect);
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();

    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    const auto* pixels = static_cast<const unsigned char*>(bits);
    std::set<DWORD> colours;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + static_cast<DWORD>(y) * stride + static_cast<DWORD>(x) * 3;
            colours.insert(static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16));
        }
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + imageSize;
    std::ofstream out(std::filesystem::path(environment(L"LUMBRA_SHOTS") + L"\\" + name + L".bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), imageSize);

    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colours.size();
}

void expectScreenshot(const Program& program, const std::vector<HWND>& windows, const std::wstring& name) {
    program.settle();
    EXPECT_GT(screenshot(windows, name), 8u) << utf8(name) << ": the capture shows nothing";
}

// Where the per-user internal-mode value lives.
constexpr const wchar_t* cSettingsKey = L"Software\\Tarnwick\\Kest";

// The internal service mode switched on for this user while the test runs.
class InternalMode {
public:
    InternalMode() {
        const DWORD code = LUMBRA_ACCESS_CODE;
        RegSetKeyValueW(HKEY_CURRENT_USER, cSettingsKey, L"intern", REG_DWORD, &code, sizeof code);
    }
    ~InternalMode() { RegDeleteKeyValueW(HKEY_CURRENT_USER, cSettingsKey, L"intern"); }
    InternalMode(const InternalMode&) = delete;
    InternalMode& operator=(const InternalMode&) = delete;
};

// A converter's port in the system's serial device map while the object lives.
class DeviceMapEntry {
public:
    DeviceMapEntry(const std::wstring& deviceName, const std::wstring& portName) : deviceName_(deviceName) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS ||
            RegSetValueExW(key_, deviceName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                           static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
            throw std::runtime_error("cannot write the serial device map");
    }
    ~DeviceMapEntry() {
        RegDeleteValueW(key_, deviceName_.c_str());
        RegCloseKey(key_);
    }
    DeviceMapEntry(const DeviceMapEntry&) = delete;
    DeviceMapEntry& operator=(const DeviceMapEntry&) = delete;

private:
    std::wstring deviceName_;
    HKEY key_ = nullptr;
};

// What the system sends every top-level window when a port arrives or goes.
void broadcastPortChange(HWND window, UINT event) {
    DEV_BROADCAST_HDR header{sizeof header, DBT_DEVTYP_PORT, 0};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&header), SMTO_ABORTIFHUNG,
                        cMessageTimeoutMs, &result);
}

std::vector<std::wstring> listedPorts(HWND box) {
    std::vector<std::wstring> ports;
    const auto count = SendMessageW(box, CB_GETCOUNT, 0, 0);
    for (WPARAM i = 0; i < static_cast<WPARAM>(count); ++i) {
        std::wstring port(static_cast<size_t>(SendMessageW(box, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        port.resize(static_cast<size_t>(SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(port.data()))));
        ports.push_back(port);
    }
    return ports;
}

// The folder for temporary files, with its closing backslash.
std::wstring temporaryFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

std::wstring temporaryFile(const wchar_t* prefix) {
    wchar_t name[MAX_PATH + 1] = {};
    GetTempFileNameW(temporaryFolder().c_str(), prefix, 0, name);
    return name;
}

std::vector<std::string> fileLines(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The question box with this text's first line, its buttons and its default.
struct Question {
    HWND box = nullptr;
    std::wstring text;
    std::set<std::wstring> buttons;
    bool noIsDefault = false;
};

Question waitForQuestion(const Program& program) {
    Question question;
    question.box = waitForWindow(program, L"Confirm", cStartTimeout);
    if (!question.box)
        return question;
    for (const Control& control : controls(question.box))
        if (lstrcmpiW(control.windowClass.c_str(), L"Static") == 0 && control.text.size() > question.text.size())
            question.text = control.text;
    question.buttons = visibleTexts(question.box, L"Button");
    question.noIsDefault = (style(GetDlgItem(question.box, IDNO)) & BS_DEFPUSHBUTTON) != 0;
    return question;
}

class NativeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (environment(L"LUMBRA_APP").empty() || environment(L"LUMBRA_SHOTS").empty())
            GTEST_SKIP() << "started without the host script (LUMBRA_APP, LUMBRA_SHOTS)";
    }

    // Starts the program and waits for its main window.
    HWND start(Program& program) {
        HWND mainWindow = waitForWindow(program, cAppTitle, cStartTimeout);
        program.settle();
        return mainWindow;
    }

    // Presses Update and answers the question "Yes".
    void startUpdate(const Program& program, HWND mainWindow) {
        press(mainWindow, idProg);
        const Question question = waitForQuestion(program);
        ASSERT_TRUE(question.box) << "no confirmation";
        EXPECT_EQ(question.buttons, (std::set<std::wstring>{L"Yes", L"No"}));
        press(question.box, IDYES);
    }

    // Waits for the notice and returns its text; leaves it open.
    std::wstring waitForNotice(const Program& program, HWND& notice) {
        notice = waitForWindow(program, L"Information", cRunTimeout);
        if (!notice)
            return L"<no notice>";
        program.settle();
        for (const Control& control : controls(notice))
            if (lstrcmpiW(control.windowClass.c_str(), L"Edit") == 0)
                return control.text;
        return L"<no text>";
    }

    // Presses the notice's OK and waits until it is gone.
    void dismiss(HWND notice) {
        press(notice, IDOK);
        EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(notice); }, 10s)) << "the notice stays";
    }

    void closeIdle(const Program& program, HWND mainWindow) {
        press(mainWindow, idClose);
        EXPECT_EQ(program.exitStatus(60s), std::optional<DWORD>(0)) << "the window did not close";
    }
};

// The program file itself: its icon at the sizes the shell asks for, its version information
// and a manifest asking for the current controls and per-monitor resolution.
TEST_F(NativeWindow, CarriesItsIconVersionAndManifest) {
    const std::wstring app = environment(L"LUMBRA_APP");
    HMODULE module = LoadLibraryExW(app.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module) << utf8(app);
    for (const int size : {16, 32, 48})
        if (HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0))
            DestroyIcon(static_cast<HICON>(icon));
        else
            ADD_FAILURE() << "no icon of " << size << " pixels";

    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_TRUE(found) << "no manifest";
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                               SizeofResource(module, found));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(manifest.find("asInvoker"), std::string::npos);
    FreeLibrary(module);

    DWORD ignored = 0;
    std::vector<char> version(GetFileVersionInfoSizeW(app.c_str(), &ignored));
    ASSERT_FALSE(version.empty()) << "no version information";
    ASSERT_TRUE(GetFileVersionInfoW(app.c_str(), 0, static_cast<DWORD>(version.size()), version.data()));
    wchar_t* product = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), cAppTitle);
}

TEST_F(NativeWindow, LooksAsDesignedInInternalModeWithOverviewAndDockedReport) {
    InternalMode internal;
    Program program({L"f:+", L"port:COM9"});
    HWND mainWindow = start(program);
    ASSERT_TRUE(mainWindow) << "no main window titled \"Lumbra Firmware Update\"";

    EXPECT_EQ(visibleTexts(mainWindow, L"Button"),
              (std::set<std::wstring>{L"Update", L"File", L"Close", L"Read info only"}));
    EXPECT_EQ(visibleTexts(mainWindow, L"Static").count(L"Comport:"), 1u);
    EXPECT_EQ(windowText(GetDlgItem(mainWindow, idPort)), L"COM9");
    EXPECT_FALSE(style(mainWindow) & (WS_MAXIMIZEBOX | WS_THICKFRAME)) << "fixed border without a maximize box";
    EXPECT_TRUE(style(mainWindow) & WS_MINIMIZEBOX);

    HWND report = waitForWindow(program, L"Report", cStartTimeout);
    ASSERT_TRUE(report) << "the report window is shown in internal mode";
    EXPECT_FALSE(style(report) & WS_SYSMENU) << "no caption buttons";
    EXPECT_TRUE(style(report) & WS_THICKFRAME);
    const RECT main = outer(mainWindow);
    EXPECT_EQ(outer(report).left, main.left);
    EXPECT_EQ(outer(report).top, main.bottom);
    EXPECT_EQ(outer(report).right, main.right);
    expectScreenshot(program, {mainWindow, report}, L"main-idle-internal");

    // Moved away by hand, the report docks again at the next move of the main window.
    SetWindowPos(report, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(mainWindow, nullptr, main.left - 40, main.top - 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(waitUntil(
        [&] { return outer(report).left == main.left - 40 && outer(report).top == outer(mainWindow).bottom; }, 10s))
        << "the report follows the main window";

    // A converter plugged in and pulled out: the list follows, the box's text stays.
    HWND box = GetDlgItem(mainWindow, idPort);
    const std::vector<std::wstring> before = listedPorts(box);
    {
        DeviceMapEntry converter(L"\\Device\\VCP7", L"COM7");
        broadcastPortChange(mainWindow, DBT_DEVICEARRIVAL);
        std::vector<std::wstring> expected = before;
        expected.push_back(L"COM7");
        EXPECT_EQ(listedPorts(box), expected);
        EXPECT_EQ(windowText(box), L"COM9");
    }
    broadcastPortChange(mainWindow, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(listedPorts(box), before);
    SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);

    chooseMenuItem(mainWindow, idMenuFirmware);
    HWND overview = waitForWindow(program, L"Overview", cStartTimeout);
    ASSERT_TRUE(overview);
    program.settle();
    HWND list = FindWindowExW(overview, nullptr, WC_LISTVIEWW, nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1) << "the built-in image alone";
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0), 6);
    const RECT moved = outer(mainWindow);
    EXPECT_EQ(outer(overview).left, moved.left);
    EXPECT_EQ(outer(overview).top, moved.top);
    EXPECT_EQ(outer(overview).bottom - outer(overview).top, moved.bottom - moved.top);
    EXPECT_FALSE(IsWindowEnabled(mainWindow)) << "the overview is modal";
    expectScreenshot(program, {overview}, L"overview");
    press(overview, IDOK);
    EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(overview) && IsWindowEnabled(mainWindow); }, 10s));

    closeIdle(program, mainWindow);
}

TEST_F(NativeWindow, UpdatesTheLoggerAndTellsSo) {
    const std::wstring port = environment(L"LUMBRA_PORT");
    if (port.empty())
        GTEST_SKIP() << "no logger (LUMBRA_PORT)";
    const std::wstring reportFile = temporaryFile(L"rep");
    Program program({L"port:" + port, L"report:" + reportFile});
    HWND mainWindow = start(program);
    ASSERT_TRUE(mainWindow);
    startUpdate(program, mainWindow);

    HWND notice = nullptr;
    EXPECT_EQ(waitForNotice(program, notice), L"Update Lumbra V1.16 succesfully completed.");
    ASSERT_TRUE(notice);
    // Over the main window: inset by 10 pixels at both sides, its bottom 10 above the main's.
    const RECT main = outer(mainWindow);
    EXPECT_EQ(outer(notice).left, main.left + 10);
    EXPECT_EQ(outer(notice).right, main.right - 10);
    EXPECT_EQ(outer(notice).bottom, main.bottom - 10);
    EXPECT_FALSE(style(notice) & WS_SYSMENU) << "no caption buttons";
    expectScreenshot(program, {mainWindow, notice}, L"update-done");
    dismiss(notice);

    EXPECT_EQ(windowText(GetDlgItem(mainWindow, idStatus)), L"Update Lumbra V1.16 succesfully completed.");
    EXPECT_EQ(windowText(mainWindow), cAppTitle);
    EXPECT_TRUE(usable(mainWindow, idProg) && usable(mainWindow, idClose) && !usable(mainWindow, idCancel));
    closeIdle(program, mainWindow);

    const std::vector<std::string> lines = fileLines(reportFile);
    DeleteFileW(reportFile.c_str());
    ASSERT_GE(lines.size(), 2u) << "the report saved on close";
    EXPECT_TRUE(endsWith(lines.front(), " -> Start at serial port \"" + utf8(port) + "\"")) << lines.front();
    EXPECT_TRUE(endsWith(lines.back(), " -> Update Lumbra V1.16 succesfully completed.")) << joined(lines);
}

// In file mode "File" opens the system's open-file dialog; the chosen image file is the only
// candidate of the run, which starts without a question.
TEST_F(NativeWindow, UpdatesFromAnImageFileChosenInTheOpenDialog) {
    const std::wstring port = environment(L"LUMBRA_PORT");
    const std::wstring image = environment(L"LUMBRA_IMAGE_FILE");
    if (port.empty() || image.empty())
        GTEST_SKIP() << "no logger or image file (LUMBRA_PORT, LUMBRA_IMAGE_FILE)";
    InternalMode internal;
    // Names with letters outside every ANSI code page: read and written under exactly these.
    const std::wstring folder = temporaryFolder();
    const std::wstring namedImage = folder + L"Lumbra-Z\u00fcrich-\u03a9\u03bc\u03ad\u03b3\u03b1.hex";
    const std::wstring reportFile = folder + L"Bericht-Gr\u00f6\u00dfe-\u5831\u544a.txt";
    ASSERT_TRUE(CopyFileW(image.c_str(), namedImage.c_str(), FALSE));
    Program program({L"f:+", L"port:" + port, L"report:" + reportFile});
    HWND mainWindow = start(program);
    ASSERT_TRUE(mainWindow);
    press(mainWindow, idFile);

    HWND dialog = waitForWindow(program, L"Open", cStartTimeout);
    ASSERT_TRUE(dialog) << "no open-file dialog";
    program.settle();
    // The file-name box (cmb13) is a combo box with an edit inside, in some versions nested deeper.
    HWND name = nullptr;
    EnumChildWindows(
        GetDlgItem(dialog, cFileNameBox),
        [](HWND child, LPARAM found) {
            if (windowClassName(child) != L"Edit")
                return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&name));
    ASSERT_TRUE(name) << "no file-name box";
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(namedImage.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

    HWND notice = nullptr;
    EXPECT_EQ(waitForNotice(program, notice), L"Update Lumbra V1.16 succesfully completed.");
    ASSERT_TRUE(notice);
    dismiss(notice);
    HWND report = findWindow(program, L"Report");
    ASSERT_TRUE(report);
    expectScreenshot(program, {mainWindow, report}, L"report-after-file-update");
    closeIdle(program, mainWindow);

    const std::vector<std::string> lines = fileLines(reportFile);
    DeleteFileW(reportFile.c_str());
    DeleteFileW(namedImage.c_str());
    ASSERT_FALSE(lines.empty()) << "no report under its name";
    EXPECT_TRUE(endsWith(lines.back(), " -> Update Lumbra V1.16 succesfully completed.")) << joined(lines);
}

TEST_F(NativeWindow, AsksBeforeClosingDuringARunAndCancels) {
    const std::wstring port = environment(L"LUMBRA_PORT");
    if (port.empty())
        GTEST_SKIP() << "no logger (LUMBRA_PORT)";
    Program program({L"port:" + port});
    HWND mainWindow = start(program);
    ASSERT_TRUE(mainWindow);
    startUpdate(program, mainWindow);

    HWND notice = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return titlePercent(mainWindow) >= 5 || (notice = findWindow(program, L"Information")); },
                  cRunTimeout) &&
        !notice)
        << "title " << utf8(windowText(mainWindow)) << ", notice "
        << (notice ? utf8(waitForNotice(program, notice)) : "none");
    EXPECT_TRUE(usable(mainWindow, idCancel) && !usable(mainWindow, idClose) && !usable(mainWindow, idProg));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(mainWindow, idPort)));
    expectScreenshot(program, {mainWindow}, L"update-running");

    // Closing asks first; "No", the default, keeps the run going.
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    const Question question = waitForQuestion(program);
    ASSERT_TRUE(question.box);
    EXPECT_EQ(question.text, L"The update is not finished!\r\nDo you really close the program ?");
    EXPECT_TRUE(question.noIsDefault);
    expectScreenshot(program, {mainWindow, question.box}, L"close-question");
    press(question.box, IDNO);
    const int percent = titlePercent(mainWindow);
    EXPECT_TRUE(waitUntil([&] { return titlePercent(mainWindow) > percent; }, cRunTimeout)) << "the run goes on";

    press(mainWindow, idCancel);
    EXPECT_EQ(waitForNotice(program, notice), L"Process cancelled!");
    ASSERT_TRUE(notice);
    dismiss(notice);
    EXPECT_EQ(windowText(mainWindow), cAppTitle);
    closeIdle(program, mainWindow);
}

TEST_F(NativeWindow, ReportsAPortThatIsNotThere) {
    const std::wstring port = environment(L"LUMBRA_MISSING_PORT");
    if (port.empty())
        GTEST_SKIP() << "no missing port named (LUMBRA_MISSING_PORT)";
    Program program({L"port:" + port});
    HWND mainWindow = start(program);
    ASSERT_TRUE(mainWindow);
    startUpdate(program, mainWindow);

    HWND notice = nullptr;
    EXPECT_EQ(waitForNotice(program, notice), L"Aborted because serial port \"" + port + L"\" is not ready!");
    ASSERT_TRUE(notice);
    expectScreenshot(program, {mainWindow, notice}, L"missing-port");
    dismiss(notice);
    closeIdle(program, mainWindow);
}

// Runs a Windows program to its end; its exit status, or nothing when it did not start.
std::optional<DWORD> runToEnd(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return std::nullopt;
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return status;
}

std::wstring systemProgram(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = L"";
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

// What the system sends a window when the session ends although a program refused it ("Shut
// down anyway"): the question, then the end.
struct SessionEndAnswer {
    DWORD_PTR mayEnd = TRUE; // the answer to the question
    bool handled = false;    // the end was handled in time
};

SessionEndAnswer endSessionOf(HWND window) {
    SessionEndAnswer answer;
    DWORD_PTR ignored = 0;
    answer.handled =
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, cMessageTimeoutMs, &answer.mayEnd) &&
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, cEndSessionWaitMs, &ignored);
    return answer;
}

// The processes the program started with this file name, opened to wait for their end.
std::vector<HANDLE> childProcesses(const Program& parent, const std::wstring& name) {
    std::vector<HANDLE> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent.id() && lstrcmpiW(entry.szExeFile, name.c_str()) == 0)
            if (const HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID))
                children.push_back(child);
    CloseHandle(snapshot);
    return children;
}

// Started with a report file, the update under way (paced by the logger).
class SessionEnd : public NativeWindow {
protected:
    void SetUp() override {
        NativeWindow::SetUp();
        if (IsSkipped())
            return;
        if (environment(L"LUMBRA_PORT").empty())
            GTEST_SKIP() << "no logger (LUMBRA_PORT)";
        // The normal mode, whose Update asks first, whatever an earlier test of the prefix left.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, cSettingsKey, L"intern");
        program_.emplace(std::vector<std::wstring>{L"port:" + environment(L"LUMBRA_PORT"), L"report:" + reportFile_});
        mainWindow_ = start(*program_);
        ASSERT_TRUE(mainWindow_);
        startUpdate(*program_, mainWindow_);
        ASSERT_TRUE(waitUntil([&] { return titlePercent(mainWindow_) >= 5; }, cRunTimeout)) << "the run did not start";
    }
    void TearDown() override { DeleteFileW(reportFile_.c_str()); }

    std::vector<std::string> reportEndingWith(const std::string& last) {
        const std::vector<std::string> lines = fileLines(reportFile_);
        EXPECT_FALSE(lines.empty()) << "no report saved";
        if (!lines.empty()) {
            EXPECT_TRUE(endsWith(lines.back(), " -> " + last)) << joined(lines);
        }
        return lines;
    }

    const std::wstring reportFile_ = temporaryFile(L"rep");
    std::optional<Program> program_;
    HWND mainWindow_ = nullptr;
};

// wine's end of the session asks every window of every program; the main window refuses
// during the run, which goes on to its end with one completion notice.
TEST_F(SessionEnd, IsRefusedDuringARunThatGoesOnToItsEnd) {
    EXPECT_EQ(runToEnd(systemProgram(L"wineboot.exe"), L"--end-session --shutdown"), std::optional<DWORD>(1))
        << "wineboot did not report the refusal";
    HWND notice = nullptr;
    EXPECT_EQ(waitForNotice(*program_, notice), L"Update Lumbra V1.16 succesfully completed.");
    ASSERT_TRUE(notice);
    dismiss(notice);
    closeIdle(*program_, mainWindow_);
    const std::vector<std::string> lines = reportEndingWith("Update Lumbra V1.16 succesfully completed.");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return endsWith(line, "succesfully completed."); }),
              1)
        << joined(lines);
}

// The session that ends anyway (LUMBRA_END_SESSION: the program that plays the system's part)
// cancels the run through its worker; the report saved says so before the program is ended.
TEST_F(SessionEnd, EndingAnywayCancelsTheRunAndSavesTheReport) {
    const std::wstring endSession = environment(L"LUMBRA_END_SESSION");
    if (endSession.empty())
        GTEST_SKIP() << "no program to end the session (LUMBRA_END_SESSION)";
    EXPECT_EQ(runToEnd(endSession, L"lumbra-update.exe"), std::optional<DWORD>(0)) << "not handled in time";
    EXPECT_TRUE(program_->exitStatus(60s)) << "the program was not ended";
    reportEndingWith("Process cancelled!");
}

// The system may end the program as soon as the main window has handled WM_ENDSESSION (it is
// ended here at once): by then the run is cancelled and the report saved holds its outcome.
TEST_F(SessionEnd, HasTheReportSavedWithTheRunsOutcomeWhenTheEndIsHandled) {
    const SessionEndAnswer answer = endSessionOf(mainWindow_);
    program_->end();
    EXPECT_EQ(answer.mayEnd, FALSE) << "the end of the session is not refused during a run";
    EXPECT_TRUE(answer.handled) << "not handled in time";
    reportEndingWith("Process cancelled!");
}

// The station window started with --start and a results log, the logger's port a converter's
// in the serial device map (under wine a port given by --port whose link came after wine
// started is not found), the confirmation answered "Yes", its run under way (paced by the
// logger).
class StationSessionEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (environment(L"LUMBRA_STATION_APP").empty() || port_.empty() || endSession_.empty())
            GTEST_SKIP() << "no station window, logger or end of the session (LUMBRA_STATION_APP, LUMBRA_PORT, "
                            "LUMBRA_END_SESSION)";
        converter_.emplace(L"\\Device\\VCP_" + port_, port_);
        program_.emplace(std::vector<std::wstring>{L"--log", log_, L"--start"}, environment(L"LUMBRA_STATION_APP"));
        window_ = waitForWindow(*program_, cStationTitle, cStartTimeout);
        ASSERT_TRUE(window_) << "no station window";
        const Question question = waitForQuestion(*program_);
        ASSERT_TRUE(question.box) << "no confirmation";
        press(question.box, IDYES);
        ASSERT_TRUE(waitUntil([&] { return tilePercent() >= 5; }, cRunTimeout)) << "the run did not start";
    }
    void TearDown() override { DeleteFileW(log_.c_str()); }

    // The percentage the port's tile reads while its run goes on ("COM4: updating, 12 %"); -1
    // otherwise.
    int tilePercent() const {
        const std::wstring running = port_ + L": updating, ";
        for (const Control& control : controls(window_))
            if (control.windowClass == L"LumbraStationTile" && control.text.rfind(running, 0) == 0)
                return std::stoi(control.text.substr(running.size()));
        return -1;
    }

    void expectTheCancelledRunLogged() const {
        const std::vector<std::string> lines = fileLines(log_);
        ASSERT_EQ(lines.size(), 2u) << "the header and the run's line: " << joined(lines);
        EXPECT_NE(lines[1].find(",Process cancelled!"), std::string::npos) << lines[1];
    }

    const std::wstring port_ = environment(L"LUMBRA_PORT");
    const std::wstring endSession_ = environment(L"LUMBRA_END_SESSION");
    const std::wstring log_ = temporaryFile(L"log") + L".csv";
    std::optional<DeviceMapEntry> converter_;
    std::optional<Program> program_;
    HWND window_ = nullptr;
};

// The station window refuses the end of the session while its run goes on; when the session
// ends anyway it cancels the run through its worker and writes its results-log line first.
TEST_F(StationSessionEnd, IsRefusedDuringARunAndEndingAnywayCancelsAndLogsIt) {
    DWORD_PTR answer = TRUE;
    ASSERT_TRUE(SendMessageTimeoutW(window_, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, cMessageTimeoutMs, &answer));
    EXPECT_EQ(answer, FALSE) << "the end of the session is not refused during a run";
    EXPECT_EQ(runToEnd(endSession_, L"lumbra-station.exe"), std::optional<DWORD>(0)) << "not handled in time";
    EXPECT_TRUE(program_->exitStatus(60s)) << "the program was not ended";
    expectTheCancelledRunLogged();
}

// The same with the program ended as soon as the station window has handled WM_ENDSESSION: by
// then the run's worker has ended and the run's line is in the results log.
TEST_F(StationSessionEnd, HasTheRunLoggedAndItsWorkerEndedWhenTheEndIsHandled) {
    const std::vector<HANDLE> workers = childProcesses(*program_, L"lumbra-update-cli.exe");
    ASSERT_EQ(workers.size(), 1u) << "the run's worker";
    const SessionEndAnswer answer = endSessionOf(window_);
    const bool workerEnded = WaitForSingleObject(workers[0], 0) == WAIT_OBJECT_0;
    program_->end();
    CloseHandle(workers[0]);
    EXPECT_EQ(answer.mayEnd, FALSE) << "the end of the session is not refused during a run";
    EXPECT_TRUE(answer.handled) << "not handled in time";
    EXPECT_TRUE(workerEnded) << "the worker still runs";
    expectTheCancelledRunLogged();
}

} // namespace

} // namespace lumbra
