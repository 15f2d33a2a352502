#include "settings/SettingsObject.h"

namespace {

settings::HarvolySettings *g_settings = nullptr; // set on the main thread at start-up

} // namespace

settings::HarvolySettings *GetSettings()
{
    return g_settings;
}

void SetSettingsObject(settings::HarvolySettings *s)
{
    g_settings = s;
}
