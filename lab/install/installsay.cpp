#include "installsay.h"

namespace {

std::wstring file_line(const InstallFacts &facts, const InstallFile &file, Language language)
{
    switch (file.fate) {
    case FileFate::copied:
        return say(Say::install_file_copied, language, {file.name});
    case FileFate::kept:
        return say(Say::install_file_kept, language, {file.name});
    case FileFate::replaced:
        break;
    }
    if (file.existing_width != 0 && file.existing_width != facts.width)
        return say(Say::install_file_other_width, language,
                   {file.name, std::to_wstring(file.existing_width), std::to_wstring(facts.width)});
    const std::wstring version =
        file.existing_version.empty() ? say(Say::install_no_version, language) : file.existing_version;
    return say(Say::install_file_replaced, language, {file.name, version});
}

std::wstring done_words(const InstallFacts &facts, Language language)
{
    std::wstring words = say(Say::install_done, language, {facts.folder, facts.version, std::to_wstring(facts.width)});
    for (const InstallFile &file : facts.files)
        words += L"\n  " + file_line(facts, file, language);
    for (const std::wstring &setting : facts.settings_kept)
        words += L"\n  " + say(Say::install_setting_kept, language, {last_name(setting)});
    return words;
}

std::wstring not_a_program_words(const InstallFacts &facts, Language language)
{
    if (facts.head.kind == ProgramKind::truncated)
        return say(Say::install_truncated, language, {facts.program});
    if (facts.head.kind == ProgramKind::library)
        return say(Say::install_library, language, {facts.program});
    return say(Say::install_not_program, language, {facts.program});
}

std::wstring not_restored_words(const InstallFacts &facts, Language language, const std::wstring &error_words)
{
    std::wstring words = say(Say::install_not_restored, language, {facts.file, error_words});
    for (const std::wstring &backup : facts.backups) {
        const std::wstring name = last_name(backup);
        words += L"\n  " +
                 say(Say::install_backup_kept, language, {name.substr(0, name.size() - backup_name(L"").size()), name});
    }
    for (const std::wstring &path : facts.left_new)
        words += L"\n  " + say(Say::install_left_new, language, {last_name(path)});
    return words;
}

std::wstring unchanged(const std::wstring &words, Language language)
{
    return words + L" " + say(Say::install_nothing_changed, language);
}

}  // namespace

std::wstring program_words(const InstallFacts &facts, Language language)
{
    if (facts.width == 0)
        return std::wstring();
    const std::wstring width = std::to_wstring(facts.width);
    const std::wstring name = last_name(facts.program);
    return facts.head.follows_windows ? say(Say::install_program_any_width, language, {name, width})
                                      : say(Say::install_program, language, {name, width});
}

std::wstring outcome_words(const InstallFacts &facts, Language language, const std::wstring &error_words)
{
    switch (facts.cause) {
    case InstallCause::installed:
        return done_words(facts, language);
    case InstallCause::no_program:
        return facts.error == 0 ? say(Say::install_no_program, language, {facts.program})
                                : say(Say::install_unreadable, language, {facts.program, error_words});
    case InstallCause::not_a_program:
        return not_a_program_words(facts, language);
    case InstallCause::other_machine:
        return say(Say::install_other_machine, language, {facts.program, machine_words(facts.head.machine)});
    case InstallCause::no_release:
        return say(Say::install_no_release, language, {facts.file});
    case InstallCause::release_incomplete:
        return say(Say::install_release_incomplete, language, {facts.file, std::to_wstring(facts.width)});
    case InstallCause::no_folder:
        return say(Say::install_no_folder, language, {facts.file});
    case InstallCause::declined:
        return unchanged(other_versions_words(facts, language), language);
    case InstallCause::in_use:
        return unchanged(say(Say::install_in_use, language, {facts.file}), language);
    case InstallCause::needs_rights:
        return unchanged(say(Say::install_needs_rights, language, {facts.folder}), language);
    case InstallCause::write_failed:
        return unchanged(say(Say::install_write_failed, language, {facts.file, error_words}), language);
    case InstallCause::not_restored:
        return not_restored_words(facts, language, error_words);
    }
    return std::wstring();
}

std::wstring other_versions_words(const InstallFacts &facts, Language language)
{
    std::wstring words;
    for (int at = 0; at < install_driver_count && at < static_cast<int>(facts.files.size()); ++at) {
        const InstallFile &file = facts.files[at];
        if (!needs_consent(facts, file))
            continue;
        const std::wstring version =
            file.existing_version.empty() ? say(Say::install_no_version, language) : file.existing_version;
        words += (words.empty() ? L"" : L"\n") +
                 say(Say::install_other_version, language, {file.name, version, facts.folder, facts.version});
    }
    return words;
}

std::wstring check_words(const CheckRun &run, Language language, const std::wstring &error_words)
{
    if (!run.started)
        return say(Say::install_check_not_run, language, {run.driver, error_words});
    return say(Say::install_check, language, {run.driver, std::to_wstring(run.status), run.summary});
}

std::wstring machine_words(std::uint16_t machine)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring words = L"0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        words += digits[(machine >> shift) & 0xF];
    return words;
}
