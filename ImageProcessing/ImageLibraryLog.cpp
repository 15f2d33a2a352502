/*
 * Routes every library warning through one atomically stored hook that falls back to a stderr
 * writer.
 */
#include "ImageProcessing/ImageLibraryLog.h"

#include <atomic>
#include <cstdio>

namespace {

void WriteToStderr(const char *message)
{
    std::fprintf(stderr, "ImageProcessing: %s\n", message);
}

std::atomic<ImageLibraryWarningHook> g_hook{&WriteToStderr}; // atomic

} // namespace

extern "C" {

void SetImageLibraryWarningHook(ImageLibraryWarningHook hook)
{
    // A null hook maps to the default, so load() never yields null.
    g_hook.store(hook ? hook : &WriteToStderr);
}

void ImageLibraryWarning(const char *message)
{
    g_hook.load()(message);
}

}
