// vmeter: a stand-in for the bench pH meter, served on a Linux pseudo-terminal
// so that the driver can be run under Wine without a real meter or serial port.
//
// The meter answers every "?RD" + CR it receives with one reply line, and can
// be told to misbehave (delays, no carriage return, bursts, silence, floods,
// a vanishing port) over a small TCP control channel, so tests can drive it.
// Here: the start, the event loop and the end; the options are options.cpp's,
// the mapping of a Wine COM port wine_mapping.cpp's.
#include "behaviours.h"
#include "clock.h"
#include "log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

// ---------------------------------------------------------------- start

// The prefix and the link that --com implies; false, after the message,
// when they cannot be had.
bool default_prefix_and_link(Options &o)
{
    if (o.com) {
        if (o.prefix.empty()) {
            const char *env = std::getenv("WINEPREFIX");
            const char *home = std::getenv("HOME");
            if (env && *env)
                o.prefix = env;
            else if (home && *home)
                o.prefix = std::string(home) + "/.wine";
            else
                return bad_option("--com needs --prefix (neither WINEPREFIX nor HOME is set)");
        }
        if (o.link.empty())
            o.link = o.prefix + "/vmeter-com" + std::to_string(o.com);
    } else if (!o.prefix.empty()) {
        return bad_option("--prefix is only used with --com");
    }
    if (o.link.empty())
        o.link = "/tmp/vmeter-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
    return true;
}

void catch_stop_signals()
{
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Written under another name and renamed, so a reader never sees half of it.
bool write_file_atomically(const std::string &path, const std::string &content, std::string &error)
{
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::fputs(content.c_str(), file);
    if (std::fclose(file) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

int fail(Meter &meter, const std::string &message, bool link_ready)
{
    if (link_ready)
        park(meter);
    std::fprintf(stderr, "vmeter: %s\n", message.c_str());
    return 1;
}

// The link, the port mapping, the pty, the control channel and the files
// that name the meter, in that order; the exit status when one fails, with
// the link pointed at the empty directory again.
int start(Meter &meter)
{
    const Options &o = meter.options;
    std::string error;
    if (!prepare_link(meter, error))
        return fail(meter, error, false);
    // Before the pty exists, so that no Wine process can inherit it.
    if (o.com && !map_com_port(meter, error))
        return fail(meter, error, true);
    if (!open_pty(meter, error))
        return fail(meter, error, true);
    if (o.control_port >= 0) {
        meter.listener = open_listener(meter, error);
        if (meter.listener < 0)
            return fail(meter, error, true);
    }
    if (!o.pid_file.empty() && !write_file_atomically(o.pid_file, std::to_string(getpid()) + "\n", error))
        return fail(meter, error, true);
    if (!o.control_file.empty() && !write_file_atomically(o.control_file, std::to_string(o.control_port) + "\n", error))
        return fail(meter, error, true);
    return 0;
}

// One line on standard output, which the scripts that start the meter read.
void announce(const Meter &meter)
{
    const Options &o = meter.options;
    std::printf("%s -> %s", o.link.c_str(), meter.slave_path.c_str());
    if (o.com)
        std::printf(" (COM%d of %s)", o.com, o.prefix.c_str());
    if (meter.listener >= 0)
        std::printf(", control on 127.0.0.1:%d", o.control_port);
    std::printf("\n");
    std::fflush(stdout);
    if (o.verbose)
        log_line(meter, "ready on " + meter.slave_path);
}

// ---------------------------------------------------------------- main loop

// A real meter answers from a processor of its own, however busy the
// computer reading it is; so the meter asks to run ahead of the other
// programs of a loaded test machine, and the lateness the tests see is the
// driver's own.  Best effort: without the right to it the meter runs as it
// is.  Asked for after the port mapping, so that the Wine programs the
// mapping runs do not inherit it.  The price: the meter must never spin, or
// it would starve the driver; its loop sleeps in ppoll until there is work.
void raise_priority()
{
    setpriority(PRIO_PROCESS, 0, -10);
}

// The stop signals are blocked but while the loop sleeps, so that one that
// comes between the loop's check and its sleep still wakes it; the mask to
// sleep with.
sigset_t block_stop_signals()
{
    sigset_t blocked, unblocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigprocmask(SIG_BLOCK, &blocked, &unblocked);
    sigdelset(&unblocked, SIGINT);
    sigdelset(&unblocked, SIGTERM);
    sigdelset(&unblocked, SIGHUP);
    return unblocked;
}

// What the loop waits on: the listener first, then the clients, then the port.
struct PollSet {
    std::vector<pollfd> fds;
    size_t first_client = 0;
    size_t port_index = 0;
};

PollSet poll_set(const Meter &meter)
{
    PollSet set;
    if (meter.listener >= 0)
        set.fds.push_back({meter.listener, POLLIN, 0});
    set.first_client = set.fds.size();
    for (const Client &client : meter.clients)
        set.fds.push_back({client.fd, short(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
    set.port_index = set.fds.size();
    if (meter.master >= 0)
        set.fds.push_back({meter.master, short(POLLIN | (meter.want_pollout ? POLLOUT : 0)), 0});
    return set;
}

// Sleep until the next byte is due, or the next flood tick; a second at most.
timespec sleep_time(const Meter &meter)
{
    const int64_t now = now_ns();
    int64_t wake = now + 1000 * ns_per_ms;
    if (!meter.out.empty() && !meter.want_pollout && meter.out.front().due < wake)
        wake = meter.out.front().due;
    if (meter.behaviour.flood && meter.master >= 0 && now + 10 * ns_per_ms < wake)
        wake = now + 10 * ns_per_ms;
    const int64_t wait = wake > now ? wake - now : 0;
    return {time_t(wait / 1000000000LL), long(wait % 1000000000LL)};
}

// The port, then the clients, then new clients.
void serve(Meter &meter, const PollSet &set)
{
    const std::vector<pollfd> &fds = set.fds;
    if (meter.master >= 0 && set.port_index < fds.size()) {
        if (fds[set.port_index].revents & (POLLIN | POLLHUP | POLLERR))
            read_port(meter);
    }
    for (size_t i = 0; i < meter.clients.size(); ++i) {
        const short revents = fds[set.first_client + i].revents;
        if (revents & (POLLIN | POLLHUP | POLLERR))
            read_client(meter, meter.clients[i]);
        else if (revents & POLLOUT)
            flush_client(meter.clients[i]);
    }
    for (size_t i = meter.clients.size(); i-- > 0;)
        if (meter.clients[i].closing)
            close_client(meter, i);
    if (meter.listener >= 0 && (fds[0].revents & POLLIN))
        accept_clients(meter);
}

void run(Meter &meter)
{
    const sigset_t unblocked = block_stop_signals();
    while (!meter.quit && !stop_signal) {
        PollSet set = poll_set(meter);
        const timespec timeout = sleep_time(meter);
        const int ready = ppoll(set.fds.data(), set.fds.size(), &timeout, &unblocked);
        if (ready < 0 && errno != EINTR) {
            log_line(meter, std::string("poll: ") + std::strerror(errno));
            break;
        }
        if (ready > 0)
            serve(meter, set);
        const int64_t after = now_ns();
        write_due(meter, after);
        write_flood(meter, after);
    }
    // Let the last answers (the "ok" to quit) reach their clients.
    for (Client &client : meter.clients) {
        const int flags = fcntl(client.fd, F_GETFL);
        fcntl(client.fd, F_SETFL, flags & ~O_NONBLOCK);
        flush_client(client);
    }
    if (stop_signal)
        log_line(meter, std::string("stopped by ") + strsignal(stop_signal));
}

} // namespace

int main(int argc, char **argv)
{
    Meter meter;
    bool help = false;
    if (!parse_options(argc, argv, meter, help))
        return 2;
    if (help) {
        usage(stdout);
        return 0;
    }
    Options &o = meter.options;
    if (!default_prefix_and_link(o))
        return 2;
    if (o.link[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return fail(meter, "cannot find the current directory", false);
        o.link = std::string(cwd) + "/" + o.link;
    }
    catch_stop_signals();
    meter.start_time = now_ns();
    meter.values.random_state = uint64_t(meter.start_time) ^ (uint64_t(getpid()) << 32) ^ 0x9E3779B97F4A7C15ULL;
    meter.behaviour = o.behaviour;
    if (const int status = start(meter))
        return status;
    announce(meter);
    if (meter.behaviour.flood)
        start_flood(meter);
    if (!o.send_at_start.empty())
        queue_output(meter, o.send_at_start, 0);

    raise_priority();
    run(meter);

    park(meter);
    if (!o.control_file.empty())
        unlink(o.control_file.c_str());
    if (!o.pid_file.empty())
        unlink(o.pid_file.c_str());
    return 0;
}
