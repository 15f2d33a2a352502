// The AUDIO page: the sampling rate, channels and bitrate combos kept in
// step with the encoder's bitrate rules, the channel count's spread on save,
// and the mixer button that starts the audio test.

#include "ui/preferences/SettingsCommander.h"

#include "Codec/AudioBitrate.h"
#include "Control/DebugLog.h"
#include "Control/commands/AudioCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "ui/preferences/SettingsWindow.h"

#include <QComboBox>

#include <algorithm>

void SettingsCommander::SetAudioSampleRateComboIndex(int rate)
{
    QComboBox *rates = m_window->m_comboAudioSamplingRate;
    for (int i = 0; i < rates->count(); ++i) {
        if (rates->itemData(i).toInt() == rate) {
            rates->setCurrentIndex(i);
            return;
        }
    }
}

int SettingsCommander::ChosenChannels() const
{
    return m_window->m_comboAudioChannels->currentText() == m_monoLabel ? 1 : 2;
}

void SettingsCommander::LoadAudioBitrate(int rate, int channels)
{
    QComboBox *bitrates = m_window->m_comboAudioTargetBitrate;
    bitrates->clear();
    if (m_multiQuality) {
        bitrates->addItem(GlobalCommander::tr("Auto"));
        bitrates->setCurrentIndex(0);
        return;
    }
    // Lowest first, so that item 0, the choice for a stored bitrate off the
    // list, is the lowest; the encoder's rules give the highest first.
    QStringList offered = AudioBitrate::GetCorrectBitrateList(rate, channels);
    std::sort(offered.begin(), offered.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    bitrates->addItems(offered);
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    auto general = store->GetGeneralLevel();
    const int storedChannels = general->Audio_num_channels();
    const char *key = storedChannels == 1 ? "audio_bitrate_mono" : "audio_bitrate";
    int bitrate = int(settings::XmlValue(general->GetItemContent(key)).ToInt(0));
    AudioBitrate::CorrectBitrate(rate, channels, bitrate);
    const int index = bitrates->findText(QString::number(bitrate), Qt::MatchExactly);
    bitrates->setCurrentIndex(index >= 0 ? index : 0);
}

void SettingsCommander::oncomboSamplingRateActivated(int index)
{
    const int rate = m_window->m_comboAudioSamplingRate->itemData(index).toInt();
    const int channels = ChosenChannels();
    DebugLog("SAMPLING RATE %d %d", rate, channels);
    LoadAudioBitrate(rate, channels);
}

void SettingsCommander::oncomboAudioChannelsActivated(int)
{
    const int rate = m_window->m_comboAudioSamplingRate->currentData().toInt();
    const int channels = ChosenChannels();
    // The level still holds the previous count here, so the bitrate stored
    // for the previous mode is clamped into the new mode's range.
    LoadAudioBitrate(rate, channels);
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    auto general = store->GetGeneralLevel();
    general->Audio_num_channels(channels); // at once, not customising; the cancel puts it back
    DebugLog("AUDIO CHANNELS %i", general->Audio_num_channels());
}

void SettingsCommander::oncomboAudioTargetBitrateActivated(int)
{
    DebugLog("AUDIO TARGET BITRATE");
}

void SettingsCommander::ApplyAudioChannels()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    const int channels = ChosenChannels();
    const bool custom = store->GetCurrentSettingsLevel() == settings::SETTINGS_LEVEL_CUSTOM;
    const int first = custom ? settings::SETTINGS_LEVEL_CUSTOM : 0;
    const int last = custom ? settings::SETTINGS_LEVEL_CUSTOM : settings::SETTINGS_LEVEL_GAME;
    for (int level = first; level <= last; ++level)
        if (!settings::IsVirtualQualityLevel(level))
            store->GetGeneralLevel(settings::SettingsLevelType(level))->Audio_num_channels(channels);
}

void SettingsCommander::onbtnAudioMixerSpawnerClicked(bool)
{
    DebugLog("SettingsCommander:: BUTTON_PRESSED AudioMixerShow");
    DebugLog("SettingsCommander:: Show audio mixer window");
    GlobalCommander *root = getGlobalCommander();
    if (root->broadcast().state() != BS_IDLE)
        return; // live, or the mixer's audio already started
    root->SetAudioTestState(BS_AUDIO_SETUP_TEST);
    AudioGrabberStartForSettingCmd start(false, true, true, false);
    root->execCommand(&start);
    ShowAudioMixerCmd show(m_window, true);
    root->execCommand(&show);
}
