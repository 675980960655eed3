#pragma once
// Makes the non-throwing operator new fail on purpose, so that the store's
// "no memory" paths can be driven in a test. Link NoMemory.cpp into the test
// program; it replaces operator new(std::size_t, const std::nothrow_t&).

#include <cstddef>

namespace nomemory {
// Number of nothrow allocations still allowed to succeed; negative = all.
void SetBudget(long allowed);
}  // namespace nomemory

// While it lives, nothrow allocations fail after `allowed` more succeeded.
class NoMemoryScope {
public:
    explicit NoMemoryScope(long allowed = 0) { nomemory::SetBudget(allowed); }
    ~NoMemoryScope() { nomemory::SetBudget(-1); }
    NoMemoryScope(const NoMemoryScope&) = delete;
    NoMemoryScope& operator=(const NoMemoryScope&) = delete;
};
