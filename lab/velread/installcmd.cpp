// velread --install PROGRAM.exe [FOLDER] [--replace]: the drivers of the
// program's width put beside it from the unzipped release, for a script (a
// lab deploying to many PCs); then the installed velread checks each
// installed driver.  A script has nobody to ask: a driver of another
// version there is replaced only when --replace says so.
#include "console.h"
#include "checkwords.h"
#include "driverload.h"
#include "paths.h"
#include "installsay.h"
#include "installsystem.h"
#include "checkview.h"
#include "exitstatus.h"
#include "installcmd.h"

namespace {

struct InstallOptions {
    std::wstring program;
    std::wstring folder;
    bool replace = false;
    Language language = Language::english;
};

int bad_usage(Language language, const std::wstring &message)
{
    return fail(2, message + L"\n" + say(Say::see_help, language));
}

// The language first, so that every message follows it; "--lang" is
// given as "--lang fr" or "--lang=fr".  0: go on; 1: help shown; 2: bad usage.
int parse_install(int argc, wchar_t **argv, InstallOptions &options)
{
    options.language = user_language();
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg != L"--lang" && arg.compare(0, 7, L"--lang=") != 0)
            continue;
        const std::wstring value = arg == L"--lang" ? (i + 1 < argc ? argv[++i] : L"") : arg.substr(7);
        if (value != L"fr" && value != L"en") {
            bad_usage(options.language, say(Say::bad_language, options.language, {value}));
            return 2;
        }
        options.language = value == L"fr" ? Language::french : Language::english;
    }
    const Language language = options.language;
    int given = 0;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"-h" || arg == L"--help" || arg == L"/?") {
            print(version_line() + say(Say::usage, language) + L"\n" + say(Say::install_usage, language));
            return 1;
        }
        if (arg == L"--install" || arg.compare(0, 7, L"--lang=") == 0)
            continue;
        if (arg == L"--lang") {
            ++i;
            continue;
        }
        if (arg == L"--replace") {
            options.replace = true;
        } else if (arg.size() > 1 && arg[0] == L'-') {
            bad_usage(language, say(Say::install_option_alone, language, {arg}));
            return 2;
        } else if (given == 2) {
            bad_usage(language, say(Say::install_one_folder, language, {arg}));
            return 2;
        } else {
            (given++ == 0 ? options.program : options.folder) = arg;
        }
    }
    if (options.program.empty()) {
        bad_usage(language, say(Say::install_which_program, language));
        return 2;
    }
    return 0;
}

// The full path, without a closing backslash.
std::wstring full_path(const std::wstring &path)
{
    if (path.empty())
        return path;
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(path.c_str(), sizeof full / sizeof full[0], full, nullptr);
    std::wstring found = length > 0 && length < sizeof full / sizeof full[0] ? std::wstring(full, length) : path;
    while (found.size() > 1 && (found.back() == L'\\' || found.back() == L'/'))
        found.pop_back();
    return found;
}

bool replace_if_told(void *state, const InstallFacts &) { return *static_cast<const bool *>(state); }

// What to do about a cause this command has an answer for.
std::wstring hint(InstallCause cause, Language language)
{
    if (cause == InstallCause::declined)
        return L"\n" + std::wstring(say(Say::install_replace_hint, language));
    if (cause == InstallCause::needs_rights)
        return L"\n" + std::wstring(say(Say::install_rights_hint, language));
    return std::wstring();
}

}  // namespace

bool asks_install(int argc, wchar_t **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::wstring(argv[i]) == L"--install")
            return true;
    return false;
}

int install_command(int argc, wchar_t **argv)
{
    InstallOptions options;
    const int parsed = parse_install(argc, argv, options);
    if (parsed != 0)
        return parsed == 1 ? 0 : 2;
    const Language language = options.language;
    // The system's words for an error follow the tool's language too.
    set_language(language);
    const InstallRequest request{full_path(options.program),
                                 full_path(options.folder),
                                 module_path(nullptr),
                                 windows_width(),
                                 replace_if_told,
                                 &options.replace};
    const InstallFacts facts = install_drivers(win32_file_system(), request);
    const std::wstring width = program_words(facts, language);
    if (!width.empty())
        print(width + L"\n");
    const std::wstring words = outcome_words(facts, language, system_error_words(facts.error));
    if (facts.cause != InstallCause::installed)
        return fail(install_status(facts.cause), words + hint(facts.cause, language));
    print(words + L"\n");
    // The proof: each installed driver checked by the installed velread, as
    // the program of that width will load it.
    for (int at = 0; at < install_driver_count; ++at) {
        const CheckRun run =
            check_installed(facts.folder + L"\\velread.exe", facts.folder + L"\\" + install_files[at], language);
        print(check_words(run, language, system_error_words(run.error)) + L"\n");
    }
    return 0;
}
