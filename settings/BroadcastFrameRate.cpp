/*
 * Converts the frame-rate settings into an integer tick pair for the broadcast clock, and that
 * pair into a picture period in milliseconds. BroadcastFramePeriodMs picks the settings level and
 * passes the global settings and that level's general settings to GetSettingsBroadcastFrameRate,
 * which fills both out-parameters on every path.
 */
#include "settings/BroadcastFrameRate.h"

#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/commands/DeviceCommands.h"
#include "settings/FrameRateStandart.h"
#include "settings/HarvolySettings.h"

void GetSettingsBroadcastFrameRate(long &ticksPerFrame, long &ticksPerSecond,
                                   settings::SettingsHandler<settings::GlobalSettings> global,
                                   settings::SettingsHandler<settings::GeneralSettings> general)
{
    // With the device rate on, the tick pair comes only from the device command, and the level's
    // frames per second are not read.
    if (global->Get(settings::gkey::device_rate)) {
        GetSettingDeviceFpsCmd cmd;
        ExecuteThroughRoot(&cmd);
        // The floor of 45000 / 90000 is exactly 2 fps, the same minimum the level path applies
        // below.
        if (cmd.fps() < 2.0) {
            DebugLog("GetSettingsBroadcastFrameRate Device FPS lower than 2 fps, making it minimum of 2 fps");
            ticksPerFrame = 45000;
            ticksPerSecond = 90000;
            return;
        }
        ticksPerFrame = cmd.m_ticksPerFrame;
        ticksPerSecond = cmd.m_ticksPerSecond;
        return;
    }
    double fps = general->Frames_per_second();
    if (fps < 2.0)
        fps = 2.0;
    // A level rate of 29.97 matches the NTSC row and yields 30000 / 1001 exactly, which the
    // truncating fallback could not give.
    const auto format = FrameRateStandart::FormatFind(fps, 0.001);
    long numerator = 0, denominator = 0;
    if (format != FrameRateStandart::FRAME_RATE_NONE &&
        FrameRateStandart::GetFormatDesc(format, nullptr, &numerator, &denominator, nullptr)) {
        ticksPerSecond = numerator;
        ticksPerFrame = denominator;
        return;
    }
    // For a rate with no standard row, 12.5 fps gives 90000 / 12.5 = 7200 ticks per frame, and the
    // long conversion truncates any fraction.
    ticksPerSecond = 90000;
    ticksPerFrame = long(90000.0 / fps);
}

double BroadcastFramePeriodMs(settings::HarvolySettings &store)
{
    settings::SettingsLevelType level = store.GetCurrentSettingsLevel();
    // A multi-quality level is replaced by its highest profile, so the period follows that
    // profile's rate.
    if (settings::HarvolySettings::IsMultiQualityLevel(level))
        level = store.GetHighestProfileForMultiQualityLevel(level);
    long ticksPerFrame = 0, ticksPerSecond = 0;
    GetSettingsBroadcastFrameRate(ticksPerFrame, ticksPerSecond, store.GetGlobal(), store.GetGeneralLevel(level));
    // At 25 fps, 1000 * 1000 / 25000 = 40 ms. A non-positive tick count returns 0 instead of
    // dividing by zero.
    return ticksPerFrame > 0 && ticksPerSecond > 0 ? 1000.0 * double(ticksPerFrame) / double(ticksPerSecond) : 0.0;
}
