// vmeter: a stand-in for the bench pH meter, served on a Linux pseudo-terminal
// so that the driver can be run under Wine without a real meter or serial port.
//
// The meter answers every "?RD" + CR it receives with one reply line, and can
// be told to misbehave (delays, no carriage return, bursts, silence, floods,
// a vanishing port) over a small TCP control channel, so tests can drive it.
// Here: the options, the mapping of a Wine COM port, the event loop.
#include "behaviours.h"
#include "clock.h"
#include "log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// ---------------------------------------------------------------- options

// The parts of --help the options of the program itself are listed in.
enum class Section { port, behaviour, control };

// An option of the program rather than of the meter's behaviour: a text
// or a number it sets in Options, a switch, or --help.
struct ProgramOption {
    const char *name;
    const char *alias;
    OptionValue value;
    Section section;
    const char *help;
    std::string Options::*text;
    bool Options::*flag;
    int Options::*number;
    long min, max;
    bool speed;  // the number is a line speed, one of the standard ones
};

const long any_speed = 4000000;

const ProgramOption program_options[] = {
    {"--link", nullptr, OptionValue::required, Section::port,
     "  --link PATH            serve the pty through this symlink (default: with\n"
     "                         --com, PREFIX/vmeter-comN; else /tmp/vmeter-UID-PID)\n",
     &Options::link, nullptr, nullptr, 0, 0, false},
    {"--noport-dir", nullptr, OptionValue::required, Section::port,
     "  --noport-dir DIR       empty directory the link points to before the port is\n"
     "                         made and while another program holds it (held);\n"
     "                         a missing port is a socket in TMPDIR (default:\n"
     "                         LINK.noport, created)\n",
     &Options::noport_dir, nullptr, nullptr, 0, 0, false},
    {"--com", nullptr, OptionValue::required, Section::port,
     "  --com N                map COMN of the Wine prefix to the link (1-256)\n",
     nullptr, nullptr, &Options::com, 1, 256, false},
    {"--prefix", nullptr, OptionValue::required, Section::port,
     "  --prefix DIR           the Wine prefix for --com (default: $WINEPREFIX, else\n"
     "                         ~/.wine); it must exist already\n",
     &Options::prefix, nullptr, nullptr, 0, 0, false},
    {"--initial-speed", nullptr, OptionValue::required, Section::port,
     "  --initial-speed BAUD   line speed set on the pty at start (default 9600)\n",
     nullptr, nullptr, &Options::initial_speed, 1, any_speed, true},
    {"--initial-stop-bits", nullptr, OptionValue::required, Section::port,
     "  --initial-stop-bits N  1 or 2 (default 1)\n",
     nullptr, nullptr, &Options::initial_stop_bits, 1, 2, false},
    {"--verbose", "-v", OptionValue::none, Section::behaviour,
     "  --verbose              log every command received and reply sent on stderr\n",
     nullptr, &Options::verbose, nullptr, 0, 0, false},
    {"--control", nullptr, OptionValue::required, Section::control,
     "  --control PORT         listen for control commands on 127.0.0.1:PORT\n"
     "                         (0: any free port)\n",
     nullptr, nullptr, &Options::control_port, 0, 65535, false},
    {"--control-file", nullptr, OptionValue::required, Section::control,
     "  --control-file FILE    write the control port number to FILE once listening\n"
     "                         (implies --control 0 unless given)\n",
     &Options::control_file, nullptr, nullptr, 0, 0, false},
    {"--pid-file", nullptr, OptionValue::required, Section::control,
     "  --pid-file FILE        write our process id to FILE\n",
     &Options::pid_file, nullptr, nullptr, 0, 0, false},
    {"--help", "-h", OptionValue::none, Section::control, "  --help                 show this help\n",
     nullptr, nullptr, nullptr, 0, 0, false},
};

bool is_help(const ProgramOption &option)
{
    return !option.text && !option.flag && !option.number;
}

// Sets what the option names; the empty text, or why the value is refused.
std::string set_program_option(const ProgramOption &option, Options &options, const std::string &name,
                               const std::string &value)
{
    if (option.text) {
        options.*option.text = value;
        return "";
    }
    if (option.flag) {
        options.*option.flag = true;
        return "";
    }
    long number = 0;
    if (!parse_int(value, option.min, option.max, number))
        return "option " + name + ": '" + value + "' is not a number from " + std::to_string(option.min) + " to " +
               std::to_string(option.max);
    if (option.speed && !standard_speed(int(number)))
        return "option " + name + ": " + std::to_string(number) + " is not a standard speed";
    options.*option.number = int(number);
    return "";
}

void print_program_options(FILE *out, Section section)
{
    for (const ProgramOption &option : program_options)
        if (option.section == section)
            std::fputs(option.help, out);
}

void usage(FILE *out)
{
    std::fprintf(out,
        "Usage: vmeter [OPTION]...\n"
        "A virtual bench pH meter on a pseudo-terminal: it answers each \"%s\" + CR it\n"
        "receives with one reply line, by default \"%s\" + CR\n"
        "(mV in positions 5-8, pH around the first '.'), so that the driver can be\n"
        "run under Wine without a real meter.  Every CR ends a command (a LF just\n"
        "after it is ignored); lines other than \"%s\" are recorded, not answered.\n"
        "\n"
        "Port:\n",
        read_command.c_str(), default_reply, read_command.c_str());
    print_program_options(out, Section::port);
    std::fputs("\nBehaviour (all of it can be changed later over the control channel):\n", out);
    for (size_t i = 0; i < behaviour_row_count; ++i)
        if (behaviour_rows[i].option)
            std::fputs(behaviour_rows[i].option_help, out);
    print_program_options(out, Section::behaviour);
    std::fputs("\nControl:\n", out);
    print_program_options(out, Section::control);
    std::fputs("\n"
               "Control protocol: one command per line; one answer line per command, \"ok\"\n"
               "(followed by a space and a value for queries) or \"error MESSAGE\".\n",
               out);
    print_command_help(out);
    std::fputs("\n"
               "On exit (also on SIGINT, SIGTERM, SIGHUP) the link is pointed at the empty\n"
               "directory, never left dangling: Wine would then fall back to the machine's\n"
               "real serial ports.\n",
               out);
}

bool bad_option(const std::string &message)
{
    std::fprintf(stderr, "vmeter: %s\nTry 'vmeter --help' for more information.\n", message.c_str());
    return false;
}

bool named(const char *name, const char *alias, const std::string &option)
{
    return (name && option == name) || (alias && option == alias);
}

bool parse_options(int argc, char **argv, Meter &meter, bool &help)
{
    Options &options = meter.options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::string value;
        bool has_value = false;
        const size_t equals = option.find('=');
        if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            has_value = true;
        }
        // The argument an option stands for, from its kind of value.
        auto argument = [&](OptionValue kind, const char *flag_argument, std::string &out) {
            if (kind == OptionValue::none) {
                if (has_value)
                    return bad_option("option " + option + " takes no value");
                out = flag_argument ? flag_argument : "";
            } else if (kind == OptionValue::optional) {
                out = std::string(flag_argument) + (has_value ? " " + value : "");
            } else if (has_value) {
                out = value;
            } else if (i + 1 >= argc) {
                return bad_option("option " + option + " needs a value");
            } else {
                out = argv[++i];
            }
            return true;
        };

        const ProgramOption *program = nullptr;
        for (const ProgramOption &row : program_options)
            if (named(row.name, row.alias, option))
                program = &row;
        if (program && is_help(*program)) {
            help = true;
            return true;
        }
        std::string text, error;
        if (program) {
            if (!argument(program->value, nullptr, text))
                return false;
            error = set_program_option(*program, options, option, text);
            if (!error.empty())
                return bad_option(error);
            continue;
        }
        const BehaviourRow *row = nullptr;
        for (size_t r = 0; r < behaviour_row_count; ++r)
            if (named(behaviour_rows[r].option, nullptr, option))
                row = &behaviour_rows[r];
        if (!row)
            return bad_option("unknown option '" + option + "'");
        if (!argument(row->option_value, row->flag_argument, text))
            return false;
        error = row->set({meter, options.behaviour, text, Form::option, *row});
        if (!error.empty())
            return bad_option(error);
    }
    if (!options.control_file.empty() && options.control_port < 0)
        options.control_port = 0;
    return true;
}

// ---------------------------------------------------------------- Wine mapping

// Runs a program quietly; its standard output, and whether it succeeded.
bool run_program(const std::vector<std::string> &arguments, std::string &output)
{
    // Output goes to a file, not a pipe: a wineserver that Wine may start
    // underneath inherits it and would keep a pipe open long after.
    FILE *capture = std::tmpfile();
    if (!capture)
        return false;
    const int capture_fd = fileno(capture);
    const pid_t pid = fork();
    if (pid < 0) {
        std::fclose(capture);
        return false;
    }
    if (pid == 0) {
        dup2(capture_fd, 1);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 2);
        }
        std::vector<char *> argv;
        for (const std::string &a : arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    output.clear();
    std::rewind(capture);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0)
        output.append(buffer, n);
    std::fclose(capture);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The mapping script is installed next to this program.
std::string wine_port_script()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "vmeter-wine-port.sh";
    self[n] = 0;
    std::string path = self;
    return path.substr(0, path.rfind('/') + 1) + "vmeter-wine-port.sh";
}

// Maps COM<n> of the Wine prefix to our link, through the one script that
// knows how Wine finds its ports.
bool map_com_port(Meter &meter, std::string &error)
{
    const std::string &prefix = meter.options.prefix;
    struct stat st;
    if (stat((prefix + "/system.reg").c_str(), &st) != 0 || stat((prefix + "/dosdevices").c_str(), &st) != 0) {
        error = "no Wine prefix at " + prefix + " (create it first, e.g. WINEPREFIX=" + prefix + " wineboot -i)";
        return false;
    }
    std::string output;
    if (!run_program({wine_port_script(), "map", prefix, std::to_string(meter.options.com), meter.options.link}, output)) {
        error = output.empty() ? "cannot run " + wine_port_script() : output;
        return false;
    }
    if (!output.empty())
        log_line(meter, output);
    return true;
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

void run(Meter &meter)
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

    while (!meter.quit && !stop_signal) {
        std::vector<pollfd> fds;
        if (meter.listener >= 0)
            fds.push_back({meter.listener, POLLIN, 0});
        const size_t first_client = fds.size();
        for (const Client &client : meter.clients)
            fds.push_back({client.fd, short(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
        const size_t port_index = fds.size();
        if (meter.master >= 0)
            fds.push_back({meter.master, short(POLLIN | (meter.want_pollout ? POLLOUT : 0)), 0});

        // Sleep until the next byte is due, or the next flood tick.
        const int64_t now = now_ns();
        int64_t wake = now + 1000 * ns_per_ms;
        if (!meter.out.empty() && !meter.want_pollout && meter.out.front().due < wake)
            wake = meter.out.front().due;
        if (meter.behaviour.flood && meter.master >= 0 && now + 10 * ns_per_ms < wake)
            wake = now + 10 * ns_per_ms;
        const int64_t wait = wake > now ? wake - now : 0;
        timespec timeout{time_t(wait / 1000000000LL), long(wait % 1000000000LL)};

        const int ready = ppoll(fds.data(), fds.size(), &timeout, &unblocked);
        if (ready < 0 && errno != EINTR) {
            log_line(meter, std::string("poll: ") + std::strerror(errno));
            break;
        }
        if (ready > 0) {
            if (meter.master >= 0 && port_index < fds.size()) {
                if (fds[port_index].revents & (POLLIN | POLLHUP | POLLERR))
                    read_port(meter);
            }
            for (size_t i = 0; i < meter.clients.size(); ++i) {
                const short revents = fds[first_client + i].revents;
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
    if (o.com) {
        if (o.prefix.empty()) {
            const char *env = std::getenv("WINEPREFIX");
            const char *home = std::getenv("HOME");
            if (env && *env)
                o.prefix = env;
            else if (home && *home)
                o.prefix = std::string(home) + "/.wine";
            else {
                bad_option("--com needs --prefix (neither WINEPREFIX nor HOME is set)");
                return 2;
            }
        }
        if (o.link.empty())
            o.link = o.prefix + "/vmeter-com" + std::to_string(o.com);
    } else if (!o.prefix.empty()) {
        bad_option("--prefix is only used with --com");
        return 2;
    }
    if (o.link.empty())
        o.link = "/tmp/vmeter-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
    if (o.link[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return fail(meter, "cannot find the current directory", false);
        o.link = std::string(cwd) + "/" + o.link;
    }

    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    meter.start_time = now_ns();
    meter.values.random_state = uint64_t(meter.start_time) ^ (uint64_t(getpid()) << 32) ^ 0x9E3779B97F4A7C15ULL;
    meter.behaviour = o.behaviour;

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

    std::printf("%s -> %s", o.link.c_str(), meter.slave_path.c_str());
    if (o.com)
        std::printf(" (COM%d of %s)", o.com, o.prefix.c_str());
    if (meter.listener >= 0)
        std::printf(", control on 127.0.0.1:%d", o.control_port);
    std::printf("\n");
    std::fflush(stdout);
    if (o.verbose)
        log_line(meter, "ready on " + meter.slave_path);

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
