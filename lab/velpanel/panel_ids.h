// The window's controls by their stable identifiers: the window test finds
// them by these, as a person finds them by their place.
#ifndef PANEL_IDS_H
#define PANEL_IDS_H

// The class of the main window.
#define VELPANEL_CLASS L"velpanel_window"

enum PanelControl {
    id_summary_heading = 100,
    id_summary_first = 101,      // one line per driver: 101 velmor_1, 102 velmor_2
    id_driver_label = 110,
    id_driver = 111,             // which driver the live view reads
    id_ph = 120,
    id_mv = 121,
    id_live_state = 122,         // what is read where, or why nothing is
    id_chart = 123,
    id_stop_go = 130,
    id_save = 131,
    id_find = 140,
    id_find_warning = 141,
    id_found = 142,              // the ports asked, one line each
    id_use = 143,
    id_search_state = 144,
    id_use_adapter = 145,        // write the picked port's USB adapter, not its COM number
    id_setting_state = 150,      // what the last write or rename did
    id_misnamed_state = 151,     // a setting file Notepad misnamed (velmor_N.ini.txt) beside the driver
    id_misnamed_rename = 152,
    id_install = 160,            // install the drivers for an acquisition program
};

#endif
