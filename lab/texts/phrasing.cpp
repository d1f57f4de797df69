// What the sentences hold, written as people read them: their blanks filled,
// the user's language, a button's label without its mnemonic, numbers and
// seconds with the language's decimal mark, and text wrapped for a console.
#include "texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

Language language_of(unsigned short language_id)
{
    // PRIMARYLANGID(id) == LANG_FRENCH: the low ten bits are 0x0C.
    return (language_id & 0x3FF) == 0x0C ? Language::french : Language::english;
}

#ifdef _WIN32
Language user_language() { return language_of(GetUserDefaultUILanguage()); }
#endif

std::wstring label_words(Say label)
{
    std::wstring words = say(label);
    words.erase(std::remove(words.begin(), words.end(), L'&'), words.end());
    return words;
}

std::wstring number_for_people(double value, Language language)
{
    char number[32];
    std::snprintf(number, sizeof number, "%.10g", value);
    std::wstring text;
    for (const char *c = number; *c != '\0'; ++c)
        text += *c == '.' && language == Language::french ? L',' : static_cast<wchar_t>(*c);
    return text;
}

std::wstring seconds_for_people(double milliseconds, Language language)
{
    // Up, so that a quick search is not said to have taken no time at all.
    return number_for_people(std::ceil(milliseconds / 100) / 10, language);
}

std::wstring wrap_words(const std::wstring &text, std::size_t width)
{
    std::wstring wrapped;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        const bool last = end == std::wstring::npos;
        if (last)
            end = text.size();
        const std::wstring line = text.substr(start, end - start);
        std::size_t indent = line.find_first_not_of(L' ');
        if (indent == std::wstring::npos || indent >= width / 2)
            indent = 0;
        std::wstring out = line.substr(0, indent);
        std::size_t column = indent;
        bool first_word = true;
        std::size_t gap = 0; // the blanks before the word, kept unless a break takes them
        for (std::size_t at = indent; at < line.size();) {
            const std::size_t word_end = std::min(line.find(L' ', at), line.size());
            const std::wstring word = line.substr(at, word_end - at);
            if (!first_word && column + gap + word.size() > width) {
                wrapped += out + L"\n";
                out = std::wstring(indent, L' ');
                column = indent;
                first_word = true;
            }
            if (!first_word) {
                out.append(gap, L' ');
                column += gap;
            }
            out += word;
            column += word.size();
            first_word = false;
            at = line.find_first_not_of(L' ', word_end);
            if (at == std::wstring::npos)
                break;
            gap = at - word_end;
        }
        wrapped += out;
        if (last)
            break;
        wrapped += L"\n";
        start = end + 1;
    }
    return wrapped;
}

std::wstring fill(const wchar_t *pattern, std::initializer_list<std::wstring> values)
{
    std::wstring text;
    for (const wchar_t *c = pattern; *c != L'\0'; ++c) {
        if (c[0] == L'{' && c[1] >= L'1' && c[1] <= L'9' && c[2] == L'}') {
            const std::size_t index = static_cast<std::size_t>(c[1] - L'1');
            if (index < values.size()) {
                text += values.begin()[index];
                c += 2;
                continue;
            }
        }
        text += *c;
    }
    return text;
}

std::wstring say(Say id, Language language, std::initializer_list<std::wstring> values)
{
    return fill(say(id, language), values);
}

std::wstring say(Say id, std::initializer_list<std::wstring> values)
{
    return fill(say(id), values);
}
