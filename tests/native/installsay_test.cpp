// The install's facts in both languages, and the command line of the
// install asked of an elevated velread, split back as Windows' runtime
// splits it.
#include "elevation.h"
#include "installsay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring &text)
{
    std::string bytes;
    for (wchar_t c : text)
        bytes += c < 128 ? static_cast<char>(c) : '?';
    return bytes;
}

InstallFile file(const wchar_t *name, FileFate fate, int width = 0, const wchar_t *version = L"")
{
    return InstallFile{name, fate, fate != FileFate::copied, width, version, fate != FileFate::kept};
}

InstallFacts facts_of(InstallCause cause)
{
    InstallFacts facts{cause,
                       L"C:\\Acq\\acq.exe",
                       {ProgramKind::program, 0x014C, 32, false},
                       32,
                       L"C:\\Acq",
                       L"D:\\velmor-1.1.0\\32-bit",
                       L"1.1.0",
                       {},
                       {},
                       L"",
                       0,
                       {},
                       {}};
    facts.files = {file(L"velmor_1.dll", FileFate::replaced, 32, L"1.0.0"), file(L"velmor_2.dll", FileFate::copied),
                   file(L"velpanel.exe", FileFate::replaced, 64, L"1.1.0"),
                   file(L"velread.exe", FileFate::kept, 32, L"1.1.0")};
    return facts;
}

}  // namespace

// Each cause in each language: the facts a person needs are named.
TEST(InstallWords, EachCauseNamesWhatAPersonNeeds)
{
    const struct {
        InstallCause cause;
        const wchar_t *file;
        std::vector<std::wstring> english;
        std::vector<std::wstring> french;
    } cases[] = {
        {InstallCause::installed,
         L"",
         {L"Installed in C:\\Acq (version 1.1.0, 32-bit):", L"\n  velmor_1.dll: version 1.0.0 replaced",
          L"\n  velmor_2.dll: copied", L"\n  velpanel.exe: the 64-bit file there, which a 32-bit program cannot load",
          L"\n  velread.exe: the same version was there already", L"\n  velmor_1.ini: the setting file, left as it is"},
         {L"Installé dans C:\\Acq (version 1.1.0, 32 bits) :", L"velmor_1.dll : la version 1.0.0 remplacée",
          L"velmor_2.dll : copié", L"velmor_1.ini : le fichier de réglage, laissé tel quel"}},
        {InstallCause::declined,
         L"",
         {L"velmor_1.dll, version 1.0.0, is in C:\\Acq; this zip brings version 1.1.0.", L"Nothing changed."},
         {L"velmor_1.dll, version 1.0.0, est dans C:\\Acq ; ce zip apporte la version 1.1.0.", L"Rien n'a changé."}},
        {InstallCause::in_use,
         L"C:\\Acq\\velmor_2.dll",
         {L"C:\\Acq\\velmor_2.dll is in use", L"close the acquisition program, then install again",
          L"Nothing changed."},
         {L"C:\\Acq\\velmor_2.dll est utilisé", L"fermez le programme d'acquisition, puis installez de nouveau"}},
        {InstallCause::needs_rights,
         L"C:\\Acq",
         {L"Windows does not allow writing in C:\\Acq", L"administrator rights", L"Nothing changed."},
         {L"Windows refuse l'écriture dans C:\\Acq", L"droits d'administrateur"}},
        {InstallCause::write_failed,
         L"C:\\Acq\\velpanel.exe",
         {L"Cannot write C:\\Acq\\velpanel.exe: the disk is full.", L"Nothing changed."},
         {L"Impossible d'écrire C:\\Acq\\velpanel.exe : the disk is full."}},
        {InstallCause::not_restored,
         L"C:\\Acq\\velpanel.exe",
         {L"could not all be put back", L"the previous velmor_1.dll is kept as velmor_1.dll.previous: rename it",
          L"velmor_2.dll is new and could not be taken out"},
         {L"n'ont pas tous pu être remis", L"l'ancien velmor_1.dll est gardé sous le nom velmor_1.dll.previous"}},
        {InstallCause::no_program,
         L"C:\\Acq\\acq.exe",
         {L"C:\\Acq\\acq.exe: no such file"},
         {L"C:\\Acq\\acq.exe : ce fichier n'existe pas"}},
        {InstallCause::other_machine,
         L"C:\\Acq\\acq.exe",
         {L"another processor (machine 0xAA64)"},
         {L"un autre processeur (machine 0xAA64)"}},
        {InstallCause::no_release,
         L"C:\\Acq",
         {L"32-bit or 64-bit folder", L"(not the one in C:\\Acq)"},
         {L"dossier 32-bit ou 64-bit", L"(pas celui de C:\\Acq)"}},
        {InstallCause::release_incomplete,
         L"D:\\velmor-1.1.0\\32-bit\\velpanel.exe",
         {L"D:\\velmor-1.1.0\\32-bit\\velpanel.exe is missing", L"a 32-bit file"},
         {L"D:\\velmor-1.1.0\\32-bit\\velpanel.exe manque", L"un fichier 32 bits"}},
        {InstallCause::no_folder,
         L"C:\\Nowhere",
         {L"C:\\Nowhere is not a folder."},
         {L"C:\\Nowhere n'est pas un dossier."}},
    };
    for (const auto &row : cases) {
        InstallFacts facts = facts_of(row.cause);
        facts.file = row.file;
        if (row.cause == InstallCause::installed)
            facts.settings_kept = {L"C:\\Acq\\velmor_1.ini"};
        if (row.cause == InstallCause::not_restored) {
            facts.backups = {L"C:\\Acq\\velmor_1.dll.previous"};
            facts.left_new = {L"C:\\Acq\\velmor_2.dll"};
        }
        if (row.cause == InstallCause::other_machine)
            facts.head = {ProgramKind::other_machine, 0xAA64, 0, false};
        for (Language language : {Language::english, Language::french}) {
            const std::wstring words = outcome_words(facts, language, L"the disk is full");
            for (const std::wstring &part : language == Language::english ? row.english : row.french)
                EXPECT_NE(words.find(part), std::wstring::npos)
                    << static_cast<int>(row.cause) << ": '" << narrow(part) << "' not in:\n"
                    << narrow(words);
        }
    }
}

TEST(InstallWords, TheProgramsWidthAndWhatIsNoProgram)
{
    InstallFacts facts = facts_of(InstallCause::installed);
    EXPECT_EQ(program_words(facts, Language::english), L"acq.exe: a 32-bit program: the 32-bit drivers.");
    EXPECT_EQ(program_words(facts, Language::french), L"acq.exe : un programme 32 bits : les pilotes 32 bits.");
    facts.head.follows_windows = true;
    facts.width = 64;
    EXPECT_NE(program_words(facts, Language::english).find(L"runs at the width of Windows, 64-bit here"),
              std::wstring::npos);
    facts.width = 0;
    EXPECT_EQ(program_words(facts, Language::english), L"");

    facts = facts_of(InstallCause::not_a_program);
    const struct {
        ProgramKind kind;
        const wchar_t *english;
    } kinds[] = {{ProgramKind::not_windows, L"is not a Windows program"},
                 {ProgramKind::truncated, L"ends before its header does"},
                 {ProgramKind::library, L"is a library (.dll), not a program"}};
    for (const auto &row : kinds) {
        facts.head.kind = row.kind;
        EXPECT_NE(outcome_words(facts, Language::english, L"").find(row.english), std::wstring::npos)
            << narrow(row.english);
    }
}

TEST(InstallWords, TheCheckOfTheInstalledDriver)
{
    const CheckRun ran{L"C:\\Acq\\velmor_1.dll", true, 0, 0, L"In short: velmor_1 (COM1): the meter answers, 7.02 pH"};
    EXPECT_EQ(check_words(ran, Language::english, L""),
              L"Check of C:\\Acq\\velmor_1.dll (velread --check, status 0): In short: velmor_1 (COM1): the meter "
              L"answers, 7.02 pH");
    const CheckRun not_run{L"C:\\Acq\\velmor_1.dll", false, 193, 0, L""};
    EXPECT_EQ(check_words(not_run, Language::french, L"pas un programme (erreur 193)"),
              L"C:\\Acq\\velmor_1.dll n'a pas pu être vérifié : pas un programme (erreur 193)");
}

namespace {

// How a program's C runtime splits its command line (CommandLineToArgvW's
// rules for the arguments after the program's name).
std::vector<std::wstring> split_as_windows_does(const std::wstring &line)
{
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == L' ' || line[at] == L'\t'))
            ++at;
        if (at == line.size())
            break;
        std::wstring argument;
        bool quoted = false;
        while (at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t'))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == L'\\')
                ++backslashes, ++at;
            if (at < line.size() && line[at] == L'"') {
                argument.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1)
                    argument += L'"';
                else
                    quoted = !quoted;
                ++at;
            } else {
                argument.append(backslashes, L'\\');
                if (at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t')))
                    argument += line[at++];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

}  // namespace

TEST(Elevation, EachArgumentComesBackWhole)
{
    const struct {
        const wchar_t *argument;
        const wchar_t *quoted;
    } cases[] = {
        {L"C:\\Acq\\acq.exe", L"C:\\Acq\\acq.exe"},
        {L"C:\\Program Files (x86)\\Acq\\acq.exe", L"\"C:\\Program Files (x86)\\Acq\\acq.exe\""},
        {L"C:\\Program Files\\Acq\\", L"\"C:\\Program Files\\Acq\\\\\""},
        {L"C:\\Acq\\", L"C:\\Acq\\"},
        {L"", L"\"\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"tab\there", L"\"tab\there\""},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(quoted_argument(row.argument), row.quoted) << narrow(row.argument);
        EXPECT_EQ(split_as_windows_does(quoted_argument(row.argument)), std::vector<std::wstring>{row.argument})
            << narrow(row.argument);
    }
    const std::wstring line =
        install_arguments(L"C:\\Program Files\\Acq\\acq.exe", L"C:\\Program Files\\Acq\\", true, Language::french);
    EXPECT_EQ(split_as_windows_does(line),
              (std::vector<std::wstring>{L"--install", L"C:\\Program Files\\Acq\\acq.exe", L"C:\\Program Files\\Acq\\",
                                         L"--replace", L"--lang", L"fr"}));
    EXPECT_EQ(split_as_windows_does(install_arguments(L"C:\\A\\a.exe", L"C:\\A", false, Language::english)),
              (std::vector<std::wstring>{L"--install", L"C:\\A\\a.exe", L"C:\\A", L"--lang", L"en"}));
}
