#pragma once
// Counts every call of the global operator new in a benchmark program, so a
// benchmark can report allocations per item once its path is warm. Include
// it in exactly one file of a program: it replaces the global operator new
// and delete.

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_news{0};

void *operator new(std::size_t n)
{
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
