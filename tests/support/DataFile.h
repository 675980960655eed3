#pragma once
// Fixture data files for the store's tests: records written byte for byte as
// they lie in ZELMORA.DAT, and the file read back the same way.

#include "base/Termin.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline void WriteDataFile(const std::string& path, const std::vector<TTermin>& records,
                          const std::string& tail = {})
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const TTermin& t : records)
        out.write(reinterpret_cast<const char*>(t.Bytes().data()), static_cast<std::streamsize>(kTerminSize));
    out << tail;
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Record n of a file's bytes (the file must hold it).
inline TTermin RecordAt(const std::string& bytes, std::size_t n)
{
    TTerminBytes raw{};
    for (std::size_t i = 0; i < kTerminSize; ++i)
        raw[i] = static_cast<std::uint8_t>(bytes.at(n * kTerminSize + i));
    return TTermin{raw};
}

// Every whole record of the file at path, in file order.
inline std::vector<TTermin> ReadRecords(const std::string& path)
{
    const std::string bytes = ReadFileBytes(path);
    std::vector<TTermin> out;
    for (std::size_t i = 0; i < bytes.size() / kTerminSize; ++i)
        out.push_back(RecordAt(bytes, i));
    return out;
}
