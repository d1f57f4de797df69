// The running virtual meter: its state, shared by the line (line.cpp), the
// control channel (control.cpp), the behaviour table (behaviours.cpp), the
// command line (options.cpp), the Wine port mapping (wine_mapping.cpp) and
// the program (main.cpp).
#ifndef VMETER_H
#define VMETER_H

#include "behaviour.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

struct Options {
    std::string link;
    std::string noport_dir;
    std::string prefix;
    int com = 0;
    int control_port = -1;  // -1: no control channel
    std::string control_file;
    std::string pid_file;
    int initial_speed = line_speed;
    int initial_stop_bits = 1;
    bool verbose = false;
    std::string send_at_start;
    Behaviour behaviour;  // the start-up behaviour, and what reset brings back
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
    ValueState values;
    int master = -1;
    int slave = -1;
    std::string slave_path;
    int lock_fd = -1;
    std::string none_path;  // the socket a missing port's link points at (TMPDIR); empty: none
    int none_fd = -1;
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
    int64_t last_write = 0;  // when queued bytes last went into the port; 0: none since the records were cleared
    int64_t start_time = 0;
    int listener = -1;
    std::vector<Client> clients;
    bool quit = false;
};

// The answer to a command that needs the port while there is none.
const std::string no_port = "no port (after vanish, noport or held; use appear)";

// line.cpp: the pty, the link that serves it, what goes out on it and when.
bool point_link(const std::string &link, const std::string &target, std::string &error);
bool prepare_link(Meter &meter, std::string &error);
bool standard_speed(int baud);
bool open_pty(Meter &meter, std::string &error);
void vanish(Meter &meter);
void hold(Meter &meter);
void park(Meter &meter);
void clear_line(Meter &meter);
bool port_settings(const Meter &meter, std::string &settings, std::string &error);
int slave_holders(const Meter &meter, std::string &names);
void queue_output(Meter &meter, const std::string &bytes, int64_t wait_ns);
void read_port(Meter &meter);
void write_due(Meter &meter, int64_t now);
void write_flood(Meter &meter, int64_t now);
void start_flood(Meter &meter);

// control.cpp: the control channel on 127.0.0.1.
std::string control_command(Meter &meter, const std::string &line);
void print_command_help(FILE *out);
int open_listener(Meter &meter, std::string &error);
void accept_clients(Meter &meter);
void read_client(Meter &meter, Client &client);
void flush_client(Client &client);
void close_client(Meter &meter, size_t index);

// options.cpp: the command line and --help.
bool parse_options(int argc, char **argv, Meter &meter, bool &help);
void usage(FILE *out);
// The message for a command line that cannot be used, on stderr; false.
bool bad_option(const std::string &message);

// wine_mapping.cpp: COM<options.com> of the prefix mapped to the link.
bool map_com_port(Meter &meter, std::string &error);

#endif
