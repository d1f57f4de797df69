// The window's live view as a state machine: where each event leads, and
// the races between the window and the meter thread as sequences of events.
#include "livestate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using M = LiveMode;
using E = LiveEventKind;

const char *mode_name(LiveMode mode)
{
    static const char *const names[] = {"checking_drivers", "reading",  "absent",         "held_by_other_program",
                                        "stopping",         "stopped", "stopping_for_search", "searching",
                                        "stopping_for_install", "installing"};
    return names[static_cast<int>(mode)];
}

std::string proving_name(const WrittenSetting &written)
{
    switch (written.kind) {
    case WrittenKind::nothing: return "nothing";
    case WrittenKind::port: return "port=COM" + std::to_string(written.port);
    case WrittenKind::adapter: return "adapter=" + written.adapter;
    }
    return "?";
}

std::string describe(const LiveView &view)
{
    return std::string(mode_name(view.mode)) + " (after the ports are lent: " + mode_name(view.after_search) +
           ", driver " + std::to_string(view.driver) + ", proving " + proving_name(view.proving) + ")";
}

const WrittenSetting com7 = {WrittenKind::port, 7, ""};
const WrittenSetting ch340 = {WrittenKind::adapter, 0, "USB\\VID_1A86&PID_7523"};

LiveView view(LiveMode mode, int driver = 0, LiveMode after_search = M::reading, const WrittenSetting &proving = {})
{
    return {mode, after_search, driver, proving};
}

LiveEvent event(LiveEventKind kind)
{
    return {kind};
}

LiveEvent chosen(LiveEventKind kind, int driver)
{
    return {kind, driver};
}

LiveEvent written(const WrittenSetting &setting)
{
    return {E::setting_written, -1, setting};
}

LiveEvent reloaded(LiveEventKind round)
{
    return {round, -1, {}, true};
}

struct Case {
    const char *what;
    LiveView from;
    std::vector<LiveEvent> events;
    LiveView to;
};

const Case cases[] = {
    // Opening.
    {"the checks done: the driver they chose is read", view(M::checking_drivers, -1), {chosen(E::checks_done, 1)},
     view(M::reading, 1)},
    {"the checks done, no driver loads: nothing to read", view(M::checking_drivers, -1), {chosen(E::checks_done, -1)},
     view(M::reading, -1)},
    {"a driver chosen in the list during the checks is kept", view(M::checking_drivers, -1),
     {chosen(E::driver_chosen, 1), chosen(E::checks_done, 0)}, view(M::reading, 1)},
    {"a rename's check again does not change the driver read", view(M::reading, 1), {chosen(E::checks_done, 0)},
     view(M::reading, 1)},
    // Rounds.
    {"a whole round", view(M::absent), {event(E::round_whole)}, view(M::reading)},
    {"a channel missing", view(M::reading), {event(E::round_partial)}, view(M::absent)},
    {"no value", view(M::reading), {event(E::round_absent)}, view(M::absent)},
    {"the port held by another program: the live view stops", view(M::reading), {event(E::round_in_use)},
     view(M::held_by_other_program)},
    {"a round on its way when stopped changes nothing", view(M::stopped), {event(E::round_in_use)}, view(M::stopped)},
    // Stop and Go on.
    {"Stop, then the thread's answer", view(M::reading), {event(E::stop_go), event(E::stopped)}, view(M::stopped)},
    {"Go on", view(M::stopped), {event(E::stop_go)}, view(M::reading)},
    {"Go on before the stop's answer: the answer changes nothing", view(M::reading),
     {event(E::stop_go), event(E::stop_go), event(E::stopped)}, view(M::reading)},
    {"Go on leaves a held port to the window again", view(M::held_by_other_program), {event(E::stop_go)},
     view(M::reading)},
    {"the port found held while stopping: held, its answer late", view(M::stopping),
     {event(E::round_in_use), event(E::stopped)}, view(M::held_by_other_program)},
    {"Stop during the checks: stopped once they are done", view(M::checking_drivers, -1),
     {event(E::stop_go), chosen(E::checks_done, 0), event(E::stopped)}, view(M::stopped, 0)},
    // The search.
    {"Find while reading: the search waits for the port, then the live view goes on", view(M::reading),
     {event(E::find), event(E::stopped), event(E::search_done)}, view(M::reading)},
    {"Find during the checks waits for them", view(M::checking_drivers, -1),
     {event(E::find), chosen(E::checks_done, 0), event(E::stopped)}, view(M::searching, 0)},
    {"Go on then Find before the thread wakes: the search still starts", view(M::stopped),
     {event(E::stop_go), event(E::find), event(E::stopped)}, view(M::searching)},
    {"Find with no driver loaded searches at once", view(M::reading, -1), {event(E::find)},
     view(M::searching, -1)},
    {"Find when stopped searches at once, and stays stopped", view(M::stopped),
     {event(E::find), event(E::search_done)}, view(M::stopped, 0, M::stopped)},
    {"Find while stopping waits for the answer, and stays stopped", view(M::stopping),
     {event(E::find), event(E::stopped), event(E::search_done)}, view(M::stopped, 0, M::stopped)},
    {"Find with the port held: the port stays the other program's", view(M::held_by_other_program),
     {event(E::find), event(E::search_done)}, view(M::held_by_other_program, 0, M::held_by_other_program)},
    {"the port found held while the search waits: left to its holder after", view(M::reading),
     {event(E::find), event(E::round_in_use), event(E::stopped), event(E::search_done)},
     view(M::held_by_other_program, 0, M::held_by_other_program)},
    {"Stop / Go on, Find and Use do nothing during the search", view(M::searching),
     {event(E::stop_go), event(E::find), written(com7), event(E::stopped)}, view(M::searching)},
    {"a second answer during the search changes nothing", view(M::stopping_for_search),
     {event(E::stopped), event(E::stopped)}, view(M::searching)},
    // The install's check of the drivers it put beside a program: the ports
    // lent to it as to the search.
    {"the install's check while reading: it waits for the port, then the live view goes on", view(M::reading),
     {event(E::install_check), event(E::stopped), event(E::install_done)}, view(M::reading)},
    {"Stop / Go on, Find and Use do nothing during the install's check", view(M::installing),
     {event(E::stop_go), event(E::find), written(com7), event(E::stopped)}, view(M::installing)},
    {"the install's check when stopped: at once, and stays stopped", view(M::stopped),
     {event(E::install_check), event(E::install_done)}, view(M::stopped, 0, M::stopped)},
    {"the install's check with the port held: the port stays the other program's", view(M::held_by_other_program),
     {event(E::install_check), event(E::install_done)}, view(M::held_by_other_program, 0, M::held_by_other_program)},
    {"the install done before the stop's answer: the answer changes nothing", view(M::reading),
     {event(E::install_check), event(E::install_done), event(E::stopped)}, view(M::reading)},
    {"the install's check does not wait on a search", view(M::searching),
     {event(E::install_check), event(E::search_done)}, view(M::reading)},
    // "Use this port" and the reload that proves it.
    {"the setting written: the live view goes on to prove it", view(M::stopped), {written(com7)},
     view(M::reading, 0, M::reading, com7)},
    {"a round of the old, held port before the reload does not stop", view(M::reading),
     {written(com7), event(E::round_in_use)}, view(M::absent, 0, M::reading, com7)},
    {"the reload's first round proves the port", view(M::reading),
     {written(com7), event(E::round_in_use), reloaded(E::round_whole)}, view(M::reading)},
    {"the reload's first round held by another program stops", view(M::reading),
     {written(com7), reloaded(E::round_in_use)}, view(M::held_by_other_program)},
    // "Use this adapter": the same reload proves the adapter written.
    {"the adapter written: the live view goes on to prove it", view(M::held_by_other_program), {written(ch340)},
     view(M::reading, 0, M::reading, ch340)},
    {"a round of the old, held port before the adapter's reload does not stop", view(M::reading),
     {written(ch340), event(E::round_in_use)}, view(M::absent, 0, M::reading, ch340)},
    {"the adapter's reload proves it", view(M::reading), {written(ch340), reloaded(E::round_whole)},
     view(M::reading)},
    {"the adapter written during the search changes nothing", view(M::searching), {written(ch340)},
     view(M::searching)},
};

TEST(LiveState, EachEventLeadsWhereTheWindowNeeds)
{
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        LiveView now = row.from;
        for (const LiveEvent &e : row.events)
            now = next_state(now, e);
        EXPECT_EQ(describe(now), describe(row.to));
    }
}

TEST(LiveState, TheModeSaysWhatToReadAndWhatTheButtonsShow)
{
    const struct {
        LiveView view;
        int read;        // the driver the meter thread reads
        bool waits;      // for the thread's word that the ports are free
        bool busy;       // Find, Use, Stop / Go on greyed
        bool go_on;      // the button says Go on
        bool in_red;
    } rows[] = {
        {view(M::checking_drivers, -1), -1, false, false, false, false},
        {view(M::checking_drivers, 1), 1, false, false, false, false},
        {view(M::reading, 1), 1, false, false, false, false},
        {view(M::absent, 1), 1, false, false, false, true},
        {view(M::held_by_other_program, 1), -1, false, false, true, true},
        {view(M::stopping, 1), -1, true, false, true, false},
        {view(M::stopped, 1), -1, false, false, true, false},
        {view(M::stopping_for_search, 1), -1, true, true, false, false},
        {view(M::searching, 1), -1, false, true, false, false},
        {view(M::searching, 1, M::stopped), -1, false, true, true, false},
        {view(M::searching, 1, M::held_by_other_program), -1, false, true, true, false},
        {view(M::stopping_for_install, 1), -1, true, true, false, false},
        {view(M::installing, 1, M::stopped), -1, false, true, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(describe(row.view));
        EXPECT_EQ(driver_to_read(row.view), row.read);
        EXPECT_EQ(waits_for_stop(row.view), row.waits);
        EXPECT_EQ(ports_lent(row.view), row.busy);
        EXPECT_EQ(offers_go_on(row.view), row.go_on);
        EXPECT_EQ(shows_absence(row.view), row.in_red);
    }
}

} // namespace
