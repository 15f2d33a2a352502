#pragma once
// Replaces every global operator new and delete of the benchmark program so
// that AllocationCount() sees each allocation, aligned ones included.
// Include in exactly one file of a benchmark program.

#include "NodeBenchSupport.h"

#include <cstdlib>
#include <new>

std::atomic<long> &AllocationCount()
{
    static std::atomic<long> count{0};
    return count;
}

namespace {

void *CountedAlloc(std::size_t n, std::size_t align)
{
    AllocationCount().fetch_add(1, std::memory_order_relaxed);
    if (n == 0)
        n = 1;
    if (align <= alignof(std::max_align_t))
        return std::malloc(n);
    return std::aligned_alloc(align, (n + align - 1) / align * align);
}

} // namespace

void *operator new(std::size_t n)
{
    if (void *p = CountedAlloc(n, 0))
        return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return CountedAlloc(n, 0); }
void *operator new(std::size_t n, std::align_val_t a)
{
    if (void *p = CountedAlloc(n, std::size_t(a)))
        return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return CountedAlloc(n, std::size_t(a));
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
