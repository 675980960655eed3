#pragma once
// The cause of a failed system call, in German, for the programs' messages:
// strerror speaks the locale's language, which is English where no German
// locale is installed.

#include <string>

// A German text for the causes a user meets (rights, a full or read-only
// disk, a missing or wrong folder); strerror's text for the rest.
std::string ErrorText(int iError);
