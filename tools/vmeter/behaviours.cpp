/*
 * Implements the handler that each row of the behaviour table calls, then the table itself. Each
 * setter receives a Setting and parses its argument. On success it writes into the Behaviour it
 * was handed (the start-up one or the running one) and returns the empty text; otherwise it
 * returns the refusal message and leaves that behaviour unchanged. One setter serves both the
 * command line and the control channel: s.form picks the separator, the error wording, and whether
 * the change also acts on the running meter by queuing bytes, restarting the flood or resetting
 * the script position. The show handlers render each row's value for status.
 */
#include "behaviours.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// A refused argument: after the option's name on the command line, alone in
// a control answer.
std::string refused(const Setting &s, const std::string &detail)
{
    // For --delay with detail "bad" this gives "option --delay: bad"; a control command gets just
    // "bad".
    return s.form == Form::option ? std::string("option ") + s.row.option + ": " + detail : detail;
}

// A number out of its range; a control answer says what the command takes.
std::string bad_number(const Setting &s, long min, long max, const std::string &takes)
{
    // With argument "abc" for --delay the option form says "option --delay: 'abc' is not a number
    // from 0 to 3600000", while the command form says "delay takes milliseconds, 0 to 3600000".
    if (s.form == Form::option)
        return refused(s, "'" + s.argument + "' is not a number from " + std::to_string(min) + " to " +
                              std::to_string(max));
    return std::string(s.row.command) + " takes " + takes;
}

// The behaviours that are on or off.
template <bool Behaviour::*field>
std::string set_switch(const Setting &s)
{
    // One instance exists per row, and field names the Behaviour member it sets. For --no-cr,
    // whose row takes no value, the row's flag_argument "off" arrives as the argument, so cr
    // becomes false.
    bool value;
    if (!parse_on_off(s.argument, value))
        return std::string(s.row.command) + " takes on or off";
    // The field is written only after the argument has parsed, so "cr maybe" leaves it as it was.
    s.behaviour.*field = value;
    return "";
}

template <bool Behaviour::*field>
std::string show_switch(const Behaviour &b)
{
    // Renders the flag with on_off so that status reads like the command that set it.
    return on_off(b.*field);
}

std::string set_reply(const Setting &s)
{
    std::string bytes, error;
    // unescape turns the escapes listed in --help into raw bytes; its error goes through refused
    // so that the option form names the option.
    if (!unescape(s.argument, bytes, error))
        return refused(s, error);
    s.behaviour.reply = bytes;
    // A reply given while the meter runs is meant to be heard.
    if (s.form == Form::command)
        s.behaviour.values = "fixed";
    return "";
}

// One hour in milliseconds. It bounds delay, the split gap and the later wait, and it fits in an
// int, so the int(...) casts below keep the value whole.
const long max_ms = 3600000;

std::string set_delay(const Setting &s)
{
    long number = 0;
    // parse_int refuses anything outside 0..max_ms, so number is already in range when it is cast.
    if (!parse_int(s.argument, 0, max_ms, number))
        return bad_number(s, 0, max_ms, "milliseconds, 0 to 3600000");
    s.behaviour.delay_ms = int(number);
    return "";
}

std::string show_delay(const Behaviour &b)
{
    return std::to_string(b.delay_ms);
}

// "--split 8,50" and "split 8 50" both give bursts of 8 bytes, 50 ms apart. Both numbers are
// parsed before either field is written, so "8,abc" changes nothing.
std::string set_split(const Setting &s)
{
    // N,MS on the command line, N MS on the control channel.
    const size_t gap_at = s.argument.find(s.form == Form::option ? ',' : ' ');
    long bytes = 0, gap = 0;
    // The burst size may be 0 to 65536; a missing separator makes gap_at npos and refuses the
    // argument before any substr runs.
    if (gap_at == std::string::npos || !parse_int(s.argument.substr(0, gap_at), 0, 65536, bytes) ||
        !parse_int(s.argument.substr(gap_at + 1), 0, max_ms, gap))
        return s.form == Form::option
                   ? "option --split takes N,MS (burst size in bytes, gap in milliseconds)"
                   : "split takes a burst size in bytes (0: no split) and a gap in milliseconds";
    s.behaviour.split_bytes = int(bytes);
    s.behaviour.split_gap_ms = int(gap);
    return "";
}

std::string show_split(const Behaviour &b)
{
    // Uses the comma form of the option, so "split=8,50" in status can be pasted back as --split
    // 8,50.
    return std::to_string(b.split_bytes) + "," + std::to_string(b.split_gap_ms);
}

// Not a lasting behaviour: bytes that go out once, at start or at once.
std::string set_send(const Setting &s)
{
    std::string bytes, error;
    if (!unescape(s.argument, bytes, error))
        return refused(s, error);
    // On the command line the bytes are only kept in the options, to go out once the port is up;
    // nothing is queued yet.
    if (s.form == Form::option) {
        s.meter.options.send_at_start = bytes;
        return "";
    }
    // A control send needs an open pty; with none, the answer is no_port and nothing is kept for
    // later.
    if (s.meter.master < 0)
        return no_port;
    // A wait of 0 queues the bytes now, still subject to pacing and to whatever is already
    // occupying the line.
    queue_output(s.meter, bytes, 0);
    return "";
}

// Not a lasting behaviour either: bytes that go out once, a while from now
// (the rest of a line whose head went out unprompted, say).
std::string set_later(const Setting &s)
{
    // Only the first space splits, so "later 500 a b\r" waits 500 ms and sends "a b" and a CR. The
    // row has no option, so errors go back without refused.
    const size_t text_at = s.argument.find(' ');
    long ms = 0;
    if (text_at == std::string::npos || !parse_int(s.argument.substr(0, text_at), 0, max_ms, ms))
        return "later takes milliseconds, 0 to 3600000, and the text";
    std::string bytes, error;
    if (!unescape(s.argument.substr(text_at + 1), bytes, error))
        return error;
    if (s.meter.master < 0)
        return no_port;
    // The cast to int64_t happens before the multiplication, so an hour (3.6e12 ns) cannot
    // overflow a 32-bit long.
    queue_output(s.meter, bytes, int64_t(ms) * ns_per_ms);
    return "";
}

std::string set_flood(const Setting &s)
{
    const size_t text_at = s.argument.find(' ');
    bool value;
    // With no space, text_at is npos and substr takes the whole argument, so "flood on" and "flood
    // off" parse alone.
    if (!parse_on_off(s.argument.substr(0, text_at), value))
        return "flood takes on or off, and optionally the filler text after on";
    // The filler is taken only when turning the flood on; "flood off xyz" ignores the text, and
    // "flood on" alone keeps the previous filler.
    if (value && text_at != std::string::npos) {
        std::string bytes, error;
        if (!unescape(s.argument.substr(text_at + 1), bytes, error))
            return refused(s, error);
        if (bytes.empty())
            return s.form == Form::option ? refused(s, "the filler must not be empty")
                                          : "the flood filler must not be empty";
        s.behaviour.flood_text = bytes;
    }
    // Restarts the flood's pace counters only when the flood goes from off to on, so a repeated
    // "flood on" keeps its running count. This must come before flood is assigned, because it
    // tests the old value.
    if (s.form == Form::command && value && !s.behaviour.flood)
        start_flood(s.meter);
    s.behaviour.flood = value;
    return "";
}

bool read_script(const std::string &path, std::vector<std::string> &lines, std::string &error)
{
    // Opened in binary so that parse_script sees the file's bytes unchanged; errno still holds the
    // cause of the failed open when the message is built.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read script " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse_script(text.str(), path, lines, error);
}

std::string set_values_mode(const Setting &s, const std::string &mode)
{
    Behaviour &b = s.behaviour;
    // A plain mode drops any loaded script, so a later "values script" has to load its file again.
    if (plain_values_mode(mode)) {
        b.values = mode;
        b.script.clear();
    } else if (mode.compare(0, 7, "script ") == 0) {
        std::vector<std::string> lines;
        std::string error;
        if (!read_script(mode.substr(7), lines, error))
            return refused(s, error);
        b.values = "script";
        b.script = lines;
    } else {
        return refused(s, "values must be fixed, walk, sine or script <file>");
    }
    // The script position lives in meter.values rather than in the Behaviour, so every accepted
    // mode restarts it at the first line, whichever behaviour s refers to.
    s.meter.values.script_pos = 0;
    return "";
}

std::string set_values(const Setting &s)
{
    return set_values_mode(s, s.argument);
}

std::string show_values(const Behaviour &b)
{
    return b.values;
}

std::string set_script(const Setting &s)
{
    // --script FILE is rewritten as "script FILE", so it is read and refused exactly as --values
    // 'script FILE' is.
    return set_values_mode(s, "script " + s.argument);
}

} // namespace

// The order of the rows is the order of --help, of the control help and of
// status.
const BehaviourRow behaviour_rows[] = {
    {"reply", "--reply", OptionValue::required, nullptr,
     "  --reply TEXT           reply text; escapes \\r \\n \\t \\\\ \\xHH\n",
     "reply [TEXT]",
     "  reply [TEXT]           reply text (escapes as above; empty: CR only); also\n"
     "                         sets values back to fixed\n",
     set_reply, nullptr},
    {"cr", "--no-cr", OptionValue::none, "off",
     "  --no-cr                do not end the reply with CR\n",
     "cr on|off",
     "  cr on|off, lf on|off   CR at the end of the reply; LF after it\n",
     set_switch<&Behaviour::cr>, show_switch<&Behaviour::cr>},
    {"lf", "--lf", OptionValue::none, "on",
     "  --lf                   add LF after the reply (after the CR)\n",
     "lf on|off",
     "",  // told with cr
     set_switch<&Behaviour::lf>, show_switch<&Behaviour::lf>},
    {"delay", "--delay", OptionValue::required, nullptr,
     "  --delay MS             wait before replying\n",
     "delay MS",
     "  delay MS               wait before replying\n",
     set_delay, show_delay},
    {"pace", "--pace", OptionValue::none, "on",
     "  --pace                 send at the pace of 9600 baud (1.0417 ms per byte)\n",
     "pace on|off",
     "  pace on|off            9600-baud pacing\n",
     set_switch<&Behaviour::pace>, show_switch<&Behaviour::pace>},
    {"split", "--split", OptionValue::required, nullptr,
     "  --split N,MS           send the reply in bursts of N bytes, MS apart\n",
     "split N MS",
     "  split N MS             bursts of N bytes, MS apart (N 0: one piece)\n",
     set_split, show_split},
    {"silent", "--silent", OptionValue::none, "on",
     "  --silent               never reply (commands are still recorded)\n",
     "silent on|off",
     "  silent on|off          record commands but never reply\n",
     set_switch<&Behaviour::silent>, show_switch<&Behaviour::silent>},
    {"send", "--send", OptionValue::required, nullptr,
     "  --send TEXT            send TEXT unprompted once the port is up\n",
     "send TEXT",
     "  send TEXT              send TEXT now, unprompted (escapes as above)\n",
     set_send, nullptr},
    {"later", nullptr, OptionValue::required, nullptr,
     nullptr,
     "later MS TEXT",
     "  later MS TEXT          send TEXT unprompted MS milliseconds from now\n",
     set_later, nullptr},
    {"flood", "--flood", OptionValue::optional, "on",
     "  --flood[=TEXT]         stream TEXT (default \"x\") without CR at 9600 baud;\n"
     "                         what the port cannot take is dropped\n",
     "flood on|off [TEXT]",
     "  flood on [TEXT] | flood off   stream filler without CR\n",
     set_flood, show_switch<&Behaviour::flood>},
    {"values", "--values", OptionValue::required, nullptr,
     "  --values MODE          fixed (the reply text), walk (pH wanders at random),\n"
     "                         sine (pH 5-9 over a minute), or 'script FILE': one line\n"
     "                         per request, cycling; a line that is a number is a pH\n"
     "                         value, any other line is the reply text; '#' comments\n",
     "values fixed|walk|sine|script FILE",
     "  values fixed|walk|sine|script FILE\n",
     set_values, show_values},
    {nullptr, "--script", OptionValue::required, nullptr,
     "  --script FILE          the same as --values 'script FILE'\n",
     nullptr, nullptr,
     set_script, nullptr},
};

// Derived from the array's size, so a new row is counted without any further edit.
const std::size_t behaviour_row_count = sizeof behaviour_rows / sizeof behaviour_rows[0];
