#pragma once
// The H.264 software encoder over the codec kit. This part holds the preset
// loading every encoder (and the main dialog, for profile and level) uses:
// kit defaults, then "v4enc_global.cfg", then the level's own preset from the
// resources folder.

#include "platform/V4eSettings.h"
#include "settings/HarvolySettings.h"

#include <QString>

class H264vSoftsEncoder
{
public:
    // Fills settings from the kit defaults, the global preset and the level's
    // preset ("_spiking" variant when asked); true when both presets were read.
    static bool LoadSettingCfg(v4e_settings_t &settings, settings::SettingsLevelType level, bool spiking);
    // Same, from the presets in folder (ending with '/').
    static bool LoadSettingCfg(v4e_settings_t &settings, settings::SettingsLevelType level, bool spiking,
                               const QString &folder);
    // Applies one preset file; false when it cannot be opened, is empty or
    // the kit refuses its text.
    static bool LostVsoftConfig(v4e_settings_t &settings, const QString &path);

    // The preset file names inside folder.
    static QString GlobalPresetPath(const QString &folder);
    static QString LevelPresetPath(const QString &folder, settings::SettingsLevelType level, bool spiking);
};
