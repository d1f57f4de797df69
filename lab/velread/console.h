// The reading tool's text to a person or a script: a console window takes
// it as Unicode, wrapped at word boundaries to the window's width; a pipe
// or a file gets UTF-8 as it is.
#ifndef CONSOLE_H
#define CONSOLE_H

#include <windows.h>

#include <string>

// False when the text could not be written (a closed pipe, a full disk).
bool write_text(DWORD which, const std::wstring &text);

// To the standard output.
bool print(const std::wstring &text);

// "velread: " and the message to the error output; gives `status` back.
int fail(int status, const std::wstring &message);

#endif
