// What only the system knows of words: its text for an error, and the code
// page a setting file was typed in.  A native build (the texts' test) has
// no system to ask: its error has no text, and a typed line is read as
// Latin-1, the same as Windows-1252 for the letters a test types.
#include "checkwords.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// What no person types: control bytes show as '?'.
std::wstring without_controls(std::wstring text)
{
    for (wchar_t &c : text)
        if (c < 0x20 || c == 0x7F)
            c = L'?';
    return text;
}

} // namespace

#ifdef _WIN32

std::wstring system_error_words(std::uint32_t error)
{
    wchar_t *buffer = nullptr;
    const WORD wanted = current_language() == Language::french ? MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH)
                                                               : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // The system's text in the tool's language where Windows has it, else in its own.
    DWORD length = FormatMessageW(flags, nullptr, error, wanted, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    if (length == 0)
        length = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return say(Say::error_no_text, {std::to_wstring(error)});
    return say(Say::error_system_text, {message, std::to_wstring(error)});
}

std::wstring as_typed(const char *text)
{
    const int length = static_cast<int>(std::strlen(text));
    std::wstring wide;
    if (length > 0) {
        UINT code_page = CP_UTF8;
        int size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
        if (size <= 0) {
            code_page = 1252;
            size = MultiByteToWideChar(code_page, 0, text, length, nullptr, 0);
        }
        wide.resize(static_cast<size_t>(size > 0 ? size : 0));
        if (size > 0)
            MultiByteToWideChar(code_page, 0, text, length, &wide[0], size);
    }
    return without_controls(wide);
}

#else

std::wstring system_error_words(std::uint32_t error)
{
    return say(Say::error_no_text, {std::to_wstring(error)});
}

std::wstring as_typed(const char *text)
{
    std::wstring wide;
    for (const char *c = text; *c != '\0'; ++c)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return without_controls(wide);
}

#endif
