#pragma once
// The entry of the windows, the private object zelmora-window.so that the
// program loads when no option is given.

// The file name of the object and the name its entry is looked up by.
inline constexpr const char* kWindowObject = "zelmora-window.so";
#define ZELMORA_WINDOW_ENTRY "ZelmoraWindowMain"

// Opens the reminder's windows for the command line and returns the exit
// status once they are closed.
extern "C" int ZelmoraWindowMain(int argc, char** argv);
using TWindowMain = int (*)(int argc, char** argv);
