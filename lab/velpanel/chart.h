// The last ten minutes of readings and their chart, drawn with GDI.
#ifndef CHART_H
#define CHART_H

#include "meterwork.h"
#include "texts.h"

#include <windows.h>

#include <deque>
#include <vector>

struct Sample {
    ULONGLONG tick;              // GetTickCount64 when it came
    FILETIME time;               // UTC, for the CSV
    double value[channel_count]; // as the live round had them
};

constexpr ULONGLONG history_ms = 10 * 60 * 1000;

struct History {
    std::deque<Sample> samples;
    Language language = Language::english;  // of the range labels' numbers
};

// Keeps a round, and forgets what is older than ten minutes.
void remember(History &history, const LiveRound &round);

// The chart window class (one pane per channel); its user data is the History.
void register_chart_class(HINSTANCE instance);
constexpr const wchar_t *chart_class = L"velpanel_chart";

#endif
