// Proves the Wine test environment before any driver test relies on it: COM1
// reaches the virtual meter, the meter sees what the port sends and how it
// was configured, every byte value gets through the line unchanged, a closed
// handle releases the pty, and a vanished port cannot be opened.
#include "driverhost.h"
#include "meter.h"
#include "meterctl.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string &what, const std::string &detail = "")
{
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAILED: %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
}

void expect_answer(const std::string &command, const std::string &wanted)
{
    const std::string answer = meter_command(1, command);
    check(answer == wanted, "meter '" + command + "'", "got '" + answer + "', wanted '" + wanted + "'");
}

HANDLE open_com1()
{
    return CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sends "?RD" + CR and collects bytes up to and including the first CR, or
// whatever came within the reading time-out.
std::string read_once(HANDLE port)
{
    DWORD count = 0;
    WriteFile(port, "?RD\r", 4, &count, nullptr);
    std::string line;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < reply_timeout_ms) {
        char byte;
        if (!ReadFile(port, &byte, 1, &count, nullptr) || count == 0)
            continue;
        line += byte;
        if (byte == '\r')
            break;
    }
    return line;
}

} // namespace

int main()
{
    if (meter_port_for_com(1) < 0) {
        std::printf("FAILED: no meter for COM1 (VMETER_RUN_DIR is '%s'); run under tools/wine_env.sh\n",
                    getenv("VMETER_RUN_DIR") ? getenv("VMETER_RUN_DIR") : "");
        return 1;
    }
    // A fresh pty shows the meter's start-up line settings.
    expect_answer("appear", "ok");
    expect_answer("reset", "ok");
    expect_answer("settings", "ok speed=1200 stop=2");

    HANDLE port = open_com1();
    check(port != INVALID_HANDLE_VALUE, "CreateFileA COM1", std::to_string(GetLastError()));
    if (port == INVALID_HANDLE_VALUE)
        return 1;
    expect_answer("holders", "ok 1");

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    check(GetCommState(port, &dcb), "GetCommState");
    check(BuildCommDCBA(std::string(line_settings, sizeof line_settings - 2).c_str(), &dcb), "BuildCommDCBA");
    check(SetCommState(port, &dcb), "SetCommState", std::to_string(GetLastError()));
    COMMTIMEOUTS timeouts{0, 0, reply_timeout_ms, 0, reply_timeout_ms};
    check(SetCommTimeouts(port, &timeouts), "SetCommTimeouts");
    expect_answer("settings", "ok speed=9600 stop=1");

    std::string line = read_once(port);
    check(line == std::string(default_reply) + reply_end, "default reply", "'" + line + "'");
    expect_answer("received", "ok " + meter_hex(reading_command));
    expect_answer("commands", "ok 1");

    // Every byte value but CR, which ends the line, arrives as it was sent.
    std::string all;
    for (int c = 0; c < 256; ++c)
        if (c != '\r')
            all += char(c);
    expect_answer("reply " + meter_escaped(all), "ok");
    line = read_once(port);
    check(line == all + "\r", "all byte values", meter_hex(line));

    // Replies in bursts with the line's own pace still arrive whole.
    expect_answer("reset", "ok");
    expect_answer("pace on", "ok");
    const int gap_ms = 50;
    expect_answer("split 4 " + std::to_string(gap_ms), "ok");
    // 4 gaps between 5 bursts of 4 bytes, and the line; no more than half the
    // time-out later on a busy machine.
    const double gaps_ms = 4 * gap_ms;
    const double bursts_ms = gaps_ms + line_ms(sizeof default_reply);
    const double start = now_ms();
    line = read_once(port);
    const double took = now_ms() - start;
    check(line == std::string(default_reply) + reply_end, "paced reply in bursts", "'" + line + "'");
    check(took >= gaps_ms && took < bursts_ms + reply_timeout_ms / 2.0, "paced reply in bursts takes about 4 gaps",
          std::to_string(took) + " ms");

    CloseHandle(port);
    expect_answer("holders", "ok 0");

    // A vanished port cannot be opened; once it appears again it answers.
    expect_answer("vanish", "ok");
    port = open_com1();
    check(port == INVALID_HANDLE_VALUE, "CreateFileA COM1 while the port is gone");
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
    expect_answer("appear", "ok");
    expect_answer("reset", "ok");
    port = open_com1();
    check(port != INVALID_HANDLE_VALUE, "CreateFileA COM1 after appear", std::to_string(GetLastError()));
    if (port != INVALID_HANDLE_VALUE) {
        SetCommTimeouts(port, &timeouts);
        line = read_once(port);
        check(line == std::string(default_reply) + reply_end, "reply after appear", "'" + line + "'");
        CloseHandle(port);
    }

    // COM2 has its own meter.
    const std::string com2 = meter_command(2, "settings");
    check(com2.compare(0, 9, "ok speed=") == 0, "meter behind COM2", "'" + com2 + "'");

    std::printf("meter_smoke: %d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
