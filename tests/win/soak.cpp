// soak: thousands of readings through velmor_1.dll against the virtual meter
// on COM1, which plays a random mix of good replies and faults.  Each reply
// is made here from numbers chosen here, so every reading is checked against
// the number that was put on the line, not against anything the driver
// computes.  A reading is wrong when it is neither that number nor, where the
// fault leaves no value, the absent value.
//
// Readings follow each other at once, with no pause for a late reply to land,
// as hosts read.  A reading that gives the value of an earlier play's line is
// stale, and counted apart from other wrong readings.
//
// Run by tests/soak.sh (make soak) under Wine, with VMETER_RUN_DIR set by
// tools/wine_env.sh.  The expected doubles are computed with SSE arithmetic
// (see soak.cmake), where n / 100.0 is the double nearest n / 100.
#include "driver_under_test.h"
#include "meter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const double absent = absent_reading;
const unsigned default_seed = 20071126;
const int default_readings = 10000;
const int timeout_ms = static_cast<int>(reply_timeout_ms);

// A decimal number as it stands on the line: n / 10^decimals.
struct Value {
    bool present;
    int n;
    int decimals;
};

const Value no_value = {false, 0, 0};

// The values a line on the wire holds for channel 0 and channel 1.
struct LineValues {
    Value channel[2];
};

// What the meter does for one reading, and what the reading must give.
struct Play {
    const char *kind;
    std::string reply;   // the line, without its carriage return
    // The meter's control commands that set its behaviour apart from the
    // start-up one (none: it answers as it starts).
    std::vector<std::string> settings;
    std::string before;  // bytes waiting on the line before the command
    std::string later;   // bytes that come 40 ms after them, during the reading
    int pause_ms = 0;    // between the bytes before and the reading
    bool two_threads = false;  // a second thread reads the other channel through pead at once
    bool owes = false;   // the meter's line is not over when the reading is
    Value expected = no_value;
    std::vector<LineValues> lines;         // the lines of the reply
    std::vector<LineValues> before_lines;  // the lines waiting before the command
};

// The kinds of play and how often each comes, per thousand readings.  Those
// that wait out the time-out (or most of it) cost about a second each and
// stay rare.
struct Kind {
    const char *name;
    int per_thousand;
};
const Kind kinds[] = {
    {"good", 440},         {"line feed", 100},      {"paced line feed", 20}, {"noise", 150},
    {"stale input", 60},   {"stale chunks", 30},    {"bursts", 40},          {"two lines", 40},
    {"lone CR", 20},       {"short delay", 40},     {"overlong line", 18},   {"two threads", 30},
    {"delay below", 3},    {"delay above", 3},      {"no CR", 3},            {"silence", 3},
};
const int kind_count = sizeof kinds / sizeof kinds[0];

using Random = std::mt19937;

int uniform(Random &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Random bytes of any value except those in `except`.
std::string noise(Random &random, int length, const std::string &except)
{
    std::string bytes;
    while (static_cast<int>(bytes.size()) < length) {
        const char c = static_cast<char>(uniform(random, 0, 255));
        if (except.find(c) == std::string::npos)
            bytes += c;
    }
    return bytes;
}

std::string format(const char *pattern, int a, int b = 0)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// A reply line with a fresh pH (hundredths, 0.00 to 14.00) and millivolts
// (positions 5 to 8), and the value of `channel` in it.  The pH stands
// around the line's first point; millivolts with a decimal point would move
// that point, so they come only when the millivolts are read.
std::string good_line(Random &random, int channel, Value &value, std::vector<LineValues> &lines,
                      const std::string &prefix = "RD  ", const std::string &middle = " mV ",
                      const std::string &suffix = "")
{
    const int ph = uniform(random, 0, 1400);
    const std::string ph_field = format("%2d.%02d", ph / 100, ph % 100);
    std::string mv_field;
    const int mv = uniform(random, 0, 999);
    Value mv_value = {true, mv, 0};
    switch (uniform(random, 0, channel == 1 ? 3 : 2)) {
    case 0:
        mv_field = format("%04d", mv);
        break;
    case 1:
        mv_field = format("-%03d", mv);  // the sign is not part of the reading
        break;
    case 2:
        mv_field = format("%4d", mv);
        break;
    default:
        mv_field = format("%2d.%d", mv / 10, mv % 10);
        mv_value = {true, mv, 1};
        break;
    }
    value = channel == 0 ? Value{true, ph, 2} : mv_value;
    lines.push_back({{Value{true, ph, 2}, mv_value}});
    return prefix + mv_field + middle + "pH" + ph_field + suffix;
}

Play make_play(Random &random, int kind, int channel)
{
    Play play;
    play.kind = kinds[kind].name;
    const std::string name = kinds[kind].name;
    if (name == "good") {
        play.reply = good_line(random, channel, play.expected, play.lines);
    } else if (name == "line feed") {
        play.reply = good_line(random, channel, play.expected, play.lines);
        play.settings = {"lf on"};
    } else if (name == "paced line feed") {
        // At 9600 baud the line feed comes a byte time after the carriage
        // return, when the reading is already over.
        play.reply = good_line(random, channel, play.expected, play.lines);
        play.settings = {"lf on", "pace on"};
    } else if (name == "noise") {
        // Anything but the line end around the fields; no point before the
        // pH, whose place is found from the first point; and no line feed
        // first, which would be the end of an earlier line.
        std::string prefix = noise(random, 4, "\r.");
        if (prefix[0] == '\n')
            prefix[0] = '\xFF';
        const std::string middle = noise(random, uniform(random, 0, 20), "\r.");
        const std::string suffix = noise(random, uniform(random, 0, 30), "\r");
        play.reply = good_line(random, channel, play.expected, play.lines, prefix, middle, suffix);
    } else if (name == "stale input") {
        Value stale;
        switch (uniform(random, 0, 2)) {
        case 0:
            play.before = good_line(random, channel, stale, play.before_lines) + "\r";
            break;
        case 1:
            play.before = noise(random, uniform(random, 1, 40), "\r");
            break;
        default:
            play.before = good_line(random, channel, stale, play.before_lines) + "\r" + good_line(random, channel, stale, play.before_lines);
            break;
        }
        play.reply = good_line(random, channel, play.expected, play.lines);
    } else if (name == "stale chunks") {
        // Stale input that ends inside a line; the end of that line and a
        // whole line come in one chunk 40 ms later, 10 to 30 ms into the
        // reading.
        Value stale;
        play.before = noise(random, uniform(random, 0, 3), "\r") + good_line(random, channel, stale, play.before_lines);
        play.later = "\r" + good_line(random, channel, stale, play.before_lines) + "\r";
        play.pause_ms = uniform(random, 10, 30);
        play.reply = good_line(random, channel, play.expected, play.lines);
    } else if (name == "two threads") {
        // Both channels of one line (no point in the millivolts, which
        // would move the pH), the second through pead on another thread
        // while the first waits for the meter.
        Value ph;
        play.reply = good_line(random, 0, ph, play.lines);
        play.expected = play.lines[0].channel[channel];
        play.settings = {"delay " + std::to_string(uniform(random, 5, 30))};
        play.two_threads = true;
    } else if (name == "bursts") {
        play.reply = good_line(random, channel, play.expected, play.lines);
        const int bytes = uniform(random, 2, 8);
        play.settings = {"split " + std::to_string(bytes) + " " + std::to_string(uniform(random, 0, 2))};
    } else if (name == "two lines") {
        Value second;
        play.reply = good_line(random, channel, play.expected, play.lines) + "\r" + good_line(random, channel, second, play.lines);
    } else if (name == "lone CR") {
        play.reply = "";
    } else if (name == "short delay") {
        play.reply = good_line(random, channel, play.expected, play.lines);
        play.settings = {"delay " + std::to_string(uniform(random, 1, 50))};
    } else if (name == "overlong line") {
        // Longer than any line the meter sends: no value, however good
        // its first bytes look.
        Value ignored;
        const std::size_t length = static_cast<std::size_t>(uniform(random, 2100, 4000));
        play.reply = good_line(random, channel, ignored, play.lines);
        while (play.reply.size() < length)
            play.reply += " " + good_line(random, channel, ignored, play.lines);
    } else if (name == "delay below") {
        // Well clear of the time-out, on either side: within 50 ms of it
        // either outcome is right.
        play.reply = good_line(random, channel, play.expected, play.lines);
        play.settings = {"delay " + std::to_string(uniform(random, timeout_ms - 400, timeout_ms - 100))};
    } else if (name == "delay above") {
        Value late;
        play.reply = good_line(random, channel, late, play.lines);
        play.settings = {"delay " + std::to_string(uniform(random, timeout_ms + 100, timeout_ms + 400))};
        play.owes = true;
    } else if (name == "no CR") {
        Value unended;
        play.reply = good_line(random, channel, unended, play.lines);
        play.settings = {"cr off"};
        play.owes = true;
    } else {  // silence
        play.settings = {"silent on"};
        play.owes = true;
    }
    return play;
}

// The meter behind COM1, over one control connection, remembering whether
// the last play set it apart from its start-up behaviour.
struct Meter {
    MeterConn conn;
    bool set_apart = false;
};

void command(Meter &meter, const std::string &line)
{
    meter_required("soak", 1, meter.conn, line);
}

void set_up(Meter &meter, const Play &play)
{
    if (meter.set_apart)
        command(meter, "defaults");
    for (const std::string &setting : play.settings)
        command(meter, setting);
    meter.set_apart = !play.settings.empty();
    command(meter, "reply " + meter_escaped(play.reply));
    if (!play.before.empty()) {
        command(meter, "send " + meter_escaped(play.before));
        meter_wait_until_sent(meter.conn);
    }
    if (!play.later.empty())
        command(meter, "later 40 " + meter_escaped(play.later));
    if (play.pause_ms > 0)
        Sleep(static_cast<DWORD>(play.pause_ms));
}

// The entries a reading goes through.
enum Entry { entry_ead, entry_ea, entry_stdead, entry_stdeas, entry_pead, entry_count };
const char *const entry_names[] = {"ead", "ea", "stdead", "stdeas", "pead"};

struct Driver {
    ead_fn ead;
    ea_fn ea;
    stdead_fn stdead;
    stdeas_fn stdeas;
    pead_fn pead;
};

// One reading's play: its kind, the channel and entry it reads through, and
// what the meter does.  The driver run and the baseline draw the same
// sequence from the same seed.
struct Draw {
    int kind;
    int channel;
    Entry entry;
    Play play;
};

Draw draw(Random &random)
{
    int pick = uniform(random, 0, 999);
    int kind = 0;
    while (pick >= kinds[kind].per_thousand) {
        pick -= kinds[kind].per_thousand;
        ++kind;
    }
    const int channel = uniform(random, 0, 1);
    const Entry entry = static_cast<Entry>(uniform(random, 0, entry_count - 1));
    return {kind, channel, entry, make_play(random, kind, channel)};
}

double power_of_ten(int decimals)
{
    return decimals == 0 ? 1.0 : decimals == 1 ? 10.0 : 100.0;
}

// ea: hundredths of a pH, whole millivolts rounded half to even.
int scaled(const Value &v, int channel)
{
    if (channel == 0)
        return v.n * (v.decimals == 2 ? 1 : v.decimals == 1 ? 10 : 100);
    int whole = v.n;
    for (int d = 0; d < v.decimals; ++d) {
        const int rest = whole % 10;
        whole /= 10;
        if (rest > 5 || (rest == 5 && (whole & 1)))
            ++whole;
    }
    return whole;
}

enum Outcome { right_value, right_absent, missed, stale_value, wrong_value };

// A reading through one entry, in that entry's own type.
struct Reading {
    Entry entry;
    int channel;
    int integer = 0;
    float single = 0;
    double real = 0;
};

Reading read_through(const Driver &driver, Entry entry, int channel)
{
    Reading r;
    r.entry = entry;
    r.channel = channel;
    if (entry == entry_ea)
        r.integer = driver.ea(channel);
    else if (entry == entry_stdeas)
        r.single = driver.stdeas(channel);
    else
        r.real = entry == entry_ead      ? driver.ead(channel)
                 : entry == entry_stdead ? driver.stdead(channel)
                                         : *driver.pead(channel);
    return r;
}

std::string shown(const Reading &r)
{
    char text[64];
    if (r.entry == entry_ea)
        std::snprintf(text, sizeof text, "%d", r.integer);
    else if (r.entry == entry_stdeas)
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(r.single));
    else
        std::snprintf(text, sizeof text, "%.17g", r.real);
    return text;
}

bool is_absent(const Reading &r)
{
    if (r.entry == entry_ea)
        return r.integer == (r.channel == 0 ? -77700 : -777);
    if (r.entry == entry_stdeas)
        return r.single == static_cast<float>(absent);
    return r.real == absent;
}

bool holds(const Reading &r, const Value &v)
{
    if (!v.present)
        return false;
    if (r.entry == entry_ea)
        return r.integer == scaled(v, r.channel);
    if (r.entry == entry_stdeas)
        return r.single == static_cast<float>(v.n / power_of_ten(v.decimals));
    return r.real == v.n / power_of_ten(v.decimals);
}

// Judges a reading against the value due (or none) and the lines earlier
// plays put on the wire.  After a play whose line was not over, the driver
// skips one line: the reply's first line may go, and the reading is then
// absent or holds a later line of the same reply.
Outcome judge(const Reading &r, const Play &play, bool after_owed_line, const std::vector<LineValues> &earlier)
{
    const Value &expected = play.expected;
    const bool may_be_absent = after_owed_line;
    if (holds(r, expected))
        return right_value;
    if (after_owed_line)
        for (const LineValues &line : play.lines)
            if (holds(r, line.channel[r.channel]))
                return right_value;
    if (is_absent(r))
        return expected.present && !may_be_absent ? missed : right_absent;
    for (const LineValues &line : earlier)
        if (holds(r, line.channel[r.channel]))
            return stale_value;
    return wrong_value;
}

struct Tally {
    int readings = 0;
    int absent = 0;
    int missed = 0;  // absent where a value was due
    int stale = 0;   // the value of an earlier play's line
    int wrong = 0;   // any other wrong value, or a missed one
};

// Memory is compared from the end of a warm-up, the first tenth of the
// readings, by when the heap, the runtime's thread records and the driver's
// slots have reached their working size.
unsigned long warm_up_readings(unsigned long readings)
{
    return readings / 10;
}

struct MemoryCourse {
    Memory start;
    Memory warm_up;
    Memory end;
};

// The baseline: the same plays drawn from the same seed, and a short-lived
// thread started and joined wherever the driver run reads from a second
// thread, with neither the meter nor the driver.  What grows here grows
// without the driver.
MemoryCourse baseline_memory(unsigned long readings, unsigned long seed)
{
    Random random(static_cast<Random::result_type>(seed));
    MemoryCourse course = {process_memory(), process_memory(), {}};
    for (unsigned long i = 0; i < readings; ++i) {
        if (i == warm_up_readings(readings))
            course.warm_up = process_memory();
        const Draw drawn = draw(random);
        if (drawn.play.two_threads) {
            volatile int reached = 0;
            std::thread reader([&] { reached = 1; });
            reader.join();
        }
    }
    course.end = process_memory();
    return course;
}

// The baseline in a process of its own that never loads the driver: this
// program again, with --baseline, which prints its figures in bytes on one
// line.  False when it could not be run or said nothing readable.
bool baseline_in_child(unsigned long readings, unsigned long seed, MemoryCourse &course)
{
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length == sizeof self)
        return false;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE from_child = nullptr, to_parent = nullptr;
    if (!CreatePipe(&from_child, &to_parent, &inherited, 0))
        return false;
    SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = to_parent;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command = "\"" + std::string(self) + "\" --baseline --readings " + std::to_string(readings)
                          + " --seed " + std::to_string(seed);
    PROCESS_INFORMATION child = {};
    const BOOL started
        = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    CloseHandle(to_parent);
    std::string said;
    char chunk[256];
    DWORD got = 0;
    while (started && ReadFile(from_child, chunk, sizeof chunk, &got, nullptr) && got > 0)
        said.append(chunk, got);
    CloseHandle(from_child);
    if (!started)
        return false;
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    unsigned long long figures[6];
    if (std::sscanf(said.c_str(), "%llu %llu %llu %llu %llu %llu", &figures[0], &figures[1], &figures[2], &figures[3],
                    &figures[4], &figures[5])
        != 6)
        return false;
    course = {{static_cast<SIZE_T>(figures[0]), static_cast<SIZE_T>(figures[1])},
              {static_cast<SIZE_T>(figures[2]), static_cast<SIZE_T>(figures[3])},
              {static_cast<SIZE_T>(figures[4]), static_cast<SIZE_T>(figures[5])}};
    return true;
}

void print_memory(const char *run, const char *when, const Memory &memory)
{
    std::printf("soak: %-8s memory %-13s working set %6.0f KiB, private %6.0f KiB\n", run, when,
                memory.working_set / 1024.0, memory.private_bytes / 1024.0);
}

double growth_kib(SIZE_T from, SIZE_T to)
{
    return (static_cast<double>(to) - static_cast<double>(from)) / 1024.0;
}

// A heap grows in steps of the system's allocation granularity; a short run
// may still take one such step after its warm-up.
const double growth_allowance_kib = 64;

// Prints both runs' memory and whether the driver run grew after its
// warm-up by more than the baseline did.
bool memory_stays_flat(const MemoryCourse &driver, const MemoryCourse &baseline)
{
    for (const auto &run : {std::make_pair("driver", &driver), std::make_pair("baseline", &baseline)}) {
        print_memory(run.first, "at start", run.second->start);
        print_memory(run.first, "after warm-up", run.second->warm_up);
        print_memory(run.first, "at end", run.second->end);
    }
    const double driver_growth = growth_kib(driver.warm_up.private_bytes, driver.end.private_bytes);
    const double baseline_growth = growth_kib(baseline.warm_up.private_bytes, baseline.end.private_bytes);
    const bool flat = driver_growth <= baseline_growth + growth_allowance_kib;
    std::printf("soak: private memory from warm-up to end: %+.0f KiB with the driver, %+.0f KiB without it (%s)\n",
                driver_growth, baseline_growth,
                flat ? "the driver's share is none" : "the driver's run grew more: memory is lost");
    return flat;
}

void usage(FILE *out)
{
    std::fprintf(out,
                 "Usage: soak [--readings N] [--seed S]\n"
                 "Reads velmor_1.dll N times (default %d) against the virtual meter on COM1,\n"
                 "which plays a random mix of good replies and faults chosen from seed S\n"
                 "(default %u), reading again at once after each reading.  Prints the\n"
                 "readings, absent values, stale and wrong readings, and the process memory\n"
                 "at start, after a warm-up (the first tenth of the readings) and at end,\n"
                 "beside a baseline: the same plays and threads in a process without the\n"
                 "driver (this program again with --baseline, which prints its figures in\n"
                 "bytes).  Exits with 1 when any reading was stale or wrong, or when the\n"
                 "memory grew after the warm-up by more than the baseline's growth + 64 KiB.\n"
                 "Runs under tools/wine_env.sh (make soak does it all).\n",
                 default_readings, default_seed);
}

bool parse_number(const char *text, unsigned long max, unsigned long &value)
{
    char *end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0' && value <= max;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long readings = default_readings;
    unsigned long seed = default_seed;
    bool baseline_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage(stdout);
            return 0;
        }
        if (option == "--baseline") {
            baseline_only = true;
            continue;
        }
        if ((option == "--readings" || option == "--seed") && i + 1 < argc) {
            unsigned long &target = option == "--readings" ? readings : seed;
            if (!parse_number(argv[++i], option == "--readings" ? 10000000UL : 0xFFFFFFFFUL, target)) {
                std::fprintf(stderr, "soak: %s takes a whole number, not '%s'\n", option.c_str(), argv[i]);
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "soak: unknown or incomplete option '%s'\n", option.c_str());
        usage(stderr);
        return 2;
    }

    if (baseline_only) {
        const MemoryCourse course = baseline_memory(readings, seed);
        for (const Memory &memory : {course.start, course.warm_up, course.end})
            std::printf("%llu %llu ", static_cast<unsigned long long>(memory.private_bytes),
                        static_cast<unsigned long long>(memory.working_set));
        std::printf("\n");
        return 0;
    }
    MemoryCourse baseline;
    if (!baseline_in_child(readings, seed, baseline)) {
        std::fprintf(stderr, "soak: the baseline run without the driver failed (error %lu)\n", GetLastError());
        return 2;
    }

    Meter meter;
    if (!meter_open(meter.conn, meter_port_for_com(1))) {
        std::fprintf(stderr, "soak: cannot reach the meter on COM1 (run me through tests/soak.sh)\n");
        return 2;
    }
    command(meter, "reset");
    HMODULE module = load_driver(1);
    if (module == nullptr) {
        std::fprintf(stderr, "soak: cannot load velmor_1.dll from %s\n", VELMOR_DLL_DIR);
        return 2;
    }
    const Driver driver = {VELMOR_ENTRY(module, ead), VELMOR_ENTRY(module, ea), VELMOR_ENTRY(module, stdead),
                           VELMOR_ENTRY(module, stdeas), VELMOR_ENTRY(module, pead)};

    std::printf("soak: seed %lu, %lu readings of velmor_1.dll against the meter on COM1\n", seed, readings);
    std::fflush(stdout);
    Random random(static_cast<Random::result_type>(seed));
    Tally by_kind[kind_count];
    Tally total;
    double longest_ms = 0;
    const char *longest_kind = "";
    const char *previous_kind = "nothing";
    bool line_owed = false;             // the previous play's line was not over
    std::vector<LineValues> earlier;    // the lines of the last few plays
    const Memory at_start = process_memory();
    Memory at_warm_up = at_start;
    const double start = now_ms();

    for (unsigned long i = 0; i < readings; ++i) {
        if (i == warm_up_readings(readings))
            at_warm_up = process_memory();
        const Draw drawn = draw(random);
        const int kind = drawn.kind;
        const int channel = drawn.channel;
        const Entry entry = drawn.entry;
        const Play &play = drawn.play;
        set_up(meter, play);

        const double began = now_ms();
        Reading reading;
        Outcome other = right_value;  // the second thread's reading
        if (play.two_threads) {
            // Each thread's result is looked at only when both readings
            // are over: neither may change the other's.
            const double *second = nullptr;
            std::thread reader([&] { second = driver.pead(1 - channel); });
            const double *first = driver.pead(channel);
            reader.join();
            reading = {entry_pead, channel, 0, 0, *first};
            Play theirs = play;
            theirs.expected = play.lines[0].channel[1 - channel];
            other = judge({entry_pead, 1 - channel, 0, 0, *second}, theirs, line_owed, earlier);
        } else {
            reading = read_through(driver, entry, channel);
        }
        const double took = now_ms() - began;
        // After a line that was not over, the driver skips the next line:
        // that may be this reading's own answer.
        Outcome outcome = judge(reading, play, line_owed, earlier);
        if (other != right_value && other != right_absent)
            outcome = other;
        if (took > longest_ms) {
            longest_ms = took;
            longest_kind = play.kind;
        }

        for (Tally *t : {&by_kind[kind], &total}) {
            ++t->readings;
            t->absent += outcome == right_absent || outcome == missed;
            t->missed += outcome == missed;
            t->stale += outcome == stale_value;
            t->wrong += outcome == wrong_value || outcome == missed;
        }
        if ((outcome == wrong_value || outcome == missed || outcome == stale_value) && total.wrong + total.stale <= 20) {
            std::printf("soak: %s reading %lu (%s, after %s): %s(%d) gave %s, expected %s; reply \"%s\"\n",
                        outcome == stale_value ? "STALE" : "WRONG", i + 1, play.kind, previous_kind,
                        entry_names[reading.entry], channel, shown(reading).c_str(),
                        play.expected.present ? format("%d / 10^%d", play.expected.n, play.expected.decimals).c_str()
                                              : "absent",
                        meter_escaped(play.reply).substr(0, 200).c_str());
        }
        previous_kind = play.kind;
        line_owed = play.owes;
        earlier.insert(earlier.end(), play.before_lines.begin(), play.before_lines.end());
        earlier.insert(earlier.end(), play.lines.begin(), play.lines.end());
        if (earlier.size() > 12)
            earlier.erase(earlier.begin(), earlier.end() - 12);
        if ((i + 1) % 1000 == 0) {
            const Memory now = process_memory();
            std::printf("soak: %lu readings, %d absent, %d stale, %d wrong, %.0f s, private %.0f KiB\n", i + 1,
                        total.absent, total.stale, total.wrong, (now_ms() - start) / 1000, now.private_bytes / 1024.0);
            std::fflush(stdout);
        }
    }

    const Memory at_end = process_memory();
    std::printf("\n%-16s %9s %8s %7s %7s\n", "play", "readings", "absent", "stale", "wrong");
    for (int k = 0; k < kind_count; ++k)
        std::printf("%-16s %9d %8d %7d %7d\n", kinds[k].name, by_kind[k].readings, by_kind[k].absent,
                    by_kind[k].stale, by_kind[k].wrong);
    std::printf("%-16s %9d %8d %7d %7d\n\n", "all", total.readings, total.absent, total.stale, total.wrong);
    std::printf("soak: %d readings, %d absent values, %d stale readings, %d wrong readings (%d of them absent "
                "where a value was due)\n",
                total.readings, total.absent, total.stale, total.wrong, total.missed);
    std::printf("soak: %.0f s in all; longest reading %.0f ms (%s)\n", (now_ms() - start) / 1000, longest_ms,
                longest_kind);
    const bool flat = memory_stays_flat({at_start, at_warm_up, at_end}, baseline);
    FreeLibrary(module);
    command(meter, "reset");
    meter_close(meter.conn);
    return total.wrong == 0 && total.stale == 0 && flat ? 0 : 1;
}
