#pragma once

#include <time.h>

namespace posix {

// The current wall-clock time, in microseconds (the nanoseconds are a multiple
// of 1000). Failure throws base::CErrnoException "clock_gettime failed".
timespec GetCurrentTimespec();

// The current CLOCK_MONOTONIC time; the clock timed waits use.
timespec GetMonotonicTimespec();

// An absolute time, ordered by seconds and then nanoseconds.
struct CTimespec
{
    timespec ts;

    friend bool operator<(const CTimespec &a, const CTimespec &b)
    {
        return a.ts.tv_sec < b.ts.tv_sec || (a.ts.tv_sec == b.ts.tv_sec && a.ts.tv_nsec < b.ts.tv_nsec);
    }
};

// a + (b - c), normalised.
timespec ShiftTimespec(const timespec &a, const timespec &b, const timespec &c);

} // namespace posix
