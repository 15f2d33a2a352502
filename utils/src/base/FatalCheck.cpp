/*
 * Reports a failed fatal check on stderr, flushes so the line is written, then aborts the process.
 */
#include "base/FatalCheck.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void FatalCheckFailed(const char *condition, const char *function, const char *file)
{
    std::fprintf(stderr, "fatal check failed: \"%s\" in %s (%s)\n", condition, function, file);
    std::fflush(stderr);
    std::abort();
}

} // namespace base
