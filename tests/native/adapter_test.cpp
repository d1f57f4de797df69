// The adapter a setting names, matched against tables of the system's serial
// ports as the Device Manager shows them.
#include "adapter.h"
#include "meter.h"
#include "scripted_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

SerialDevice device(std::initializer_list<const char *> hardware_ids, const char *instance_id, const char *port_name)
{
    SerialDevice made = {};
    std::size_t at = 0;
    for (const char *id : hardware_ids) {
        std::strcpy(made.hardware_ids + at, id);
        at += std::strlen(id) + 1;
    }
    std::strcpy(made.instance_id, instance_id);
    std::strcpy(made.friendly_name, "USB Serial Port");
    std::strcpy(made.port_name, port_name);
    return made;
}

// A cheap adapter without a serial number of its own, in two sockets.
const SerialDevice ch340_a = device({"USB\\VID_1A86&PID_7523&REV_0264", "USB\\VID_1A86&PID_7523"},
                                    "USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2", "COM7");
const SerialDevice ch340_b = device({"USB\\VID_1A86&PID_7523&REV_0264", "USB\\VID_1A86&PID_7523"},
                                    "USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&3", "COM8");
// The same, its driver not installed: no COM port.
const SerialDevice ch340_portless = device({"USB\\VID_1A86&PID_7523"}, "USB\\VID_1A86&PID_7523\\5&99&0&4", "");
// Two adapters with serial numbers, under FTDI's own driver.
const SerialDevice ftdi_a = device({"FTDIBUS\\COMPORT&VID_0403&PID_6001"}, "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
                                   "COM5");
const SerialDevice ftdi_b = device({"FTDIBUS\\COMPORT&VID_0403&PID_6001"}, "FTDIBUS\\VID_0403+PID_6001+A7XYZ12BA\\0000",
                                   "COM6");
// One under the system's own driver: the serial number is the instance's.
const SerialDevice ftdi_usb = device({"USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001"},
                                     "USB\\VID_0403&PID_6001\\A50285BI", "COM9");
// An interface of a composite device.
const SerialDevice composite = device({"USB\\VID_2341&PID_8036&REV_0100&MI_00", "USB\\VID_2341&PID_8036&MI_00"},
                                      "USB\\VID_2341&PID_8036&MI_00\\6&1A2B&0&0000", "COM12");
// The PC's own ports.
const SerialDevice builtin = device({"ACPI\\PNP0501", "*PNP0501"}, "ACPI\\PNP0501\\0", "COM1");
const SerialDevice printer = device({"ACPI\\PNP0400", "*PNP0400"}, "ACPI\\PNP0400\\0", "LPT1");

AdapterName name(const char *hardware_id, const char *serial = "")
{
    AdapterName made = {};
    std::strcpy(made.hardware_id, hardware_id);
    std::strcpy(made.serial, serial);
    return made;
}

struct MatchCase {
    const char *what;
    AdapterName name;
    std::vector<SerialDevice> devices;
    AdapterFound found;
    std::vector<unsigned> ports;       // one: its port; several: each one's
    std::vector<std::string> serials;  // several: each one's serial number
};

const MatchCase match_cases[] = {
    {"the one among the PC's own ports", name("USB\\VID_1A86&PID_7523"), {builtin, ch340_a, printer},
     AdapterFound::one, {7}, {""}},
    {"in another socket, named in another case", name("usb\\vid_1a86&pid_7523"), {ch340_b}, AdapterFound::one, {8}, {""}},
    {"named with its revision", name("USB\\VID_1A86&PID_7523&REV_0264"), {ch340_a}, AdapterFound::one, {7}, {""}},
    {"another product", name("USB\\VID_1A86&PID_7524"), {ch340_a}, AdapterFound::none, {}, {}},
    {"two alike: neither", name("USB\\VID_1A86&PID_7523"), {ch340_a, builtin, ch340_b}, AdapterFound::several,
     {7, 8}, {"", ""}},
    {"not plugged", name("USB\\VID_1A86&PID_7523"), {builtin, ftdi_a}, AdapterFound::none, {}, {}},
    {"no device at all", name("USB\\VID_1A86&PID_7523"), {}, AdapterFound::none, {}, {}},
    {"a device without a COM port is none", name("USB\\VID_1A86&PID_7523"), {ch340_portless}, AdapterFound::none, {}, {}},
    {"nor does it make two", name("USB\\VID_1A86&PID_7523"), {ch340_portless, ch340_b}, AdapterFound::one, {8}, {""}},
    {"a serial number it does not have", name("USB\\VID_1A86&PID_7523", "5"), {ch340_a}, AdapterFound::none, {}, {}},
    {"FTDI's driver, by the USB id: two, told apart by serial number", name("USB\\VID_0403&PID_6001"),
     {ftdi_a, ftdi_b}, AdapterFound::several, {5, 6}, {"A50285BIA", "A7XYZ12BA"}},
    {"FTDI's driver, the chip's serial number", name("USB\\VID_0403&PID_6001", "A50285BI"), {ftdi_b, ftdi_a},
     AdapterFound::one, {5}, {"A50285BIA"}},
    {"FTDI's driver, the port's serial number in another case", name("USB\\VID_0403&PID_6001", "a7xyz12ba"),
     {ftdi_a, ftdi_b}, AdapterFound::one, {6}, {"A7XYZ12BA"}},
    {"FTDI's driver, by its own id", name("FTDIBUS\\COMPORT&VID_0403&PID_6001"), {ftdi_a}, AdapterFound::one, {5},
     {"A50285BIA"}},
    {"another serial number", name("USB\\VID_0403&PID_6001", "A50285BJ"), {ftdi_a, ftdi_b}, AdapterFound::none, {}, {}},
    {"the system's driver, by serial number", name("USB\\VID_0403&PID_6001", "A50285BI"), {ftdi_a, ftdi_usb},
     AdapterFound::several, {5, 9}, {"A50285BIA", "A50285BI"}},
    {"the system's driver keeps its serial number whole", name("USB\\VID_0403&PID_6001", "A50285B"), {ftdi_usb},
     AdapterFound::none, {}, {}},
    {"a composite device, by its id", name("USB\\VID_2341&PID_8036"), {composite}, AdapterFound::one, {12}, {""}},
    {"a composite device, by its interface", name("USB\\VID_2341&PID_8036&MI_00"), {composite}, AdapterFound::one,
     {12}, {""}},
};

void expect_match(const AdapterMatch &match, const MatchCase &row)
{
    EXPECT_EQ(match.found, row.found);
    EXPECT_EQ(match.port, row.found == AdapterFound::one ? row.ports[0] : 0u);
    ASSERT_EQ(match.count, row.ports.size());
    for (std::size_t i = 0; i < row.ports.size(); ++i) {
        EXPECT_EQ(match.ports[i], row.ports[i]);
        EXPECT_EQ(std::string(match.serials[i]), row.serials[i]);
    }
}

// The devices of a table, through the seam.
struct Listed {
    const std::vector<SerialDevice> *devices;
    LinkFailure failure;
};

LinkFailure list_table(void *context, void (*each)(void *, const SerialDevice &), void *visitor)
{
    const Listed &listed = *static_cast<Listed *>(context);
    if (listed.failure.call != nullptr)
        return listed.failure;
    for (const SerialDevice &one : *listed.devices)
        each(visitor, one);
    return {nullptr, 0};
}

const DeviceSystem table_devices = {list_table};

TEST(Adapter, TheOneThatMatchesOrNoneOrSeveral)
{
    for (const MatchCase &row : match_cases) {
        SCOPED_TRACE(row.what);
        Listed listed = {&row.devices, {nullptr, 0}};
        expect_match(find_adapter(table_devices, &listed, row.name), row);
    }
}

TEST(Adapter, SeveralKeepsTheFirstPortsAndCountsThemAll)
{
    std::vector<SerialDevice> devices;
    for (unsigned port = 3; port < 3 + matches_kept + 2; ++port) {
        SerialDevice one = ch340_a;
        std::strcpy(one.port_name, ("COM" + std::to_string(port)).c_str());
        devices.push_back(one);
    }
    Listed listed = {&devices, {nullptr, 0}};
    const AdapterMatch match = find_adapter(table_devices, &listed, name("USB\\VID_1A86&PID_7523"));
    EXPECT_EQ(match.found, AdapterFound::several);
    EXPECT_EQ(match.count, matches_kept + 2);
    EXPECT_EQ(match.ports[0], 3u);
    EXPECT_EQ(match.ports[matches_kept - 1], 3 + matches_kept - 1);
}

TEST(Adapter, NoListIsNoneOfTheOthers)
{
    const std::vector<SerialDevice> devices = {ch340_a};
    Listed listed = {&devices, {"SetupDiGetClassDevsW", 5}};
    const AdapterMatch match = find_adapter(table_devices, &listed, name("USB\\VID_1A86&PID_7523"));
    EXPECT_EQ(match.found, AdapterFound::unlisted);
    EXPECT_STREQ(match.failure.call, "SetupDiGetClassDevsW");
    EXPECT_EQ(match.failure.error, 5u);
    EXPECT_EQ(match.count, 0u);
}

// Texts the system did not end stay within their arrays.
TEST(Adapter, UnendedTextsAreNoMatch)
{
    SerialDevice unended = ch340_a;
    std::memset(unended.hardware_ids, 'A', sizeof unended.hardware_ids);
    EXPECT_FALSE(device_matches(unended, name("USB\\VID_1A86&PID_7523")));
    unended = ch340_a;
    std::memset(unended.port_name, '7', sizeof unended.port_name);
    AdapterMatch match = no_match();
    take_if_matching(match, name("USB\\VID_1A86&PID_7523"), unended);
    EXPECT_EQ(match.found, AdapterFound::none);
    unended = ftdi_usb;
    std::memset(unended.instance_id, 'B', sizeof unended.instance_id);
    EXPECT_FALSE(device_matches(unended, name("USB\\VID_0403&PID_6001", "A50285BI")));
    EXPECT_TRUE(device_matches(unended, name("USB\\VID_0403&PID_6001")));
}

// What the window writes for a device is a setting the driver takes, and
// it names that device.
TEST(Adapter, TheNameOfADeviceIsASettingThatFindsIt)
{
    const struct {
        SerialDevice device;
        const char *text;  // "": no adapter (a port of the PC itself)
    } cases[] = {
        {ch340_a, "USB\\VID_1A86&PID_7523"},
        {ftdi_a, "USB\\VID_0403&PID_6001\\A50285BIA"},
        {ftdi_usb, "USB\\VID_0403&PID_6001\\A50285BI"},
        {composite, "USB\\VID_2341&PID_8036"},
        {builtin, ""},
        {printer, ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.device.instance_id);
        AdapterName adapter;
        EXPECT_EQ(adapter_of(row.device, adapter), row.text[0] != '\0');
        char text[sizeof(AdapterName)];
        adapter_text(adapter, text);
        EXPECT_STREQ(text, row.text);
        if (row.text[0] == '\0')
            continue;
        const std::string file = std::string("adapter=") + text;
        const PortSetting setting = parse_port_setting(file.data(), file.size());
        EXPECT_EQ(setting.fault, SettingFault::none);
        EXPECT_TRUE(device_matches(row.device, setting.adapter));
    }
}

TEST(Adapter, TheDeviceBehindAPort)
{
    const std::vector<SerialDevice> devices = {builtin, printer, ch340_a, ftdi_b};
    Listed listed = {&devices, {nullptr, 0}};
    SerialDevice found;
    ASSERT_TRUE(device_on_port(table_devices, &listed, 7, found));
    EXPECT_STREQ(found.instance_id, ch340_a.instance_id);
    ASSERT_TRUE(device_on_port(table_devices, &listed, 6, found));
    EXPECT_STREQ(found.instance_id, ftdi_b.instance_id);
    EXPECT_FALSE(device_on_port(table_devices, &listed, 9, found));
    EXPECT_FALSE(device_on_port(table_devices, &listed, 0, found));
    listed.failure = {"SetupDiGetClassDevsW", 5};
    EXPECT_FALSE(device_on_port(table_devices, &listed, 7, found));
}

// A port that follows its adapter on a scripted line, the system's devices
// a table the test changes: each look's news told once, the port opened on
// the COM port found, none opened (and nothing written) without one.
TEST(Adapter, APortFollowsItsAdapter)
{
    ScriptedLine line;
    line.now_us = 10'000'000;
    Port port(scripted_port_system, &line);
    report_changes(port, "velmor_1 (usb:)");
    std::vector<SerialDevice> devices = {builtin};
    Listed listed = {&devices, {nullptr, 0}};
    AdapterFollower follower = {};
    follower.name = name("USB\\VID_1A86&PID_7523");
    follow_adapter(port, follower, table_devices, &listed);
    describe_port(port, "", line_settings, reply_timeout_ms);
    const Text command = {reading_command, sizeof reading_command - 1};
    SerialDevice on_com11 = ch340_b;
    std::strcpy(on_com11.port_name, "COM11");
    const struct {
        const char *what;
        std::vector<SerialDevice> devices;
        bool unplug;              // the device goes and comes back before the reading
        LinkStatus status;        // of each of two readings
        const char *port_name;    // opened; null: none
        const char *told;         // the news, once; null: none
    } steps[] = {
        {"not plugged", {builtin}, false, LinkStatus::no_port, nullptr,
         "velmor_1 (usb:) : adaptateur USB\\VID_1A86&PID_7523 non branch\xE9"},
        {"plugged in", {builtin, ch340_a}, false, LinkStatus::ok, "\\\\.\\COM7",
         "velmor_1 (usb:) : adaptateur USB\\VID_1A86&PID_7523 trouv\xE9 sur COM7"},
        {"moved while open: still COM7 until it goes", {builtin, on_com11}, false, LinkStatus::ok, "\\\\.\\COM7",
         nullptr},
        {"moved: COM11", {builtin, on_com11}, true, LinkStatus::ok, "\\\\.\\COM11",
         "velmor_1 (usb:) : adaptateur USB\\VID_1A86&PID_7523 trouv\xE9 sur COM11"},
        {"a second one plugged in: still COM11 while it answers", {ch340_a, on_com11}, false, LinkStatus::ok,
         "\\\\.\\COM11", nullptr},
        {"two: neither", {ch340_a, on_com11}, true, LinkStatus::no_port, nullptr,
         "velmor_1 (usb:) : plusieurs adaptateurs USB\\VID_1A86&PID_7523 branch\xE9s : COM7, COM11 ; aucun n'est "
         "utilis\xE9 : ils n'ont pas de num\xE9ro de s\xE9rie, n'en brancher qu'un"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        devices = step.devices;
        if (step.unplug) {
            line.changes.push_back({line.now_us + 1000, false});
            line.changes.push_back({line.now_us + 2000, true});
            line.advance(line.now_us + 3000);
        }
        line.told.clear();
        line.received.clear();
        for (int reading = 0; reading < 2; ++reading) {
            line.answers = {{{0, std::string(default_reply) + "\r"}}};
            Text reply;
            EXPECT_EQ(exchange(port, command, reply), step.status);
        }
        if (step.port_name != nullptr)
            EXPECT_STREQ(opened_name(port), step.port_name);
        else
            EXPECT_EQ(line.received, "") << "nothing written without an adapter";
        // The link tells of the port itself (gone, open again); the
        // follower of the adapter.
        std::string told;
        std::vector<std::string> news;
        for (const std::string &one : line.told) {
            told += "[" + one + "]";
            if (one.find("VID_1A86&PID_7523") != std::string::npos)
                news.push_back(one);
        }
        if (step.told == nullptr) {
            EXPECT_TRUE(news.empty()) << told;
        } else {
            ASSERT_EQ(news.size(), 1u) << told;
            EXPECT_EQ(news[0].compare(0, std::strlen(step.told), step.told), 0) << told;
        }
    }
}

} // namespace
