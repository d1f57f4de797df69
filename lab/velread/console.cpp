#include "console.h"

#include "texts.h"

namespace {

// The columns a console window shows; 0 when `handle` is no console.
std::size_t console_width(HANDLE handle)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle, &info))
        return 0;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? static_cast<std::size_t>(width) : 0;
}

} // namespace

bool write_text(DWORD which, const std::wstring &text)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    if (text.empty())
        return true;
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // One column short of the width: a line that fills it would make the
        // console add a line break of its own.
        const std::size_t width = console_width(handle);
        const std::wstring shown = width > 1 ? wrap_words(text, width - 1) : text;
        return WriteConsoleW(handle, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr) &&
               written == shown.size();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool print(const std::wstring &text) { return write_text(STD_OUTPUT_HANDLE, text); }

int fail(int status, const std::wstring &message)
{
    write_text(STD_ERROR_HANDLE, L"velread: " + message + L"\n");
    return status;
}
