#include "settings/SettingsObject.h"

#include <atomic>

namespace {

// Written on the main thread, read by node threads at a start.
std::atomic<settings::HarvolySettings *> g_settings{nullptr};

} // namespace

settings::HarvolySettings *GetSettings()
{
    return g_settings.load(std::memory_order_acquire);
}

void SetSettingsObject(settings::HarvolySettings *settings)
{
    g_settings.store(settings, std::memory_order_release);
}
