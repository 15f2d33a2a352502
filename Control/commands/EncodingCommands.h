#pragma once
// The decoder configuration that travels beside the encoded media. The
// encoders send these synchronously through the root on their own thread;
// the byte buffers belong to the sender and are valid only during the call,
// so a receiver that needs them later copies them.

#include "Control/Command.h"

#include <cstdint>

// Sent by the H.264 encoder once per profile and start, after SendSpsPpsCmd;
// the RTMP writer turns it into its sequence header. m_level is the profile's
// quality level (a settings::SettingsLevelType).
class InitRTMPWriterCmd : public Command
{
public:
    InitRTMPWriterCmd(const uint8_t *record = nullptr, int32_t length = 0, int level = 1, bool main = false)
        : m_record(record), m_length(length), m_level(level), m_main(main)
    {
    }
    QUILLON_COMMAND_TYPE(InitRTMPWriterCmd)
    const uint8_t *m_record; // AVCDecoderConfigurationRecord
    int32_t m_length;
    int m_level;
    bool m_main;
};

// Sent by the H.264 encoder once per profile and start, when the profile's
// first SPS and PPS have come out; both are bare NAL units with their header.
class SendSpsPpsCmd : public Command
{
public:
    SendSpsPpsCmd(const uint8_t *sps = nullptr, int32_t spsLength = 0, const uint8_t *pps = nullptr,
                  int32_t ppsLength = 0, int level = 1, bool main = false)
        : m_sps(sps), m_spsLength(spsLength), m_pps(pps), m_ppsLength(ppsLength), m_level(level), m_main(main)
    {
    }
    QUILLON_COMMAND_TYPE(SendSpsPpsCmd)
    const uint8_t *m_sps;
    int32_t m_spsLength;
    const uint8_t *m_pps;
    int32_t m_ppsLength;
    int m_level;
    bool m_main;
};

// Sent by each AAC encoder when it opens, before its first packet; carries
// no profile. m_config is null (and m_length 0) when the encoder could not
// give its AudioSpecificConfig.
class SendAudioConfigCmd : public Command
{
public:
    SendAudioConfigCmd(const uint8_t *config = nullptr, int32_t length = 0) : m_config(config), m_length(length) {}
    QUILLON_COMMAND_TYPE(SendAudioConfigCmd)
    const uint8_t *m_config;
    int32_t m_length;
};

// Sent synchronously by the measure node when it lowers the source frame
// rate and when it restores it; handled by the frame clock and the camera
// node.
class ChangeSourceFpsCmd : public Command
{
public:
    ChangeSourceFpsCmd(double baseFps = 0.0, double newFps = 0.0) : m_baseFps(baseFps), m_newFps(newFps) {}
    QUILLON_COMMAND_TYPE(ChangeSourceFpsCmd)
    double m_baseFps;
    double m_newFps;
};

// Sent synchronously by the quality suggestion node; the measure node writes
// the frames that left the encoders, the camera node the smallest interval
// between its cameras' last two frames.
class GetTotalFramesCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(GetTotalFramesCmd)
    int32_t m_total_frames = 0;
    double m_camera_frame_interval = 0.0; // ms
};

// Sent by the H.264 encoder about every three seconds with the bitrate its
// packets reached.
class NotifyVideoBitrateCmd : public Command
{
public:
    explicit NotifyVideoBitrateCmd(int32_t kbps = 0) : m_kbps(kbps) {}
    QUILLON_COMMAND_TYPE(NotifyVideoBitrateCmd)
    int32_t m_kbps;
};

// ApplyVideoSettingsCmd, which the encoder node takes too, is declared with
// the picture path's commands (VideoCommands.h).

// Asks an H.264 encoder node which video settings it would use: the sender
// fills the request half, the node the answer half and sets m_applied.
// Sent by the encoding node, the preferences and the quality selection.
class TryToApplyVideoSettingsCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(TryToApplyVideoSettingsCmd)
    int m_height = 0;
    int m_width = 0;
    double m_fps = 0.0;
    bool m_vbr = false;
    int m_bitrate = 0; // kbit/s
    int m_qualityOrCpu = 0;
    int m_keyFrameInterval = 0;
    int m_answerHeight = 0;
    int m_answerWidth = 0;
    double m_answerFps = 0.0;
    bool m_answerVbr = false;
    int m_answerBitrate = 0;
    int m_answerQualityOrCpu = 0;
    int m_answerKeyFrameInterval = 0;
    bool m_applied = false;
    bool m_highProfile = false;
    bool m_answerHighProfile = false;
    bool m_fastRateControl = false;
    bool m_answerFastRateControl = false;
};

// Which quality profile an H.264 encoder node serves; m_level is a
// settings::SettingsLevelType.
class SetEncoderProfileCmd : public Command
{
public:
    SetEncoderProfileCmd(int level = 1, bool main = false) : m_level(level), m_main(main) {}
    QUILLON_COMMAND_TYPE(SetEncoderProfileCmd)
    int m_level;
    bool m_main;
};

// Sent by each AAC encoder about every five seconds with the bitrate its
// frames reached; the main dialog keeps it.
class NotifyAudioBitrateCmd : public Command
{
public:
    explicit NotifyAudioBitrateCmd(int32_t kbps = 0) : m_kbps(kbps) {}
    QUILLON_COMMAND_TYPE(NotifyAudioBitrateCmd)
    int32_t m_kbps;
};

// Sent by the source node when a stop is asked: audio created at or after
// m_time (ms) is not encoded any more.
class SetStopTimePointFromSourceCmd : public Command
{
public:
    explicit SetStopTimePointFromSourceCmd(double time = 0.0) : m_time(time) {}
    QUILLON_COMMAND_TYPE(SetStopTimePointFromSourceCmd)
    double m_time;
};

// Posted (never sent) by the web client after creating a broadcast (second 0)
// and by the measure node while live; the encoder node writes its next main
// video frame as a JPEG and hands it with the second to the thumbnail upload.
class SaveNextFrameCmd : public Command
{
public:
    explicit SaveNextFrameCmd(int32_t second = 0) : m_second(second) {}
    QUILLON_COMMAND_TYPE(SaveNextFrameCmd)
    int32_t m_second;
};
