/*
 * Supplies a process-relative millisecond clock measured from a monotonic base taken at static
 * initialisation, fixed false answers for absent platform features, and a space trimmer.
 */
#include "Control/SystemTime.h"

#include <cstdint>
#include <ctime>

namespace {

uint64_t MonotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Taken during static initialisation, before main runs.
const uint64_t g_timeBase = MonotonicNanos();

} // namespace

double GetSystemTimeMillisec()
{
    // The integer division truncates before conversion: 1,999,999 ns since the base gives 1.0.
    return double((MonotonicNanos() - g_timeBase) / 1000000ull);
}

double GetSystemTimeMillisecDirect()
{
    return GetSystemTimeMillisec();
}

bool AeroSupport() { return false; }
bool AeroCanBeDisabled() { return false; }
bool Directx10Support() { return false; }

void trimItFrombothSides(std::string &s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    const auto last = s.find_last_not_of(' ');
    // For "  ab " first is 2 and last is 3, leaving "ab".
    s = s.substr(first, last - first + 1);
}
