/* A driver with the four entries velread calls, that fails the way a broken
 * driver would, to show that velread then still says what happened.  Its
 * title entry does what FAULTY_DRIVER says: "fault" writes through a null
 * pointer, "exit" ends the program with status 1 (as a driver that calls
 * ExitProcess does), anything else returns a title. */
#include <windows.h>

#include <stdint.h>

static int wanted(const char *what)
{
    char value[16];
    const DWORD length = GetEnvironmentVariableA("FAULTY_DRIVER", value, sizeof value);
    return length > 0 && length < sizeof value && lstrcmpA(value, what) == 0;
}

__declspec(dllexport) const char *__stdcall stdtitre(void)
{
    if (wanted("fault"))
        *(volatile int *)(uintptr_t)0 = 1;
    if (wanted("exit"))
        ExitProcess(1);
    return "faulty test driver";
}

__declspec(dllexport) const char *__stdcall stddetail(void) { return "fails on purpose"; }

__declspec(dllexport) const char *__stdcall stdnead(int32_t channel) { return channel == 0 ? "pH" : "mV"; }

__declspec(dllexport) double __stdcall stdead(int32_t channel)
{
    (void)channel;
    return -777.0;
}
