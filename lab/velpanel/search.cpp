#include "search.h"

#include "checkwords.h"
#include "drivercheck.h"
#include "driverhost.h"
#include "meter.h"
#include "portsetting.h"

namespace {

struct Asking {
    Search *search;
    std::size_t index;
};

DWORD WINAPI ask_one(void *parameter)
{
    Asking *asking = static_cast<Asking *>(parameter);
    FoundPort &port = asking->search->ports[asking->index];
    char device[16];
    port_device_name(port.number, device);
    // Each check has a port object of its own: the ports are asked at once.
    port.check = check_port(device);
    delete asking;
    return 0;
}

// A device of the system's list onto the port it sits behind, if searched.
void take_device(void *ports_parameter, const SerialDevice &device)
{
    const unsigned number = port_of(device);
    for (FoundPort &port : *static_cast<std::vector<FoundPort> *>(ports_parameter))
        if (number != 0 && port.number == number && !port.device_known) {
            port.device_known = true;
            port.device = device;
            port.is_adapter = adapter_of(device, port.adapter);
        }
}

DWORD WINAPI ask_all(void *parameter)
{
    Search &search = *static_cast<Search *>(parameter);
    const double start = now_ms();
    std::vector<HANDLE> threads;
    for (std::size_t i = 0; i < search.ports.size(); ++i) {
        const HANDLE thread = CreateThread(nullptr, 64 * 1024, ask_one, new Asking{&search, i},
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread != nullptr)
            threads.push_back(thread);
    }
    // The device behind each port, from one list of the system's serial
    // ports, while the ports answer or time out (the asking threads write
    // only their port's check).
    setupapi_devices.list(nullptr, take_device, &search.ports);
    for (const HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    search.elapsed_ms = now_ms() - start;
    PostMessageW(search.window, WM_SEARCHED, 0, reinterpret_cast<LPARAM>(&search));
    return 0;
}

} // namespace

std::wstring found_port_name(const FoundPort &port)
{
    char adapter[sizeof(AdapterName)] = "";
    if (port.is_adapter)
        adapter_text(port.adapter, adapter);
    return searched_port_name(port.number, port.friendly, port.device_known ? &port.device : nullptr,
                              port.is_adapter ? adapter : nullptr);
}

std::vector<FoundPort> com_ports()
{
    const std::vector<unsigned> numbers = com_ports_here();
    const std::vector<std::wstring> names = port_friendly_names(numbers);
    std::vector<FoundPort> ports;
    for (std::size_t at = 0; at < numbers.size(); ++at)
        ports.push_back({numbers[at], names[at], {PortCause::silent, {absent_reading, absent_reading}, "", 0}, false, {},
                         false, {}});
    return ports;
}

void start_search(Search &search)
{
    search.thread = CreateThread(nullptr, 0, ask_all, &search, 0, nullptr);
}

void end_search(Search &search)
{
    if (search.thread == nullptr)
        return;
    WaitForSingleObject(search.thread, INFINITE);
    CloseHandle(search.thread);
    search.thread = nullptr;
}

bool meter_answered(const Search &search, unsigned port)
{
    if (search.thread != nullptr)
        return false;
    for (const FoundPort &found : search.ports)
        if ((port == 0 || found.number == port) && found.check.cause == PortCause::value)
            return true;
    return false;
}
