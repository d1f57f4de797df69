#include "panel_window.h"

#include "driver_under_test.h"
#include "panel_ids.h"

#include <cstdlib>

namespace {

// What find_panel looks for, and what it found.
struct PanelSought {
    DWORD process_id;
    HWND window;
};

BOOL CALLBACK find_panel(HWND window, LPARAM sought_parameter)
{
    auto &sought = *reinterpret_cast<PanelSought *>(sought_parameter);
    wchar_t name[64];
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == sought.process_id && GetClassNameW(window, name, 64) && std::wstring(name) == VELPANEL_CLASS) {
        sought.window = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

std::string narrow(const std::wstring &text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::wstring panel_folder(const std::wstring &name, std::initializer_list<int> drivers)
{
    const char *run = std::getenv("VMETER_RUN_DIR");
    const std::wstring folder = widen(run != nullptr ? run : ".") + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t *file : {L"velpanel.exe", L"velmor_1.dll", L"velmor_2.dll", L"velmor_1.ini",
                                L"velmor_1.ini.txt", L"velmor_2.ini"})
        DeleteFileW((folder + L"\\" + file).c_str());
    EXPECT_TRUE(CopyFileW(widen(VELPANEL_EXE).c_str(), (folder + L"\\velpanel.exe").c_str(), FALSE));
    for (int port : drivers) {
        const std::wstring file = L"\\velmor_" + std::to_wstring(port) + L".dll";
        EXPECT_TRUE(CopyFileW((widen(VELMOR_DLL_DIR) + file).c_str(), (folder + file).c_str(), FALSE));
    }
    return folder;
}

double pc_ms(double ms)
{
    return emulated() ? 20 * ms : ms;
}

Panel open_panel(const std::wstring &folder)
{
    Panel panel;
    std::wstring command = L"\"" + folder + L"\\velpanel.exe\"";
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    panel.started = now_ms();
    EXPECT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &start,
                               &panel.process));
    const double deadline_ms = panel.started + pc_ms(15000);
    while (panel.window == nullptr && now_ms() < deadline_ms) {
        PanelSought sought = {panel.process.dwProcessId, nullptr};
        EnumWindows(find_panel, reinterpret_cast<LPARAM>(&sought));
        panel.window = sought.window;
        if (panel.window == nullptr)
            Sleep(50);
    }
    EXPECT_NE(panel.window, nullptr) << "velpanel showed no window within " << pc_ms(15000) / 1000 << " s";
    return panel;
}

void close_panel(Panel &panel)
{
    if (panel.window != nullptr)
        PostMessageW(panel.window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(panel.process.hProcess, static_cast<DWORD>(pc_ms(10000))) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "velpanel did not end within " << pc_ms(10000) / 1000 << " s of being closed";
        TerminateProcess(panel.process.hProcess, 1);
    }
    CloseHandle(panel.process.hProcess);
    CloseHandle(panel.process.hThread);
}

std::wstring text_of(const Panel &panel, int id)
{
    wchar_t text[2048] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(GetDlgItem(panel.window, id), WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 2000, &result);
    return text;
}

bool shows_by(const Panel &panel, int id, const std::wstring &part, double deadline_ms, std::wstring *seen)
{
    std::wstring text;
    do {
        text = text_of(panel, id);
        if (text.find(part) != std::wstring::npos)
            break;
        Sleep(20);
    } while (now_ms() < deadline_ms);
    if (seen != nullptr)
        *seen = text;
    return text.find(part) != std::wstring::npos;
}

bool wait_for(const Panel &panel, int id, const std::wstring &part, int within_ms, std::wstring *seen)
{
    return shows_by(panel, id, part, now_ms() + pc_ms(within_ms), seen);
}

void click(const Panel &panel, int id)
{
    SendMessageW(GetDlgItem(panel.window, id), BM_CLICK, 0, 0);
}

void put_file(const std::wstring &path, const std::string &bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
}
