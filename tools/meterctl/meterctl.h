// A client for the virtual meter's control channel (TCP on 127.0.0.1, one
// command line, one answer line "ok ..." or "error ...").  Builds for Windows
// (Winsock) and natively (POSIX sockets).  The tools and the Windows tests
// steer the meter through it alone.
#ifndef METERCTL_H
#define METERCTL_H

#include <string>

struct MeterConn {
    long long socket = -1;  // SOCKET on Windows, a file descriptor elsewhere
    std::string pending;    // bytes received after the last answer line
};

// Connects to the meter's control port; false when nobody listens there.
bool meter_open(MeterConn &conn, int port);
// Sends one command and returns the answer line without its newline; the
// empty text when the connection failed or no answer came within 10 s (the
// connection is then closed).
std::string meter_cmd(MeterConn &conn, const std::string &line);
void meter_close(MeterConn &conn);

// The port number written in a control file, or -1.
int meter_port_from_file(const char *path);

// The control port of the meter behind COM<com>: read from meter-com<com>.port
// in the folder named by the environment variable VMETER_RUN_DIR; -1 if
// unknown.
int meter_port_for_com(int com);

// One command to the meter behind COM<com> over a fresh connection; the empty
// text when the meter cannot be reached.
std::string meter_command(int com, const std::string &line);

// Whether an answer is "ok ..." (or "ok"), and the text after "ok ".
bool meter_answer_ok(const std::string &answer);
std::string meter_answer_text(const std::string &answer);

// A command that must succeed, for programs without a test framework: any
// other answer ends the program with exit status 2 after the message
// "PROGRAM: the meter on COM<com> answered 'ANSWER' to 'LINE'" on standard
// error.  Returns the text after "ok ".
std::string meter_required(const char *program, int com, MeterConn &conn, const std::string &line);
std::string meter_required(const char *program, int com, const std::string &line);

// Waits until the meter has written out all it queued (its status shows
// pending=0), and a little more, so those bytes wait in the port before the
// next command goes out.  False when the meter cannot be asked or never
// empties its queue within about five seconds.
bool meter_wait_until_sent(MeterConn &conn);
bool meter_wait_until_sent(int com);

// Bytes as the meter's `received` answer shows them: two lowercase hex digits
// a byte.
std::string meter_hex(const std::string &bytes);

// Any bytes in the meter's escape form, for the text of `reply` and `send`:
// printable ASCII as it is, every other byte (and the backslash) as \xHH.
std::string meter_escaped(const std::string &bytes);

#endif
