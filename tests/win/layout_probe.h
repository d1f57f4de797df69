// What the layout test learns from inside velpanel's process: a font handle
// is good only in the process that made it, so the words of each static and
// button are measured there, with the control's own font, by a hook the
// test sets on velpanel's window thread (layout_probe.cpp), and left in a
// mapping the test reads.
#ifndef LAYOUT_PROBE_H
#define LAYOUT_PROBE_H

#include <windows.h>

constexpr const wchar_t *probe_message = L"velmor layout probe";  // sent to velpanel's window
constexpr const wchar_t *probe_mapping = L"velmor_layout_probe";

struct WordsNeed {
    HWND control;
    int width_px, height_px;  // what its words need at its width, drawn as it draws them
};

struct ProbeFindings {
    int count;
    WordsNeed needs[64];
};

#endif
