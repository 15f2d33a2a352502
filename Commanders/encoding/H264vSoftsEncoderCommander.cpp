#include "Commanders/encoding/H264vSoftsEncoderCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Control/DebugLog.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

#include <string>

void H264vSoftsEncoderCommander::CorrectProfileXml()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store) {
        DebugLog("H264vSoftsEncoderCommander::CorrectProfileXml: no settings loaded");
        return;
    }

    // Without the global preset every level would read the kit's default of
    // 0 kbit/s; keep the stored bitrates instead of wiping them.
    const QString global = H264vSoftsEncoder::GlobalPresetPath(store->Folder());
    v4e_settings_t probe{};
    probe.size = V4E_SETTINGS_SIZE;
    if (!H264vSoftsEncoder::LostVsoftConfig(probe, global)) {
        DebugLog("H264vSoftsEncoderCommander::CorrectProfileXml: cannot read [%s]; video bitrates left as stored",
                 global);
        return;
    }

    for (int type = settings::SETTINGS_LEVEL_MOBILE; type <= settings::SETTINGS_LEVEL_GAME; ++type) {
        const auto level = settings::SettingsLevelType(type);
        v4e_settings_t record{};
        H264vSoftsEncoder::LoadSettingCfg(record, level, false, store->Folder());
        DebugLog("-- Change (%s) bitrate to %d", settings::LEVELS_NAMES[type].name, int(record.rc.kbps));
        store->GetH264Level(level)->SetItemContent("video_bitrate", std::to_string(record.rc.kbps));
    }
}
