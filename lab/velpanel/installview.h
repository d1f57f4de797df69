// The window's install for an acquisition program: the technician points at
// the program's .exe, keeps (or changes) the folder beside it, agrees or not
// to replace a driver of another version; the install library copies the
// files of the program's width, all or none; a folder Windows refuses gets
// the copy alone done by velread --install with administrator rights; then
// the installed velread checks each installed driver.  Waits (the rights,
// the check) are a worker's, which reaches the window by WM_INSTALLED.
#ifndef INSTALLVIEW_H
#define INSTALLVIEW_H

#include <windows.h>

#include <string>

// lParam: the InstallJob, which on_installed takes.
constexpr UINT WM_INSTALLED = WM_APP + 32;

// What the window lends the install: its live view lets go of its port
// while the installed drivers are checked (they try the same port), and
// goes on afterwards; its status line says what is under way.  Once the
// ports are free, the window starts the check (start_install_check).
struct InstallHost {
    void *state;
    void (*borrow_ports)(void *state);  // the live view lets go of its ports
    void (*give_back)(void *state);     // and is as it was before
    void (*show_status)(void *state, const std::wstring &words);  // the rows follow its lines
};

enum class InstallMode {
    idle,     // the button waits
    asking,   // the dialogs are open, the copy made on their answers
    working,  // the worker asks for rights or checks the drivers
};

struct InstallJob;

struct InstallView {
    HWND window = nullptr;
    int button = 0;  // greyed unless idle
    InstallHost host{};
    InstallMode mode = InstallMode::idle;
    bool borrowing = false;     // the live view's ports, for the check, until given back
    InstallJob *waiting = nullptr;  // the check, until the ports are free
    HANDLE thread = nullptr;
};

// The button.
void install_for_a_program(InstallView &view);

// The live view's ports are free: the worker asks for rights if needed and
// checks the installed drivers.
void start_install_check(InstallView &view);

// WM_INSTALLED: what the worker found, said; the button back.
void on_installed(InstallView &view, InstallJob *job);

#endif
