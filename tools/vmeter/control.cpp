// The control channel: TCP on 127.0.0.1, one command a line, one answer a
// line ("ok ..." or "error ...").  The behaviours come from their table
// (behaviours.cpp); the queries and the port's own commands are here.
#include "behaviours.h"
#include "clock.h"
#include "log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Bounds that keep a misbehaving client from growing our memory.
const size_t max_control_line = 1 << 18;
// At most 16 MiB of answers may wait for one client; read_client marks a client that passes this
// as closing. The line limit above, 256 KiB, only turns an overlong command into an error answer.
const size_t max_control_out = 1 << 24;

// A command that is not a behaviour: a query, or something done to the port
// or the meter.  The handler gives the whole answer line.
struct CommandRow {
    const char *name;
    const char *synopsis;  // in the answer to help
    const char *help;      // its lines under "Control protocol" in --help
    // Unlike a behaviour row's set, run returns the whole answer, including its "ok" or "error"
    // word.
    std::string (*run)(Meter &meter, const std::string &argument);
};

std::string received(Meter &meter, const std::string &)
{
    // With nothing recorded the answer is a bare "ok", not "ok" followed by an empty field.
    return meter.received.empty() ? "ok" : "ok " + hex_of(meter.received);
}

std::string count(Meter &meter, const std::string &)
{
    return "ok " + std::to_string(meter.received_total);
}

std::string commands(Meter &meter, const std::string &)
{
    return "ok " + std::to_string(meter.read_commands);
}

std::string others(Meter &meter, const std::string &)
{
    return "ok " + std::to_string(meter.other_commands);
}

// Microseconds on the meter's clock (clock.h).
std::string written(Meter &meter, const std::string &)
{
    // last_write is in nanoseconds from now_ns, and 0 means nothing written since start or clear;
    // 5000123456 ns answers "ok 5000123".
    return meter.last_write == 0 ? "ok" : "ok " + std::to_string(meter.last_write / 1000);
}

std::string clock_now(Meter &, const std::string &)
{
    // The same microseconds as written, so a client can tell how long ago the last write happened.
    return "ok " + std::to_string(now_ns() / 1000);
}

void forget_records(Meter &meter)
{
    // Only the records are cleared; the behaviour, the port and the queued output stay.
    meter.received.clear();
    meter.received_total = meter.read_commands = meter.other_commands = 0;
    meter.last_write = 0;
}

std::string clear(Meter &meter, const std::string &)
{
    forget_records(meter);
    return "ok";
}

std::string settings(Meter &meter, const std::string &)
{
    // The line settings are read from the slave, so they need an open pty.
    if (meter.slave < 0)
        return "error " + no_port;
    std::string text, error;
    if (!port_settings(meter, text, error))
        return "error " + error;
    return "ok " + text;
}

std::string holders(Meter &meter, const std::string &argument)
{
    std::string names;
    // A negative count means /proc could not be opened. Only the argument "list" adds the pid:name
    // pairs; any other argument gives the count alone.
    const int count = slave_holders(meter, names);
    if (count < 0)
        return "error cannot read /proc";
    if (argument == "list")
        return "ok " + std::to_string(count) + (names.empty() ? "" : " " + names);
    return "ok " + std::to_string(count);
}

std::string status(Meter &meter, const std::string &)
{
    // After link and pty comes each row that has a show handler, in table order; every such row
    // also has a command, so row.command is set. The answer ends with the number of queued bytes.
    std::string status = "ok link=" + meter.options.link + " pty=" + (meter.slave_path.empty() ? "none" : meter.slave_path);
    for (size_t i = 0; i < behaviour_row_count; ++i) {
        const BehaviourRow &row = behaviour_rows[i];
        if (row.show)
            status += std::string(" ") + row.command + "=" + row.show(meter.behaviour);
    }
    return status + " pending=" + std::to_string(meter.out.size());
}

std::string vanish_port(Meter &meter, const std::string &)
{
    // vanish re-points the link before closing the pty; the log shows the empty directory when no
    // socket could be made, as point_link_to_none does.
    vanish(meter);
    if (meter.options.verbose)
        log_line(meter, "port gone, link points to " + (meter.none_path.empty() ? meter.options.noport_dir : meter.none_path));
    return "ok";
}

std::string hold_port(Meter &meter, const std::string &)
{
    // Points the link at the empty directory, which fails to open as a port held elsewhere, then
    // closes the pty.
    hold(meter);
    if (meter.options.verbose)
        log_line(meter, "port held by another program, link points to " + meter.options.noport_dir);
    return "ok";
}

std::string appear(Meter &meter, const std::string &)
{
    // Any existing pty is dropped first, so appear always gives fresh initial line settings. If
    // open_pty then fails, the port stays gone and the error is the answer.
    if (meter.master >= 0)
        vanish(meter);
    std::string error;
    if (!open_pty(meter, error))
        return "error " + error;
    if (meter.options.verbose)
        log_line(meter, "new port " + meter.slave_path);
    return "ok";
}

// The start-up behaviour again; the drifting and scripted values start over.
void restore_behaviour(Meter &meter)
{
    // The whole start-up behaviour replaces the running one. If it floods, the counters restart
    // now, so the flood's pace is measured from this moment.
    meter.behaviour = meter.options.behaviour;
    meter.values.script_pos = 0;
    if (meter.behaviour.flood)
        start_flood(meter);
}

// Back to the start-up behaviour and a quiet line, as a fresh meter: a port,
// nothing queued, nothing left unread in it, no records.  A port that is
// there already stays, with the line settings it has.
std::string reset(Meter &meter, const std::string &)
{
    std::string error;
    // A missing port is reopened first, so a failure returns before anything else changes; an
    // existing port is kept with its line settings.
    if (meter.master < 0 && !open_pty(meter, error))
        return "error " + error;
    restore_behaviour(meter);
    // clear_line reads away what the pty still holds, and that input lands in the records;
    // forget_records must therefore come after it, or those bytes would survive the reset.
    clear_line(meter);
    forget_records(meter);
    return "ok";
}

// Only the behaviour, so that a client can set a whole behaviour by naming
// what differs from the start-up one, while the line and records stay.
std::string defaults(Meter &meter, const std::string &)
{
    // Unlike reset, the port, the queued output and the records are left as they are.
    restore_behaviour(meter);
    return "ok";
}

std::string quit(Meter &meter, const std::string &)
{
    // Only sets the flag; the answer "ok" is still returned to the client.
    meter.quit = true;
    return "ok";
}

// Declared ahead because command_rows refers to help, while help's body uses command_list, which
// walks command_rows.
std::string help(Meter &meter, const std::string &);

// Searched after the behaviour rows in control_command, so a behaviour with the same name would
// take precedence. The order here is the order of the help answer and of --help.
const CommandRow command_rows[] = {
    {"received", "received",
     "  received               -> ok HEX: the bytes that came from the port, in\n"
     "                         lowercase hex without spaces; just \"ok\" when none;\n"
     "                         the last 1 MiB is kept\n",
     received},
    {"count", "count", "  count                  -> ok N: number of bytes received\n", count},
    {"commands", "commands", "  commands               -> ok N: number of \"?RD\" commands received\n", commands},
    {"others", "others", "  others                 -> ok N: number of other CR-ended lines received\n", others},
    {"written", "written",
     "  written                -> ok US: when the meter last wrote queued bytes (a\n"
     "                         reply, send, later) to the port, in microseconds of\n"
     "                         CLOCK_MONOTONIC_RAW, the clock of Wine's\n"
     "                         QueryPerformanceCounter; just \"ok\" when none\n",
     written},
    {"clock", "clock", "  clock                  -> ok US: the meter's clock now, as for written\n", clock_now},
    {"clear", "clear", "  clear                  forget the bytes and commands received\n", clear},
    {"settings", "settings",
     "  settings               -> ok speed=BAUD stop=1|2: the line as the port set it\n"
     "                         (a pty always has 8 data bits and no parity)\n",
     settings},
    {"holders", "holders [list]",
     "  holders                -> ok N: processes that hold the pty open (the\n"
     "                         wineserver's copy counts only when no program shows\n"
     "                         its own, so one open handle gives 1); 0 once closed\n"
     "  holders list           -> ok N PID:NAME...: the same, with every holder\n",
     holders},
    {"status", "status", "  status                 -> ok link=... pty=... and the behaviour\n", status},
    {"vanish", "vanish", "  vanish                 the port disappears: pty closed, link to a socket\n",
     vanish_port},
    {"noport", "noport", "  noport                 the same: no port at all until appear\n", vanish_port},
    {"held", "held",
     "  held                   the port is there but another program holds it: it\n"
     "                         cannot be opened (access denied) until appear\n",
     hold_port},
    {"appear", "appear", "  appear                 a fresh pty (initial line settings), link re-pointed\n", appear},
    {"reset", "reset",
     "  reset                  start-up behaviour, nothing queued or left unread in\n"
     "                         the port, records cleared; the port comes back if it\n"
     "                         was gone (an existing one keeps its line settings)\n",
     reset},
    {"defaults", "defaults",
     "  defaults               start-up behaviour only: the port, what is queued and\n"
     "                         the records stay\n",
     defaults},
    {"quit", "quit", "  quit                   exit\n", quit},
    {"help", "help", "  help                   list the commands\n", help},
};

std::string command_list()
{
    // Gives behaviour synopses first, each followed by " | ", then the command synopses with no
    // separator after the last. Rows without a command, such as --script, are left out.
    std::string list = "commands: ";
    for (size_t i = 0; i < behaviour_row_count; ++i)
        if (behaviour_rows[i].command)
            list += std::string(behaviour_rows[i].synopsis) + " | ";
    for (const CommandRow &row : command_rows)
        list += std::string(row.synopsis) + (&row == std::end(command_rows) - 1 ? "" : " | ");
    return list;
}

std::string help(Meter &, const std::string &)
{
    return "ok " + command_list();
}

} // namespace

void print_command_help(FILE *out)
{
    // Rows without a command, such as --script, are left out; the lf row's text is empty because
    // the cr row's text covers both.
    for (size_t i = 0; i < behaviour_row_count; ++i)
        if (behaviour_rows[i].command)
            std::fputs(behaviour_rows[i].command_help, out);
    for (const CommandRow &row : command_rows)
        std::fputs(row.help, out);
}

// Runs one control command; returns the answer line without its newline.
std::string control_command(Meter &meter, const std::string &line)
{
    // The split is at the first space only: "delay 250" gives name "delay" and argument "250",
    // "send a b" gives argument "a b", and "status" gives an empty argument.
    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    for (size_t i = 0; i < behaviour_row_count; ++i) {
        const BehaviourRow &row = behaviour_rows[i];
        if (!row.command || name != row.command)
            continue;
        // A behaviour command always acts on the running behaviour with Form::command; an empty
        // refusal becomes "ok".
        const std::string error = row.set({meter, meter.behaviour, argument, Form::command, row});
        return error.empty() ? "ok" : "error " + error;
    }
    for (const CommandRow &row : command_rows)
        if (name == row.name)
            return row.run(meter, argument);
    // Checked after the tables, since no row's name is empty; an unknown name is echoed in
    // printable form, followed by the command list.
    if (name.empty())
        return "error empty command";
    return "error unknown command '" + printable(name) + "'; " + command_list();
}

void close_client(Meter &meter, size_t index)
{
    close(meter.clients[index].fd);
    // erase moves every later client down by one index.
    meter.clients.erase(meter.clients.begin() + long(index));
}

void flush_client(Client &client)
{
    while (!client.out.empty()) {
        // MSG_NOSIGNAL makes a peer that has gone report an error instead of raising SIGPIPE.
        // Partial sends leave the rest of the buffer for the next call.
        const ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            client.out.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Reached on a send of 0 or on any error other than EINTR or would-block; the unsent
        // answers are dropped.
        client.closing = true;  // the peer went away
        client.out.clear();
        return;
    }
}

void read_client(Meter &meter, Client &client)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
        // 0 means the peer closed; any error other than EINTR or would-block closes the client as
        // well.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            client.closing = true;
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c != '\n') {
                // Bytes beyond the limit are dropped and the line is marked, so the whole line is
                // answered with an error at its newline instead of being run cut short.
                if (client.in.size() < max_control_line)
                    client.in += c;
                else
                    client.discarding = true;
                continue;
            }
            std::string line;
            line.swap(client.in);
            // A trailing CR is removed, so clients that end lines with CRLF are understood.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string response;
            if (client.discarding)
                response = "error line too long (at most " + std::to_string(max_control_line) + " bytes)";
            else
                response = control_command(meter, line);
            // The mark lasts for one line only; the next line starts clean.
            client.discarding = false;
            // "received" lines are not logged; every other exchange is logged with its answer cut
            // to 200 characters.
            if (meter.options.verbose && line != "received")
                log_line(meter, "control: " + printable(line) + " -> " + printable(response.substr(0, 200)));
            client.out += response;
            client.out += '\n';
            // Returns without flushing; the client is marked closing and its queued answers are
            // left unsent.
            if (client.out.size() > max_control_out) {
                client.closing = true;  // a client that never reads its answers
                return;
            }
        }
    }
    // Reached only when the socket has no more input, so all the answers of one batch are sent
    // together.
    flush_client(client);
}

void accept_clients(Meter &meter)
{
    for (;;) {
        // The listener is non-blocking, so the loop ends when no connection is pending. Each
        // client socket is non-blocking as well, as flush_client and read_client expect.
        const int fd = accept4(meter.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        meter.clients.push_back(Client{fd, "", "", false, false});
    }
}

int open_listener(Meter &meter, std::string &error)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int yes = 1;
    // SO_REUSEADDR lets a restarted meter bind the same port while old connections linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Only the loopback address is bound, so the channel is reachable from this machine alone.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(meter.options.control_port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(meter.options.control_port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    // Reads back the bound port, so a control_port of 0 (any free port) is replaced by the one
    // actually chosen.
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    meter.options.control_port = ntohs(address.sin_port);
    return fd;
}
