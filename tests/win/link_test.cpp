// The serial link on its own, under Wine against the virtual meters on COM1
// and COM2: each way a reading can end gives its own status, and a failure
// keeps the system call that failed and the system's error (the driver turns
// all of them into the absent value, so only here can a wrong cause show);
// port objects of one process are independent of each other; and the tools
// say each error a port meets in words.
#include "checkwords.h"
#include "driver_under_test.h"
#include "meter.h"
#include "ucommw32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *name_of(LinkStatus status)
{
    switch (status) {
    case LinkStatus::ok:
        return "ok";
    case LinkStatus::no_port:
        return "noport";
    case LinkStatus::port_failed:
        return "portfailed";
    case LinkStatus::timeout:
        return "timeout";
    case LinkStatus::overlong:
        return "overlong";
    case LinkStatus::busy:
        return "busy";
    }
    return "?";
}

// How long a call may take, in milliseconds.
struct Bound {
    double min;
    double max;
};

// The error a failed call must have given; any_error where only the call
// is certain.
constexpr std::uint32_t any_error = 0xFFFFFFFF;

// What one call of the link must come to.
struct Outcome {
    LinkStatus status;
    const char *failed_call;  // null: no system call failed
    std::uint32_t error;
};

struct LinkCase {
    const char *name;
    std::vector<std::string> before_open;  // meter commands
    Outcome opened;
    std::vector<std::string> before_exchange;
    Outcome exchanged;
    const char *line;  // the line an ok exchange gives
};

std::string describe(const Outcome &outcome)
{
    std::string text = name_of(outcome.status);
    if (outcome.failed_call != nullptr)
        text += std::string(" after ") + outcome.failed_call + " failed with "
                + (outcome.error == any_error ? std::string("an error") : "error " + std::to_string(outcome.error));
    return text;
}

void expect(const Port &port, const char *what, LinkStatus status, const Outcome &expected)
{
    const LinkFailure failure = last_failure(port);
    const Outcome actual = {status, failure.call, failure.error};
    const bool same_call = (actual.failed_call == nullptr) == (expected.failed_call == nullptr)
                           && (expected.failed_call == nullptr || std::strcmp(actual.failed_call, expected.failed_call) == 0);
    const bool same_error = expected.failed_call == nullptr || expected.error == any_error
                            ? actual.failed_call == nullptr || actual.error != 0
                            : actual.error == expected.error;
    EXPECT_TRUE(actual.status == expected.status && same_call && same_error)
        << what << ": expected " << describe(expected) << ", got " << describe(actual);
}

// A reply longer than any line the link takes (2 KiB).
std::string overlong_reply()
{
    return "reply " + std::string(3000, '7');
}

const Outcome opened_ok = {LinkStatus::ok, nullptr, 0};

const std::vector<LinkCase> link_cases = {
    {"a reply", {}, opened_ok, {}, {LinkStatus::ok, nullptr, 0}, default_reply},
    {"an empty line", {"reply "}, opened_ok, {}, {LinkStatus::ok, nullptr, 0}, ""},
    {"silence", {"silent on"}, opened_ok, {}, {LinkStatus::timeout, nullptr, 0}, ""},
    {"a reply without its carriage return", {"cr off"}, opened_ok, {}, {LinkStatus::timeout, nullptr, 0}, ""},
    {"an overlong line", {overlong_reply()}, opened_ok, {}, {LinkStatus::overlong, nullptr, 0}, ""},
    {"an overlong line without its carriage return", {overlong_reply(), "cr off"}, opened_ok, {},
     {LinkStatus::overlong, nullptr, 0}, ""},
    // The error of the open is the system's way of saying the port is not
    // there (under Wine a link to an empty folder: access denied).  The
    // exchange tries to open it again, and says why that failed.
    {"no port at open", {"noport"}, {LinkStatus::no_port, "CreateFileA", any_error}, {},
     {LinkStatus::no_port, "CreateFileA", any_error}, ""},
    {"a port that came at the exchange", {"noport"}, {LinkStatus::no_port, "CreateFileA", any_error}, {"appear"},
     {LinkStatus::ok, nullptr, 0}, default_reply},
    // The exchange finds the port gone before it begins and opens it again,
    // in vain.
    {"a port that vanished after open", {}, opened_ok, {"vanish"},
     {LinkStatus::no_port, "CreateFileA", any_error}, ""},
    {"a port that vanished and came back after open", {}, opened_ok, {"vanish", "appear"},
     {LinkStatus::ok, nullptr, 0}, default_reply},
};

TEST(Link, EachEndOfAReadingHasItsOwnStatus)
{
    const Text command = {reading_command, sizeof reading_command - 1};
    for (const LinkCase &row : link_cases) {
        SCOPED_TRACE(row.name);
        meter_ok(1, "reset");
        meter_ok(1, "appear");
        for (const std::string &setup : row.before_open)
            meter_ok(1, setup);
        Port port;
        expect(port, "openport", openport(port, "com1:", line_settings, reply_timeout_ms), row.opened);
        for (const std::string &setup : row.before_exchange)
            meter_ok(1, setup);
        Text line = {"x", 1};
        expect(port, "exchange", exchange(port, command, line), row.exchanged);
        EXPECT_EQ(std::string(line.bytes, line.length), row.line);
        close_port(port);
    }
    meter_ok(1, "reset");
    meter_ok(1, "appear");
}

// Each exchange on a missing port tries to open it once; thousands of
// tries, and a port that comes and goes between them, leave the process
// holding no more handles than before.  A time-out of 2 ms makes the
// tries come fast.
TEST(Link, ThousandsOfAttemptsOnAMissingPortHoldNoHandle)
{
    const Text command = {reading_command, sizeof reading_command - 1};
    meter_ok(1, "reset");
    meter_ok(1, "noport");
    Text line;
    Port port;
    EXPECT_EQ(openport(port, "com1:", line_settings, 2), LinkStatus::no_port);
    EXPECT_EQ(exchange(port, command, line), LinkStatus::no_port);
    DWORD before = 0, after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(exchange(port, command, line), LinkStatus::no_port) << "attempt " << i;
    for (int i = 0; i < 20; ++i) {
        meter_ok(1, "appear");
        exchange(port, command, line);
        meter_ok(1, "vanish");
        exchange(port, command, line);
    }
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_LE(after, before) << "handles before " << before << ", after " << after;
    close_port(port);
    meter_ok(1, "reset");
}

// A claim waits for the thread that holds the port, and comes as soon as the
// port is given back; a port held past the time-out makes it busy then.
TEST(Link, AClaimedPortComesInTurnOrIsBusyAfterTheTimeOut)
{
    struct {
        double held_ms;  // how long this thread holds the port
        LinkStatus claimed;
        Bound took;
    } const rows[] = {
        // Waited, and came when given back: the floor is the release itself
        // (below), not the claiming thread's own start, which a busy or
        // emulated machine delays.
        {200, LinkStatus::ok, {0, answered_by(200)}},
        {1300, LinkStatus::busy, {timed_out_ms(), timed_out_by()}},
    };
    Port port;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.held_ms);
        ASSERT_EQ(claim_port(port), LinkStatus::ok);
        LinkStatus claimed = LinkStatus::ok;
        double took = 0, came = 0;
        std::thread other([&] {
            const double start = now_ms();
            claimed = claim_port(port);
            came = now_ms();
            took = came - start;
            if (claimed == LinkStatus::ok)
                release_port(port);
        });
        Sleep(static_cast<DWORD>(row.held_ms));
        const double released = now_ms();
        release_port(port);
        other.join();
        EXPECT_STREQ(name_of(claimed), name_of(row.claimed));
        if (claimed == LinkStatus::ok)
            EXPECT_GE(came, released) << "the claim came before the port was given back";
        EXPECT_GE(took, row.took.min);
        EXPECT_LE(took, row.took.max);
    }
    // Nothing is left held or waiting.
    ASSERT_EQ(claim_port(port), LinkStatus::ok);
    release_port(port);
    close_port(port);
}

// One process reads two meters at once, a port object and a thread each:
// the readings overlap (two in a row would take twice the meters' delay),
// and a meter that falls silent on one port never touches the other's
// readings.  The window that searches every COM port relies on this.
TEST(Link, TwoPortsReadTwoMetersAtOnce)
{
    const Text command = {reading_command, sizeof reading_command - 1};
    const double delay = 600;
    for (int meter : {1, 2}) {
        meter_ok(meter, "reset");
        meter_ok(meter, "delay " + std::to_string(static_cast<int>(delay)));
        meter_ok(meter, "reply RD  0" + std::string(3, static_cast<char>('0' + meter)));
    }
    Port ports[2];
    ASSERT_EQ(openport(ports[0], "com1:", line_settings, reply_timeout_ms), LinkStatus::ok);
    ASSERT_EQ(openport(ports[1], "com2:", line_settings, reply_timeout_ms), LinkStatus::ok);
    struct {
        const char *name;
        bool first_silent;
        LinkStatus first;
    } const rounds[] = {
        {"both meters answer", false, LinkStatus::ok},
        {"the first meter is silent", true, LinkStatus::timeout},
    };
    for (const auto &round : rounds) {
        SCOPED_TRACE(round.name);
        meter_ok(1, round.first_silent ? "silent on" : "silent off");
        LinkStatus statuses[2];
        std::string lines[2];
        double took[2];
        auto read = [&](int i) {
            const double start = now_ms();
            Text line = {"", 0};
            statuses[i] = exchange(ports[i], command, line);
            took[i] = now_ms() - start;
            lines[i].assign(line.bytes, line.length);
        };
        std::thread first(read, 0), second(read, 1);
        first.join();
        second.join();
        EXPECT_STREQ(name_of(statuses[0]), name_of(round.first));
        EXPECT_EQ(lines[0], round.first == LinkStatus::ok ? "RD  0111" : "");
        EXPECT_STREQ(name_of(statuses[1]), "ok");
        EXPECT_EQ(lines[1], "RD  0222");
        EXPECT_GE(took[1], at_least(delay));
        EXPECT_LE(took[1], answered_by(delay)) << "the second port waited for the first";
        if (round.first == LinkStatus::ok) {
            EXPECT_GE(took[0], at_least(delay));
            EXPECT_LE(took[0], answered_by(delay));
        }
    }
    for (Port &port : ports)
        close_port(port);
    meter_ok(1, "reset");
    meter_ok(2, "reset");
}

// The errors a port meets have the tools' own words in both languages: not
// the system's text, which Wine lacks for some (433) and which may not be in
// the technician's language.  Any other error gets the system's text.  In
// neither is the number alone: words besides those that announce it.
TEST(Link, EveryErrorAPortMeetsIsSaidInWords)
{
    const struct {
        DWORD error;
        bool own_words;
    } rows[] = {
        {ERROR_FILE_NOT_FOUND, true},
        {ERROR_PATH_NOT_FOUND, true},
        {ERROR_ACCESS_DENIED, true},
        {ERROR_GEN_FAILURE, true},
        {ERROR_SEM_TIMEOUT, true},
        {433, true},  // ERROR_NO_SUCH_DEVICE: a vanished port under Wine
        {ERROR_DEVICE_NOT_CONNECTED, true},
        {ERROR_INVALID_PARAMETER, false},
        {0x2000ABCD, false},  // a program's own code: the system has no text for it
    };
    // How many words of letters a text has, besides those that announce a number.
    const auto prose_words = [](const std::wstring &text) {
        int count = 0;
        std::wstring word;
        for (const wchar_t c : text + L" ") {
            if (std::iswalpha(c)) {
                word += c;
                continue;
            }
            if (!word.empty() && word != L"Windows" && word != L"error" && word != L"erreur")
                ++count;
            word.clear();
        }
        return count;
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.error);
        std::wstring said[2];
        for (const Language language : {Language::french, Language::english}) {
            set_language(language);
            const std::wstring words = port_error_words(row.error);
            const std::wstring system = system_error_words(row.error);
            said[language == Language::english] = words;
            if (row.own_words)
                EXPECT_NE(words, system) << "the system's text, not the tool's words";
            else
                EXPECT_EQ(words, system);
            EXPECT_EQ(words.find(L'{'), std::wstring::npos) << "a placeholder left unfilled";
            EXPECT_NE(words.find(std::to_wstring(row.error)), std::wstring::npos) << "the number is not shown";
            EXPECT_GE(prose_words(words), 3) << "the number without words";
        }
        if (row.own_words)
            EXPECT_NE(said[0], said[1]) << "the same words in French and in English";
    }
}

} // namespace
