// vmeter --com: a COM port of a Wine prefix mapped to the meter's link,
// through the one script that knows how Wine finds its ports
// (vmeter-wine-port.sh, installed next to the program).
#include "log.h"
#include "vmeter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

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

} // namespace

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
