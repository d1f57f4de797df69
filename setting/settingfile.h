// The port setting file of a loaded driver: found beside the DLL from the
// module's own path, read with the system's file calls, parsed by
// parse_port_setting.  The driver reads it at load; the reading tool reads it
// the same way to say what the driver made of it.
#ifndef SETTINGFILE_H
#define SETTINGFILE_H

#include "portsetting.h"

#include <windows.h>

struct SettingFile {
    bool exists;            // false: no file, the driver keeps its own port
    wchar_t path[1024];     // the file's full path; empty when the module's is unknown
    PortSetting setting;    // what the file says, or why it was refused
};

// The setting file of `module`: its path with the extension made ".ini".
// `file` is large; a caller that runs on the loader's stack keeps it static.
void read_setting_file(HMODULE module, SettingFile &file);

// The file's own name (velmor_1.ini) in Windows-1252, for the driver's
// reports; '?' for a character that code page lacks.
void setting_file_name(const SettingFile &file, char (&name)[128]);

#endif
