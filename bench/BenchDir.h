#pragma once
// A folder of the benchmark's own below the temporary folder, removed with
// everything in it when the object goes. A folder that cannot be made ends
// the benchmark: it never falls back to a folder that holds others' files.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

struct TBenchDir {
    std::filesystem::path dir;

    explicit TBenchDir(const std::string& sName)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (sName + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
    }
    ~TBenchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TBenchDir(const TBenchDir&) = delete;
    TBenchDir& operator=(const TBenchDir&) = delete;
};
