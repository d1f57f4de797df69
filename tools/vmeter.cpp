// vmeter: a stand-in for the bench pH meter, served on a Linux pseudo-terminal
// so that the driver can be run under Wine without a real meter or serial port.
//
// The meter answers every "?RD" + CR it receives with one reply line, and can
// be told to misbehave (delays, no carriage return, bursts, silence, floods,
// a vanishing port) over a small TCP control channel, so tests can drive it.
// See usage() for the options and the control commands.
//
// Why a symlink of our own instead of the pty path: pty numbers are reused as
// soon as a pty is closed, so a Wine COM mapping that pointed straight at
// /dev/pts/N could later reach somebody else's terminal.  Our link always
// points either at our live pty or at an empty directory.  It must never dangle:
// when Wine cannot resolve a COM port it falls back to the machine's real
// serial ports (/dev/ttyS0 for COM1), and an empty directory simply fails to
// open as a port.
//
// How Wine 8 finds a COM port (found by experiment, Debian's wine 8.0):
//  - mountmgr creates the symlinks PREFIX/dosdevices/comN when the prefix's
//    wineserver starts, from HKLM\Software\Wine\Ports (value "COMN" = unix
//    path), and maps the real /dev/ttyS* to the next free COM numbers.  It
//    never re-reads that key while the wineserver runs, and it does not check
//    whether the path exists.
//  - Each open of COMN resolves PREFIX/dosdevices/comN through the file system
//    at open time; only when that path does not resolve (missing, dangling)
//    does Wine substitute /dev/ttyS<N-1>.
// So re-pointing our link takes effect at the next open without restarting
// anything, and a new mapping is made live by writing the registry value (for
// the next wineserver start) and the dosdevices link itself (for the running
// one) - no need to kill the Wine programs that may be running in the prefix.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <dirent.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char default_reply[] = "RD  0123 mV pH 7.02";
const int64_t ns_per_ms = 1000000;
// 9600 baud, 10 bits per byte (start, 8 data, stop).
const int64_t byte_time_num = 10LL * 1000000000LL;
const int64_t byte_time_den = 9600;
// Bounds that keep a misbehaving peer from growing our memory.
const size_t max_received = 1 << 20;
const size_t max_pending_out = 1 << 16;
const size_t max_command = 4096;
const size_t max_control_line = 1 << 18;
const size_t max_control_out = 1 << 24;

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// How the meter answers; all of it can be changed at run time.
struct Behaviour {
    std::string reply = default_reply;
    bool cr = true;
    bool lf = false;
    int delay_ms = 0;
    bool pace = false;
    int split_bytes = 0;  // 0: the reply goes out in one piece
    int split_gap_ms = 0;
    bool silent = false;
    bool flood = false;
    std::string flood_text = "x";
    std::string values = "fixed";  // fixed, walk, sine or script
    std::vector<std::string> script;  // one reply or pH value per request
};

struct Options {
    std::string link;
    std::string noport_dir;
    std::string prefix;
    int com = 0;
    int control_port = -1;  // -1: no control channel
    std::string control_file;
    std::string pid_file;
    int initial_speed = 9600;
    int initial_stop_bits = 1;
    bool verbose = false;
    std::string send_at_start;
    Behaviour behaviour;
};

struct OutByte {
    int64_t due;
    unsigned char byte;
};

struct Client {
    int fd;
    std::string in;
    std::string out;
    bool discarding = false;  // inside an over-long line
    bool closing = false;
};

struct Meter {
    Options options;
    Behaviour behaviour;
    int master = -1;
    int slave = -1;
    std::string slave_path;
    int lock_fd = -1;
    std::deque<OutByte> out;
    int64_t line_free_at = 0;  // when the last queued byte has gone out
    int64_t flood_start = 0;
    int64_t flood_sent = 0;
    size_t flood_pos = 0;
    bool want_pollout = false;
    std::string command;
    size_t command_length = 0;
    std::string received;  // the most recent bytes received, at most max_received
    uint64_t received_total = 0;
    uint64_t read_commands = 0;
    uint64_t other_commands = 0;
    size_t script_pos = 0;
    double walk_ph = 7.0;
    uint64_t random_state = 0;
    int64_t start_time = 0;
    int listener = -1;
    std::vector<Client> clients;
    bool quit = false;
};

void log_line(const Meter &meter, const std::string &text)
{
    std::string name = meter.options.com ? "COM" + std::to_string(meter.options.com) : meter.options.link;
    std::fprintf(stderr, "vmeter[%s]: %s\n", name.c_str(), text.c_str());
    std::fflush(stderr);
}

std::string printable(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (c == '\\')
            text += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else
            text += char(c);
    }
    return text;
}

std::string hex_of(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Expands \r \n \t \\ and \xHH; false (with a message) on a bad escape.
bool unescape(const std::string &text, std::string &bytes, std::string &error)
{
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            error = "lone backslash at the end (write \\\\ for a backslash)";
            return false;
        }
        const char e = text[++i];
        if (e == 'r')
            bytes += '\r';
        else if (e == 'n')
            bytes += '\n';
        else if (e == 't')
            bytes += '\t';
        else if (e == '\\')
            bytes += '\\';
        else if (e == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            bytes += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            error = std::string("bad escape \\") + e + " (use \\r \\n \\t \\\\ or \\xHH)";
            return false;
        }
    }
    return true;
}

bool parse_int(const std::string &text, long min, long max, long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end || v < min || v > max)
        return false;
    value = v;
    return true;
}

bool parse_on_off(const std::string &text, bool &value)
{
    if (text == "on" || text == "1" || text == "yes") {
        value = true;
        return true;
    }
    if (text == "off" || text == "0" || text == "no") {
        value = false;
        return true;
    }
    return false;
}

struct SpeedName {
    int baud;
    speed_t code;
};

const SpeedName speeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speed_code(int baud, speed_t &code)
{
    for (const SpeedName &s : speeds)
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    return false;
}

int speed_baud(speed_t code)
{
    for (const SpeedName &s : speeds)
        if (s.code == code)
            return s.baud;
    return 0;
}

// Reads a script: one request per line, blank lines and lines starting with
// '#' skipped.
bool load_script(const std::string &path, std::vector<std::string> &lines, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read script " + path + ": " + std::strerror(errno);
        return false;
    }
    lines.clear();
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string bytes;
        if (!unescape(line, bytes, error)) {
            error = path + ": " + error;
            return false;
        }
        lines.push_back(bytes);
    }
    if (lines.empty()) {
        error = "script " + path + " has no lines";
        return false;
    }
    return true;
}

bool set_values(Behaviour &behaviour, const std::string &mode, std::string &error)
{
    if (mode == "fixed" || mode == "walk" || mode == "sine") {
        behaviour.values = mode;
        behaviour.script.clear();
        return true;
    }
    if (mode.compare(0, 7, "script ") == 0) {
        std::vector<std::string> lines;
        if (!load_script(mode.substr(7), lines, error))
            return false;
        behaviour.values = "script";
        behaviour.script = lines;
        return true;
    }
    error = "values must be fixed, walk, sine or script <file>";
    return false;
}

// ---------------------------------------------------------------- the link

// Points `link` at `target` atomically, so that nobody ever sees it missing.
bool point_link(const std::string &link, const std::string &target, std::string &error)
{
    const std::string temporary = link + ".new";
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) {
        error = "cannot create link " + temporary + ": " + std::strerror(errno);
        return false;
    }
    if (rename(temporary.c_str(), link.c_str()) != 0) {
        error = "cannot replace " + link + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void point_link_to_noport(Meter &meter)
{
    std::string error;
    if (!point_link(meter.options.link, meter.options.noport_dir, error))
        log_line(meter, "error: " + error);
}

// ---------------------------------------------------------------- the pty

bool set_line(int fd, int baud, int stop_bits, std::string &error)
{
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        error = std::string("tcgetattr: ") + std::strerror(errno);
        return false;
    }
    // The driver must receive exactly the bytes we send: no echo, no CR/LF
    // translation, no signals or flow control characters.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (stop_bits == 2)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~CSTOPB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t code = B9600;
    speed_code(baud, code);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = std::string("tcsetattr: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void close_pty(Meter &meter)
{
    if (meter.master >= 0)
        close(meter.master);
    if (meter.slave >= 0)
        close(meter.slave);
    meter.master = meter.slave = -1;
    meter.slave_path.clear();
    meter.out.clear();
    meter.want_pollout = false;
    meter.command.clear();
    meter.command_length = 0;
}

// Opens a fresh pty, raw at the initial line settings, and points the link at
// it.  We keep the slave open ourselves: the master then never reads EIO when
// the driver closes its side, and we can read the line settings it chose.
bool open_pty(Meter &meter, std::string &error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("cannot set up the pty: ") + std::strerror(errno);
        close(master);
        return false;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        close(master);
        return false;
    }
    if (!set_line(slave, meter.options.initial_speed, meter.options.initial_stop_bits, error)) {
        close(slave);
        close(master);
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!point_link(meter.options.link, name, error)) {
        close(slave);
        close(master);
        return false;
    }
    meter.master = master;
    meter.slave = slave;
    meter.slave_path = name;
    meter.line_free_at = 0;
    meter.flood_start = now_ns();
    meter.flood_sent = 0;
    return true;
}

// The port goes away as if the device were unplugged.  The link is re-pointed
// before the pty closes, so it never dangles, not even for an instant.
void vanish(Meter &meter)
{
    point_link_to_noport(meter);
    close_pty(meter);
}

// Number of processes other than us that hold the pty slave open; every
// holder as "pid:name" in `names`.  Under Wine the wineserver keeps a copy of
// every open port and the program gets its own only once it does I/O on the
// handle, so the wineserver's copy counts for one program when no program
// shows its own: an open handle counts 1 either way, and 0 once closed.
int slave_holders(const Meter &meter, std::string &names)
{
    names.clear();
    bool wineserver = false;
    if (meter.slave_path.empty())
        return 0;
    DIR *proc = opendir("/proc");
    if (!proc)
        return -1;
    const pid_t self = getpid();
    int holders = 0;
    while (dirent *entry = readdir(proc)) {
        char *end;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end || pid <= 0 || pid == self)
            continue;
        const std::string fd_dir = std::string("/proc/") + entry->d_name + "/fd";
        DIR *fds = opendir(fd_dir.c_str());
        if (!fds)
            continue;  // gone meanwhile, or not ours to look at
        bool holds = false;
        while (dirent *fd = readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            char target[256];
            const std::string path = fd_dir + "/" + fd->d_name;
            const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = 0;
                if (meter.slave_path == target) {
                    holds = true;
                    break;
                }
            }
        }
        closedir(fds);
        if (holds) {
            std::string name;
            std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
            std::getline(comm, name);
            names += std::string(names.empty() ? "" : " ") + entry->d_name + ":" + name;
            if (name.compare(0, 10, "wineserver") == 0)
                wineserver = true;
            else
                ++holders;
        }
    }
    closedir(proc);
    return wineserver && holders == 0 ? 1 : holders;
}

// ---------------------------------------------------------------- replying

double next_random(Meter &meter)
{
    // xorshift64*: good enough for a wandering reading, and no global state.
    uint64_t x = meter.random_state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    meter.random_state = x;
    return double((x * 2685821657736338717ULL) >> 11) / double(1ULL << 53);
}

// A reply in the meter's own layout: mV in positions 5-8, then the pH with
// its point at position 17 or 18.  The potential follows the pH as an ideal
// electrode at 25 degrees would (-59.16 mV per pH unit around pH 7).
std::string formatted_reply(double ph)
{
    if (ph < 0)
        ph = 0;
    if (ph > 14)
        ph = 14;
    const long mv = std::lround((7.0 - ph) * 59.16);
    char text[64];
    if (mv < 0)
        std::snprintf(text, sizeof text, "RD  -%03ld mV pH %.2f", -mv, ph);
    else
        std::snprintf(text, sizeof text, "RD  %04ld mV pH %.2f", mv, ph);
    return text;
}

std::string reply_text(Meter &meter)
{
    Behaviour &b = meter.behaviour;
    if (b.values == "walk") {
        meter.walk_ph += (next_random(meter) - 0.5) * 0.1;
        if (meter.walk_ph < 2)
            meter.walk_ph = 4 - meter.walk_ph;
        if (meter.walk_ph > 12)
            meter.walk_ph = 24 - meter.walk_ph;
        return formatted_reply(meter.walk_ph);
    }
    if (b.values == "sine") {
        const double seconds = double(now_ns() - meter.start_time) / 1e9;
        return formatted_reply(7.0 + 2.0 * std::sin(2 * M_PI * seconds / 60.0));
    }
    if (b.values == "script" && !b.script.empty()) {
        const std::string &line = b.script[meter.script_pos % b.script.size()];
        meter.script_pos = (meter.script_pos + 1) % b.script.size();
        // A line that is just a number is a pH value; anything else is sent
        // as it stands.
        char *end = nullptr;
        const double ph = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && *end == 0)
            return formatted_reply(ph);
        return line;
    }
    return b.reply;
}

// Queues bytes for the line.  Times are absolute, so pacing never drifts
// however late the loop wakes up.
void queue_output(Meter &meter, const std::string &bytes, int64_t delay_ns)
{
    if (meter.master < 0 || bytes.empty())
        return;
    if (meter.out.size() + bytes.size() > max_pending_out) {
        log_line(meter, "output queue full, dropping " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    const Behaviour &b = meter.behaviour;
    const int64_t now = now_ns();
    int64_t start = now + delay_ns;
    if (start < meter.line_free_at)
        start = meter.line_free_at;
    int64_t due = start;
    for (size_t i = 0; i < bytes.size(); ++i) {
        due = start;
        if (b.pace)
            due += int64_t(i) * byte_time_num / byte_time_den;
        if (b.split_bytes > 0)
            due += int64_t(i / b.split_bytes) * b.split_gap_ms * ns_per_ms;
        meter.out.push_back({due, static_cast<unsigned char>(bytes[i])});
    }
    meter.line_free_at = due + (b.pace ? byte_time_num / byte_time_den : 0);
}

void answer(Meter &meter)
{
    std::string reply = reply_text(meter);
    if (meter.behaviour.cr)
        reply += '\r';
    if (meter.behaviour.lf)
        reply += '\n';
    if (meter.options.verbose)
        log_line(meter, "reply \"" + printable(reply) + "\"" +
                            (meter.behaviour.delay_ms ? " after " + std::to_string(meter.behaviour.delay_ms) + " ms" : ""));
    queue_output(meter, reply, int64_t(meter.behaviour.delay_ms) * ns_per_ms);
}

void handle_command(Meter &meter)
{
    const bool is_read = meter.command == "?RD" && meter.command_length == 3;
    if (is_read)
        ++meter.read_commands;
    else
        ++meter.other_commands;
    if (meter.options.verbose)
        log_line(meter, "received \"" + printable(meter.command) + "\\r\"" +
                            (meter.command_length > meter.command.size() ? " (cut)" : "") +
                            (is_read ? (meter.behaviour.silent ? ", silent" : "") : ", not a command we answer"));
    if (is_read && !meter.behaviour.silent)
        answer(meter);
}

void take_input(Meter &meter, const char *data, size_t size)
{
    meter.received.append(data, size);
    meter.received_total += size;
    if (meter.received.size() > max_received)
        meter.received.erase(0, meter.received.size() - max_received);
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            handle_command(meter);
            meter.command.clear();
            meter.command_length = 0;
        } else if (c == '\n' && meter.command_length == 0) {
            // A line feed after the carriage return belongs to the line end.
        } else {
            if (meter.command.size() < max_command)
                meter.command += c;
            ++meter.command_length;
        }
    }
}

void read_port(Meter &meter)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(meter.master, buffer, sizeof buffer);
        if (n > 0) {
            take_input(meter, buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            log_line(meter, std::string("read from the pty: ") + std::strerror(errno));
        return;
    }
}

// Writes every byte that is due; keeps the rest for later.
void write_due(Meter &meter, int64_t now)
{
    meter.want_pollout = false;
    while (!meter.out.empty() && meter.out.front().due <= now && meter.master >= 0) {
        char buffer[1024];
        size_t n = 0;
        for (auto it = meter.out.begin(); it != meter.out.end() && it->due <= now && n < sizeof buffer; ++it)
            buffer[n++] = char(it->byte);
        const ssize_t written = write(meter.master, buffer, n);
        if (written > 0) {
            meter.out.erase(meter.out.begin(), meter.out.begin() + written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            meter.want_pollout = true;
        else
            log_line(meter, std::string("write to the pty: ") + std::strerror(errno));
        return;
    }
}

// Filler at the line's own rate; whatever does not fit in the pty is dropped,
// as a meter talking to a port nobody reads would lose it.
void write_flood(Meter &meter, int64_t now)
{
    if (!meter.behaviour.flood || meter.master < 0 || meter.behaviour.flood_text.empty())
        return;
    int64_t due = (now - meter.flood_start) * byte_time_den / byte_time_num - meter.flood_sent;
    if (due <= 0)
        return;
    if (due > 4096)
        due = 4096;
    std::string bytes;
    const std::string &text = meter.behaviour.flood_text;
    for (int64_t i = 0; i < due; ++i) {
        bytes += text[meter.flood_pos];
        meter.flood_pos = (meter.flood_pos + 1) % text.size();
    }
    meter.flood_sent += due;
    if (write(meter.master, bytes.data(), bytes.size()) < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        log_line(meter, std::string("write to the pty: ") + std::strerror(errno));
}

void start_flood(Meter &meter)
{
    meter.flood_start = now_ns();
    meter.flood_sent = 0;
    meter.flood_pos = 0;
}

// ---------------------------------------------------------------- control

const char control_help[] =
    "commands: reply [TEXT] | cr on|off | lf on|off | delay MS | pace on|off | split N MS | "
    "silent on|off | send TEXT | flood on|off [TEXT] | values fixed|walk|sine|script FILE | "
    "received | count | commands | others | clear | settings | holders [list] | status | "
    "vanish | noport | appear | reset | quit | help";

std::string on_off(bool value)
{
    return value ? "on" : "off";
}

// Runs one control command; returns the response line without its newline.
std::string control_command(Meter &meter, const std::string &line)
{
    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    Behaviour &b = meter.behaviour;
    std::string error;
    long number = 0;

    if (name == "reply") {
        std::string bytes;
        if (!unescape(argument, bytes, error))
            return "error " + error;
        b.reply = bytes;
        b.values = "fixed";
        return "ok";
    }
    if (name == "cr" || name == "lf" || name == "pace" || name == "silent") {
        bool value;
        if (!parse_on_off(argument, value))
            return "error " + name + " takes on or off";
        (name == "cr" ? b.cr : name == "lf" ? b.lf : name == "pace" ? b.pace : b.silent) = value;
        return "ok";
    }
    if (name == "delay") {
        if (!parse_int(argument, 0, 3600000, number))
            return "error delay takes milliseconds, 0 to 3600000";
        b.delay_ms = int(number);
        return "ok";
    }
    if (name == "split") {
        const size_t gap_at = argument.find(' ');
        long bytes = 0, gap = 0;
        if (gap_at == std::string::npos || !parse_int(argument.substr(0, gap_at), 0, 65536, bytes) ||
            !parse_int(argument.substr(gap_at + 1), 0, 3600000, gap))
            return "error split takes a burst size in bytes (0: no split) and a gap in milliseconds";
        b.split_bytes = int(bytes);
        b.split_gap_ms = int(gap);
        return "ok";
    }
    if (name == "send") {
        std::string bytes;
        if (!unescape(argument, bytes, error))
            return "error " + error;
        if (meter.master < 0)
            return "error no port (after vanish or noport; use appear)";
        queue_output(meter, bytes, 0);
        return "ok";
    }
    if (name == "flood") {
        const size_t text_at = argument.find(' ');
        bool value;
        if (!parse_on_off(argument.substr(0, text_at), value))
            return "error flood takes on or off, and optionally the filler text after on";
        if (value && text_at != std::string::npos) {
            std::string bytes;
            if (!unescape(argument.substr(text_at + 1), bytes, error))
                return "error " + error;
            if (bytes.empty())
                return "error the flood filler must not be empty";
            b.flood_text = bytes;
        }
        if (value && !b.flood)
            start_flood(meter);
        b.flood = value;
        return "ok";
    }
    if (name == "values") {
        if (!set_values(b, argument, error))
            return "error " + error;
        meter.script_pos = 0;
        return "ok";
    }
    if (name == "received")
        return meter.received.empty() ? "ok" : "ok " + hex_of(meter.received);
    if (name == "count")
        return "ok " + std::to_string(meter.received_total);
    if (name == "commands")
        return "ok " + std::to_string(meter.read_commands);
    if (name == "others")
        return "ok " + std::to_string(meter.other_commands);
    if (name == "clear") {
        meter.received.clear();
        meter.received_total = meter.read_commands = meter.other_commands = 0;
        return "ok";
    }
    if (name == "settings") {
        if (meter.slave < 0)
            return "error no port (after vanish or noport; use appear)";
        termios t;
        if (tcgetattr(meter.slave, &t) != 0)
            return std::string("error tcgetattr: ") + std::strerror(errno);
        return "ok speed=" + std::to_string(speed_baud(cfgetospeed(&t))) + " stop=" + ((t.c_cflag & CSTOPB) ? "2" : "1");
    }
    if (name == "holders") {
        std::string names;
        const int holders = slave_holders(meter, names);
        if (holders < 0)
            return "error cannot read /proc";
        if (argument == "list")
            return "ok " + std::to_string(holders) + (names.empty() ? "" : " " + names);
        return "ok " + std::to_string(holders);
    }
    if (name == "status") {
        std::string status = "ok link=" + meter.options.link + " pty=" + (meter.slave_path.empty() ? "none" : meter.slave_path);
        status += " cr=" + on_off(b.cr) + " lf=" + on_off(b.lf) + " delay=" + std::to_string(b.delay_ms) +
                  " pace=" + on_off(b.pace) + " split=" + std::to_string(b.split_bytes) + "," +
                  std::to_string(b.split_gap_ms) + " silent=" + on_off(b.silent) + " flood=" + on_off(b.flood) +
                  " values=" + b.values + " pending=" + std::to_string(meter.out.size());
        return status;
    }
    if (name == "vanish" || name == "noport") {
        vanish(meter);
        if (meter.options.verbose)
            log_line(meter, "port gone, link points to " + meter.options.noport_dir);
        return "ok";
    }
    if (name == "appear") {
        if (meter.master >= 0)
            vanish(meter);
        if (!open_pty(meter, error))
            return "error " + error;
        if (meter.options.verbose)
            log_line(meter, "new port " + meter.slave_path);
        return "ok";
    }
    if (name == "reset") {
        // Back to the start-up behaviour and a quiet line, as a fresh meter:
        // a port, nothing queued, nothing left unread in it, no records.  A
        // port that is there already stays, with the line settings it has.
        if (meter.master < 0 && !open_pty(meter, error))
            return "error " + error;
        meter.behaviour = meter.options.behaviour;
        meter.out.clear();
        meter.want_pollout = false;
        meter.line_free_at = 0;
        meter.command.clear();
        meter.command_length = 0;
        meter.script_pos = 0;
        if (meter.behaviour.flood)
            start_flood(meter);
        if (meter.slave >= 0)
            tcflush(meter.slave, TCIOFLUSH);
        if (meter.master >= 0)
            read_port(meter);  // what the driver had sent but we had not read yet
        meter.received.clear();
        meter.received_total = meter.read_commands = meter.other_commands = 0;
        return "ok";
    }
    if (name == "quit") {
        meter.quit = true;
        return "ok";
    }
    if (name == "help")
        return std::string("ok ") + control_help;
    if (name.empty())
        return "error empty command";
    return "error unknown command '" + printable(name) + "'; " + control_help;
}

void close_client(Meter &meter, size_t index)
{
    close(meter.clients[index].fd);
    meter.clients.erase(meter.clients.begin() + long(index));
}

void flush_client(Client &client)
{
    while (!client.out.empty()) {
        const ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            client.out.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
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
                if (client.in.size() < max_control_line)
                    client.in += c;
                else
                    client.discarding = true;
                continue;
            }
            std::string line;
            line.swap(client.in);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string response;
            if (client.discarding)
                response = "error line too long (at most " + std::to_string(max_control_line) + " bytes)";
            else
                response = control_command(meter, line);
            client.discarding = false;
            if (meter.options.verbose && line != "received")
                log_line(meter, "control: " + printable(line) + " -> " + printable(response.substr(0, 200)));
            client.out += response;
            client.out += '\n';
            if (client.out.size() > max_control_out) {
                client.closing = true;  // a client that never reads its answers
                return;
            }
        }
    }
    flush_client(client);
}

void accept_clients(Meter &meter)
{
    for (;;) {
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
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(meter.options.control_port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(meter.options.control_port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    meter.options.control_port = ntohs(address.sin_port);
    return fd;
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

// ---------------------------------------------------------------- Wine mapping

// Runs a Wine command in the prefix, quietly; returns its output, or false.
bool run_wine(const std::string &prefix, const std::vector<std::string> &arguments, std::string &output)
{
    // Output goes to a file, not a pipe: the wineserver that wine may start
    // inherits it and would keep a pipe open long after wine has exited.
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
        setenv("WINEPREFIX", prefix.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_link(const std::string &path)
{
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0)
        return "";
    target[n] = 0;
    return target;
}

// Maps COM<n> of the Wine prefix to our link (see the top of this file for why
// this takes effect without restarting the prefix's wineserver).
bool map_com_port(Meter &meter, std::string &error)
{
    const std::string &prefix = meter.options.prefix;
    const std::string port = "COM" + std::to_string(meter.options.com);
    const std::string dosdevice = prefix + "/dosdevices/com" + std::to_string(meter.options.com);
    struct stat st;
    if (stat((prefix + "/system.reg").c_str(), &st) != 0 || stat((prefix + "/dosdevices").c_str(), &st) != 0) {
        error = "no Wine prefix at " + prefix + " (create it first, e.g. WINEPREFIX=" + prefix + " wineboot -i)";
        return false;
    }
    std::string output;
    const std::string key = "HKLM\\Software\\Wine\\Ports";
    const bool known = run_wine(prefix, {"wine", "reg", "query", key, "/v", port}, output);
    const std::string wanted = "REG_SZ    " + meter.options.link;
    bool registered = false;
    if (known) {
        const size_t at = output.find(wanted);
        registered = at != std::string::npos &&
                     (at + wanted.size() == output.size() || output[at + wanted.size()] == '\r' || output[at + wanted.size()] == '\n');
    }
    if (!registered) {
        if (!run_wine(prefix, {"wine", "reg", "add", key, "/v", port, "/t", "REG_SZ", "/d", meter.options.link, "/f"}, output)) {
            error = "cannot set " + key + "\\" + port + " in " + prefix + " (is wine installed?)";
            return false;
        }
        log_line(meter, "mapped " + port + " of " + prefix + " to " + meter.options.link + " in the registry");
    }
    if (read_link(dosdevice) != meter.options.link && !point_link(dosdevice, meter.options.link, error))
        return false;
    return true;
}

// ---------------------------------------------------------------- options

void usage(FILE *out)
{
    std::fprintf(out,
        "Usage: vmeter [OPTION]...\n"
        "A virtual bench pH meter on a pseudo-terminal: it answers each \"?RD\" + CR it\n"
        "receives with one reply line, by default \"%s\" + CR\n"
        "(mV in positions 5-8, pH around the first '.'), so that the driver can be\n"
        "run under Wine without a real meter.  Every CR ends a command (a LF just\n"
        "after it is ignored); lines other than \"?RD\" are recorded, not answered.\n"
        "\n"
        "Port:\n"
        "  --link PATH            serve the pty through this symlink (default: with\n"
        "                         --com, PREFIX/vmeter-comN; else /tmp/vmeter-UID-PID)\n"
        "  --noport-dir DIR       empty directory the link points to when there is no\n"
        "                         port (default: LINK.noport, created)\n"
        "  --com N                map COMN of the Wine prefix to the link (1-256)\n"
        "  --prefix DIR           the Wine prefix for --com (default: $WINEPREFIX, else\n"
        "                         ~/.wine); it must exist already\n"
        "  --initial-speed BAUD   line speed set on the pty at start (default 9600)\n"
        "  --initial-stop-bits N  1 or 2 (default 1)\n"
        "\n"
        "Behaviour (all of it can be changed later over the control channel):\n"
        "  --reply TEXT           reply text; escapes \\r \\n \\t \\\\ \\xHH\n"
        "  --no-cr                do not end the reply with CR\n"
        "  --lf                   add LF after the reply (after the CR)\n"
        "  --delay MS             wait before replying\n"
        "  --pace                 send at the pace of 9600 baud (1.0417 ms per byte)\n"
        "  --split N,MS           send the reply in bursts of N bytes, MS apart\n"
        "  --silent               never reply (commands are still recorded)\n"
        "  --send TEXT            send TEXT unprompted once the port is up\n"
        "  --flood[=TEXT]         stream TEXT (default \"x\") without CR at 9600 baud;\n"
        "                         what the port cannot take is dropped\n"
        "  --values MODE          fixed (the reply text), walk (pH wanders at random),\n"
        "                         sine (pH 5-9 over a minute), or 'script FILE': one line\n"
        "                         per request, cycling; a line that is a number is a pH\n"
        "                         value, any other line is the reply text; '#' comments\n"
        "  --script FILE          the same as --values 'script FILE'\n"
        "  --verbose              log every command received and reply sent on stderr\n"
        "\n"
        "Control:\n"
        "  --control PORT         listen for control commands on 127.0.0.1:PORT\n"
        "                         (0: any free port)\n"
        "  --control-file FILE    write the control port number to FILE once listening\n"
        "                         (implies --control 0 unless given)\n"
        "  --pid-file FILE        write our process id to FILE\n"
        "  --help                 show this help\n"
        "\n"
        "Control protocol: one command per line; one answer line per command, \"ok\"\n"
        "(followed by a space and a value for queries) or \"error MESSAGE\".\n"
        "  reply [TEXT]           reply text (escapes as above; empty: CR only); also\n"
        "                         sets values back to fixed\n"
        "  cr on|off, lf on|off   CR at the end of the reply; LF after it\n"
        "  delay MS               wait before replying\n"
        "  pace on|off            9600-baud pacing\n"
        "  split N MS             bursts of N bytes, MS apart (N 0: one piece)\n"
        "  silent on|off          record commands but never reply\n"
        "  send TEXT              send TEXT now, unprompted (escapes as above)\n"
        "  flood on [TEXT] | flood off   stream filler without CR\n"
        "  values fixed|walk|sine|script FILE\n"
        "  received               -> ok HEX: the bytes that came from the port, in\n"
        "                         lowercase hex without spaces; just \"ok\" when none;\n"
        "                         the last 1 MiB is kept\n"
        "  count                  -> ok N: number of bytes received\n"
        "  commands               -> ok N: number of \"?RD\" commands received\n"
        "  others                 -> ok N: number of other CR-ended lines received\n"
        "  clear                  forget the bytes and commands received\n"
        "  settings               -> ok speed=BAUD stop=1|2: the line as the port set it\n"
        "                         (a pty always has 8 data bits and no parity)\n"
        "  holders                -> ok N: processes that hold the pty open (the\n"
        "                         wineserver's copy counts only when no program shows\n"
        "                         its own, so one open handle gives 1); 0 once closed\n"
        "  holders list           -> ok N PID:NAME...: the same, with every holder\n"
        "  status                 -> ok link=... pty=... and the behaviour\n"
        "  vanish                 the port disappears: pty closed, link to the empty dir\n"
        "  noport                 the same: no port at all until appear\n"
        "  appear                 a fresh pty (initial line settings), link re-pointed\n"
        "  reset                  start-up behaviour, nothing queued or left unread in\n"
        "                         the port, records cleared; the port comes back if it\n"
        "                         was gone (an existing one keeps its line settings)\n"
        "  quit                   exit\n"
        "  help                   list the commands\n"
        "\n"
        "On exit (also on SIGINT, SIGTERM, SIGHUP) the link is pointed at the empty\n"
        "directory, never left dangling: Wine would then fall back to the machine's\n"
        "real serial ports.\n",
        default_reply);
}

bool bad_option(const std::string &message)
{
    std::fprintf(stderr, "vmeter: %s\nTry 'vmeter --help' for more information.\n", message.c_str());
    return false;
}

bool parse_options(int argc, char **argv, Options &options, bool &help)
{
    Behaviour &b = options.behaviour;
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
        auto take = [&](std::string &out) {
            if (has_value) {
                out = value;
                return true;
            }
            if (i + 1 >= argc)
                return bad_option("option " + option + " needs a value");
            out = argv[++i];
            return true;
        };
        auto take_int = [&](long min, long max, long &out) {
            std::string text;
            if (!take(text))
                return false;
            if (!parse_int(text, min, max, out))
                return bad_option("option " + option + ": '" + text + "' is not a number from " + std::to_string(min) +
                                  " to " + std::to_string(max));
            return true;
        };
        auto no_value = [&]() { return !has_value || bad_option("option " + option + " takes no value"); };
        long number = 0;
        std::string text, error;

        if (option == "--help" || option == "-h") {
            help = true;
            return true;
        } else if (option == "--link") {
            if (!take(options.link))
                return false;
        } else if (option == "--noport-dir") {
            if (!take(options.noport_dir))
                return false;
        } else if (option == "--prefix") {
            if (!take(options.prefix))
                return false;
        } else if (option == "--com") {
            if (!take_int(1, 256, number))
                return false;
            options.com = int(number);
        } else if (option == "--control") {
            if (!take_int(0, 65535, number))
                return false;
            options.control_port = int(number);
        } else if (option == "--control-file") {
            if (!take(options.control_file))
                return false;
        } else if (option == "--pid-file") {
            if (!take(options.pid_file))
                return false;
        } else if (option == "--initial-speed") {
            if (!take_int(1, 4000000, number))
                return false;
            speed_t code;
            if (!speed_code(int(number), code))
                return bad_option("option --initial-speed: " + std::to_string(number) + " is not a standard speed");
            options.initial_speed = int(number);
        } else if (option == "--initial-stop-bits") {
            if (!take_int(1, 2, number))
                return false;
            options.initial_stop_bits = int(number);
        } else if (option == "--reply") {
            if (!take(text))
                return false;
            if (!unescape(text, b.reply, error))
                return bad_option("option --reply: " + error);
        } else if (option == "--no-cr") {
            if (!no_value())
                return false;
            b.cr = false;
        } else if (option == "--lf") {
            if (!no_value())
                return false;
            b.lf = true;
        } else if (option == "--delay") {
            if (!take_int(0, 3600000, number))
                return false;
            b.delay_ms = int(number);
        } else if (option == "--pace") {
            if (!no_value())
                return false;
            b.pace = true;
        } else if (option == "--split") {
            if (!take(text))
                return false;
            const size_t comma = text.find(',');
            long bytes = 0, gap = 0;
            if (comma == std::string::npos || !parse_int(text.substr(0, comma), 0, 65536, bytes) ||
                !parse_int(text.substr(comma + 1), 0, 3600000, gap))
                return bad_option("option --split takes N,MS (burst size in bytes, gap in milliseconds)");
            b.split_bytes = int(bytes);
            b.split_gap_ms = int(gap);
        } else if (option == "--silent") {
            if (!no_value())
                return false;
            b.silent = true;
        } else if (option == "--send") {
            if (!take(text))
                return false;
            if (!unescape(text, options.send_at_start, error))
                return bad_option("option --send: " + error);
        } else if (option == "--flood") {
            b.flood = true;
            if (has_value) {
                if (!unescape(value, b.flood_text, error) || b.flood_text.empty())
                    return bad_option("option --flood: " + (error.empty() ? "the filler must not be empty" : error));
            }
        } else if (option == "--values") {
            if (!take(text))
                return false;
            if (!set_values(b, text, error))
                return bad_option("option --values: " + error);
        } else if (option == "--script") {
            if (!take(text))
                return false;
            if (!set_values(b, "script " + text, error))
                return bad_option("option --script: " + error);
        } else if (option == "--verbose" || option == "-v") {
            if (!no_value())
                return false;
            options.verbose = true;
        } else {
            return bad_option("unknown option '" + option + "'");
        }
    }
    if (!options.control_file.empty() && options.control_port < 0)
        options.control_port = 0;
    return true;
}

// ---------------------------------------------------------------- main loop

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

// Prepares the link and the empty directory; false with a message.
bool prepare_link(Meter &meter, std::string &error)
{
    Options &o = meter.options;
    if (o.noport_dir.empty())
        o.noport_dir = o.link + ".noport";
    if (mkdir(o.noport_dir.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create " + o.noport_dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (stat(o.noport_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = o.noport_dir + " is not a directory";
        return false;
    }
    // Wine resolves the link itself, so the empty directory must be absolute.
    if (o.noport_dir[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            error = "cannot find the current directory";
            return false;
        }
        o.noport_dir = std::string(cwd) + "/" + o.noport_dir;
    }
    if (lstat(o.link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = o.link + " exists and is not a symlink; not replacing it";
        return false;
    }
    // One meter per link: a second one would steal the port from the first.
    const std::string lock_path = o.link + ".lock";
    meter.lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (meter.lock_fd < 0) {
        error = "cannot open " + lock_path + ": " + std::strerror(errno);
        return false;
    }
    if (flock(meter.lock_fd, LOCK_EX | LOCK_NB) != 0) {
        error = "another vmeter already serves " + o.link;
        return false;
    }
    return point_link(o.link, o.noport_dir, error);
}

int fail(Meter &meter, const std::string &message, bool link_ready)
{
    if (link_ready)
        vanish(meter);
    std::fprintf(stderr, "vmeter: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    Meter meter;
    bool help = false;
    if (!parse_options(argc, argv, meter.options, help))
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
    meter.random_state = uint64_t(meter.start_time) ^ (uint64_t(getpid()) << 32) ^ 0x9E3779B97F4A7C15ULL;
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

    run(meter);

    vanish(meter);
    if (!o.control_file.empty())
        unlink(o.control_file.c_str());
    if (!o.pid_file.empty())
        unlink(o.pid_file.c_str());
    return 0;
}
