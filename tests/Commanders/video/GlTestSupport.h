#pragma once
// GL tests draw through Mesa's llvmpipe on the surfaceless EGL platform, so
// they need no display server and give the same pixels on every machine.
// Where EGL cannot start at all they skip, loudly, except under CI, where
// they fail.

#include <gtest/gtest.h>

#include <cstdlib>

inline const bool kGlEnvironmentSet = [] {
    setenv("EGL_PLATFORM", "surfaceless", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return true;
}();

// Use after a GL renderer's Create returned false.
#define SKIP_WITHOUT_GL()                                                                          \
    do {                                                                                           \
        if (std::getenv("CI"))                                                                     \
            FAIL() << "EGL could not start a GL context under CI";                                 \
        GTEST_SKIP() << "*** EGL could not start a GL context here: GL test NOT RUN ***";          \
    } while (0)
