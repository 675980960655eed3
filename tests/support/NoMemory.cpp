/*
 * Counts nothrow allocations down against one process-wide budget and returns null once it stands
 * at 0.
 */
#include "support/NoMemory.h"

#include <new>

namespace {
long gBudget = -1;
}

void nomemory::SetBudget(long allowed) { gBudget = allowed; }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (gBudget == 0)
        return nullptr;
    // A negative budget is left untouched, so it never runs out.
    if (gBudget > 0)
        --gBudget;
    try {
        return ::operator new(size);  // pairs with the ordinary operator delete
    } catch (...) {
        return nullptr;
    }
}
