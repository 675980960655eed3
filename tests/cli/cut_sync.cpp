// zelmora's options as the program runs them, with a sync cut off after the
// number of changes given first, as a crash or a power cut ends it: no
// further write, no state. Usage: cut_sync N OPTION...
#include "cli/Cli.h"
#include "cli/Sync.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return kExitUsage;
    const int iCut = std::atoi(argv[1]);
    SyncIo().changed = [iCut](int iChanges) {
        if (iChanges == iCut) {
            std::cout.flush();
            std::cerr.flush();
            std::_Exit(kExitFailure);
        }
    };
    const int rc = RunCli(std::vector<std::string>(argv + 2, argv + argc), std::cin, std::cout, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(rc);
}
