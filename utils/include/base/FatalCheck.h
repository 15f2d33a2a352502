#pragma once

namespace base {

// Writes the broken condition, the function and the file to standard error and
// aborts. Guards programming errors and failed unlock/destroy calls only,
// never input.
[[noreturn]] void FatalCheckFailed(const char *condition, const char *function, const char *file);

} // namespace base

#define BASE_FATAL_CHECK(cond) \
    do { \
        if (!(cond)) \
            ::base::FatalCheckFailed(#cond, __func__, __FILE__); \
    } while (0)
