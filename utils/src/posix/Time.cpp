/*
 * Clock helpers: they read the real-time and monotonic clocks, throwing CErrnoException on
 * failure, and shift one time by the difference of two others.
 */
#include "posix/Time.h"

#include "base/Exceptions.h"

#include <errno.h>

namespace posix {

timespec GetCurrentTimespec()
{
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        throw base::CErrnoException("clock_gettime failed", errno);
    // Real time is cut to whole microseconds: 123456789 ns becomes 123456000.
    ts.tv_nsec -= ts.tv_nsec % 1000;
    return ts;
}

timespec GetMonotonicTimespec()
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        throw base::CErrnoException("clock_gettime failed", errno);
    return ts;
}

// Returns a + b - c with tv_nsec in [0, 1e9). E.g. ns = -500000000 divides to 0 s and -500000000
// ns, which is corrected to -1 s and 500000000 ns.
timespec ShiftTimespec(const timespec &a, const timespec &b, const timespec &c)
{
    long long ns = (static_cast<long long>(a.tv_sec) + b.tv_sec - c.tv_sec) * 1000000000LL +
                   a.tv_nsec + b.tv_nsec - c.tv_nsec;
    timespec r;
    r.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    r.tv_nsec = static_cast<long>(ns % 1000000000LL);
    if (r.tv_nsec < 0) {
        r.tv_nsec += 1000000000L;
        --r.tv_sec;
    }
    return r;
}

} // namespace posix
