// vmeter's command line: the options of the program itself (a table here)
// and those of the meter's behaviour (the behaviour table), and --help made
// from both.
#include "behaviours.h"

#include <cstring>
#include <variant>

namespace {

// The parts of --help the options of the program itself are listed in.
enum class Section { port, behaviour, control };

// Where an option's value goes in Options: a text, a switch, a number;
// nothing for --help.
using Field = std::variant<std::monostate, std::string Options::*, bool Options::*, int Options::*>;

// An option of the program rather than of the meter's behaviour.
struct ProgramOption {
    const char *name;
    const char *alias;
    OptionValue value;
    Section section;
    const char *help;
    Field field;
    long min, max; // of a number
    bool speed;    // the number is a line speed, one of the standard ones
};

const long any_speed = 4000000;

const ProgramOption program_options[] = {
    {"--link", nullptr, OptionValue::required, Section::port,
     "  --link PATH            serve the pty through this symlink (default: with\n"
     "                         --com, PREFIX/vmeter-comN; else /tmp/vmeter-UID-PID)\n",
     &Options::link, 0, 0, false},
    {"--noport-dir", nullptr, OptionValue::required, Section::port,
     "  --noport-dir DIR       empty directory the link points to before the port is\n"
     "                         made and while another program holds it (held);\n"
     "                         a missing port is a socket in TMPDIR (default:\n"
     "                         LINK.noport, created)\n",
     &Options::noport_dir, 0, 0, false},
    {"--com", nullptr, OptionValue::required, Section::port,
     "  --com N                map COMN of the Wine prefix to the link (1-256)\n",
     &Options::com, 1, 256, false},
    {"--prefix", nullptr, OptionValue::required, Section::port,
     "  --prefix DIR           the Wine prefix for --com (default: $WINEPREFIX, else\n"
     "                         ~/.wine); it must exist already\n",
     &Options::prefix, 0, 0, false},
    {"--initial-speed", nullptr, OptionValue::required, Section::port,
     "  --initial-speed BAUD   line speed set on the pty at start (default 9600)\n",
     &Options::initial_speed, 1, any_speed, true},
    {"--initial-stop-bits", nullptr, OptionValue::required, Section::port,
     "  --initial-stop-bits N  1 or 2 (default 1)\n",
     &Options::initial_stop_bits, 1, 2, false},
    {"--verbose", "-v", OptionValue::none, Section::behaviour,
     "  --verbose              log every command received and reply sent on stderr\n",
     &Options::verbose, 0, 0, false},
    {"--control", nullptr, OptionValue::required, Section::control,
     "  --control PORT         listen for control commands on 127.0.0.1:PORT\n"
     "                         (0: any free port)\n",
     &Options::control_port, 0, 65535, false},
    {"--control-file", nullptr, OptionValue::required, Section::control,
     "  --control-file FILE    write the control port number to FILE once listening\n"
     "                         (implies --control 0 unless given)\n",
     &Options::control_file, 0, 0, false},
    {"--pid-file", nullptr, OptionValue::required, Section::control,
     "  --pid-file FILE        write our process id to FILE\n",
     &Options::pid_file, 0, 0, false},
    {"--help", "-h", OptionValue::none, Section::control, "  --help                 show this help\n",
     {}, 0, 0, false},
};

bool is_help(const ProgramOption &option)
{
    return std::holds_alternative<std::monostate>(option.field);
}

// Sets what the option names; the empty text, or why the value is refused.
std::string set_program_option(const ProgramOption &option, Options &options, const std::string &name,
                               const std::string &value)
{
    if (const auto text = std::get_if<std::string Options::*>(&option.field)) {
        options.**text = value;
        return "";
    }
    if (const auto flag = std::get_if<bool Options::*>(&option.field)) {
        options.**flag = true;
        return "";
    }
    long number = 0;
    if (!parse_int(value, option.min, option.max, number))
        return "option " + name + ": '" + value + "' is not a number from " + std::to_string(option.min) + " to " +
               std::to_string(option.max);
    if (option.speed && !standard_speed(int(number)))
        return "option " + name + ": " + std::to_string(number) + " is not a standard speed";
    options.*std::get<int Options::*>(option.field) = int(number);
    return "";
}

void print_program_options(FILE *out, Section section)
{
    for (const ProgramOption &option : program_options)
        if (option.section == section)
            std::fputs(option.help, out);
}

bool named(const char *name, const char *alias, const std::string &option)
{
    return (name && option == name) || (alias && option == alias);
}

const ProgramOption *find_program_option(const std::string &option)
{
    for (const ProgramOption &row : program_options)
        if (named(row.name, row.alias, option))
            return &row;
    return nullptr;
}

const BehaviourRow *find_behaviour_row(const std::string &option)
{
    for (size_t r = 0; r < behaviour_row_count; ++r)
        if (named(behaviour_rows[r].option, nullptr, option))
            return &behaviour_rows[r];
    return nullptr;
}

// The command line, one word at a time.
struct Words {
    int argc;
    char **argv;
    int at = 1;
};

// One option as written: --name=value gives its value in the same word.
struct Written {
    std::string option;
    std::string value;
    bool has_value = false;
};

Written next_option(const Words &words)
{
    Written written;
    written.option = words.argv[words.at];
    const size_t equals = written.option.find('=');
    if (written.option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
        written.value = written.option.substr(equals + 1);
        written.option = written.option.substr(0, equals);
        written.has_value = true;
    }
    return written;
}

// The argument an option stands for, from its kind of value; a required
// value not in the option's own word is the next word.
bool take_argument(Words &words, const Written &written, OptionValue kind, const char *flag_argument,
                   std::string &out)
{
    if (kind == OptionValue::none) {
        if (written.has_value)
            return bad_option("option " + written.option + " takes no value");
        out = flag_argument ? flag_argument : "";
    } else if (kind == OptionValue::optional) {
        out = std::string(flag_argument) + (written.has_value ? " " + written.value : "");
    } else if (written.has_value) {
        out = written.value;
    } else if (words.at + 1 >= words.argc) {
        return bad_option("option " + written.option + " needs a value");
    } else {
        out = words.argv[++words.at];
    }
    return true;
}

// One option of either table, and its value.
bool take_option(Words &words, Meter &meter, bool &help)
{
    const Written written = next_option(words);
    std::string text, error;
    if (const ProgramOption *program = find_program_option(written.option)) {
        if (is_help(*program)) {
            help = true;
            return true;
        }
        if (!take_argument(words, written, program->value, nullptr, text))
            return false;
        error = set_program_option(*program, meter.options, written.option, text);
        return error.empty() || bad_option(error);
    }
    const BehaviourRow *row = find_behaviour_row(written.option);
    if (!row)
        return bad_option("unknown option '" + written.option + "'");
    if (!take_argument(words, written, row->option_value, row->flag_argument, text))
        return false;
    error = row->set({meter, meter.options.behaviour, text, Form::option, *row});
    return error.empty() || bad_option(error);
}

} // namespace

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

bool parse_options(int argc, char **argv, Meter &meter, bool &help)
{
    for (Words words{argc, argv}; words.at < argc && !help; ++words.at)
        if (!take_option(words, meter, help))
            return false;
    Options &options = meter.options;
    if (!options.control_file.empty() && options.control_port < 0)
        options.control_port = 0;
    return true;
}
