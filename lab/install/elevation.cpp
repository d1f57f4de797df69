#include "elevation.h"

std::wstring quoted_argument(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are plain unless a quote follows them.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring install_arguments(const std::wstring &program, const std::wstring &folder, bool replace, Language language)
{
    return L"--install " + quoted_argument(program) + L" " + quoted_argument(folder) + (replace ? L" --replace" : L"") +
           (language == Language::french ? L" --lang fr" : L" --lang en");
}
