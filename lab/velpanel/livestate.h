// The window's live view as one state machine: its modes, the events that
// move it, and the one function that says where each event leads.  Free of
// Windows: the races between the window and the meter thread (a click
// quicker than the thread, a round of the old port after the setting was
// written) are rows of its native test, tests/native/livestate_test.cpp.
#ifndef LIVESTATE_H
#define LIVESTATE_H

#include <string>

enum class LiveMode {
    checking_drivers,       // the opening checks try the drivers' ports; the live view reads once they end
    reading,                // the chosen driver read once a second (none chosen: none loads), the last round whole
    absent,                 // reading, but the last round lacked a value: the reason shows, in red
    held_by_other_program,  // stopped by itself: another program holds the port, left to it until Go on
    stopping,               // Stop clicked: the meter thread lets go of the driver
    stopped,                // the driver unloaded and its port free, until Go on
    stopping_for_search,    // Find clicked: the search waits for the meter thread to let go of the ports
    searching,              // every port asked; the meter thread reads nothing
    stopping_for_install,   // the install's check waits for the meter thread to let go of the ports
    installing,             // the installed velread checks the drivers it put beside a program; the thread reads nothing
};

enum class LiveEventKind {
    stop_go,          // the Stop / Go on button
    find,             // Find the meter
    stopped,          // the meter thread: the driver unloaded, the port free
    search_done,      // every port answered or timed out
    checks_done,      // the opening checks all came; `driver` the one to read, -1: none loads
    driver_chosen,    // in the list; `driver`
    setting_written,  // "Use this port" or "Use this adapter" wrote `written`; the driver loads afresh
    round_whole,      // a round with every channel's value
    round_partial,    // a round with some channels' values
    round_absent,     // a round without a value; the port checked for why
    round_in_use,     // a round without a value: another program holds the port
    install_check,    // the install for a program checks the drivers it put there: the ports lent to it
    install_done,     // that check ended
};

// What a click wrote into the setting file: the reload proves it.
enum class WrittenKind { nothing, port, adapter };

struct WrittenSetting {
    WrittenKind kind = WrittenKind::nothing;
    unsigned port = 0;    // port: port=COM<port>
    std::string adapter;  // adapter: adapter=<adapter>, "USB\VID_1A86&PID_7523"
};

struct LiveEvent {
    LiveEventKind kind;
    int driver = -1;            // checks_done, driver_chosen
    WrittenSetting written{};   // setting_written
    bool after_reload = false;  // a round: the first through the driver loaded afresh
};

struct LiveView {
    LiveMode mode = LiveMode::checking_drivers;
    LiveMode after_search = LiveMode::reading;  // where the search or the install's check, once done, leaves the live view
    int driver = -1;                            // the driver read live; -1 until one is chosen
    WrittenSetting proving{};                   // the setting just written, until the reload's first round
};

// Where `event` leads from `view`: every transition of the live view.
LiveView next_state(const LiveView &view, const LiveEvent &event);

// The round leaves the port to the program that holds it (the live view stops).
bool leaves_port(const LiveView &view, const LiveEvent &round);

// What the window asks of the state.
int driver_to_read(const LiveView &view);  // -1: none, and the meter thread lets go of its ports
bool waits_for_stop(const LiveView &view); // for the meter thread's word that the ports are free
bool ports_lent(const LiveView &view);     // to the search or the install: Find, Use, Stop / Go on, the rename greyed
bool offers_go_on(const LiveView &view);   // the button says Go on, not Stop
bool shows_absence(const LiveView &view);  // the live view's words in red

#endif
