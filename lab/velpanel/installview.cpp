#include "installview.h"

#include "checkwords.h"
#include "elevation.h"
#include "filedialog.h"
#include "installsay.h"
#include "installsystem.h"
#include "paths.h"
#include "texts.h"

#include <commdlg.h>
#include <shlobj.h>

struct InstallJob {
    HWND window;
    Language language;
    InstallFacts facts;           // what the window's own copy did (needs_rights: nothing)
    bool elevate;                 // the copy alone asked of velread --install with rights
    bool replace;                 // a driver of another version may go: the technician agreed
    std::wstring velread_here;    // the velread beside this window: the one started with rights
    Elevation elevation;          // elevate: how it ended
    bool installed;               // the files are in the folder, by either copy
    CheckRun checks[install_driver_count];
};

namespace {


// The mode and what the button and the line show with it, in one place.
void set_mode(InstallView &view, InstallMode mode, const std::wstring &status = L"")
{
    view.mode = mode;
    EnableWindow(GetDlgItem(view.window, view.button), mode == InstallMode::idle);
    view.host.show_status(view.host.state, status);
}

void tell(const InstallView &view, const std::wstring &words, UINT icon)
{
    MessageBoxW(view.window, words.c_str(), say(Say::install_window_title), MB_OK | icon);
}

// The acquisition program's .exe, from the open dialog.
bool pick_program(const InstallView &view, std::wstring &program)
{
    wchar_t path[MAX_PATH * 4] = L"";
    const std::wstring filter = file_filter(say(Say::install_programs_filter), L"*.exe");
    OPENFILENAMEW dialog = file_dialog(view.window, filter, path);
    dialog.lpstrTitle = say(Say::install_pick_program);
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
    if (!GetOpenFileNameW(&dialog))
        return false;
    program = path;
    return true;
}

struct FolderStart {
    const wchar_t *folder;
    const wchar_t *caption;
};

int CALLBACK folder_start(HWND dialog, UINT message, LPARAM, LPARAM data)
{
    if (message == BFFM_INITIALIZED) {
        const auto *start = reinterpret_cast<const FolderStart *>(data);
        SetWindowTextW(dialog, start->caption);
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start->folder));
    }
    return 0;
}

// The folder where the program looks for its drivers: its own, chosen
// already, or the one the technician picks instead.
bool pick_folder(const InstallView &view, const InstallFacts &facts, std::wstring &folder)
{
    const std::wstring question = say(Say::install_folder_question, {program_words(facts, current_language())});
    const FolderStart start{folder.c_str(), say(Say::install_window_title)};
    BROWSEINFOW browse = {};
    browse.hwndOwner = view.window;
    browse.lpszTitle = question.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = folder_start;
    browse.lParam = reinterpret_cast<LPARAM>(&start);
    // Its new style (an edit box, a button for a new folder) wants OLE.
    OleInitialize(nullptr);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    OleUninitialize();
    if (chosen == nullptr)
        return false;
    wchar_t path[MAX_PATH * 4] = L"";
    const bool found = SHGetPathFromIDListW(chosen, path) != FALSE;
    CoTaskMemFree(chosen);
    folder = path;
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return found && !folder.empty();
}

struct Consent {
    const InstallView *view;
    bool given;
};

// A driver of another version there: both versions named, No by default.
bool ask_consent(void *state, const InstallFacts &facts)
{
    auto &consent = *static_cast<Consent *>(state);
    int drivers = 0;
    for (const InstallFile &file : facts.files)
        drivers += needs_consent(facts, file) ? 1 : 0;
    const Say question = drivers > 1 ? Say::install_replace_them_question : Say::install_replace_question;
    const std::wstring words = other_versions_words(facts, current_language()) + L"\n\n" + say(question, {facts.version});
    consent.given = MessageBoxW(consent.view->window, words.c_str(), say(Say::install_window_title),
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    return consent.given;
}

// The worker, started once the live view's port is free: the copy with
// rights when asked, then the installed velread's check of each installed
// driver.
DWORD WINAPI install_work(void *parameter)
{
    auto &job = *static_cast<InstallJob *>(parameter);
    if (job.elevate) {
        // ShellExecuteEx wants COM on the thread that calls it.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        job.elevation =
            run_elevated(ShellExecuteExW, job.velread_here,
                         install_arguments(job.facts.program, job.facts.folder, job.replace, job.language), job.window);
        CoUninitialize();
        job.installed = job.elevation.end == ElevationEnd::finished &&
                        install_cause(static_cast<int>(job.elevation.status)) == InstallCause::installed;
    }
    if (job.installed)
        for (int at = 0; at < install_driver_count; ++at)
            job.checks[at] = check_installed(job.facts.folder + L"\\velread.exe",
                                             job.facts.folder + L"\\" + install_files[at], job.language);
    PostMessageW(job.window, WM_INSTALLED, 0, reinterpret_cast<LPARAM>(&job));
    return 0;
}

// How the copy with rights ended, in words.
std::wstring elevation_words(const InstallJob &job)
{
    const Language language = job.language;
    switch (job.elevation.end) {
    case ElevationEnd::declined:
        return say(Say::install_elevation_declined, language);
    case ElevationEnd::not_started:
        return say(Say::install_elevation_failed, language, {system_error_words(job.elevation.error)});
    case ElevationEnd::finished:
        break;
    }
    if (job.installed)
        return say(Say::install_done_with_rights, language,
                   {job.facts.folder, job.facts.version, std::to_wstring(job.facts.width)});
    // velread's words went to no console: its status says the cause, the
    // folder is the likeliest file it is about.
    InstallFacts ended = job.facts;
    ended.cause = install_cause(static_cast<int>(job.elevation.status));
    ended.file = ended.folder;
    ended.error = 0;
    return say(Say::install_with_rights, language, {outcome_words(ended, language, L"")});
}

// Copies on the technician's answers; true when a worker goes on with it.
bool ask_and_install(InstallView &view)
{
    std::wstring program;
    if (!pick_program(view, program))
        return false;
    const FileSystem system = win32_file_system();
    const Language language = current_language();
    InstallFacts facts = program_facts(system, program, windows_width());
    if (facts.cause != InstallCause::installed) {
        tell(view, outcome_words(facts, language, system_error_words(facts.error)), MB_ICONWARNING);
        return false;
    }
    std::wstring folder = parent_folder(program);
    if (!pick_folder(view, facts, folder))
        return false;
    view.host.show_status(view.host.state, say(Say::install_installing, {last_name(program), folder}));
    Consent consent{&view, false};
    const InstallRequest request{program, folder, module_path(nullptr), windows_width(), ask_consent, &consent};
    facts = install_drivers(system, request);
    if (facts.cause != InstallCause::installed && facts.cause != InstallCause::needs_rights) {
        tell(view, program_words(facts, language) + L"\n\n" + outcome_words(facts, language, system_error_words(facts.error)),
             MB_ICONWARNING);
        return false;
    }
    const bool elevate = facts.cause == InstallCause::needs_rights;
    auto *job = new InstallJob{view.window, language, facts, elevate, consent.given,
                               parent_folder(module_path(nullptr)) + L"\\velread.exe",
                               Elevation{ElevationEnd::not_started, 0, 0}, !elevate, {}};
    // The ports lent before the line says the check is under way; free
    // already, the check starts at once (start_install_check).
    view.waiting = job;
    view.borrowing = true;
    view.host.borrow_ports(view.host.state);
    set_mode(view, InstallMode::working,
             say(elevate ? Say::install_asking_rights : Say::install_checking, {facts.folder}));
    return true;
}

}  // namespace

void install_for_a_program(InstallView &view)
{
    if (view.mode != InstallMode::idle)
        return;
    set_mode(view, InstallMode::asking);
    if (!ask_and_install(view))
        set_mode(view, InstallMode::idle);
}

void start_install_check(InstallView &view)
{
    InstallJob *job = view.waiting;
    if (job == nullptr)
        return;
    view.waiting = nullptr;
    view.thread = CreateThread(nullptr, 0, install_work, job, 0, nullptr);
    // No thread to be had: the check here, the window waiting, rather than none.
    if (view.thread == nullptr)
        install_work(job);
}

void on_installed(InstallView &view, InstallJob *job)
{
    if (view.thread != nullptr) {
        WaitForSingleObject(view.thread, INFINITE);
        CloseHandle(view.thread);
        view.thread = nullptr;
    }
    if (view.borrowing)
        view.host.give_back(view.host.state);
    view.borrowing = false;
    const Language language = job->language;
    std::wstring words = program_words(job->facts, language) + L"\n\n" +
                         (job->elevate ? elevation_words(*job)
                                       : outcome_words(job->facts, language, system_error_words(job->facts.error)));
    if (job->installed)
        for (const CheckRun &run : job->checks)
            words += L"\n\n" + check_words(run, language, system_error_words(run.error));
    bool answers = job->installed;
    for (const CheckRun &run : job->checks)
        answers = answers && run.started && run.status == 0;
    delete job;
    set_mode(view, InstallMode::idle);
    tell(view, words, answers ? MB_ICONINFORMATION : MB_ICONWARNING);
}
