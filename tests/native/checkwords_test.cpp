// A check's facts in words, in both languages: every source of the port
// with every cause leaves no placeholder unfilled and joins no two "but"s;
// the summary of a refused setting file, the advice for a meter not found
// and the end of the double-click, word for word.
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

int times(const std::wstring &text, const std::wstring &word)
{
    int count = 0;
    for (std::size_t at = text.find(word); at != std::wstring::npos; at = text.find(word, at + 1))
        ++count;
    return count;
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
                      verdict_words(check), to_try_words(check, Reader::console), to_try_words(check, Reader::window),
                      summary_words(check), searched_port_words(L"COM1", check.port_check)}) {
                    EXPECT_EQ(words.find(L'{'), std::wstring::npos) << "unfilled: " << words.size();
                    for (std::size_t at = words.find(L'&'); at != std::wstring::npos; at = words.find(L'&', at + 1))
                        EXPECT_EQ(words.at(at + 1), L' ') << "a button's underline left in";
                }
                const std::wstring summary = summary_words(check);
                EXPECT_LE(times(summary, L" but "), 1);
                EXPECT_LE(times(summary, L" mais "), 1);
            }
    }
}

// A refused setting file and what the driver's own port did: two plain
// sentences, never "..., but the meter does not answer, but the setting is
// refused".
TEST_F(CheckWords, ARefusedSettingIsASentenceOfItsOwnInTheSummary)
{
    const struct {
        PortSource source;
        PortCause cause;
        const wchar_t *french;
        const wchar_t *english;
    } rows[] = {
        {PortSource::refused, PortCause::silent,
         L"velmor_1 (COM1) : le port s'ouvre, mais le pH-mètre ne répond pas. Le fichier de réglage velmor_1.ini "
         L"est refusé.",
         L"velmor_1 (COM1): the port opens, but the meter does not answer. The setting file velmor_1.ini is "
         L"refused."},
        {PortSource::refused, PortCause::value,
         L"velmor_1 (COM1) : le pH-mètre répond, 7,02 pH, 123 mV. Le fichier de réglage velmor_1.ini est refusé.",
         L"velmor_1 (COM1): the meter answers, 7.02 pH, 123 mV. The setting file velmor_1.ini is refused."},
        // A summary that ends with its question keeps it as its end.
        {PortSource::misnamed, PortCause::no_value,
         L"velmor_1 (COM1) : une réponse sans nombre, est-ce bien le pH-mètre ? Le fichier de réglage "
         L"velmor_1.ini.txt est refusé.",
         L"velmor_1 (COM1): a reply without a number; is it the pH meter? The setting file velmor_1.ini.txt is "
         L"refused."},
        // Without a refusal, the summary is as it always was.
        {PortSource::own_port, PortCause::silent, L"velmor_1 (COM1) : le port s'ouvre, mais le pH-mètre ne répond pas",
         L"velmor_1 (COM1): the port opens, but the meter does not answer"},
    };
    for (const auto &row : rows) {
        const DriverCheck check = velmor_1(row.source, row.cause);
        set_language(Language::french);
        EXPECT_EQ(summary_words(check), row.french);
        set_language(Language::english);
        EXPECT_EQ(summary_words(check), row.english);
    }
}

// A meter not found: the console sends the technician to velpanel's search,
// the window to its own button; the Device Manager stays a second resort on
// the console alone.
TEST_F(CheckWords, AMeterNotFoundIsLookedForWithTheWindowsSearch)
{
    const DriverCheck check = velmor_1(PortSource::own_port, PortCause::no_port);
    set_language(Language::english);
    EXPECT_EQ(to_try_words(check, Reader::console),
              L"plug in the meter's serial adapter (or check its cable), then open velpanel.exe, beside velread.exe, "
              L"and click \"Find the meter\": it asks every COM port, and \"Use this port\" names the one the meter "
              L"answers on in the setting file beside the driver (else the Device Manager shows the adapter's COM "
              L"number under \"Ports (COM & LPT)\": write it in that file, port=COM7)");
    EXPECT_EQ(to_try_words(check, Reader::window),
              L"plug in the meter's serial adapter (or check its cable), then click \"Find the meter\" in this "
              L"window: it asks every COM port, and \"Use this port\" names the one the meter answers on in the "
              L"setting file beside the driver");
    set_language(Language::french);
    EXPECT_EQ(to_try_words(check, Reader::console),
              L"branchez l'adaptateur série du pH-mètre (ou vérifiez son câble), puis ouvrez velpanel.exe, à côté de "
              L"velread.exe, et cliquez sur « Chercher le pH-mètre » : il interroge chaque port COM, et « Utiliser ce "
              L"port » indique celui où le pH-mètre répond dans le fichier de réglage à côté du pilote (sinon, le "
              L"Gestionnaire de périphériques montre le numéro COM de l'adaptateur sous « Ports (COM et LPT) » : "
              L"écrivez-le dans ce fichier, port=COM7)");
    EXPECT_EQ(to_try_words(check, Reader::window),
              L"branchez l'adaptateur série du pH-mètre (ou vérifiez son câble), puis cliquez sur « Chercher le "
              L"pH-mètre » dans cette fenêtre : il interroge chaque port COM, et « Utiliser ce port » indique celui "
              L"où le pH-mètre répond dans le fichier de réglage à côté du pilote");
}

// The double-click's last words when no driver reached the meter.
TEST_F(CheckWords, ThePortsOfThePCComeWithHowToFindTheMeterAmongThem)
{
    set_language(Language::english);
    EXPECT_EQ(ports_here_words({1, 2, 17}),
              L"No driver reaches the meter. COM ports on this PC: COM1, COM2, COM17. To find the meter among them, "
              L"open velpanel.exe, beside velread.exe, and click \"Find the meter\".");
    set_language(Language::french);
    EXPECT_EQ(ports_here_words({1, 2, 17}),
              L"Aucun pilote n'atteint le pH-mètre. Ports COM de ce PC : COM1, COM2, COM17. Pour trouver le pH-mètre "
              L"parmi eux, ouvrez velpanel.exe, à côté de velread.exe, et cliquez sur « Chercher le pH-mètre ».");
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

namespace {

// velmor_1 with adapter=, after the look for it: found on COM11 with the
// meter answering, not found, or found twice.
DriverCheck adapter_check(AdapterFound found)
{
    DriverCheck check = velmor_1(PortSource::adapter, found == AdapterFound::one ? PortCause::value : PortCause::no_port);
    std::strcpy(check.setting.adapter.hardware_id, "USB\\VID_0403&PID_6001");
    check.adapter = no_match();
    check.adapter.found = found;
    check.port = 0;
    check.device.clear();
    check.port_check.error = 0;
    if (found == AdapterFound::one) {
        check.port = 11;
        check.adapter.count = 1;
        check.adapter.port = check.adapter.ports[0] = 11;
        check.device_known = true;
        std::strcpy(check.port_device.friendly_name, "P\xC3\xA9riph\xC3\xA9rique s\xC3\xA9rie USB (COM11)");
        std::strcpy(check.port_device.hardware_ids, "USB\\VID_0403&PID_6001&REV_0600");
    } else if (found == AdapterFound::several) {
        check.adapter.count = 2;
        check.adapter.ports[0] = 9;
        check.adapter.ports[1] = 11;
        std::strcpy(check.adapter.serials[0], "A50285BI");
    }
    return check;
}

TEST_F(CheckWords, NamesASearchedPortByItsDeviceAndTheAdapterASettingCanName)
{
    SerialDevice ch340{};
    std::strcpy(ch340.friendly_name, "USB-SERIAL CH340 (COM7) \xC3\xA9");
    SerialDevice unnamed{};
    const struct {
        const char *what;
        const SerialDevice *device;
        const wchar_t *system_name;
        const char *adapter;
        const wchar_t *english, *french;
    } rows[] = {
        {"the device's own name, UTF-8", &ch340, L"", nullptr, L"USB-SERIAL CH340 (COM7) \u00e9",
         L"USB-SERIAL CH340 (COM7) \u00e9"},
        {"an adapter", &ch340, L"", "USB\\VID_1A86&PID_7523",
         L"USB-SERIAL CH340 (COM7) \u00e9, adapter USB\\VID_1A86&PID_7523",
         L"USB-SERIAL CH340 (COM7) \u00e9, adaptateur USB\\VID_1A86&PID_7523"},
        {"no device listed: the system's name", nullptr, L"Communications Port (COM7)", nullptr,
         L"Communications Port (COM7)", L"Communications Port (COM7)"},
        {"a device without a name, no system name: the port", &unnamed, L"", nullptr, L"COM7", L"COM7"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(searched_port_name(7, row.system_name, row.device, row.adapter), row.english);
        set_language(Language::french);
        EXPECT_EQ(searched_port_name(7, row.system_name, row.device, row.adapter), row.french);
        set_language(Language::english);
    }
}

} // namespace

// The adapter in words: where it was found, or that it was not, or which
// ports hold one like it, with the serial numbers that tell them apart.
TEST_F(CheckWords, TheAdapterFoundOrNotAndTheDeviceBehindThePort)
{
    const struct {
        AdapterFound found;
        const wchar_t *setting, *verdict, *to_try, *summary, *device;  // English; "": none
    } rows[] = {
        {AdapterFound::one,
         L"Setting: C:\\labo\\velmor_1.ini names the adapter USB\\VID_0403&PID_6001; the driver takes the port it is "
         L"plugged into, here COM11.",
         L"all is well: COM11 answered", L"", L"velmor_1 (COM11): the meter answers, 7.02 pH, 123 mV",
         L"Device behind COM11: P\x00E9riph\x00E9rique s\x00E9rie USB (COM11) (USB\\VID_0403&PID_6001&REV_0600)"},
        {AdapterFound::none,
         L"Setting: C:\\labo\\velmor_1.ini names the adapter USB\\VID_0403&PID_6001; the driver takes the port it is "
         L"plugged into.",
         L"adapter not plugged in: no serial port of this PC is the adapter USB\\VID_0403&PID_6001; the driver tries "
         L"no other port and writes nothing",
         L"plug the adapter into a USB socket, any of them",
         L"velmor_1 (USB\\VID_0403&PID_6001): no meter, the adapter is not plugged in", L""},
        {AdapterFound::several, L"the driver takes the port it is plugged into.",
         L"several adapters: 2 adapters USB\\VID_0403&PID_6001 are plugged in, COM9 (serial number A50285BI), COM11; "
         L"the driver takes none of them and writes nothing",
         L"adapter=USB\\VID_0403&PID_6001\\NUMBER",
         L"velmor_1 (USB\\VID_0403&PID_6001): several adapters plugged in (COM9 (serial number A50285BI), COM11), "
         L"none is taken",
         L""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.found));
        const DriverCheck check = adapter_check(row.found);
        EXPECT_NE(setting_words(check, FileNamed::by_path).find(row.setting), std::wstring::npos)
            << setting_words(check, FileNamed::by_path).size();
        EXPECT_EQ(verdict_words(check).find(row.verdict), 0u);
        const std::wstring to_try = to_try_words(check, Reader::console);
        EXPECT_TRUE(row.to_try[0] == L'\0' ? to_try.empty() : to_try.find(row.to_try) != std::wstring::npos);
        EXPECT_EQ(summary_words(check), row.summary);
        EXPECT_EQ(device_words(check), row.device);
        set_language(Language::french);
        for (const std::wstring &words : {setting_words(check, FileNamed::by_path), verdict_words(check),
                                          to_try_words(check, Reader::console), summary_words(check), device_words(check)})
            EXPECT_EQ(words.find(L'{'), std::wstring::npos) << "unfilled";
        set_language(Language::english);
    }
}
