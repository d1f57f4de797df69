// The driver: start-up, identity, the meter reading and every calling form of
// the entries.  One source builds both deliverables; VELMOR_PORT_NUMBER (1 or
// 2) chooses the port and the identity texts, unless a setting file beside
// the DLL names another port or the USB adapter to follow (settingfile.h).
#include "velmor.h"

#include "adapter.h"
#include "meter.h"
#include "replyfield.h"
#include "settingfile.h"
#include "ucommw32.h"
#include "x87.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>

#ifndef VELMOR_PORT_NUMBER
#error "build with -DVELMOR_PORT_NUMBER=1 or 2"
#endif

#define VELMOR_STRING(x) #x
#define VELMOR_EXPAND(x) VELMOR_STRING(x)
#define VELMOR_PORT "com" VELMOR_EXPAND(VELMOR_PORT_NUMBER) ":"
#define VELMOR_NAME "velmor_" VELMOR_EXPAND(VELMOR_PORT_NUMBER)

namespace {

// The identity texts around the port they name (Windows-1252: 0xE8 is the e
// with grave accent).  The port is the build's own, or the one the setting
// file names, shown the same way: "com7:"; "usb:" for an adapter, whose COM
// port is found later and may change while the driver is loaded.
const char title_head[] = "phm\xE8" "tre LPH330T,";
const char detail_head[] = "DLL pour pHm\xE8" "tre Radiometer PHM330T, ";
const char detail_tail[] = ", Vantrelle, 26 nov 2007";
char identity_title[sizeof title_head + 16];
char identity_detail[sizeof detail_head + 16 + sizeof detail_tail];
// Leads the driver's reports in the debug output: "velmor_1 (com7:)".
char reporter[sizeof VELMOR_NAME + 20];
const char empty_text[] = "";

const double absent = absent_reading;
// The host declarations' failure values are the meter's.
static_assert(VELMOR_ABSENT == absent_reading, "VELMOR_ABSENT is not the absent reading");
static_assert(VELMOR_ABSENT_HUNDREDTHS == scaled_absent(channels[0]), "VELMOR_ABSENT_HUNDREDTHS is not pH's absent integer");
static_assert(VELMOR_ABSENT == scaled_absent(channels[1]), "VELMOR_ABSENT is not the millivolts' absent integer");

// pead's results, one slot per thread that reads through it: a result stays
// as it was returned until the same thread calls pead again, whatever other
// threads read meanwhile.  A slot is the thread's from its first pead until
// it ends.  A fixed table rather than the system's thread storage, which a
// driver loaded while the host's threads already run cannot rely on; threads
// beyond it share the last slot, as every thread once did.
struct ResultSlot {
    volatile LONG thread;  // its id; 0: free (no thread has id 0)
    double value;
};
constexpr int result_slots = 64;
ResultSlot pead_slots[result_slots + 1];

double *pead_slot()
{
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    for (ResultSlot &slot : pead_slots)
        if (slot.thread == self)
            return &slot.value;
    for (int i = 0; i < result_slots; ++i)
        if (InterlockedCompareExchange(&pead_slots[i].thread, self, 0) == 0)
            return &pead_slots[i].value;
    return &pead_slots[result_slots].value;
}

void free_pead_slot()
{
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    for (int i = 0; i < result_slots; ++i)
        if (pead_slots[i].thread == self)
            InterlockedExchange(&pead_slots[i].thread, 0);
}

double psad_slot;

// The meter's port, the driver's one: every reading of every thread goes
// through it, taking turns.
Port meter_port;
// The adapter the setting file names, which the port follows; unused without one.
AdapterFollower meter_adapter;

// Appends zero-terminated texts to `out`, cut to fit.
template <std::size_t size> void compose(char (&out)[size], std::initializer_list<const char *> parts)
{
    std::size_t at = 0;
    for (const char *part : parts)
        for (; *part != '\0' && at + 1 < size; ++part)
            out[at++] = *part;
    out[at] = '\0';
}

// The file's words at fault, fit for a report: control bytes as '?'.
void printable(char *text)
{
    for (; *text != '\0'; ++text)
        if (static_cast<unsigned char>(*text) < 0x20 || *text == 0x7F)
            *text = '?';
}

// Where the setting file took the driver, or why it did not, in the debug
// output.
void report_setting(const SettingFile &file, const char *port)
{
    char name[128];
    setting_file_name(file, name);
    const PortSetting &setting = file.setting;
    char message[512];
    if (setting.fault == SettingFault::none && setting.adapter.hardware_id[0] != '\0') {
        char adapter[sizeof(AdapterName)];
        adapter_text(setting.adapter, adapter);
        printable(adapter);
        compose(message, {"adaptateur ", adapter, " pris dans ", name,
                          " ; son port est cherch\xE9 \xE0 la premi\xE8re lecture, et de nouveau s'il dispara\xEEt"});
        report_state(reporter, message);
        return;
    }
    if (setting.fault == SettingFault::none) {
        if (setting.port == 0)
            return;
        compose(message, {"port ", port, " pris dans ", name});
        report_state(reporter, message);
        return;
    }
    char quoted[sizeof setting.text];
    compose(quoted, {setting.text});
    printable(quoted);
    char line[12];
    unsigned number = setting.line;
    std::size_t at = sizeof line - 1;
    line[at] = '\0';
    do {
        line[--at] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && at > 0);
    if (setting.line > 0)
        compose(message, {"r\xE9glage refus\xE9 dans ", name, ", ligne ", line + at, " (\xAB ", quoted, " \xBB) : ",
                          setting_fault_french(setting.fault), " ; le port par d\xE9" "faut ", port, " est utilis\xE9"});
    else
        compose(message, {"r\xE9glage refus\xE9 (", name, ") : ", setting_fault_french(setting.fault),
                          " ; le port par d\xE9" "faut ", port, " est utilis\xE9"});
    report_state(reporter, message);
}

// Start-up: the port from the setting file beside the DLL, or the build's
// own; the identity texts that name it; then the port opened.  An adapter
// is looked for at the first reading, not here: the system's device list
// must not be loaded and asked while the loader runs DllMain.
void startup(HMODULE module)
{
    static SettingFile file;
    read_setting_file(module, file);
    const bool adapter = file.setting.adapter.hardware_id[0] != '\0';
    char device[16] = VELMOR_PORT;
    char label[16] = VELMOR_PORT;
    if (file.setting.port != 0) {
        port_device_name(file.setting.port, device);
        port_label(file.setting.port, label);
    } else if (adapter) {
        compose(label, {"usb:"});
    }
    compose(identity_title, {title_head, label});
    compose(identity_detail, {detail_head, label, detail_tail});
    compose(reporter, {VELMOR_NAME " (", label, ")"});
    if (file.exists)
        report_setting(file, label);
    report_changes(meter_port, reporter);
    if (adapter) {
        meter_adapter.name = file.setting.adapter;
        follow_adapter(meter_port, meter_adapter, setupapi_devices, nullptr);
        describe_port(meter_port, "", line_settings, reply_timeout_ms);
        return;
    }
    // The load succeeds without a port: readings are then absent until it
    // opens, which the link tries again at each reading.
    openport(meter_port, device, line_settings, reply_timeout_ms);
}

} // namespace

extern "C" {

// Start-up and unload.

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        startup(module);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded by FreeLibrary while the process goes on: give the port
        // back, so that loading the driver again reads the meter again.
        // At process end the system closes it.
        close_port(meter_port);
    } else if (reason == DLL_THREAD_DETACH) {
        free_pead_slot();
    }
    return TRUE;
}

// Identity.

const char *VELMOR_REG titre(void) { return identity_title; }
const char *VELMOR_REG detail(void) { return identity_detail; }

// The meter reading.

namespace {

// The number in the field of the meter's reply to one reading command that
// `channel` (its row, null for a channel the meter does not have) cuts; not
// present when there is none.  While another thread's reading is in progress
// it waits for its turn; not present, without touching the port, when the
// turn did not come within the time-out.
Decimal read_channel(const ChannelFacts *channel)
{
    const Decimal none = {false, 0, 0};
    if (claim_port(meter_port) != LinkStatus::ok)
        return none;
    // A channel the meter does not have sends nothing and still awaits a line.
    const Text command = channel != nullptr ? Text{reading_command, sizeof reading_command - 1} : Text{"", 0};
    Text reply = {"", 0};
    const LinkStatus status = exchange(meter_port, command, reply);
    const Decimal reading
        = status == LinkStatus::ok && channel != nullptr ? decimal_from_reply(reply.bytes, reply.length, *channel) : none;
    release_port(meter_port);
    return reading;
}

} // namespace

double VELMOR_REG ead(std::int32_t channel)
{
    return decimal_value(read_channel(channel_facts(channel)));
}

// ea takes channels 0 to 2 to the reading: the meter's two, and channel 2,
// whose reading sends nothing and waits out the time-out for a line, as ead
// does for every channel without a row.  From 3 up, and for every negative
// channel, it answers at once.  Hosts have always seen ea do so and may pace
// their polling on it: the bound is one beyond the channels on purpose.
constexpr std::uint32_t ea_reading_channels = 3;

std::int32_t VELMOR_REG ea(std::int32_t channel)
{
    if (static_cast<std::uint32_t>(channel) >= ea_reading_channels)
        return VELMOR_ABSENT;
    const ChannelFacts *facts = channel_facts(channel);
    const Decimal reading = read_channel(facts);
    if (facts == nullptr)
        return VELMOR_ABSENT;
    // Scaled from the reply's digits, not from the nearest double: 7.02 x 100
    // in doubles lies just below 702 and would round down to 701.
    return reading.present ? static_cast<std::int32_t>(scaled_decimal(reading, facts->scale, current_rounding_mode()))
                           : scaled_absent(*facts);
}

const char *VELMOR_REG nead(std::int32_t channel)
{
    const ChannelFacts *facts = channel_facts(channel);
    return facts != nullptr ? facts->unit : empty_text;
}

const char *VELMOR_REG nea(std::int32_t channel)
{
    const ChannelFacts *facts = channel_facts(channel);
    return facts != nullptr ? facts->scaled_unit : empty_text;
}

// Outputs and digital channels: the meter has none.

std::int32_t VELMOR_REG sa(std::int32_t, std::int32_t) { return VELMOR_ABSENT; }
const char *VELMOR_REG nsa(void) { return empty_text; }
double VELMOR_REG sad(std::int32_t, double) { return absent; }
const char *VELMOR_REG nsad(std::int32_t) { return empty_text; }
std::int32_t VELMOR_REG rsa(std::int32_t) { return VELMOR_ABSENT; }
double VELMOR_REG rsad(std::int32_t) { return absent; }
std::int32_t VELMOR_REG eb(std::int32_t) { return VELMOR_ABSENT; }
const char *VELMOR_REG neb(std::int32_t) { return empty_text; }
std::int32_t VELMOR_REG sb(std::int32_t, std::int32_t) { return VELMOR_ABSENT; }
const char *VELMOR_REG nsb(std::int32_t) { return empty_text; }
std::int32_t VELMOR_REG rsb(std::int32_t) { return VELMOR_ABSENT; }

// Results through an address, for hosts that cannot take a floating-point
// result in ST(0).  pead's slot is the calling thread's own (see pead_slot);
// psad's always holds the absent value.

const double *VELMOR_REG pead(std::int32_t channel)
{
    const double reading = ead(channel);
    double *slot = pead_slot();
    *slot = reading;
    return slot;
}

const double *VELMOR_REG psad(std::int32_t, const double *value)
{
    // The value is read, though unused, so that a bad address faults here as
    // in any entry that takes a value.  Nothing here touches the x87: the
    // value is read as two words (a signalling NaN loaded there would raise
    // an exception in a host that unmasks them), and the absent value goes
    // into the slot as two words, after the read, so a host that survives
    // the fault is not left with a value on its x87 stack.
    const volatile std::uint32_t *words = reinterpret_cast<const volatile std::uint32_t *>(value);
    (void)words[0];
    (void)words[1];
    std::uint32_t absent_words[2];
    std::memcpy(absent_words, &absent, sizeof absent_words);
    volatile std::uint32_t *slot = reinterpret_cast<volatile std::uint32_t *>(&psad_slot);
    slot[0] = absent_words[0];
    slot[1] = absent_words[1];
    return &psad_slot;
}

// The stdcall forms.  On x86-64 the export list gives the twins of register
// entries their twin's own address.

#if !defined(__x86_64__)
std::int32_t VELMOR_STD stdea(std::int32_t channel) { return ea(channel); }
const char *VELMOR_STD stdnea(std::int32_t channel) { return nea(channel); }
double VELMOR_STD stdead(std::int32_t channel) { return ead(channel); }
const char *VELMOR_STD stdnead(std::int32_t channel) { return nead(channel); }
std::int32_t VELMOR_STD stdsa(std::int32_t channel, std::int32_t value) { return sa(channel, value); }
const char *VELMOR_STD stdnsa(void) { return nsa(); }
double VELMOR_STD stdsad(std::int32_t channel, double) { return sad(channel, 0.0); }
const char *VELMOR_STD stdnsad(std::int32_t channel) { return nsad(channel); }
double VELMOR_STD stdrsad(std::int32_t channel) { return rsad(channel); }
std::int32_t VELMOR_STD stdeb(std::int32_t channel) { return eb(channel); }
const char *VELMOR_STD stdneb(std::int32_t channel) { return neb(channel); }
std::int32_t VELMOR_STD stdsb(std::int32_t channel, std::int32_t value) { return sb(channel, value); }
const char *VELMOR_STD stdnsb(std::int32_t channel) { return nsb(channel); }
std::int32_t VELMOR_STD stdrsb(std::int32_t channel) { return rsb(channel); }
const char *VELMOR_STD stdtitre(void) { return titre(); }
const char *VELMOR_STD stddetail(void) { return detail(); }
#endif
float VELMOR_STD stdeas(std::int32_t channel) { return to_single(ead(channel)); }
float VELMOR_STD stdsas(std::int32_t channel, float) { return to_single(sad(channel, 0.0)); }
float VELMOR_STD stdrsas(std::int32_t channel) { return to_single(rsad(channel)); }

} // extern "C"
