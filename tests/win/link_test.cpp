// The serial link on its own, under Wine against the virtual meter on COM1:
// each way a reading can end gives its own status, and a failure keeps the
// system call that failed and the system's error.  The driver turns all of
// them into the absent value, so only here can a wrong cause show.
#include "driver_under_test.h"
#include "meter.h"
#include "ucommw32.h"

#include <gtest/gtest.h>

#include <cstring>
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

void expect(const char *what, LinkStatus status, const Outcome &expected)
{
    const LinkFailure failure = last_failure();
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
        expect("openport", openport("com1:", line_settings, reply_timeout_ms), row.opened);
        for (const std::string &setup : row.before_exchange)
            meter_ok(1, setup);
        Text line = {"x", 1};
        expect("exchange", exchange(command, line), row.exchanged);
        EXPECT_EQ(std::string(line.bytes, line.length), row.line);
        close_port();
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
    EXPECT_EQ(openport("com1:", line_settings, 2), LinkStatus::no_port);
    EXPECT_EQ(exchange(command, line), LinkStatus::no_port);
    DWORD before = 0, after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(exchange(command, line), LinkStatus::no_port) << "attempt " << i;
    for (int i = 0; i < 20; ++i) {
        meter_ok(1, "appear");
        exchange(command, line);
        meter_ok(1, "vanish");
        exchange(command, line);
    }
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_LE(after, before) << "handles before " << before << ", after " << after;
    // The port's usual time-out again, for whatever uses the link next.
    openport("com1:", line_settings, reply_timeout_ms);
    close_port();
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
    for (const auto &row : rows) {
        SCOPED_TRACE(row.held_ms);
        ASSERT_EQ(claim_port(), LinkStatus::ok);
        LinkStatus claimed = LinkStatus::ok;
        double took = 0, came = 0;
        std::thread other([&] {
            const double start = now_ms();
            claimed = claim_port();
            came = now_ms();
            took = came - start;
            if (claimed == LinkStatus::ok)
                release_port();
        });
        Sleep(static_cast<DWORD>(row.held_ms));
        const double released = now_ms();
        release_port();
        other.join();
        EXPECT_STREQ(name_of(claimed), name_of(row.claimed));
        if (claimed == LinkStatus::ok)
            EXPECT_GE(came, released) << "the claim came before the port was given back";
        EXPECT_GE(took, row.took.min);
        EXPECT_LE(took, row.took.max);
    }
    // Nothing is left held or waiting.
    ASSERT_EQ(claim_port(), LinkStatus::ok);
    release_port();
}

} // namespace
