// The window's sentences, in French and in English, one row each.  A
// sentence names what it fills in as {1}, {2}...
#ifndef PANEL_WORDS_H
#define PANEL_WORDS_H

#include <string>

enum class Language { french, english };

enum class Say {
    window_title,
    driver_label,
    summary_heading,
    summary_checking,
    summary_not_here,
    summary_not_loaded,
    summary_answers,
    summary_no_meter,
    from_default,
    from_setting,
    from_refused,
    cause_no_port,
    cause_in_use,
    cause_silent,
    cause_no_value,
    try_no_port,
    try_in_use,
    try_silent,
    try_no_value,
    live_heading,
    live_reading,
    live_starting,
    live_stopped,
    reading_absent,
    absent_because,
    stop,
    go,
    save,
    saved,
    save_failed,
    save_nothing,
    chart_caption,
    find,
    find_warning,
    searching,
    search_none,
    search_found,
    search_nobody,
    line_words,
    reading_pair,
    search_stopping,
    search_port_answers,
    search_port_silent,
    search_port_missing,
    search_port_in_use,
    search_port_no_value,
    use_port,
    use_pick_first,
    setting_written,
    setting_written_no_reading,
    setting_unwritable,
    setting_write_failed,
    setting_too_large,
    txt_found,
    txt_rename,
    txt_renamed,
    txt_rename_failed,
    csv_filter,
};

struct Saying {
    Say id;
    const wchar_t *french;
    const wchar_t *english;
};

// The language Windows speaks to this user: French for every French locale.
Language user_language();

const wchar_t *say(Say id, Language language);

// `pattern` with {1}... replaced by the arguments in order.
std::wstring fill(const std::wstring &pattern, const std::wstring &a1 = L"", const std::wstring &a2 = L"",
                  const std::wstring &a3 = L"", const std::wstring &a4 = L"");

// A number as people of that language write it: 7,02 in French.
std::wstring people_number(double value, Language language);

#endif
