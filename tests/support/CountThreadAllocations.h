#pragma once
// Counts the heap allocations a thread makes through operator new while its
// g_countAllocations is set, so a test can show that a path allocates
// nothing. Replaces the global allocation functions: include it in exactly
// one file of a test program.

#include <cstdlib>
#include <new>

thread_local bool g_countAllocations = false;
thread_local long g_allocations = 0;

void *operator new(std::size_t n)
{
    if (g_countAllocations)
        ++g_allocations;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    return operator new(n);
}
// The nothrow forms too: left to the runtime (or a sanitizer's), they would
// hand out blocks that the replaced deletes below free with std::free.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    if (g_countAllocations)
        ++g_allocations;
    return std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &tag) noexcept
{
    return operator new(n, tag);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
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
