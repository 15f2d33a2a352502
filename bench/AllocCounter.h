#pragma once
// Counts heap allocations made through operator new, so a benchmark can
// report allocations per iteration. Replaces the global allocation
// functions: include it in exactly one file of a benchmark program.

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_allocCount{0};

void *operator new(std::size_t n)
{
    g_allocCount.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
