// The USB adapter a setting file names, followed by the driver to whatever
// COM port it has, under Wine and through the driver's entries as a host
// calls them.  Devices are planted in the prefix's registry as the system
// lists them (the Ports class, hardware ids, PortName under "Device
// Parameters"); virtual meters answer on COM1 (111 mV), COM9 (909 mV) and
// COM11 (1111 mV), the last two started by adapter_ports.sh.  So a reading
// shows which port the driver opened, and each meter's count of bytes
// received shows that nothing was written where nothing may be.
#include "adapter.h"
#include "debug_output.h"
#include "driver_under_test.h"
#include "identity.h"
#include "meter.h"
#include "planted.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The two products the tests plant: one without a serial number of its
// own, one with.
const char ch340[] = "VID_1A86&PID_7523";
const char ftdi[] = "VID_0403&PID_6001";
const char *const products[] = {ch340, ftdi};

using Device = PlantedDevice;

void plant(const Device &device) { EXPECT_EQ(plant_device(device), "") << device.product << " on " << device.port; }

// Every device the tests planted, gone: the adapters unplugged.
void unplug_all()
{
    for (const char *product : products)
        unplug_product(product);
}

// velmor_1.dll in a folder of the run, with `setting` beside it as velmor_1.ini.
std::string place_driver(const std::string &setting)
{
    const char *run_dir = std::getenv("VMETER_RUN_DIR");
    EXPECT_NE(run_dir, nullptr);
    const std::string dll = copy_driver(std::string(VELMOR_DLL_DIR) + "/velmor_1.dll",
                                        std::string(run_dir ? run_dir : ".") + "\\adapter", setting);
    EXPECT_NE(dll, "");
    return dll;
}

const int meters[] = {1, 9, 11};

// The meters answering, each its own value, their records cleared.
void meters_answer()
{
    for (int port : meters) {
        meter_ok(port, "reset");
        meter_ok(port, "appear");
        meter_ok(port, "reply RD  " + std::string(port == 11 ? "1111" : port == 9 ? "0909" : "0111"));
        meter_ok(port, "clear");
    }
}

double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// First, while nothing in this process has loaded it: the system's device
// library is loaded only when the setting names an adapter, and not while
// the loader runs the driver's start-up, but at its first reading.
TEST(Adapter, TheDeviceLibraryIsLoadedOnlyForAnAdapterAtItsFirstReading)
{
    meters_answer();
    unplug_all();
    plant({ch340, "5&1A2B3C&0&1", "COM9"});
    HMODULE module = LoadLibraryA(place_driver("port=COM9\r\n").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(VELMOR_ENTRY(module, ead)(1), 909);
    EXPECT_EQ(GetModuleHandleA("setupapi.dll"), nullptr) << "loaded for a driver that names no adapter";
    FreeLibrary(module);
    module = LoadLibraryA(place_driver("adapter=USB\\VID_1A86&PID_7523\r\n").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA("setupapi.dll"), nullptr) << "loaded by the driver's start-up";
    EXPECT_EQ(VELMOR_ENTRY(module, ead)(1), 909);
    EXPECT_NE(GetModuleHandleA("setupapi.dll"), nullptr);
    FreeLibrary(module);
    unplug_all();
}

// The adapter moved to another socket while the host keeps the driver
// loaded and reads: its readings come back on the new port within 2 s.
TEST(Adapter, TheDriverFollowsItsAdapterToAnotherSocket)
{
    meters_answer();
    meter_ok(11, "vanish");
    unplug_all();
    plant({ch340, "5&1A2B3C&0&1", "COM9"});
    DebugOutput debug;
    HMODULE module = LoadLibraryA(place_driver("adapter=USB\\VID_1A86&PID_7523\r\n").c_str());
    ASSERT_NE(module, nullptr);
    const ead_fn ead = VELMOR_ENTRY(module, ead);
    EXPECT_EQ(std::string(VELMOR_ENTRY(module, titre)()), title_naming("usb:"));
    EXPECT_EQ(ead(1), 909);
    std::vector<std::string> told = debug.take();
    EXPECT_EQ(count_of(told, "velmor_1 (usb:) : adaptateur USB\\VID_1A86&PID_7523 pris dans velmor_1.ini"), 1)
        << all(told);
    EXPECT_EQ(count_of(told, "velmor_1 (usb:) : adaptateur USB\\VID_1A86&PID_7523 trouv\xE9 sur COM9"), 1) << all(told);

    // Unplugged: COM9 goes, and so does the device.
    meter_ok(9, "vanish");
    EXPECT_EQ(ead(1), absent_reading);
    // Plugged into the next socket: the same adapter, a new instance, COM11.
    unplug_all();
    plant({ch340, "5&1A2B3C&0&2", "COM11"});
    meter_ok(11, "appear");
    const auto plugged = std::chrono::steady_clock::now();
    double reading = absent_reading;
    while (reading != 1111 && elapsed_ms(plugged) < 2000)
        reading = ead(1);
    const double back_ms = elapsed_ms(plugged);
    EXPECT_EQ(reading, 1111);
    EXPECT_LE(back_ms, 2000);
    std::printf("readings again %.0f ms after the adapter was plugged into its new socket\n", back_ms);
    told = debug.take();
    EXPECT_EQ(count_of(told, "velmor_1 (usb:) : adaptateur USB\\VID_1A86&PID_7523 trouv\xE9 sur COM11"), 1) << all(told);
    FreeLibrary(module);
    unplug_all();
    meter_ok(9, "appear");
}

struct Case {
    const char *name;
    std::vector<Device> devices;
    const char *setting;
    double reading;                  // 909: COM9 opened, 1111: COM11; absent: none
    std::vector<std::string> told;   // in one line of the debug output
};

const Case cases[] = {
    {"not plugged", {}, "adapter=USB\\VID_1A86&PID_7523", absent_reading,
     {"adaptateur USB\\VID_1A86&PID_7523 non branch\xE9"}},
    {"another adapter plugged", {{ch340, "5&1A2B3C&0&1", "COM9"}}, "adapter=USB\\VID_0403&PID_6001",
     absent_reading, {"adaptateur USB\\VID_0403&PID_6001 non branch\xE9"}},
    {"the same kind, another serial number", {{ftdi, "A50285BI", "COM9"}}, "adapter=USB\\VID_0403&PID_6001\\A7XYZ12B",
     absent_reading, {"adaptateur USB\\VID_0403&PID_6001\\A7XYZ12B non branch\xE9"}},
    {"two alike: neither", {{ch340, "5&1A2B3C&0&1", "COM9"}, {ch340, "5&1A2B3C&0&2", "COM11"}},
     "adapter=usb\\vid_1a86&pid_7523", absent_reading,
     {"plusieurs adaptateurs usb\\vid_1a86&pid_7523 branch\xE9s : ", "COM9", "COM11", "n'en brancher qu'un"}},
    {"two with serial numbers: neither, both named", {{ftdi, "A50285BI", "COM9"}, {ftdi, "A7XYZ12B", "COM11"}},
     "adapter=USB\\VID_0403&PID_6001", absent_reading,
     {"plusieurs adaptateurs", "COM9 (n\xB0 de s\xE9rie A50285BI)", "COM11 (n\xB0 de s\xE9rie A7XYZ12B)"}},
    {"two with serial numbers: the one named", {{ftdi, "A50285BI", "COM9"}, {ftdi, "A7XYZ12B", "COM11"}},
     "adapter=USB\\VID_0403&PID_6001\\a7xyz12b", 1111, {"trouv\xE9 sur COM11"}},
};

// No guessing: without exactly one match the readings are absent, with
// their cause, and not a byte goes to any port (the driver's own COM1
// among them).
TEST(Adapter, NoneOrSeveralIsAbsentWithItsCauseAndWritesNothing)
{
    DebugOutput debug;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        meters_answer();
        unplug_all();
        for (const Device &device : row.devices)
            plant(device);
        debug.take();
        HMODULE module = LoadLibraryA(place_driver(std::string(row.setting) + "\r\n").c_str());
        ASSERT_NE(module, nullptr);
        for (int reading = 0; reading < 2; ++reading)
            EXPECT_EQ(VELMOR_ENTRY(module, ead)(1), row.reading);
        const std::vector<std::string> told = debug.take();
        int lines = 0;
        for (const std::string &line : told) {
            bool all_there = line.find("velmor_1 (usb:) : ") == 0;
            for (const std::string &words : row.told)
                all_there = all_there && line.find(words) != std::string::npos;
            lines += all_there;
        }
        EXPECT_EQ(lines, 1) << "once, whatever the readings: " << all(told);
        FreeLibrary(module);
        for (int port : meters)
            if (row.reading == absent_reading || port != (row.reading == 1111 ? 11 : 9))
                EXPECT_EQ(meter_ok(port, "count"), "0") << "bytes written to COM" << port;
    }
    unplug_all();
}

// velread --check beside the driver, its output and its exit status.
struct CheckRun {
    DWORD status;
    std::string output;
};

CheckRun velread_check(const std::string &dll)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE from_child = nullptr, to_parent = nullptr;
    EXPECT_TRUE(CreatePipe(&from_child, &to_parent, &inherited, 0));
    SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = to_parent;
    startup.hStdError = to_parent;
    std::string command = "\"" VELREAD_EXE "\" --check \"" + dll + "\"";
    PROCESS_INFORMATION child = {};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    CloseHandle(to_parent);
    CheckRun run = {~0u, ""};
    char chunk[256];
    DWORD got = 0;
    while (started && ReadFile(from_child, chunk, sizeof chunk, &got, nullptr) && got > 0)
        run.output.append(chunk, got);
    CloseHandle(from_child);
    EXPECT_TRUE(started) << command;
    if (!started)
        return run;
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &run.status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return run;
}

const struct {
    const char *name;
    std::vector<Device> devices;
    const char *setting;
    DWORD status;
    std::vector<std::string> said;
} check_cases[] = {
    {"found", {{ch340, "5&1A2B3C&0&2", "COM11"}}, "adapter=USB\\VID_1A86&PID_7523", 0,
     {"names the adapter USB\\VID_1A86&PID_7523; the driver takes the port it is plugged into, here COM11.",
      "all is well: COM11 answered", "velmor_1 (COM11): the meter answers"}},
    {"not plugged", {{ftdi, "A50285BI", "COM9"}}, "adapter=USB\\VID_1A86&PID_7523", 8,
     {"adapter not plugged in: no serial port of this PC is the adapter USB\\VID_1A86&PID_7523",
      "velmor_1 (USB\\VID_1A86&PID_7523): no meter, the adapter is not plugged in"}},
    {"two", {{ftdi, "A50285BI", "COM9"}, {ftdi, "A7XYZ12B", "COM11"}}, "adapter=USB\\VID_0403&PID_6001", 9,
     {"2 adapters USB\\VID_0403&PID_6001 are plugged in, COM9 (serial number A50285BI), COM11 (serial number "
      "A7XYZ12B)", "adapter=USB\\VID_0403&PID_6001\\NUMBER"}},
    {"beside a port", {{ch340, "5&1A2B3C&0&2", "COM11"}}, "port=COM11\r\nadapter=USB\\VID_1A86&PID_7523", 7,
     {"the port is given twice; keep one line, port= or adapter=", "setting file refused"}},
};

// velread --check finds the adapter as the driver does, and says where, or
// why not, with an exit status for each; nothing written without one.
TEST(Adapter, TheCheckSaysWhereTheAdapterIsOrWhyNot)
{
    for (const auto &row : check_cases) {
        SCOPED_TRACE(row.name);
        meters_answer();
        unplug_all();
        for (const Device &device : row.devices)
            plant(device);
        const CheckRun run = velread_check(place_driver(std::string(row.setting) + "\r\n"));
        EXPECT_EQ(run.status, row.status) << run.output;
        for (const std::string &words : row.said)
            EXPECT_NE(run.output.find(words), std::string::npos) << words << "\n" << run.output;
        if (row.status == 8 || row.status == 9)
            for (int port : meters)
                EXPECT_EQ(meter_ok(port, "count"), "0") << "bytes written to COM" << port;
    }
    unplug_all();
}

// What one look for the adapter costs, with the system's own list: the
// driver looks at each opening, never while the port is open.  Printed for
// docs/performance.md; bounded only loosely, the machine being shared.
TEST(Adapter, OneLookForTheAdapter)
{
    unplug_all();
    plant({ch340, "5&1A2B3C&0&1", "COM9"});
    plant({ftdi, "A50285BI", "COM11"});
    const AdapterName name = {"USB\\VID_1A86&PID_7523", ""};
    const auto first = std::chrono::steady_clock::now();
    AdapterMatch match = find_adapter(setupapi_devices, nullptr, name);
    const double first_ms = elapsed_ms(first);
    EXPECT_EQ(match.found, AdapterFound::one);
    EXPECT_EQ(match.port, 9u);
    constexpr int looks = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < looks; ++i)
        match = find_adapter(setupapi_devices, nullptr, name);
    const double each_ms = elapsed_ms(start) / looks;
    EXPECT_EQ(match.port, 9u);
    EXPECT_LT(each_ms, 250);
    std::printf("one look for the adapter: %.2f ms (the first, loading setupapi.dll: %.1f ms)\n", each_ms, first_ms);
    unplug_all();
}

} // namespace
