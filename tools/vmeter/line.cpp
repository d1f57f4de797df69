// The line: the pty that stands for the serial port, the link that serves
// it, the bytes that go out on it (paced, split, delayed, flooded) and the
// commands that come in.
//
// Why a symlink of our own instead of the pty path: pty numbers are reused as
// soon as a pty is closed, so a Wine COM mapping that pointed straight at
// /dev/pts/N could later reach somebody else's terminal.  Our link always
// points at our live pty, at a socket of ours or at an empty directory.  It
// must never dangle: when Wine cannot resolve a COM port it falls back to the
// machine's real serial ports (/dev/ttyS0 for COM1).  A socket fails to open
// as a port as a missing device does (Wine: "no such device"); an empty
// directory fails as a port that another program holds does on Windows
// ("access denied").
#include "vmeter.h"
#include "clock.h"
#include "log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Bounds that keep a misbehaving driver from growing our memory.
const size_t max_received = 1 << 20;
const size_t max_pending_out = 1 << 16;
const size_t max_command = 4096;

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

void point_link_to_noport(Meter &meter)
{
    std::string error;
    if (!point_link(meter.options.link, meter.options.noport_dir, error))
        log_line(meter, "error: " + error);
}

// No device: the link at our socket (LINK.none), or at the empty directory
// when the socket could not be made.
void point_link_to_none(Meter &meter)
{
    if (meter.none_path.empty()) {
        point_link_to_noport(meter);
        return;
    }
    std::string error;
    if (!point_link(meter.options.link, meter.none_path, error))
        log_line(meter, "error: " + error);
}

// The socket that stands for a missing device, in the temporary folder: a
// folder shared with an emulated machine (9p) refuses to open any special
// file, with the error of a port in use.  A socket path is limited to about
// a hundred bytes; without it the empty directory stands in.
void make_none_socket(Meter &meter)
{
    const char *temporary = std::getenv("TMPDIR");
    const std::string path = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                             "/vmeter-" + std::to_string(getpid()) + ".none";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        log_line(meter, "path too long for a socket, a missing port is the empty directory: " + path);
        return;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        log_line(meter, "cannot make " + path + ": " + std::strerror(errno));
        close(fd);
        return;
    }
    meter.none_fd = fd;
    meter.none_path = path;
}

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

// Queues bytes for the line at the times their schedule gives.
void queue_at(Meter &meter, const std::string &bytes, const ByteTimes &times)
{
    if (meter.master < 0 || bytes.empty())
        return;
    if (meter.out.size() + bytes.size() > max_pending_out) {
        log_line(meter, "output queue full, dropping " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    for (size_t i = 0; i < bytes.size(); ++i)
        meter.out.push_back({times.due[i], static_cast<unsigned char>(bytes[i])});
    meter.line_free_at = times.line_free_at;
}

void answer(Meter &meter)
{
    const Behaviour &b = meter.behaviour;
    const int64_t now = now_ns();
    const double seconds = double(now - meter.start_time) / 1e9;
    const std::string reply = reply_line(b, next_reply_text(b, meter.values, seconds));
    if (meter.options.verbose)
        log_line(meter, "reply \"" + printable(reply) + "\"" +
                            (b.delay_ms ? " after " + std::to_string(b.delay_ms) + " ms" : ""));
    queue_at(meter, reply, reply_times(b, reply.size(), now, meter.line_free_at));
}

void handle_command(Meter &meter)
{
    const bool is_read = meter.command == read_command && meter.command_length == read_command.size();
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
        if (c == command_end) {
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

} // namespace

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
    if (!point_link(o.link, o.noport_dir, error))
        return false;
    make_none_socket(meter);
    return true;
}

bool standard_speed(int baud)
{
    speed_t code;
    return speed_code(baud, code);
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
    point_link_to_none(meter);
    close_pty(meter);
}

// The port is there but another program holds it: nothing opens it.
void hold(Meter &meter)
{
    point_link_to_noport(meter);
    close_pty(meter);
}

// On the way out: the link at the empty directory, which outlives us (the
// socket does not), and the socket gone.
void park(Meter &meter)
{
    hold(meter);
    if (!meter.none_path.empty())
        unlink(meter.none_path.c_str());
}

// A quiet line, as a fresh meter has: nothing queued, nothing left unread in
// the port (what the driver had sent is still recorded as received).
void clear_line(Meter &meter)
{
    meter.out.clear();
    meter.want_pollout = false;
    meter.line_free_at = 0;
    meter.command.clear();
    meter.command_length = 0;
    if (meter.slave >= 0)
        tcflush(meter.slave, TCIOFLUSH);
    if (meter.master >= 0)
        read_port(meter);
}

// The line speed and stop bits the port was given, as "speed=BAUD stop=N".
bool port_settings(const Meter &meter, std::string &settings, std::string &error)
{
    termios t;
    if (tcgetattr(meter.slave, &t) != 0) {
        error = std::string("tcgetattr: ") + std::strerror(errno);
        return false;
    }
    settings = "speed=" + std::to_string(speed_baud(cfgetospeed(&t))) + " stop=" + ((t.c_cflag & CSTOPB) ? "2" : "1");
    return true;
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

// Bytes sent unprompted, `wait_ns` from now.
void queue_output(Meter &meter, const std::string &bytes, int64_t wait_ns)
{
    queue_at(meter, bytes, byte_times(meter.behaviour, bytes.size(), now_ns(), wait_ns, meter.line_free_at));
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
            meter.last_write = now_ns();
            meter.out.erase(meter.out.begin(), meter.out.begin() + written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            meter.want_pollout = true;
            return;
        }
        // A pty that refuses bytes for another cause refuses them again:
        // kept, they would wake the loop at once, over and over.
        log_line(meter, std::string("write to the pty: ") + std::strerror(errno));
        meter.out.clear();
        return;
    }
}

// Filler at the line's own rate; whatever does not fit in the pty is dropped,
// as a meter talking to a port nobody reads would lose it.
void write_flood(Meter &meter, int64_t now)
{
    if (!meter.behaviour.flood || meter.master < 0 || meter.behaviour.flood_text.empty())
        return;
    int64_t due = flood_bytes_by(now - meter.flood_start) - meter.flood_sent;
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
