// Writing the port, or the adapter it follows, into a setting file (see portsetting.h for what the
// driver reads): the file's other lines and comments stay, so a technician's
// notes survive, and the result is always a file the driver takes.  Pure, so
// it is tested natively; the window writes the bytes it gives.
#ifndef SETTINGEDIT_H
#define SETTINGEDIT_H

#include <string>

enum class SettingEdit {
    written,
    too_large,  // the new file would exceed setting_file_limit: the driver would refuse it
    not_an_adapter, // the adapter given is no hardware id the driver takes: nothing written
};

// `old_bytes`: the file as it is (empty when there is none).  `new_bytes`:
// the same lines with the one port line naming COM<port> (its comment kept),
// any other port line, an adapter line and any line the driver would refuse turned into a
// comment, the file's line ends and UTF-8 mark kept; UTF-16 becomes UTF-8.
SettingEdit edit_port_setting(const std::string &old_bytes, unsigned port, std::string &new_bytes);

// The same with the one adapter line naming `adapter` (a hardware id as the
// Device Manager shows it, optionally with '\' and the adapter's own serial
// number), and any port line turned into a comment: the driver then follows
// the adapter to whatever COM number it has.
SettingEdit edit_adapter_setting(const std::string &old_bytes, const std::string &adapter, std::string &new_bytes);

#endif
