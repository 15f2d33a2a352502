/*
 * Answers device queries by filling a command object, running it through the root target on the
 * caller's thread and copying its answer fields out. The device list goes instead to the capture
 * manager registered through SetCaptureManager, which is kept behind a mutex. Around a
 * multi-quality start it rewrites audio sample rates in the settings. MultiQualityPrepareForStart
 * must come first: it stores each member's rate and the level's own rate under
 * "audio_samples_per_seconds_default", which MultiQualityRestoreAfterStop reads back. Both act
 * only on the current settings level, and only when that level is multi-quality.
 */
#include "core/SettingsQueries.h"

#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "settings/FrameRateStandart.h"
#include "settings/SettingsObject.h"

#include <mutex>
#include <string>

void GetSettingDeviceResolution(long &width, long &height)
{
    GetSettingDeviceResolutionCmd cmd;
    // The fields read afterwards are whatever the command holds after the call; if no node sets
    // them, its initial values come back.
    ExecuteThroughRoot(&cmd);
    width = cmd.m_width;
    height = cmd.m_height;
}

namespace {

std::mutex g_captureManagerLock;
std::shared_ptr<CaptureManager> g_captureManager; // guarded by g_captureManagerLock

} // namespace

void SetCaptureManager(std::shared_ptr<CaptureManager> manager)
{
    std::lock_guard<std::mutex> lock(g_captureManagerLock);
    g_captureManager = std::move(manager);
}

void GetCaptureDeviceList(std::vector<CaptureDeviceInfo> &devices)
{
    devices.clear();
    // The shared_ptr is copied under the lock and used outside it, so GetDeviceList runs unlocked
    // and the manager stays alive even if SetCaptureManager clears it meanwhile.
    std::shared_ptr<CaptureManager> manager;
    {
        std::lock_guard<std::mutex> lock(g_captureManagerLock);
        manager = g_captureManager;
    }
    if (manager)
        manager->GetDeviceList(devices);
    else
        DebugLog("GetCaptureDeviceList: no capture manager at this time");
}

double GetSettingDeviceFps()
{
    GetSettingDeviceFpsCmd cmd;
    ExecuteThroughRoot(&cmd);
    // Clamped from below: 0 or 1.5 give 2.0, while 25 stays 25.
    return cmd.fps() < 2.0 ? 2.0 : cmd.fps();
}

bool SettingDeviceAudioPresent(CaptureDeviceInfo &info)
{
    SettingDeviceAudioPresentCmd cmd;
    ExecuteThroughRoot(&cmd);
    info = cmd.m_info;
    return cmd.m_audioPresent;
}

void GetSettingDeviceInfo(CaptureDeviceInfo &info)
{
    GetSettingDeviceInfoCmd cmd;
    ExecuteThroughRoot(&cmd);
    info = cmd.m_info;
}

void MultiQualityPrepareForStart(settings::HarvolySettings *s)
{
    const auto level = s->GetCurrentSettingsLevel();
    // Read before the multi-quality check; 0 means the level has no sample rate of its own.
    const int rate = s->GetGeneralLevel(level)->GetItemValue<int>("audio_samples_per_seconds", 0);
    if (!s->IsMultiQualityLevel(level))
        return;
    for (const auto member : s->GetMultiQualityProfiles(level)) {
        auto general = s->GetGeneralLevel(member);
        const int own = general->GetItemValue<int>("audio_samples_per_seconds", 0);
        // Each member's own rate is stored before any overwrite so the restore can put it back.
        general->SetItemValue("audio_samples_per_seconds_default", settings::XmlValue(own));
        // With a level rate of 44100, members at 48000 and 22050 both store their rate and both
        // become 44100; with a level rate of 0 they keep theirs.
        if (rate != 0)
            general->SetItemValue("audio_samples_per_seconds", settings::XmlValue(rate));
    }
    auto multi = s->GetGeneralLevel(level);
    // The level's own rate, 0 included, is stored before it is replaced.
    multi->SetItemValue("audio_samples_per_seconds_default", settings::XmlValue(rate));
    // When the level had a rate, the highest member now carries that same rate; with 0, e.g. a
    // highest member at 48000, the level becomes 48000.
    const int highest = s->GetGeneralLevel(s->GetHighestProfileForMultiQualityLevel(level))
                            ->GetItemValue<int>("audio_samples_per_seconds", 0);
    multi->SetItemValue("audio_samples_per_seconds", settings::XmlValue(highest));
}

namespace {

// Puts back a member's remembered rate; a member that was never prepared has
// no remembered rate and keeps its own (0 is no sample rate).
void RestoreMemberRate(settings::SettingsHandler<settings::GeneralSettings> general)
{
    const int remembered = general->GetItemValue<int>("audio_samples_per_seconds_default", 0);
    if (remembered > 0)
        general->SetItemValue("audio_samples_per_seconds", settings::XmlValue(remembered));
}

// The multi-quality level's own rate goes back even when it was 0 (no rate of
// its own: the members keep theirs); left at the highest member's rate, the
// next broadcast would force that rate on every member. Never prepared: kept.
void RestoreMultiLevelRate(settings::SettingsHandler<settings::GeneralSettings> general)
{
    std::string remembered;
    // Unlike the member restore, this tells a stored 0 apart from no stored item: GetItemContent
    // fails or gives empty text only when nothing was prepared.
    if (!general->GetItemContent(remembered, "audio_samples_per_seconds_default") || remembered.empty())
        return;
    // The stored text is parsed back to an int, falling back to 0.
    general->SetItemValue("audio_samples_per_seconds", settings::XmlValue(int(settings::XmlValue(remembered).ToInt(0))));
}

} // namespace

void MultiQualityRestoreAfterStop(settings::HarvolySettings *s)
{
    const auto level = s->GetCurrentSettingsLevel();
    if (!s->IsMultiQualityLevel(level))
        return;
    RestoreMultiLevelRate(s->GetGeneralLevel(level));
    for (const auto member : s->GetMultiQualityProfiles(level))
        RestoreMemberRate(s->GetGeneralLevel(member));
}
