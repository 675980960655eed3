#pragma once
// Copying the installed files: measuring a source, the block copy with its
// result code, the copy with its report, and the gauge's step for a file.
//
//   if (CopyFileChecked(sSource, sTarget)) ...   // a failure has been told
//
// Sources are opened for reading only, so that a read-only medium installs.

#include <cstdint>
#include <optional>
#include <string>

// Result codes of CopyFileBlocks.
enum : std::int16_t {
    kCopyDone = 0,          // copied; source and target have the same size
    kCopyNoSource = -1,     // the source could not be opened
    kCopyNoTarget = -2,     // the target could not be created
    kCopySizeDiffers = -3,  // the sizes of source and target differ after copying
};

// The size of the existing file at path, taken as a 32-bit signed number;
// nullopt when it cannot be opened for reading or is no plain file.
std::optional<std::int32_t> SourceFileSize(const std::string& path);

// Copies source to target through one 128-byte buffer, 128 bytes per read,
// into a new file beside the target that replaces it once it is whole, so a
// failed copy leaves the target as it was (or absent) and a running program
// keeps its old file. The new file gets the source's permission bits (with
// write access for its owner, so a later installation can replace it). A
// full disk is a short write: the loop ends and the sizes differ (-3). A
// folder that takes no new file, or no renaming, is -2.
// Source and target one file (a link, the same path): nothing is copied and
// the result is kCopyDone, because emptying the target would empty the source.
// Other errors of reading, writing, measuring or closing throw EInOutError.
std::int16_t CopyFileBlocks(const std::string& source, const std::string& target);

// CopyFileBlocks, and on a failure the cursor back to the default pointer and
// a warning naming the source (-1) or the target (-2, -3). True for kCopyDone.
bool CopyFileChecked(const std::string& source, const std::string& target);

// The gauge's step for a file of fileSize bytes out of totalSize: fileSize *
// 100 / totalSize in 32-bit signed arithmetic (wrapping as it does there),
// truncated, taken as an unsigned 16-bit number; 0 becomes 1. A totalSize of
// 0 gives 1.
std::uint16_t CopyStep(std::int32_t fileSize, std::int32_t totalSize);
