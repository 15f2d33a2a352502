/*
 * Keeps one process-wide capture device source behind a mutex and builds it on first request,
 * either the synthetic or the Linux one depending on the back-end setting. Tests can replace it,
 * and a helper classifies sound-input model ids.
 */
#include "platform/CaptureDeviceSource.h"

#include "platform/LinuxCaptureDevices.h"
#include "platform/SyntheticCaptureDevices.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_lock;
std::shared_ptr<CaptureDeviceSource> g_source; // guarded by g_lock
} // namespace

bool SyntheticCaptureBackend()
{
    // The environment is read once, at the first call. Later changes to the variable do not switch
    // back-ends.
    static const bool synthetic = [] {
        const char *v = std::getenv("QUILLON_CAPTURE_BACKEND");
        return v && std::strcmp(v, "synthetic") == 0;
    }();
    return synthetic;
}

std::shared_ptr<CaptureDeviceSource> SystemCaptureDevices()
{
    std::lock_guard<std::mutex> g(g_lock);
    // After SetSystemCaptureDevices(nullptr), this rebuilds the source on the next call.
    if (!g_source) {
        if (SyntheticCaptureBackend())
            g_source = SyntheticCaptureDevices::WithDefaultDevices();
        else
            g_source = std::make_shared<LinuxCaptureDevices>();
    }
    return g_source;
}

void SetSystemCaptureDevices(std::shared_ptr<CaptureDeviceSource> source)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_source = std::move(source);
}

bool IsDesktopAudioModelId(const std::string &modelId)
{
    static const std::string prefix = "pulse:", suffix = ".monitor";
    // The id must be strictly longer than prefix plus suffix, so "pulse:.monitor", with an empty
    // sink name, fails, while "pulse:out.monitor" passes.
    return modelId.size() > prefix.size() + suffix.size() && modelId.compare(0, prefix.size(), prefix) == 0
           && modelId.compare(modelId.size() - suffix.size(), suffix.size(), suffix) == 0;
}
