// velread never ends in silence: whatever stops it, a person finds one plain
// line on the error output saying what happened, in the tool's language.
// A fault nobody handles (in velread or in a driver), a C++ error nobody
// caught, and an end brought about before wmain returned (a driver calling
// ExitProcess) would otherwise end it without a word of its own.
#ifndef LASTWORD_H
#define LASTWORD_H

#include "texts.h"

// Starts the watch; called again, the last word takes the new language.
void watch_last_word(Language language);

// wmain's way out: ending with `status` from here on is the ordinary end.
int end_watched(int status);

#endif
