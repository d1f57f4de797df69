// velread --install PROGRAM.exe [FOLDER] [--replace], for scripts.
#ifndef INSTALLCMD_H
#define INSTALLCMD_H

// Whether the arguments ask for the install, and the install itself.  Gives
// the exit status.
bool asks_install(int argc, wchar_t **argv);
int install_command(int argc, wchar_t **argv);

#endif
