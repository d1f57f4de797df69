// The driver end to end under Wine: load, identity, line settings, readings
// and their scaling against the virtual meter, time-outs, unload and reload.
// Faults of the line, the meter and the host are the fault table's
// (faults_test.cpp); the parsing of a reply is the native tests'.
#include "driver_under_test.h"
#include "identity.h"
#include "meter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const double absent = absent_reading;

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        meter_ok(1, "reset");
        module = load_driver(1);
        ASSERT_NE(module, nullptr);
        ead = VELMOR_ENTRY(module, ead);
        ea = VELMOR_ENTRY(module, ea);
        ASSERT_TRUE(ead && ea);
        meter_ok(1, "clear");
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
        meter_ok(1, "reset");
    }

    HMODULE module = nullptr;
    ead_fn ead = nullptr;
    ea_fn ea = nullptr;
};

TEST(Identity, TitleAndDetailOfBothDeliverables)
{
    for (const int port : {1, 2}) {
        HMODULE module = load_driver(port);
        ASSERT_NE(module, nullptr) << port;
        const auto titre = VELMOR_ENTRY(module, titre);
        const auto detail = VELMOR_ENTRY(module, detail);
        EXPECT_EQ(std::string(titre()), title_of(port));
        EXPECT_EQ(std::string(detail()), detail_of(port));
        EXPECT_EQ(titre(), titre()) << "the same text on every call";
        EXPECT_EQ(detail(), detail());
        FreeLibrary(module);
    }
}

TEST(Identity, UnitNames)
{
    meter_ok(1, "reset");
    HMODULE module = load_driver(1);
    ASSERT_NE(module, nullptr);
    const auto nea = VELMOR_ENTRY(module, nea);
    const auto nead = VELMOR_ENTRY(module, nead);
    struct {
        int channel;
        const char *nea;
        const char *nead;
    } const units[] = {{0, "pH*100", "pH"}, {1, "mV", "mV"}, {2, "", ""}, {-1, "", ""}, {0x7FFFFFFF, "", ""}};
    for (const auto &u : units) {
        ASSERT_NE(nea(u.channel), nullptr);
        ASSERT_NE(nead(u.channel), nullptr);
        EXPECT_STREQ(nea(u.channel), u.nea) << u.channel;
        EXPECT_STREQ(nead(u.channel), u.nead) << u.channel;
    }
    EXPECT_EQ(meter_ok(1, "commands"), "0") << "unit names never touch the port";
    FreeLibrary(module);
}

// What the driver hands the system at load, recorded by patching the three
// kernel32 entries in this process: a pseudo-terminal shows only the speed
// and the stop bits, and Wine does not enforce exclusive access.
struct PortCalls {
    std::string name;
    DWORD access = 0, share_mode = 0xFFFFFFFF, disposition = 0;
    DCB state = {};
    COMMTIMEOUTS timeouts = {};
    int created = 0, states = 0, timeout_records = 0;
};
PortCalls port_calls;

// The port is not really opened: the rest of start-up then fails inside
// the system, as without a port.
HANDLE WINAPI record_create_file(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                                 DWORD, HANDLE)
{
    port_calls.name = name ? name : "";
    port_calls.access = access;
    port_calls.share_mode = share_mode;
    port_calls.disposition = disposition;
    ++port_calls.created;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI record_set_comm_state(HANDLE, LPDCB state)
{
    port_calls.state = *state;
    ++port_calls.states;
    return TRUE;
}

BOOL WINAPI record_set_comm_timeouts(HANDLE, LPCOMMTIMEOUTS timeouts)
{
    port_calls.timeouts = *timeouts;
    ++port_calls.timeout_records;
    return TRUE;
}

// A jump to `hook` over the first bytes of a kernel32 entry, and back.  On
// x86-64 the hook may lie beyond a 32-bit displacement: the jump is
// jmp [rip+0] followed by the hook's address.
#if defined(__x86_64__)
constexpr std::size_t jump_size = 14;
#else
constexpr std::size_t jump_size = 5;
#endif

struct Patch {
    unsigned char *at;
    unsigned char saved[jump_size];
};

Patch patch(const char *entry, const void *hook)
{
    Patch p = {reinterpret_cast<unsigned char *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), entry)), {}};
    DWORD protection;
    VirtualProtect(p.at, jump_size, PAGE_EXECUTE_READWRITE, &protection);
    std::memcpy(p.saved, p.at, jump_size);
#if defined(__x86_64__)
    const unsigned char jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(p.at, jump, sizeof jump);
    std::memcpy(p.at + sizeof jump, &hook, sizeof hook);
#else
    const std::int32_t offset = static_cast<std::int32_t>(reinterpret_cast<const unsigned char *>(hook) - (p.at + 5));
    p.at[0] = 0xE9;
    std::memcpy(p.at + 1, &offset, 4);
#endif
    VirtualProtect(p.at, jump_size, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), p.at, jump_size);
    return p;
}

void unpatch(const Patch &p)
{
    DWORD protection;
    VirtualProtect(p.at, jump_size, PAGE_EXECUTE_READWRITE, &protection);
    std::memcpy(p.at, p.saved, jump_size);
    VirtualProtect(p.at, jump_size, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), p.at, jump_size);
}

TEST(Lifecycle, LoadOpensThePortAloneAt9600None8And1WithOneSecondTimeOuts)
{
    port_calls = PortCalls();
    const Patch patches[] = {patch("CreateFileA", reinterpret_cast<const void *>(&record_create_file)),
                             patch("SetCommState", reinterpret_cast<const void *>(&record_set_comm_state)),
                             patch("SetCommTimeouts", reinterpret_cast<const void *>(&record_set_comm_timeouts))};
    HMODULE module = load_driver(2);
    for (const Patch &p : patches)
        unpatch(p);
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);

    ASSERT_EQ(port_calls.created, 1);
    EXPECT_EQ(port_calls.name, "com2:");
    EXPECT_EQ(port_calls.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(port_calls.share_mode, 0u) << "the port is held alone";
    EXPECT_EQ(port_calls.disposition, static_cast<DWORD>(OPEN_EXISTING));
    ASSERT_EQ(port_calls.states, 1);
    EXPECT_EQ(port_calls.state.BaudRate, 9600u);
    EXPECT_EQ(port_calls.state.Parity, NOPARITY);
    EXPECT_EQ(port_calls.state.ByteSize, 8);
    EXPECT_EQ(port_calls.state.StopBits, ONESTOPBIT);
    ASSERT_EQ(port_calls.timeout_records, 1);
    EXPECT_EQ(port_calls.timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(port_calls.timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(port_calls.timeouts.ReadTotalTimeoutConstant, 1000u);
    EXPECT_EQ(port_calls.timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(port_calls.timeouts.WriteTotalTimeoutConstant, 1000u);
}

TEST(Lifecycle, LoadSetsTheLineTo9600BaudOneStopBit)
{
    // A fresh line of the meter starts at 1200 baud, 2 stop bits.
    meter_ok(1, "reset");
    meter_ok(1, "appear");
    EXPECT_EQ(meter_ok(1, "settings"), "speed=1200 stop=2");
    HMODULE module = load_driver(1);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(meter_ok(1, "settings"), "speed=9600 stop=1");
    FreeLibrary(module);
}

struct ReadingCase {
    const char *reply;
    int channel;
    double ead;
    int ea;
};

// The reply reaches ead and ea whole, and ea scales each channel: the
// parsing itself is the native tests' (tests/native).
TEST_F(Driver, ReadsAndScalesTheChannelFromTheReply)
{
    const ReadingCase cases[] = {
        {"RD  0123 mV pH 7.02", 0, 7.02, 702},    // hundredths of a pH
        {"RD  0123 mV pH 7.02", 1, 123.0, 123},   // whole millivolts
        {"07.02", 0, absent, -77700},             // absent, scaled like a pH
        {"abc", 1, absent, -777},
        {"abcd.", 1, absent, -777},               // no digit: nothing measured
        {"RD  ---- mV pH --.--", 0, absent, -77700},
        {"mV: 2.5", 1, 2.5, 2},                   // ties to even
        {"abcd7.5", 1, 7.5, 8},
    };
    for (const ReadingCase &c : cases) {
        meter_ok(1, std::string("reply ") + c.reply);
        EXPECT_EQ(ead(c.channel), c.ead) << "'" << c.reply << "' channel " << c.channel;
        EXPECT_EQ(ea(c.channel), c.ea) << "'" << c.reply << "' channel " << c.channel;
    }
    // Each reading sends "?RD" and a carriage return, nothing else.
    EXPECT_EQ(meter_ok(1, "commands"), std::to_string(2 * (sizeof cases / sizeof cases[0])));
    meter_ok(1, "clear");
    ead(0);
    EXPECT_EQ(meter_ok(1, "received"), meter_hex(reading_command));
}

TEST_F(Driver, AnswersAsSoonAsTheCarriageReturnArrives)
{
    meter_ok(1, "reply pH 7.02 ");
    const double delay = 200;
    meter_ok(1, "delay " + std::to_string(static_cast<int>(delay)));
    const double start = now_ms();
    EXPECT_EQ(ead(0), 7.02);
    const double took = now_ms() - start;
    EXPECT_GE(took, at_least(delay));
    EXPECT_LT(took, answered_by(delay));
}

TEST_F(Driver, NoAnswerGivesTheAbsentValueAfterTheTimeOut)
{
    meter_ok(1, "silent on");
    double start = now_ms();
    EXPECT_EQ(ead(0), absent);
    double took = now_ms() - start;
    EXPECT_GE(took, timed_out_ms());
    EXPECT_LT(took, timed_out_by());
    EXPECT_EQ(ea(0), -77700);
    EXPECT_EQ(ea(1), -777);

    // A reply without its carriage return is thrown away.
    meter_ok(1, "silent off");
    meter_ok(1, "cr off");
    meter_ok(1, "reply pH 7.02 ");
    start = now_ms();
    EXPECT_EQ(ead(0), absent);
    EXPECT_GE(now_ms() - start, timed_out_ms());
}

TEST(Lifecycle, UnloadGivesThePortBackAndReloadReadsAgain)
{
    meter_ok(1, "reset");
    meter_ok(1, "reply pH 7.02 ");
    for (int round = 0; round < 2; ++round) {
        HMODULE module = load_driver(1);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(meter_ok(1, "holders"), "1") << "round " << round;
        EXPECT_EQ(VELMOR_ENTRY(module, ead)(0), 7.02) << "round " << round;
        FreeLibrary(module);
        EXPECT_EQ(meter_ok(1, "holders"), "0") << "round " << round;
    }
}

TEST(Lifecycle, LoadAndReadingsLeaveTheControlWordAlone)
{
    meter_ok(1, "reset");
    meter_ok(1, "reply pH 7.02 ");
    const std::uint32_t before = floating_point_control();
    for (std::uint32_t word : {c_host, pascal_host}) {
        set_floating_point_control(word);
        HMODULE module = load_driver(1);
        ASSERT_NE(module, nullptr);
        const double reading = VELMOR_ENTRY(module, ead)(0);
        const int scaled = VELMOR_ENTRY(module, ea)(0);
        FreeLibrary(module);
        const std::uint32_t after = floating_point_control();
        set_floating_point_control(before);
        EXPECT_EQ(after, word);
        EXPECT_EQ(reading, 7.02);
        EXPECT_EQ(scaled, 702);
    }
}

} // namespace
