// Prints where the program finds itself: from the path it was started by,
// then as the loader of private objects takes it.
#include "base/PrivateObject.h"

#include <cstdio>

int main()
{
    std::printf("%s\n%s\n", ProgramPathFromExecFn().c_str(), ProgramPath().c_str());
    return 0;
}
