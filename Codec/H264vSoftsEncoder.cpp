#include "Codec/H264vSoftsEncoder.h"

#include "Control/DebugLog.h"
#include "settings/SettingsObject.h"

#include <QFile>

QString H264vSoftsEncoder::GlobalPresetPath(const QString &folder)
{
    return folder + QStringLiteral("v4enc_global.cfg");
}

QString H264vSoftsEncoder::LevelPresetPath(const QString &folder, settings::SettingsLevelType level, bool spiking)
{
    return folder + QStringLiteral("v4enc") + QString::fromLatin1(settings::LEVELS_NAMES[level].suffix) +
           (spiking ? QStringLiteral("_spiking") : QString()) + QStringLiteral(".cfg");
}

bool H264vSoftsEncoder::LoadSettingCfg(v4e_settings_t &settings, settings::SettingsLevelType level, bool spiking)
{
    settings::HarvolySettings *store = GetSettings();
    if (!store) {
        DebugLog("H264vSoftsEncoder::LoadSettingCfg: no settings loaded");
        return false;
    }
    return LoadSettingCfg(settings, level, spiking, store->Folder());
}

bool H264vSoftsEncoder::LoadSettingCfg(v4e_settings_t &settings, settings::SettingsLevelType level, bool spiking,
                                       const QString &folder)
{
    settings.size = V4E_SETTINGS_SIZE;
    const int result = v4e_default_settings(&settings);
    if (result == V4E_ERR_BAD_SETTINGS_SIZE)
        DebugLog("H264vSoftsEncoder::invalid version of encoder settings linked in (%i)", result);
    else if (result != 0)
        DebugLog("H264vSoftsEncoder::v4e_default_settings() failed (%i)", result);

    const QString global = GlobalPresetPath(folder);
    if (!LostVsoftConfig(settings, global)) {
        DebugLog("H264vSoftsEncoder::WARNING can't open config file [%s]", global);
        return false;
    }
    DebugLog("H264vSoftsEncoder:: loaded config file [%s]", global);

    const QString own = LevelPresetPath(folder, level, spiking);
    if (!LostVsoftConfig(settings, own)) {
        DebugLog("H264vSoftsEncoder::WARNING can't open config file [%s]", own);
        return false;
    }
    DebugLog("H264vSoftsEncoder:: loaded config file [%s]", own);
    return true;
}

bool H264vSoftsEncoder::LostVsoftConfig(v4e_settings_t &settings, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    const QByteArray text = file.readAll();
    if (text.isEmpty())
        return false;
    return v4e_buf2settings(&settings, text.constData(), int(text.size())) == V4E_OK;
}
