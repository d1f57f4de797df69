#include "install.h"

#include <cwctype>

namespace {

const struct {
    InstallCause cause;
    int status;
} statuses[] = {
    {InstallCause::installed, 0},      {InstallCause::no_program, 10},   {InstallCause::not_a_program, 11},
    {InstallCause::other_machine, 12}, {InstallCause::no_release, 13},   {InstallCause::release_incomplete, 14},
    {InstallCause::no_folder, 15},     {InstallCause::declined, 16},     {InstallCause::in_use, 17},
    {InstallCause::needs_rights, 18},  {InstallCause::write_failed, 19}, {InstallCause::not_restored, 20},
};

std::wstring in_folder(const std::wstring &folder, const std::wstring &name) { return folder + L"\\" + name; }

bool same_name(const std::wstring &a, const wchar_t *b)
{
    std::size_t at = 0;
    for (; at < a.size() && b[at] != L'\0'; ++at)
        if (std::towlower(a[at]) != std::towlower(b[at]))
            return false;
    return at == a.size() && b[at] == L'\0';
}

bool fail(InstallFacts &facts, InstallCause cause, const std::wstring &file, std::uint32_t error = 0)
{
    facts.cause = cause;
    facts.file = file;
    facts.error = error;
    return false;
}

ProgramHead head_of(const FileSystem &system, const std::wstring &path, std::uint32_t &error)
{
    std::vector<unsigned char> head;
    error = system.read_head(system.state, path, program_head_bytes, head);
    return error == 0 ? read_program_head(head) : ProgramHead{ProgramKind::not_windows, 0, 0, false};
}

// The program's width.
bool read_width(const FileSystem &system, const std::wstring &program, int windows_width, InstallFacts &facts)
{
    if (system.kind(system.state, program) != PathKind::file)
        return fail(facts, InstallCause::no_program, program);
    std::uint32_t error = 0;
    facts.head = head_of(system, program, error);
    if (error != 0)
        return fail(facts, InstallCause::no_program, program, error);
    if (facts.head.kind == ProgramKind::other_machine)
        return fail(facts, InstallCause::other_machine, program);
    if (facts.head.kind != ProgramKind::program)
        return fail(facts, InstallCause::not_a_program, program);
    facts.width = facts.head.follows_windows ? windows_width : facts.head.width;
    return true;
}

// The program's width, and the folder for its drivers.
bool read_program(const FileSystem &system, const InstallRequest &request, InstallFacts &facts)
{
    if (!read_width(system, request.program, request.windows_width, facts))
        return false;
    facts.folder = request.folder.empty() ? parent_folder(request.program) : request.folder;
    if (system.kind(system.state, facts.folder) != PathKind::folder)
        return fail(facts, InstallCause::no_folder, facts.folder);
    return true;
}

// The release's folder of that width, beside the running program's own, and
// every file of the install in it, of that width.
bool find_release(const FileSystem &system, const InstallRequest &request, InstallFacts &facts)
{
    const std::wstring own_folder = parent_folder(request.own_program);
    const std::wstring own_name = last_name(own_folder);
    if (!same_name(own_name, L"32-bit") && !same_name(own_name, L"64-bit"))
        return fail(facts, InstallCause::no_release, own_folder);
    facts.release_folder = in_folder(parent_folder(own_folder), std::to_wstring(facts.width) + L"-bit");
    for (const wchar_t *name : install_files) {
        const std::wstring path = in_folder(facts.release_folder, name);
        std::uint32_t error = 0;
        const ProgramHead head = system.kind(system.state, path) == PathKind::file
                                     ? head_of(system, path, error)
                                     : ProgramHead{ProgramKind::not_windows, 0, 0, false};
        if (head.width != facts.width || (head.kind != ProgramKind::program && head.kind != ProgramKind::library))
            return fail(facts, InstallCause::release_incomplete, path, error);
    }
    facts.version = system.version(system.state, in_folder(facts.release_folder, install_files[0]));
    return true;
}

// What becomes of each file: copied where none is, kept where the same
// version of the same width is, replaced otherwise.
void plan_files(const FileSystem &system, InstallFacts &facts)
{
    for (const wchar_t *name : install_files) {
        InstallFile file{name, FileFate::copied, false, 0, L"", false};
        const std::wstring path = in_folder(facts.folder, name);
        if (system.kind(system.state, path) != PathKind::none) {
            file.existed = true;
            std::uint32_t error = 0;
            file.existing_width = head_of(system, path, error).width;
            file.existing_version = system.version(system.state, path);
            const std::wstring offered = system.version(system.state, in_folder(facts.release_folder, name));
            const bool same =
                file.existing_width == facts.width && !offered.empty() && file.existing_version == offered;
            file.fate = same ? FileFate::kept : FileFate::replaced;
        }
        facts.files.push_back(file);
    }
    for (int port = 1; port <= install_driver_count; ++port) {
        const std::wstring setting = in_folder(facts.folder, L"velmor_" + std::to_wstring(port) + L".ini");
        if (system.kind(system.state, setting) == PathKind::file)
            facts.settings_kept.push_back(setting);
    }
}

bool any_needs_consent(const InstallFacts &facts)
{
    for (const InstallFile &file : facts.files)
        if (needs_consent(facts, file))
            return true;
    return false;
}

InstallCause cause_of_error(std::uint32_t error)
{
    if (error == error_sharing_violation || error == error_lock_violation)
        return InstallCause::in_use;
    return error == error_access_denied ? InstallCause::needs_rights : InstallCause::write_failed;
}

void remove_all(const FileSystem &system, const std::vector<std::wstring> &paths)
{
    for (const std::wstring &path : paths)
        system.remove(system.state, path);
}

// Every new file written beside its place, and a copy of every file it
// replaces; on a failure, all of them taken away again.
bool stage(const FileSystem &system, InstallFacts &facts, std::vector<std::wstring> &backups)
{
    std::vector<std::wstring> staged;
    for (const InstallFile &file : facts.files) {
        if (file.fate == FileFate::kept)
            continue;
        const std::wstring path = in_folder(facts.folder, file.name);
        const std::uint32_t error =
            system.copy(system.state, in_folder(facts.release_folder, file.name), staged_name(path));
        if (error != 0) {
            remove_all(system, staged);
            const InstallCause cause = cause_of_error(error);
            return fail(facts, cause, cause == InstallCause::needs_rights ? facts.folder : path, error);
        }
        staged.push_back(staged_name(path));
    }
    for (const InstallFile &file : facts.files) {
        if (file.fate != FileFate::replaced)
            continue;
        const std::wstring path = in_folder(facts.folder, file.name);
        const std::uint32_t error = system.copy(system.state, path, backup_name(path));
        if (error != 0) {
            remove_all(system, staged);
            remove_all(system, backups);
            const InstallCause cause =
                cause_of_error(error) == InstallCause::in_use ? InstallCause::in_use : InstallCause::write_failed;
            return fail(facts, cause, path, error);
        }
        backups.push_back(backup_name(path));
    }
    return true;
}

// Puts back, last first, the files put in place before the one that failed.
void roll_back(const FileSystem &system, InstallFacts &facts, std::size_t failed)
{
    for (std::size_t at = failed; at-- > 0;) {
        InstallFile &file = facts.files[at];
        if (!file.done)
            continue;
        const std::wstring path = in_folder(facts.folder, file.name);
        const bool restored = file.existed ? system.replace(system.state, backup_name(path), path) == 0
                                           : system.remove(system.state, path) == 0;
        if (restored)
            file.done = false;
        else if (file.existed)
            facts.backups.push_back(backup_name(path));
        else
            facts.left_new.push_back(path);
    }
}

// Each staged file renamed into its place, in order; when one cannot be,
// those before it are put back.  The previous files' copies go at the end,
// but those that could not be put back stay.
void put_in_place(const FileSystem &system, InstallFacts &facts, const std::vector<std::wstring> &backups)
{
    for (std::size_t at = 0; at < facts.files.size(); ++at) {
        InstallFile &file = facts.files[at];
        if (file.fate == FileFate::kept)
            continue;
        const std::wstring path = in_folder(facts.folder, file.name);
        const std::uint32_t error = system.replace(system.state, staged_name(path), path);
        if (error == 0) {
            file.done = true;
            continue;
        }
        const InstallCause cause = cause_of_error(error);
        fail(facts, cause == InstallCause::needs_rights ? InstallCause::in_use : cause, path, error);
        roll_back(system, facts, at);
        for (std::size_t rest = at; rest < facts.files.size(); ++rest)
            if (facts.files[rest].fate != FileFate::kept)
                system.remove(system.state, staged_name(in_folder(facts.folder, facts.files[rest].name)));
        if (!facts.backups.empty() || !facts.left_new.empty())
            facts.cause = InstallCause::not_restored;
        break;
    }
    for (const std::wstring &backup : backups) {
        bool keep = false;
        for (const std::wstring &kept : facts.backups)
            keep = keep || kept == backup;
        if (!keep)
            system.remove(system.state, backup);
    }
}

InstallFacts no_facts(const std::wstring &program)
{
    return InstallFacts{InstallCause::installed, program, {ProgramKind::not_windows, 0, 0, false}, 0, L"", L"", L"",
                        {}, {}, L"", 0, {}, {}};
}

}  // namespace

InstallFacts program_facts(const FileSystem &system, const std::wstring &program, int windows_width)
{
    InstallFacts facts = no_facts(program);
    read_width(system, program, windows_width, facts);
    return facts;
}

InstallFacts install_drivers(const FileSystem &system, const InstallRequest &request)
{
    InstallFacts facts = no_facts(request.program);
    if (!read_program(system, request, facts) || !find_release(system, request, facts))
        return facts;
    plan_files(system, facts);
    if (any_needs_consent(facts) && (request.consent == nullptr || !request.consent(request.consent_state, facts))) {
        fail(facts, InstallCause::declined, L"");
        return facts;
    }
    std::vector<std::wstring> backups;
    if (stage(system, facts, backups))
        put_in_place(system, facts, backups);
    return facts;
}

bool needs_consent(const InstallFacts &facts, const InstallFile &file)
{
    bool driver = false;
    for (int at = 0; at < install_driver_count; ++at)
        driver = driver || file.name == install_files[at];
    return driver && file.fate == FileFate::replaced &&
           (file.existing_width == facts.width || file.existing_width == 0);
}

std::wstring staged_name(const std::wstring &path) { return path + L".installing"; }

std::wstring backup_name(const std::wstring &path) { return path + L".previous"; }

int install_status(InstallCause cause)
{
    for (const auto &row : statuses)
        if (row.cause == cause)
            return row.status;
    return -1;
}

InstallCause install_cause(int status)
{
    for (const auto &row : statuses)
        if (row.status == status)
            return row.cause;
    return InstallCause::write_failed;
}

std::wstring parent_folder(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring last_name(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
