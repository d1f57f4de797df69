// An install's facts in words of either language (texts.h), for the
// reading tool and the window alike; what each adds of its own (how to
// give consent, how to get rights) it says itself.
#ifndef INSTALLSAY_H
#define INSTALLSAY_H

#include "install.h"
#include "texts.h"

#include <string>

// "acq.exe: a 32-bit program: the 32-bit drivers."; empty until the width is known.
std::wstring program_words(const InstallFacts &facts, Language language);

// What was done, one line a file under a heading; or why nothing was.
// `error_words` are the system's words for facts.error (the caller has them).
std::wstring outcome_words(const InstallFacts &facts, Language language, const std::wstring &error_words);

// Each driver of another version there, with its version and the zip's,
// one line each: what the consent is asked about.
std::wstring other_versions_words(const InstallFacts &facts, Language language);

// "Check of C:\acq\velmor_1.dll (velread --check, status 0): In short: ..."
std::wstring check_words(const CheckRun &run, Language language, const std::wstring &error_words);

// "0x01C4"
std::wstring machine_words(std::uint16_t machine);

#endif
