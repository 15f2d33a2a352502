/*
 * Typed accessors for the "general" and "h264" sections of a level file, each a thin wrapper over
 * a named item of SettingsBase. Reads go through PlainInt or PlainBool, or through GetItemValue
 * directly, and convert the item's text on every call. Writes store either text through
 * SetItemContentNoCustomize or an XmlValue through SetItemValue. The two current-name strings live
 * only in the object and share StoreMutex() with the store.
 */
#include "settings/LevelSettings.h"

#include <string>

namespace settings {

namespace {

// Narrows the converted value to int; 0 is the fallback handed to ToInt.
int PlainInt(SettingsBase &s, const char *key)
{
    return int(s.GetItemValue(key).ToInt(0));
}

bool PlainBool(SettingsBase &s, const char *key)
{
    return s.GetItemValue(key).ToBool(false);
}

} // namespace

GeneralSettings::~GeneralSettings() = default;

int GeneralSettings::Widget_width() { return PlainInt(*this, "widget_width"); }
int GeneralSettings::Widget_height() { return PlainInt(*this, "widget_height"); }
int GeneralSettings::Aspect_ratio() { return PlainInt(*this, "aspect_ratio"); }
int GeneralSettings::KeyFramesEvery() { return PlainInt(*this, "keyFramesEvery"); }
int GeneralSettings::QualityOrCPU() { return PlainInt(*this, "quality_or_cpu"); }
int GeneralSettings::Audio_num_channels() { return PlainInt(*this, "audio_num_channels"); }
int GeneralSettings::Audio_samples_per_seconds() { return PlainInt(*this, "audio_samples_per_seconds"); }
int GeneralSettings::Audio_bits_per_sample() { return PlainInt(*this, "audio_bits_per_sample"); }

// Dividing by 1000.0 makes a stored 29970 read back as 29.97; a fraction finer than a thousandth
// was never kept.
double GeneralSettings::Frames_per_second()
{
    return double(GetItemValue("frames_per_second").ToInt(0)) / 1000.0;
}

// Holds the recursive lock across both reads, so the channel count and the bitrate key it selects
// come from one state of the store. Because the mutex is recursive, the nested reads may lock it
// again without deadlock.
int GeneralSettings::Audio_bitrate()
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    return Audio_num_channels() == 1 ? PlainInt(*this, "audio_bitrate_mono")
                                     : PlainInt(*this, "audio_bitrate");
}

int GeneralSettings::RtmpVideoCodec()
{
    return GetItemValue<int>("rtmp_video_codec", 1);
}

// The cast truncates toward zero: 25.0 stores "25000", but a product that lands a hair below a
// whole number loses one thousandth.
void GeneralSettings::Frames_per_second(double rate)
{
    SetItemContentNoCustomize("frames_per_second", std::to_string(static_cast<long long>(rate * 1000.0)));
}

void GeneralSettings::Widget_width(int n) { SetItemContentNoCustomize("widget_width", std::to_string(n)); }
void GeneralSettings::Widget_height(int n) { SetItemContentNoCustomize("widget_height", std::to_string(n)); }
void GeneralSettings::Audio_num_channels(int n) { SetItemContentNoCustomize("audio_num_channels", std::to_string(n)); }
void GeneralSettings::KeyFramesEvery(int n) { SetItemValue("keyFramesEvery", XmlValue(n)); }
void GeneralSettings::iPhoneStream(bool b) { SetItemValue("iphone_stream", XmlValue(b)); }

H264Settings::~H264Settings() = default;

int H264Settings::Video_bitrate() { return PlainInt(*this, "video_bitrate"); }
bool H264Settings::VBR() { return PlainBool(*this, "vbr"); }
bool H264Settings::HighProfile() { return PlainBool(*this, "high_profile"); }
bool H264Settings::FastRC() { return PlainBool(*this, "fast_rc"); }
void H264Settings::Video_bitrate(int kbps) { SetItemValue("video_bitrate", XmlValue(kbps)); }
void H264Settings::VBR(bool b) { SetItemValue("vbr", XmlValue(b)); }
void H264Settings::HighProfile(bool b) { SetItemValue("high_profile", XmlValue(b)); }

// Returns a copy taken under the lock, so the caller's string stays valid after a concurrent
// setter runs.
QString H264Settings::CurrentStreamName()
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    return m_currentStreamName;
}

void H264Settings::CurrentStreamName(const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    m_currentStreamName = name;
}

QString H264Settings::CurrentChunkName()
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    return m_currentChunkName;
}

void H264Settings::CurrentChunkName(const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    m_currentChunkName = name;
}

} // namespace settings
