#include "portsetting.h"
#include "settingedit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text as Notepad's "Unicode" saves it: UTF-16 little-endian, from ASCII and
// Latin-1 bytes.
std::string utf16(const std::string &latin1, bool mark)
{
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (char c : latin1) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct EditCase {
    const char *what;
    std::string before;
    unsigned port;
    std::string after;
};

const EditCase edit_cases[] = {
    {"no file yet", "", 7, "port=COM7\r\n"},
    {"the port replaced", "port=COM1\r\n", 7, "port=COM7\r\n"},
    {"comments and the line's own comment kept", "; l'adaptateur USB\r\nPORT = com12 ; the adapter\r\n", 7,
     "; l'adaptateur USB\r\nport=COM7 ; the adapter\r\n"},
    {"LF line ends, no end on the last line", "# notes\nport=COM1", 12, "# notes\nport=COM12\n"},
    {"only comments: the port added", "; notes\n\n", 256, "; notes\n\nport=COM256\n"},
    {"a last line without its end gets one before the port", "; notes", 7, "; notes\r\nport=COM7\r\n"},
    {"UTF-8 mark kept", "\xEF\xBB\xBFport=COM2\r\n", 7, "\xEF\xBB\xBFport=COM7\r\n"},
    {"refused lines and a second port kept as comments", "prot=COM12\r\nport=COM3\r\nport=COM4\r\n", 7,
     "; prot=COM12\r\nport=COM7\r\n; port=COM4\r\n"},
    {"a refused port value replaced", "[velmor]\nport=COM07\n", 7, "; [velmor]\nport=COM7\n"},
    {"a port beyond COM256 replaced", "port=COM999\r\n", 7, "port=COM7\r\n"},
    {"a device path replaced", "port=\\\\.\\COM12 ; the adapter\r\n", 12, "port=COM12 ; the adapter\r\n"},
    {"UTF-16 with its mark becomes UTF-8", utf16("; caf\xE9\r\nport=COM1\r\n", true), 7,
     "\xEF\xBB\xBF; caf\xC3\xA9\r\nport=COM7\r\n"},
    {"UTF-16 without a mark becomes UTF-8", utf16("port=COM1\r\n", false), 3, "\xEF\xBB\xBFport=COM3\r\n"},
    {"an adapter kept as a comment: the port written is the one source",
     "adapter=USB\\VID_1A86&PID_7523 ; the black one\r\n", 7,
     "; adapter=USB\\VID_1A86&PID_7523 ; the black one\r\nport=COM7\r\n"},
    {"a zero byte in a line", std::string("port=COM1\0\r\n", 12), 7, "port=COM7\r\n"},
};

TEST(SettingEdit, WritesThePortKeepingTheRestAndGivesAFileTheDriverTakes)
{
    for (const EditCase &row : edit_cases) {
        SCOPED_TRACE(row.what);
        std::string after;
        ASSERT_EQ(edit_port_setting(row.before, row.port, after), SettingEdit::written);
        EXPECT_EQ(after, row.after);
        const PortSetting read = parse_port_setting(after.data(), after.size());
        EXPECT_EQ(read.fault, SettingFault::none);
        EXPECT_EQ(read.port, row.port);
    }
}

TEST(SettingEdit, RefusesToWriteAFileTheDriverWouldFindTooLarge)
{
    std::string after;
    EXPECT_EQ(edit_port_setting("; " + std::string(setting_file_limit - 8, 'x') + "\r\n", 7, after),
              SettingEdit::too_large);
}

struct AdapterCase {
    const char *what;
    std::string before;
    std::string adapter;
    std::string after;
};

const AdapterCase adapter_cases[] = {
    {"no file yet", "", "USB\\VID_1A86&PID_7523", "adapter=USB\\VID_1A86&PID_7523\r\n"},
    {"the port kept as a comment: the adapter is the one source", "; bench 3\r\nport=COM7 ; left socket\r\n",
     "USB\\VID_1A86&PID_7523", "; bench 3\r\n; port=COM7 ; left socket\r\nadapter=USB\\VID_1A86&PID_7523\r\n"},
    {"the adapter replaced, its comment kept", "adapter=usb\\vid_0403&pid_6001 ; the old one\n",
     "USB\\VID_0403&PID_6001\\A50285BI", "adapter=USB\\VID_0403&PID_6001\\A50285BI ; the old one\n"},
    {"a socket's name in place of a serial number replaced", "adapter=USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2\n",
     "USB\\VID_1A86&PID_7523", "adapter=USB\\VID_1A86&PID_7523\n"},
};

TEST(SettingEdit, WritesTheAdapterInPlaceOfThePort)
{
    for (const AdapterCase &row : adapter_cases) {
        SCOPED_TRACE(row.what);
        std::string after;
        ASSERT_EQ(edit_adapter_setting(row.before, row.adapter, after), SettingEdit::written);
        EXPECT_EQ(after, row.after);
        const PortSetting read = parse_port_setting(after.data(), after.size());
        EXPECT_EQ(read.fault, SettingFault::none);
        EXPECT_EQ(read.port, 0u);
        EXPECT_EQ(std::string(read.adapter.hardware_id) + (read.adapter.serial[0] ? "\\" : "") + read.adapter.serial,
                  row.adapter);
    }
}

TEST(SettingEdit, WritesNothingForAnAdapterTheDriverWouldRefuse)
{
    for (const char *adapter : {"COM7", "USB\\VID_1A86", "", "USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2"}) {
        SCOPED_TRACE(adapter);
        std::string after = "untouched";
        EXPECT_EQ(edit_adapter_setting("port=COM3\r\n", adapter, after), SettingEdit::not_an_adapter);
        EXPECT_EQ(after, "untouched");
    }
}

} // namespace
