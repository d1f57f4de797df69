// What the window says of the meter work's news, in the language of the
// window: a driver's summary lines, and what the live view says of a round.
// The sentences themselves are the text table's (lab/texts).
#ifndef LIVEWORDS_H
#define LIVEWORDS_H

#include "livestate.h"
#include "meterwork.h"
#include "texts.h"

#include <string>

// velmor_1 from velmor_1.dll.
std::wstring driver_name(int index);

// A driver's lines: velread's summary line, where its port came from, and
// what to try when the meter does not answer there.
std::wstring summary_text(const DriverSummary &summary, int index, Language language);

// A reading as people write it: "7,02 pH" in French; a dash for none.
std::wstring value_text(int channel, double value, Language language);

// What the live view says of a round of driver `driver`: what is read where,
// with why a missing channel gave nothing; else why nothing was read, and
// what to try; or, for a port left to the program that holds it, the
// question.
std::wstring round_text(const LiveRound &round, int driver, bool left_port, Language language);

// Whether the driver loaded afresh after "Use this port" read the meter on
// the port written, or after "Use this adapter" through the adapter written
// (on the port it found it on), in words, for the setting file `ini`.
std::wstring proof_text(const LiveRound &round, int driver, const WrittenSetting &written, const std::wstring &ini,
                        Language language);

#endif
