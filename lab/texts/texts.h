// Every sentence the tools show a person, in French and in English, in one
// table: the reading tool's check, its double-click and its messages, and
// the window's rows.  A sentence is a pattern whose placeholders {1} to {9}
// a caller fills, so a translation may put them in another order.  Pure and
// free of Windows (but for the user's language), so the table is tested
// natively.  A check's facts are put into words by checkwords.h.
#ifndef TEXTS_H
#define TEXTS_H

#include <initializer_list>
#include <string>

enum class Language { french, english };

// One id per sentence.  `count` is no sentence: the table test walks up to it.
enum class Say {
    // velread's options and messages
    version_line,
    usage,
    see_help,
    option_needs_value,
    bad_channel,
    bad_count,
    bad_interval,
    bad_language,
    unknown_option,
    one_driver,
    which_driver,
    check_alone,
    no_value_read,
    // velread's last word (lastword.cpp)
    stopped_by_fault,
    stopped_by_fault_nowhere,
    stopped_uncaught,
    ended_early,
    // loading a driver
    other_width,
    other_velread_where,
    not_a_library,
    cannot_load,
    not_a_driver,
    // system errors met opening a port, in the tool's words
    error_words,
    error_system_text,
    error_no_text,
    port_not_found,
    port_held,
    adapter_failed,
    adapter_stuck,
    adapter_unplugged,
    // the setting file
    setting_none,
    setting_names,
    setting_names_none,
    setting_adapter,
    setting_adapter_unfound,
    device_behind,
    searched_adapter,
    setting_folder_unknown,
    setting_refused_line,
    setting_refused_file,
    setting_misnamed,
    setting_default_instead,
    fault_unreadable,
    fault_too_large,
    fault_utf16,
    fault_no_equals,
    fault_unknown_key,
    fault_bad_port,
    fault_repeated,
    fault_leading_zero,
    fault_device_path,
    fault_bad_adapter,
    fault_socket_instance,
    fault_two_sources,
    // the check of one driver
    check_driver,
    check_title,
    check_detail,
    checking_port,
    line_words,
    parity_none,
    parity_some,
    verdict_label,
    verdict_and,
    headline_detail,
    to_try_label,
    summary_label,
    summary_heading,
    headline_value,
    headline_no_port,
    headline_in_use,
    headline_silent,
    headline_no_value,
    headline_refused,
    headline_adapter_absent,
    headline_adapter_several,
    detail_adapter_absent,
    detail_adapter_several,
    port_with_serial,
    detail_value,
    detail_not_opened,
    detail_silent,
    detail_no_value,
    detail_refused_value,
    try_no_port,
    try_no_port_in_window,
    try_in_use,
    try_silent,
    try_no_value,
    try_refused,
    try_adapter_absent,
    try_adapter_several,
    reading_of,
    no_reading_of,
    summary_value,
    summary_no_port,
    summary_in_use,
    summary_silent,
    summary_no_value,
    summary_refused,
    summary_adapter_absent,
    summary_adapter_several,
    summary_not_loaded,
    // the double-click
    checking_folder,
    reading_for,
    between_rounds,
    driver_works,
    no_reading_through,
    no_driver_here,
    ports_here,
    no_ports_here,
    press_enter,
    // the window (velpanel)
    panel_title,
    panel_driver_label,
    panel_heading,
    panel_checking,
    panel_not_here,
    panel_live_heading,
    panel_live_reading,
    panel_live_starting,
    panel_live_stopped,
    panel_no_reading_yet,
    panel_stop,
    panel_go,
    panel_save,
    panel_saved,
    panel_save_failed,
    panel_save_nothing,
    panel_chart_caption,
    panel_find,
    panel_find_warning,
    panel_searching,
    panel_search_none,
    panel_search_found,
    panel_search_nobody,
    panel_search_stopping,
    panel_search_after_check,
    panel_search_port_answers,
    panel_search_port_silent,
    panel_search_port_missing,
    panel_search_port_in_use,
    panel_search_port_no_value,
    panel_use_port,
    panel_use_pick_first,
    panel_setting_written,
    panel_setting_written_no_reading,
    panel_use_adapter,
    panel_adapter_written,
    panel_adapter_written_no_reading,
    panel_adapter_refused,
    panel_setting_unwritable,
    panel_setting_write_failed,
    panel_setting_too_large,
    panel_misnamed_found,
    panel_misnamed_rename,
    panel_misnamed_renamed,
    panel_misnamed_rename_failed,
    panel_csv_filter,
    panel_absent_because,
    panel_port_held,
    panel_channel_not_in_reply,
    panel_channel_lost,
    panel_channel_absent_because,
    // installing for an acquisition program
    install_usage,
    install_which_program,
    install_option_alone,
    install_one_folder,
    install_program,
    install_program_any_width,
    install_no_program,
    install_unreadable,
    install_not_program,
    install_truncated,
    install_library,
    install_other_machine,
    install_no_release,
    install_release_incomplete,
    install_no_folder,
    install_other_version,
    install_no_version,
    install_nothing_changed,
    install_replace_hint,
    install_replace_question,
    install_in_use,
    install_needs_rights,
    install_rights_hint,
    install_write_failed,
    install_not_restored,
    install_backup_kept,
    install_left_new,
    install_done,
    install_file_copied,
    install_file_replaced,
    install_file_other_width,
    install_file_kept,
    install_setting_kept,
    install_check,
    install_check_not_run,
    install_elevation_declined,
    install_elevation_failed,
    // the same, from the window
    panel_install,
    install_window_title,
    install_pick_program,
    install_programs_filter,
    install_folder_question,
    install_replace_them_question,
    install_installing,
    install_asking_rights,
    install_checking,
    install_done_with_rights,
    install_with_rights,
    count
};

struct Saying {
    Say id;
    const wchar_t *french;
    const wchar_t *english;
};

// The table, in the order of Say, and its length.
const Saying *sayings();
int saying_count();

// The language the program speaks, held once for the whole process: set
// at its start, before any thread begins; English until then.
void set_language(Language language);
Language current_language();

// The sentence in the program's language, or in the one given.
const wchar_t *say(Say id);
const wchar_t *say(Say id, Language language);

// The language for a Windows language id: French for every French locale
// (the primary language LANG_FRENCH), English for any other.
Language language_of(unsigned short language_id);

// Windows' user interface language, as language_of reads it.
Language user_language();

// `pattern` with {1} to {9} replaced by the values in order; a placeholder
// without a value stays as it is.
std::wstring fill(const wchar_t *pattern, std::initializer_list<std::wstring> values);

// say() then fill().
std::wstring say(Say id, std::initializer_list<std::wstring> values);
std::wstring say(Say id, Language language, std::initializer_list<std::wstring> values);

// A button's label as a sentence names it: "&Go on" is "Go on".
std::wstring label_words(Say label);

// A number as people of that language write it: 7,02 in French, 7.02 in
// English; up to ten significant digits, no trailing zeros.
std::wstring number_for_people(double value, Language language);

// A length of time in seconds, to the tenth, for a person: "0,1" for 40 ms.
std::wstring seconds_for_people(double milliseconds, Language language);

// The text wrapped at blanks so that no line is longer than `width`
// characters; a line that continues keeps the indentation of the line it
// continues.  A word longer than a line stands alone on its line, whole.
std::wstring wrap_words(const std::wstring &text, std::size_t width);

#endif
