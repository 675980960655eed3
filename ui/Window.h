#pragma once
// The entry of the window program, a shared object of its own that the
// executable carries as bytes and loads when no option is given.

// The name the executable looks the entry up by.
#define ZELMORA_WINDOW_ENTRY "ZelmoraWindowMain"

// Opens the reminder's windows for the command line and returns the exit
// status once they are closed.
extern "C" int ZelmoraWindowMain(int argc, char** argv);
using TWindowMain = int (*)(int argc, char** argv);
