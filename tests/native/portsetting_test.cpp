#include "portsetting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SettingCase {
    std::string file;
    unsigned port;
    SettingFault fault;
    unsigned line;
    const char *text;  // what a refusal names
    unsigned meant = 0; // the port a refused value means, shown in the right form
    const char *hardware_id = ""; // the adapter named
    const char *serial = "";
};

const SettingCase setting_cases[] = {
    // Taken.
    {"port=COM7", 7, SettingFault::none, 0, ""},
    {"  PoRt \t=\t com12  \r\n", 12, SettingFault::none, 0, ""},
    {"; the adapter\r\n# COM3 before\r\n\r\nport=COM256\r\n", 256, SettingFault::none, 0, ""},
    {"port=COM1", 1, SettingFault::none, 0, ""},
    {"port=com9:", 9, SettingFault::none, 0, ""},
    {"port = COM4 ; the USB adapter", 4, SettingFault::none, 0, ""},
    {"\xEF\xBB\xBFport=COM5\n", 5, SettingFault::none, 0, ""},
    {"\rport=COM6\r", 6, SettingFault::none, 0, ""},
    // No port named: the driver's own.
    {"", 0, SettingFault::none, 0, ""},
    {"\r\n  \t\n; nothing\n", 0, SettingFault::none, 0, ""},
    // Refused, with the line and the words at fault.
    {"prot=COM7", 0, SettingFault::unknown_key, 1, "prot"},
    {"; a\nport=COM7\nbaud=9600", 0, SettingFault::unknown_key, 3, "baud"},
    {"port=COM0", 0, SettingFault::bad_port, 1, "COM0"},
    {"port=COM257", 0, SettingFault::bad_port, 1, "COM257"},
    {"port=COM07", 0, SettingFault::leading_zero, 1, "COM07", 7},
    {"port=com007:", 0, SettingFault::leading_zero, 1, "com007:", 7},
    {"port=COM000", 0, SettingFault::bad_port, 1, "COM000"},
    {"port=COM0257", 0, SettingFault::bad_port, 1, "COM0257"},
    {"port=COM1000", 0, SettingFault::bad_port, 1, "COM1000"},
    {"port=COM", 0, SettingFault::bad_port, 1, "COM"},
    {"port=", 0, SettingFault::bad_port, 1, ""},
    {"port=7", 0, SettingFault::bad_port, 1, "7"},
    {"port=COM7x", 0, SettingFault::bad_port, 1, "COM7x"},
    {"port=\\\\.\\COM7", 0, SettingFault::device_path, 1, "\\\\.\\COM7", 7},
    {"port=\\\\.\\COM012", 0, SettingFault::device_path, 1, "\\\\.\\COM012", 12},
    {"port=\\\\.\\LPT1", 0, SettingFault::bad_port, 1, "\\\\.\\LPT1"},
    {"port=LPT1", 0, SettingFault::bad_port, 1, "LPT1"},
    {"port=COM7\nport=COM8", 0, SettingFault::repeated, 2, "COM8"},
    {"[velmor]\nport=COM7", 0, SettingFault::no_equals, 1, "[velmor]"},
    {"COM7", 0, SettingFault::no_equals, 1, "COM7"},
    {std::string("port=COM7\0", 10), 0, SettingFault::bad_port, 1, "COM7"},
    {"\xFF\xFEp\0o\0r\0t\0", 0, SettingFault::utf16, 0, ""},
    // Notepad's UTF-16 without its mark, little- and big-endian.
    {std::string("p\0o\0r\0t\0=\0C\0O\0M\0\x37\0", 18), 0, SettingFault::utf16, 0, ""},
    {std::string("\0p\0o\0r\0t", 8), 0, SettingFault::utf16, 0, ""},
    {"port=COM1" + std::string(setting_file_limit, ' '), 0, SettingFault::too_large, 0, ""},
    {std::string(100, 'k') + "=COM1", 0, SettingFault::unknown_key, 1, "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
    // An adapter, by its hardware id, with or without its serial number.
    {"adapter=USB\\VID_1A86&PID_7523", 0, SettingFault::none, 0, "", 0, "USB\\VID_1A86&PID_7523"},
    {" Adapter = usb\\vid_0403&pid_6001\\A50285BI ; the grey one\r\n", 0, SettingFault::none, 0, "", 0,
     "usb\\vid_0403&pid_6001", "A50285BI"},
    {"adapter=USB\\VID_1A86&PID_7523&REV_0264", 0, SettingFault::none, 0, "", 0, "USB\\VID_1A86&PID_7523&REV_0264"},
    {"adapter=USB\\VID_2341&PID_8036&MI_00", 0, SettingFault::none, 0, "", 0, "USB\\VID_2341&PID_8036&MI_00"},
    {"adapter=FTDIBUS\\COMPORT&VID_0403&PID_6001", 0, SettingFault::none, 0, "", 0, "FTDIBUS\\COMPORT&VID_0403&PID_6001"},
    {"adapter=USB\\VID_10C4&PID_EA60\\0001", 0, SettingFault::none, 0, "", 0, "USB\\VID_10C4&PID_EA60", "0001"},
    {"; port=COM7\nadapter=USB\\VID_1A86&PID_7523\n", 0, SettingFault::none, 0, "", 0, "USB\\VID_1A86&PID_7523"},
    // Refused: not a hardware id with its VID_ and PID_, or a serial number
    // that is none.
    {"adapter=", 0, SettingFault::bad_adapter, 1, ""},
    {"adapter=COM7", 0, SettingFault::bad_adapter, 1, "COM7"},
    {"adapter=VID_1A86&PID_7523", 0, SettingFault::bad_adapter, 1, "VID_1A86&PID_7523"},
    {"adapter=\\VID_1A86&PID_7523", 0, SettingFault::bad_adapter, 1, "\\VID_1A86&PID_7523"},
    {"adapter=USB\\VID_1A86", 0, SettingFault::bad_adapter, 1, "USB\\VID_1A86"},
    {"adapter=USB\\VID_1A8&PID_7523", 0, SettingFault::bad_adapter, 1, "USB\\VID_1A8&PID_7523"},
    {"adapter=USB\\VID_1A86&PID_752G", 0, SettingFault::bad_adapter, 1, "USB\\VID_1A86&PID_752G"},
    {"adapter=USB\\VID_1A86&&PID_7523", 0, SettingFault::bad_adapter, 1, "USB\\VID_1A86&&PID_7523"},
    {"adapter=USB\\VID_1A86&PID_7523&", 0, SettingFault::bad_adapter, 1, "USB\\VID_1A86&PID_7523&"},
    {"adapter=USB\\VID_1A86&PID_7523&VID_0403", 0, SettingFault::bad_adapter, 1, "USB\\VID_1A86&PID_7523&VID_0403"},
    {"adapter=U-B\\VID_1A86&PID_7523", 0, SettingFault::bad_adapter, 1, "U-B\\VID_1A86&PID_7523"},
    {"adapter=USB\\VID_1A86&PID_7523\\", 0, SettingFault::bad_adapter, 1, "USB\\VID_1A86&PID_7523\\"},
    {"adapter=USB\\VID_0403&PID_6001\\A5 02", 0, SettingFault::bad_adapter, 1, "USB\\VID_0403&PID_6001\\A5 02"},
    {"adapter=USB\\VID_0403&PID_6001\\A5\\02", 0, SettingFault::bad_adapter, 1, "USB\\VID_0403&PID_6001\\A5\\02"},
    {"adapter=USB\\VID_0403&PID_6001\\A5\xE9", 0, SettingFault::bad_adapter, 1, "USB\\VID_0403&PID_6001\\A5\xE9"},
    {"adapter=USB\\VID_0403&PID_6001\\" + std::string(128, 'S'), 0, SettingFault::bad_adapter, 1,
     "USB\\VID_0403&PID_6001\\SSSSSSSSSSSSSSSSS"},
    {"adapter=USB\\VID_0403&PID_6001&MI_00&MI_01&MI_02&MI_03&MI_04&MI_05&MI_06&MI_07", 0, SettingFault::bad_adapter, 1,
     "USB\\VID_0403&PID_6001&MI_00&MI_01&MI_02"},
    {"adapter=USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2", 0, SettingFault::socket_instance, 1,
     "USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2"},
    // One source of truth for the port: a port and an adapter, or two
    // adapters, are refused on the second.
    {"port=COM7\nadapter=USB\\VID_1A86&PID_7523", 0, SettingFault::two_sources, 2, "USB\\VID_1A86&PID_7523"},
    {"adapter=USB\\VID_1A86&PID_7523\r\nport=COM7\r\n", 0, SettingFault::two_sources, 2, "COM7"},
    {"adapter=USB\\VID_1A86&PID_7523\nADAPTER=USB\\VID_1A86&PID_7523", 0, SettingFault::two_sources, 2,
     "USB\\VID_1A86&PID_7523"},
};

TEST(PortSetting, TakesComPortsAndRefusesAnythingElseWithItsLine)
{
    for (const SettingCase &row : setting_cases) {
        SCOPED_TRACE("file '" + row.file.substr(0, 60) + "'");
        const PortSetting setting = parse_port_setting(row.file.data(), row.file.size());
        EXPECT_EQ(setting.port, row.port);
        EXPECT_EQ(setting.fault, row.fault);
        EXPECT_EQ(setting.line, row.line);
        EXPECT_STREQ(setting.text, row.text);
        EXPECT_EQ(setting.meant, row.meant);
        EXPECT_STREQ(setting.adapter.hardware_id, row.hardware_id);
        EXPECT_STREQ(setting.adapter.serial, row.serial);
    }
}

TEST(PortSetting, EveryFaultHasTheDriversWords)
{
    for (SettingFault fault : {SettingFault::unreadable, SettingFault::too_large, SettingFault::utf16,
                               SettingFault::no_equals, SettingFault::unknown_key, SettingFault::bad_port,
                               SettingFault::repeated, SettingFault::leading_zero, SettingFault::device_path,
                               SettingFault::bad_adapter, SettingFault::socket_instance, SettingFault::two_sources})
        EXPECT_STRNE(setting_fault_french(fault), "");
}

// One reader of a COM port's name for the setting file, the driver's title,
// the system's device names and the Device Manager's friendly names.
TEST(PortSetting, PortNumberReadsWhatEachNameSays)
{
    const struct {
        const char *name;
        unsigned port;
    } cases[] = {
        {"COM7", 7},     {"com12:", 12},  {"Com256", 256}, {"COM07", 7},  {"COM0001:", 1},
        {"COM257", 0},   {"COM0", 0},     {"COM", 0},      {"COM:", 0},   {"COM7::", 0},
        {"COM7x", 0},    {"COM 7", 0},    {"LPT1", 0},     {"\\\\.\\COM7", 0}, {"", 0},
        {"COM99999999999999999999", 0},
    };
    for (const auto &row : cases) {
        const std::string narrow = row.name;
        const std::wstring wide(narrow.begin(), narrow.end());
        EXPECT_EQ(port_number(narrow.data(), narrow.size()), row.port) << row.name;
        EXPECT_EQ(port_number(wide.data(), wide.size()), row.port) << row.name;
    }
    // The length given is the whole name: what follows it is not read.
    EXPECT_EQ(port_number("COM7)", 4), 7u);
    EXPECT_EQ(port_number(std::string("COM7\0", 5).data(), 5), 0u);
}

TEST(PortSetting, PortNames)
{
    char name[16], label[16];
    for (unsigned port : {1u, 9u, 10u, 12u, 100u, 256u}) {
        port_device_name(port, name);
        port_label(port, label);
        EXPECT_EQ(std::string(name), "\\\\.\\COM" + std::to_string(port));
        EXPECT_EQ(std::string(label), "com" + std::to_string(port) + ":");
    }
}

} // namespace
