// The table of the meter's behaviours: one row per behaviour, from which the
// command-line options, the control commands, --help, the control help and
// status are all made.  A new behaviour is a row here and its handler in
// behaviours.cpp.
#ifndef VMETER_BEHAVIOURS_H
#define VMETER_BEHAVIOURS_H

#include "vmeter.h"

#include <cstddef>
#include <string>

// Where a setting came from: a command-line option sets the start-up
// behaviour, a control command the running meter's.
enum class Form { option, command };

// What an option takes after it.
enum class OptionValue {
    none,      // --pace: the row's flag_argument is its argument
    required,  // --delay MS or --delay=MS
    optional,  // --flood or --flood=TEXT: flag_argument, then the text
};

struct BehaviourRow;

// One setting as it arrives, for a row's handler.
struct Setting {
    Meter &meter;
    Behaviour &behaviour;  // the start-up or the running behaviour
    const std::string &argument;
    Form form;
    const BehaviourRow &row;
};

struct BehaviourRow {
    const char *command;  // control command and name in status; nullptr: none
    const char *option;   // command-line option; nullptr: none
    OptionValue option_value;
    const char *flag_argument;
    const char *option_help;   // its lines under "Behaviour" in --help
    const char *synopsis;      // in the answer to the control command help
    const char *command_help;  // its lines under "Control protocol" in --help
    // Applies the setting; the empty text, or the message that refuses it.
    std::string (*set)(const Setting &setting);
    // Its value in status; nullptr: not shown.
    std::string (*show)(const Behaviour &behaviour);
};

extern const BehaviourRow behaviour_rows[];
extern const std::size_t behaviour_row_count;

#endif
