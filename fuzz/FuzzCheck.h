#pragma once
// What a fuzz target holds of the code it reads with: a broken promise ends
// the run with its name, so that the input is kept as one that breaks it.

#include <cstdio>
#include <cstdlib>

inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}
