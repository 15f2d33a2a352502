#pragma once
// The two sections of a quality-level file: "general" (picture size, frame
// rate, key frames, audio format and bitrate, stream options) and "h264"
// (video bitrate and H.264 options). Values live as item text in the level
// file's document and are converted on every access; readers of plain keys
// give 0 or false when a key is missing (and create it empty, like every
// plain read of the store).
//
// Locking: every accessor runs under StoreMutex() (see SettingsBase).

#include "settings/SettingsBase.h"

namespace settings {

class GeneralSettings : public SettingsBase
{
public:
    ~GeneralSettings() override;

    int Widget_width();
    int Widget_height();
    int Aspect_ratio();
    int KeyFramesEvery();
    int QualityOrCPU();
    int Audio_num_channels();
    int Audio_samples_per_seconds();
    int Audio_bits_per_sample();
    // "frames_per_second" holds the rate times 1000.
    double Frames_per_second();
    // "audio_bitrate_mono" when the level is mono, else "audio_bitrate".
    int Audio_bitrate();
    // A missing key gets 1 written (customising) and returned.
    int RtmpVideoCodec();

    // Non-customising writes: size, channel count and rate changes do not
    // mark the level customised.
    void Frames_per_second(double rate); // stores rate x 1000, truncated
    void Widget_width(int n);
    void Widget_height(int n);
    void Audio_num_channels(int n);
    // Customising writes.
    void KeyFramesEvery(int n);
    void iPhoneStream(bool b);
};

class H264Settings : public SettingsBase
{
public:
    ~H264Settings() override;

    int Video_bitrate();
    bool VBR();
    bool HighProfile();
    bool FastRC();

    // Customising writes.
    void Video_bitrate(int kbps);
    void VBR(bool b);
    void HighProfile(bool b);

    // In memory only, never saved: the level's current stream name (set by
    // its broadcast chain at start) and the base name of its current
    // recording chunk (set by its recording node).
    QString CurrentStreamName();
    void CurrentStreamName(const QString &name);
    QString CurrentChunkName();
    void CurrentChunkName(const QString &name);

private:
    QString m_currentStreamName; // guarded by StoreMutex()
    QString m_currentChunkName;  // guarded by StoreMutex()
};

} // namespace settings
