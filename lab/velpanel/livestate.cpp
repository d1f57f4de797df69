#include "livestate.h"

namespace {

using M = LiveMode;
using E = LiveEventKind;

// Each mode that waits for the meter thread's word that the ports are free,
// and what it becomes then.
const struct {
    LiveMode waiting, answered;
} answers[] = {
    {M::stopping, M::stopped},
    {M::stopping_for_search, M::searching},
    {M::stopping_for_install, M::installing},
};

// The live view runs: the meter thread reads, and a round's result moves it.
bool runs(LiveMode mode)
{
    return mode == M::checking_drivers || mode == M::reading || mode == M::absent;
}

LiveView after_stop_go(LiveView view)
{
    if (runs(view.mode))
        view.mode = M::stopping;
    else if (view.mode == M::stopping || view.mode == M::stopped || view.mode == M::held_by_other_program)
        view.mode = M::reading;
    return view;
}

// The ports lent to the search or to the install's check (`waiting`, then
// `lent`).  The meter work lets go of its ports first (the live driver's, or
// those the opening checks try), or the meter's own port would look busy;
// the borrower waits for it.  Stopped already, the ports are lent at once and
// the live view is left as it was.  Lent already, they are not lent twice.
LiveView after_lending(LiveView view, LiveMode waiting, LiveMode lent)
{
    if (ports_lent(view))
        return view;
    if (runs(view.mode)) {
        const bool holds_ports = view.driver >= 0 || view.mode == M::checking_drivers;
        view.after_search = M::reading;
        view.mode = holds_ports ? waiting : lent;
    } else {
        view.after_search = view.mode == M::stopping ? M::stopped : view.mode;
        view.mode = view.mode == M::stopping ? waiting : lent;
    }
    return view;
}

// The borrower `lent` is done: the live view as it was before.
LiveView after_lent(LiveView view, LiveMode waiting, LiveMode lent)
{
    if (view.mode == lent || view.mode == waiting)
        view.mode = view.after_search;
    return view;
}

LiveView after_round(LiveView view, const LiveEvent &round)
{
    const bool leave = leaves_port(view, round);
    if (round.after_reload)
        view.proving = {};
    if (runs(view.mode))
        view.mode = leave ? M::held_by_other_program : round.kind == E::round_whole ? M::reading : M::absent;
    else if (leave && view.mode == M::stopping)
        view.mode = M::held_by_other_program;
    else if (leave && (view.mode == M::stopping_for_search || view.mode == M::stopping_for_install))
        view.after_search = M::held_by_other_program;
    return view;
}

} // namespace

bool leaves_port(const LiveView &view, const LiveEvent &round)
{
    // A round read before the reload that "Use this port" (or "Use this
    // adapter") asked for names the old port: stopping for it would drop the
    // reload, and with it the proof that the meter reads on the new one.
    return round.kind == E::round_in_use && (view.proving.kind == WrittenKind::nothing || round.after_reload);
}

LiveView next_state(const LiveView &view, const LiveEvent &event)
{
    LiveView next = view;
    switch (event.kind) {
    case E::stop_go:
        return ports_lent(view) ? view : after_stop_go(view);
    case E::find:
        return after_lending(view, M::stopping_for_search, M::searching);
    case E::install_check:
        return after_lending(view, M::stopping_for_install, M::installing);
    case E::stopped:
        // Every stop is answered, also one whose Go on came before the
        // thread saw it: an answer nobody waits for changes nothing.
        for (const auto &answer : answers)
            if (view.mode == answer.waiting)
                next.mode = answer.answered;
        return next;
    case E::search_done:
        return view.mode == M::searching ? after_lent(view, M::stopping_for_search, M::searching) : view;
    case E::install_done:
        // Also before the thread's answer came: the check is over either way.
        return after_lent(view, M::stopping_for_install, M::installing);
    case E::checks_done:
        if (next.driver < 0)
            next.driver = event.driver;
        if (view.mode == M::checking_drivers)
            next.mode = M::reading;
        return next;
    case E::driver_chosen:
        next.driver = event.driver;
        return next;
    case E::setting_written:
        // The driver loads afresh to prove the setting: the live view goes on.
        if (ports_lent(view))
            return view;
        next.proving = event.written;
        next.mode = M::reading;
        return next;
    case E::round_whole:
    case E::round_partial:
    case E::round_absent:
    case E::round_in_use:
        return after_round(view, event);
    }
    return next;
}

int driver_to_read(const LiveView &view)
{
    return runs(view.mode) ? view.driver : -1;
}

bool waits_for_stop(const LiveView &view)
{
    for (const auto &answer : answers)
        if (view.mode == answer.waiting)
            return true;
    return false;
}

bool ports_lent(const LiveView &view)
{
    return view.mode == M::stopping_for_search || view.mode == M::searching || view.mode == M::stopping_for_install ||
           view.mode == M::installing;
}

bool offers_go_on(const LiveView &view)
{
    const LiveMode mode = ports_lent(view) ? view.after_search : view.mode;
    return mode == M::stopping || mode == M::stopped || mode == M::held_by_other_program;
}

bool shows_absence(const LiveView &view)
{
    return view.mode == M::absent || view.mode == M::held_by_other_program;
}
