#pragma once
// How the C library's allocator treats the blocks a build frees.

// A build of a large file frees and makes again some 30 bytes per list
// entry. With the allocator's default thresholds those blocks go back to the
// system after each build and come back page by page, one page fault each,
// which costs more than the build's own work. Called once at a program's
// start, freed blocks stay in the process for the next build (the memory in
// use is the same; the process keeps what it once needed).
void KeepFreedBlocks();
