#include "meterctl.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
using socket_t = SOCKET;
const socket_t no_socket = INVALID_SOCKET;
static void close_socket(socket_t s) { closesocket(s); }
static void sleep_ms(unsigned ms) { Sleep(ms); }
static bool start_sockets()
{
    static bool started = false;
    if (!started) {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    return started;
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
using socket_t = int;
const socket_t no_socket = -1;
static void close_socket(socket_t s) { close(s); }
static void sleep_ms(unsigned ms) { usleep(ms * 1000); }
static bool start_sockets() { return true; }
#endif

bool meter_open(MeterConn &conn, int port)
{
    meter_close(conn);
    if (port <= 0 || port > 65535 || !start_sockets())
        return false;
    const socket_t s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == no_socket)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close_socket(s);
        return false;
    }
    // The meter answers at once; a test should fail, not hang, if it does not.
#ifdef _WIN32
    const DWORD timeout_ms = 10000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout_ms), sizeof timeout_ms);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&timeout_ms), sizeof timeout_ms);
#else
    const timeval timeout{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
#endif
    conn.socket = static_cast<long long>(s);
    return true;
}

void meter_close(MeterConn &conn)
{
    if (conn.socket != -1)
        close_socket(static_cast<socket_t>(conn.socket));
    conn.socket = -1;
    conn.pending.clear();
}

std::string meter_cmd(MeterConn &conn, const std::string &line)
{
    if (conn.socket == -1)
        return "";
    const socket_t s = static_cast<socket_t>(conn.socket);
    const std::string request = line + "\n";
    for (size_t sent = 0; sent < request.size();) {
        const int n = send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n <= 0) {
            meter_close(conn);
            return "";
        }
        sent += static_cast<size_t>(n);
    }
    for (;;) {
        const size_t end = conn.pending.find('\n');
        if (end != std::string::npos) {
            std::string answer = conn.pending.substr(0, end);
            conn.pending.erase(0, end + 1);
            return answer;
        }
        char buffer[4096];
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            meter_close(conn);
            return "";
        }
        conn.pending.append(buffer, static_cast<size_t>(n));
    }
}

int meter_port_from_file(const char *path)
{
    FILE *file = std::fopen(path, "r");
    if (!file)
        return -1;
    int port = -1;
    if (std::fscanf(file, "%d", &port) != 1 || port <= 0 || port > 65535)
        port = -1;
    std::fclose(file);
    return port;
}

int meter_port_for_com(int com)
{
    const char *run_dir = std::getenv("VMETER_RUN_DIR");
    if (!run_dir || !*run_dir)
        return -1;
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    // Not "com1.port": Windows opens the serial port itself for COM1 with any
    // extension, and the read would wait on the line forever.
    const std::string path = std::string(run_dir) + separator + "meter-com" + std::to_string(com) + ".port";
    return meter_port_from_file(path.c_str());
}

std::string meter_command(int com, const std::string &line)
{
    MeterConn conn;
    if (!meter_open(conn, meter_port_for_com(com)))
        return "";
    std::string answer = meter_cmd(conn, line);
    meter_close(conn);
    return answer;
}

bool meter_answer_ok(const std::string &answer)
{
    return answer.compare(0, 2, "ok") == 0;
}

std::string meter_answer_text(const std::string &answer)
{
    return answer.size() > 3 ? answer.substr(3) : std::string();
}

std::string meter_required(const char *program, int com, MeterConn &conn, const std::string &line)
{
    const std::string answer = meter_cmd(conn, line);
    if (!meter_answer_ok(answer)) {
        std::fprintf(stderr, "%s: the meter on COM%d answered '%s' to '%.60s'\n", program, com, answer.c_str(),
                     line.c_str());
        std::exit(2);
    }
    return meter_answer_text(answer);
}

std::string meter_required(const char *program, int com, const std::string &line)
{
    MeterConn conn;
    meter_open(conn, meter_port_for_com(com));
    std::string text = meter_required(program, com, conn, line);
    meter_close(conn);
    return text;
}

bool meter_wait_until_sent(MeterConn &conn)
{
    for (int i = 0; i < 5000; ++i) {
        const std::string status = meter_cmd(conn, "status");
        if (!meter_answer_ok(status))
            return false;
        if (status.find(" pending=0") != std::string::npos) {
            sleep_ms(10);
            return true;
        }
        sleep_ms(1);
    }
    return false;
}

bool meter_wait_until_sent(int com)
{
    MeterConn conn;
    const bool sent = meter_open(conn, meter_port_for_com(com)) && meter_wait_until_sent(conn);
    meter_close(conn);
    return sent;
}

static const char hex_digits[] = "0123456789abcdef";

static void append_hex(std::string &out, unsigned char byte)
{
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 15];
}

std::string meter_hex(const std::string &bytes)
{
    std::string out;
    for (const char c : bytes)
        append_hex(out, static_cast<unsigned char>(c));
    return out;
}

std::string meter_escaped(const std::string &bytes)
{
    std::string out;
    for (const char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            append_hex(out, b);
        }
    }
    return out;
}
