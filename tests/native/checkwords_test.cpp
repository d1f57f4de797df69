// A check's facts in words, in both languages: every source of the port
// with every cause leaves no placeholder unfilled; why a driver did not
// load, for each reason.
#include "checkwords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// velmor_1 on COM1, as the check describes it; the port not tried yet.
DriverCheck velmor_1(PortSource source, PortCause cause)
{
    DriverCheck check{};
    check.driver_path = L"C:\\labo\\velmor_1.dll";
    check.driver_name = L"velmor_1";
    check.port = 1;
    check.device = "\\\\.\\COM1";
    check.source = source;
    check.setting_path = source == PortSource::misnamed ? L"C:\\labo\\velmor_1.ini.txt" : L"C:\\labo\\velmor_1.ini";
    check.setting_name = L"velmor_1.ini";
    check.setting = {0, SettingFault::none, 0, {}, 0};
    if (source == PortSource::refused) {
        check.setting = {0, SettingFault::leading_zero, 1, {}, 7};
        std::strcpy(check.setting.text, "COM07");
    }
    check.port_check = {cause, {absent_reading, absent_reading}, "", 0};
    if (cause == PortCause::value) {
        check.port_check.readings[0] = 7.02;
        check.port_check.readings[1] = 123;
        check.port_check.reply = "RD  0123 mV pH 7.02";
    }
    if (cause == PortCause::no_value)
        check.port_check.reply = "RD  ab";
    if (cause == PortCause::no_port)
        check.port_check.error = 433;
    return check;
}

const PortSource sources[] = {PortSource::own_port, PortSource::setting_file, PortSource::refused,
                              PortSource::misnamed, PortSource::folder_unknown};
const PortCause causes[] = {PortCause::value, PortCause::no_port, PortCause::in_use, PortCause::silent,
                            PortCause::no_value};

class CheckWords : public ::testing::Test {
  protected:
    void TearDown() override { set_language(Language::english); }
};

} // namespace

TEST_F(CheckWords, EveryFactIsSaidWithEveryPlaceholderFilled)
{
    for (Language language : {Language::french, Language::english}) {
        set_language(language);
        for (PortSource source : sources)
            for (PortCause cause : causes) {
                const DriverCheck check = velmor_1(source, cause);
                SCOPED_TRACE(static_cast<int>(source) * 10 + static_cast<int>(cause));
                for (const std::wstring &words :
                     {setting_words(check, FileNamed::by_path), setting_words(check, FileNamed::by_name),
                      verdict_words(check), to_try_words(check),
                      summary_words(check), searched_port_words(L"COM1", check.port_check)}) {
                    EXPECT_EQ(words.find(L'{'), std::wstring::npos) << "unfilled: " << words.size();
                    for (std::size_t at = words.find(L'&'); at != std::wstring::npos; at = words.find(L'&', at + 1))
                        EXPECT_EQ(words.at(at + 1), L' ') << "a button's underline left in";
                }
            }
    }
}

// Why a driver did not load, for each reason, in both languages.
TEST_F(CheckWords, EveryLoadFailureIsSaid)
{
    const LoadFailure failures[] = {
        {LoadFault::cannot_load, 126, 0, L"velmor_9.dll", L"", L"", {}},
        {LoadFault::other_width, 193, other_width, L"x\\velmor_1.dll", L"", L"", {}},
        {LoadFault::other_width, 193, other_width, L"x\\velmor_1.dll", L"", L"C:\\v\\velread.exe", {}},
        {LoadFault::not_a_library, 193, 0, L"win.ini", L"", L"", {}},
        {LoadFault::not_a_driver, 0, 0, L"kernel32.dll", L"C:\\windows\\kernel32.dll", L"", {"stdead", "stdnead"}},
    };
    for (Language language : {Language::french, Language::english}) {
        set_language(language);
        for (const LoadFailure &failure : failures) {
            const std::wstring words = load_failure_words(failure);
            EXPECT_EQ(words.find(L'{'), std::wstring::npos) << "unfilled";
            EXPECT_NE(words.find(failure.kind == LoadFault::not_a_driver ? failure.path : failure.driver),
                      std::wstring::npos)
                << "the driver is not named";
        }
    }
    set_language(Language::english);
    EXPECT_EQ(load_failure_words(failures[4]), L"'C:\\windows\\kernel32.dll' is not a velmor driver: it has no entry "
                                               L"stdead stdnead");
    EXPECT_NE(load_failure_words(failures[2]).find(L"Check it with C:\\v\\velread.exe"), std::wstring::npos);
}
