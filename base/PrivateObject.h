#pragma once
// The program's private shared objects (its windows, its calendar code) are
// ordinary files, loaded only for what needs them, so that a listing starts
// without Qt or libical. They are found from the program's own location:
// installed in the private folder below the library folder
// (<libdir>/zelmora), in the build tree beside the program. A program built
// as one file (the medium's) carries their bytes; where no file lies beside
// it, it writes each once into the user's cache folder, under a name of its
// build id, and loads that file after checking it byte for byte.

#include <cstddef>
#include <string>

struct TCarriedObject {
    const char* sName;  // the file name, "zelmora-window.so"
    const unsigned char* pBegin;
    const unsigned char* pEnd;
};

// The objects a program built as one file carries; it sets them first thing.
void SetCarriedObjects(const TCarriedObject* pFirst, std::size_t n);

// The running program's file with its links resolved, from /proc/self/exe or,
// without /proc, from the path it was started by (resolved against the
// folder it was started in); empty when neither tells it.
std::string ProgramPath();
// The same from the path it was started by alone.
std::string ProgramPathFromExecFn();

// The private folder of the installed program: ../lib/zelmora from bin/, as
// the install put it.
std::string PrivateFolderOf(const std::string& sProgram);

// The cache folder a carried object is written into: $XDG_CACHE_HOME/zelmora,
// else ~/.cache/zelmora.
std::string CarriedCacheFolder();

// The build id of the ELF image in [p, end) as hex, or a digest of its bytes
// when it has none.
std::string ImageId(const unsigned char* p, const unsigned char* end);

// Loads the private object sName and returns its function sEntry; nullptr
// with the cause in one line in sWhy when it cannot. The object stays loaded
// for the life of the process.
void* LoadPrivateEntry(const std::string& sName, const char* sEntry, std::string& sWhy);
