#include "store/Allocator.h"

#include <malloc.h>

void KeepFreedBlocks()
{
    // Blocks below 64 MB come from the heap, and up to 128 MB freed at its
    // top stay there: fixed values, so the allocator no longer adjusts them.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}
