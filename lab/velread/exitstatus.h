// velread's exit statuses, named once: the reading loop, the check on the
// console and the install each end with one of them.
#ifndef EXITSTATUS_H
#define EXITSTATUS_H

// velread's exit statuses, for scripts (its help and docs/velread.md list
// them).  With --check, and after the double-click, what the check found
// (check_status); reading, whether any reading was a value.
constexpr int status_well = 0;           // a reading was a value; --check: all is well
constexpr int status_not_loaded = 1;     // the driver cannot be loaded or lacks an entry
constexpr int status_bad_usage = 2;
constexpr int status_no_value_read = 3;  // no reading was a value
constexpr int status_no_port = 3;        // --check: no such port
constexpr int status_in_use = 4;
constexpr int status_silent = 5;
constexpr int status_no_value = 6;
constexpr int status_refused = 7;        // the setting file is refused or misnamed, whatever the port does
constexpr int status_adapter_absent = 8; // the adapter the setting names is not plugged in: no port tried
constexpr int status_adapter_several = 9; // several adapters are the one it names: none tried

#endif
