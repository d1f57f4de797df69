#include "livestate.h"

namespace {

using M = LiveMode;
using E = LiveEventKind;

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

// The meter work lets go of its ports first (the live driver's, or those the
// opening checks try), or the meter's own port would look busy; the search
// waits for it.  Stopped already, it searches at once and leaves the live
// view as it was.
LiveView after_find(LiveView view)
{
    if (view.mode == M::searching || view.mode == M::stopping_for_search)
        return view;
    if (runs(view.mode)) {
        const bool holds_ports = view.driver >= 0 || view.mode == M::checking_drivers;
        view.after_search = M::reading;
        view.mode = holds_ports ? M::stopping_for_search : M::searching;
    } else {
        view.after_search = view.mode == M::stopping ? M::stopped : view.mode;
        view.mode = view.mode == M::stopping ? M::stopping_for_search : M::searching;
    }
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
    else if (leave && view.mode == M::stopping_for_search)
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
        return search_busy(view) ? view : after_stop_go(view);
    case E::find:
        return after_find(view);
    case E::stopped:
        // Every stop is answered, also one whose Go on came before the
        // thread saw it: an answer nobody waits for changes nothing.
        if (view.mode == M::stopping)
            next.mode = M::stopped;
        else if (view.mode == M::stopping_for_search)
            next.mode = M::searching;
        return next;
    case E::search_done:
        if (view.mode == M::searching)
            next.mode = view.after_search;
        return next;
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
        if (search_busy(view))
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
    return view.mode == M::stopping || view.mode == M::stopping_for_search;
}

bool search_busy(const LiveView &view)
{
    return view.mode == M::stopping_for_search || view.mode == M::searching;
}

bool offers_go_on(const LiveView &view)
{
    const LiveMode mode = search_busy(view) ? view.after_search : view.mode;
    return mode == M::stopping || mode == M::stopped || mode == M::held_by_other_program;
}

bool shows_absence(const LiveView &view)
{
    return view.mode == M::absent || view.mode == M::held_by_other_program;
}
