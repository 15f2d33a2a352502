#pragma once
// One instance of the kit's H.264 encoder, producing one or several quality
// profiles from the same pictures (several: the kit's multi-stream mode, the
// first profile being the base stream).
//
// Thread: EncodeFrame, SendEncodedFrames and Destroy run on the owner node's
// thread under the owner's lock. The kit hands pictures back through
// VSoftFrameReleaseCallback; the list of submitted pictures is the only state
// that touches, and m_lock guards it.
//
// Ownership: EncodeFrame takes the picture; it lives in the submitted list
// until the kit releases it. Packets go to the owner's output pin 0 and
// belong to their receiver. The configuration commands live on this
// thread's stack; their buffers are the profile's copies, valid during the
// call.

#include "Control/Sync.h"
#include "platform/V4Encoder.h"
#include "platform/V4eSettings.h"
#include "settings/HarvolySettings.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class CommandTarget;
class VideoFrame;
class Packet;

// One quality profile of an encoder; the list is ordered by picture area,
// smallest first, and a NAL unit's stream index is its profile's position.
struct H264vSoftsEncoderProfileInfo {
    int32_t bitrate = 0; // kbit/s
    int32_t width = 0;
    int32_t height = 0;
    int32_t speed_i = 4;
    int32_t speed_p = 4;
    int32_t max_bitrate = 0; // kbit/s
    int32_t profile_idc = 77;
    int32_t level_idc = -1; // forced level, or -1 for the preset's
    settings::SettingsLevelType level = settings::SETTINGS_LEVEL_NORMAL;
    bool main = false;
    int32_t list_position = 0;

    std::vector<uint8_t> sps; // first SPS since opening; empty until then
    std::vector<uint8_t> pps;
    bool config_sent = false;

    // Diagnostics only.
    int64_t input_time = 0; // 100 ns
    bool input_time_set = false;
    int64_t last_time = 0;
    bool last_time_set = false;
    bool late = false;
    bool repeat = false;
};

// Name of a NAL unit type for the logs ("SLICE", "IDR", ... "UNKNOWN").
const char *get_nalu_name(int type);

class H264vSoftsEncoder
{
public:
    // A picture the kit still reads.
    struct RawPacket {
        Packet *packet = nullptr;
        vp_raw_frame_t frame{};
    };

    H264vSoftsEncoder();
    virtual ~H264vSoftsEncoder();

    void SetVideoSettings(int width, int height, double frameRate, double bitrate, double maxBitrate,
                          double qualityOrCpu, int keyFrameInterval, int threads, bool displayDebugInfo,
                          bool timeScaleDetection);
    void SetSpiking(bool spiking) { m_spiking = spiking; }
    void SetMaxFrameNums(int maxFrameIn, int maxFrameOut);
    void setProfiles(const std::vector<H264vSoftsEncoderProfileInfo> &profiles) { m_profiles = profiles; }
    const std::vector<H264vSoftsEncoderProfileInfo> &Profiles() const { return m_profiles; }
    int GetMainProfileIndex() const;

    // 0 open, 2 presets not readable, 1 the kit refused to open.
    int Initialize();
    // Takes the picture; true when it was submitted. Packets go to owner's
    // output pin 0.
    virtual bool EncodeFrame(VideoFrame *picture, CommandTarget *owner);
    // Sends what the kit has ready; picture supplies the copied header
    // fields. Returns the bytes of the packets sent.
    int SendEncodedFrames(VideoFrame *picture);
    // Sends SendSpsPpsCmd and InitRTMPWriterCmd for one profile; false when
    // its SPS or PPS is missing.
    bool SendAvcc(unsigned index);
    // Flushes and closes the kit; may be called more than once.
    virtual void Destroy();

    static int VSoftFrameReleaseCallback(void *encoder, void *frame);
    void RemoveVsoftRawFrame(vp_raw_frame_t *frame);

    // The record the last Initialize opened the kit with.
    const v4e_settings_t &Settings() const { return m_settings; }
    bool IsOpen() const { return m_handle != nullptr; }

    // Preset loading: kit defaults, then "v4enc_global.cfg", then the
    // level's own preset ("_spiking" variant when asked); true when both
    // were read. The folder form reads the given resources folder.
    static bool LoadSettingCfg(v4e_settings_t &settings, settings::SettingsLevelType level, bool spiking);
    static bool LoadSettingCfg(v4e_settings_t &settings, settings::SettingsLevelType level, bool spiking,
                               const QString &folder);
    // Applies one preset file; false when it cannot be opened, is empty or
    // the kit refuses its text.
    static bool LostVsoftConfig(v4e_settings_t &settings, const QString &path);
    static QString GlobalPresetPath(const QString &folder);
    static QString LevelPresetPath(const QString &folder, settings::SettingsLevelType level, bool spiking);

    // The size the encoder encodes a stored size at, the one rounding rule of
    // every path that hands a size to it or tells which size was encoded: a
    // width that is not a multiple of 4 is raised to the next one and the
    // height by as many pixels, then an odd height is raised by one.
    struct Size {
        int width = 0;
        int height = 0;
    };
    static Size EncodedSize(int width, int height);
    // A level's stored size as the encoder encodes it: what every reader
    // that hands a level's size to the encoder, a muxer, a stream's
    // metadata or the web service takes.
    static Size LevelEncodedSize(settings::HarvolySettings &store, settings::SettingsLevelType level);
    // Whether the kit takes a stream of this size as it is: not empty, both
    // sides even.
    static bool KitTakesSize(int width, int height);
    // After Initialize returned 1: the quality and size the kit refused
    // ("Medium Quality 854x481"), empty when no stream size was the cause.
    const QString &RefusedStream() const { return m_refused; }

private:
    void ApplyOverrides();
    void AppendNal(const uint8_t *nal, int32_t length);
    void ReportBitrate(double creationTime, int bytesNow);
    void RequestStop();
    RawPacket *TakeRawPacket();
    void ReleaseRawPacket(RawPacket *raw);
    void Diagnose(H264vSoftsEncoderProfileInfo &profile, int64_t timestamp, unsigned frameNumber);

    // All node thread only, except where marked.
    int m_width = 0;
    int m_height = 0;
    double m_frameRate = 10.0;
    double m_bitrate = 300.0;
    double m_maxBitrate = 300.0;
    int m_qualityOrCpu = 0;
    int m_keyFrameInterval = 1;
    int m_threads = 0;
    bool m_timeScaleDetection = false;
    std::vector<uint8_t> m_nalBuffer; // capacity = size()
    size_t m_nalUsed = 0;
    int64_t m_inputCount = 0;
    unsigned m_outputCount = 0;
    double m_lastReportTime = 0.0;
    int64_t m_bytesSinceReport = 0;
    int m_maxFrameIn = 0;
    int m_maxFrameOut = 0;
    bool m_stopRequested = false;
    bool m_spiking = false;
    std::vector<H264vSoftsEncoderProfileInfo> m_profiles;
    bool m_displayDebugInfo = false;
    v4e_encoder *m_handle = nullptr;
    v4_release_record_t m_release{};
    const uint8_t m_keyRequest[10] = {255, 1, 255, 255, 255, 255, 255, 255, 255, 255};
    Mutex m_lock;
    std::vector<RawPacket *> m_submitted;              // guarded by m_lock
    std::vector<std::unique_ptr<RawPacket>> m_rawPool;  // guarded by m_lock
    std::vector<RawPacket *> m_rawFree;                 // guarded by m_lock
    std::unique_ptr<VideoFrame> m_template;
    CommandTarget *m_owner = nullptr;
    v4e_settings_t m_settings{};
    bool m_sizeMismatchLogged = false;
    QString m_refused;
};
