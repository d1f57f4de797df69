// port= against adapter=: two copies of the driver, one with port=COM1 beside
// it, one with adapter= naming a USB device planted in the prefix's registry
// on COM1, the session's meter.  Their paced readings take turns, so that
// both meet the same moments of a shared machine.  With the port open, a
// reading with adapter= makes the system calls of one with port=; the
// adapter is looked up at each opening, in the first reading after a load.
#include "bench.h"
#include "planted.h"

#include <cstdlib>

namespace {

const PlantedDevice adapter = {"VID_1A86&PID_7523", "5&1A2B3C&0&1", "COM1"};

} // namespace

DriverCopies make_copies(const char *driver_path)
{
    const char *run_dir = std::getenv("VMETER_RUN_DIR");
    if (run_dir == nullptr)
        give_up("VMETER_RUN_DIR is not set: run in a Wine session (tools/bench/bench.sh)");
    unplug_copies_adapter();
    const std::string planted = plant_device(adapter);
    if (!planted.empty())
        give_up("cannot plant the adapter's device: " + planted);
    const DriverCopies copies = {
        copy_driver(driver_path, std::string(run_dir) + "\\bench-port", "port=COM1\r\n"),
        copy_driver(driver_path, std::string(run_dir) + "\\bench-adapter",
                    std::string("adapter=USB\\") + adapter.product + "\r\n"),
    };
    if (copies.port.empty() || copies.adapter.empty())
        give_up(std::string("cannot copy ") + driver_path + " with its setting file into " + run_dir);
    return copies;
}

void unplug_copies_adapter() { unplug_product(adapter.product); }

// Short turns (copy_turn_readings); each copy goes first in every other turn, so that
// neither always follows the other.  Many short turns rather than a few
// long ones: the goal compares each pair of turns, and a loaded machine
// swings a turn's processor time by tens of per cent.
void time_copies_in_turns(const DriverCopies &copies, const CpuClock &clock, Run &run)
{
    const int turns = paced_readings / copy_turn_readings;
    struct {
        const std::string &path;
        CopyReadings &readings;
    } sides[] = {{copies.port, run.by_port}, {copies.adapter, run.by_adapter}};
    for (auto &side : sides)
        side.readings.paced.server_cpu_ms = 0;
    for (int turn = 0; turn < turns; ++turn)
        for (int i = 0; i < 2; ++i) {
            auto &side = sides[(turn + i) % 2];
            const Series paced = turn_through(side.path, copy_turn_readings, clock, &side.readings.first_ms);
            side.readings.turn_cpu_ms.push_back(cpu_per_item(paced));
            append(side.readings.paced, paced);
        }
}
