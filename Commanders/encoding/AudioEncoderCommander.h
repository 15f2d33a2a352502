#pragma once
// AudioEncoderCommander (kind 43): turns one quality profile's programme
// audio into AAC. Converts each PCM frame to the profile's rate and channel
// count, collects the samples, cuts them into AAC frames of 1024 sample
// frames and sends one encoded AudioFrame per AAC frame; the stop completes
// the last partial frame with silence and drains the codec.
//
// Pins: any in pin: 16-bit PCM AudioFrames, start and stop packets; out 0:
// AAC frames (format 3), then the command packets.
// Thread: no thread of its own; everything runs on its audio thread
// wrapper's thread (kind 27), except SetStopTimePointFromSourceCmd, which
// comes on its sender's thread: the time is stored, then the flag with
// release order; the encoding thread reads the flag with acquire order.

#include "Codec/AacVsoftEncoder.h"
#include "Control/CommandTarget.h"
#include "settings/HarvolySettings.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class AudioFrame;
class AudioFrameConvertor;

// The id-117 query; nothing in the program sends it.
struct AudioEncoderParams {
    int channels = 0;
    int bitrate = 0;
    int sampleRate = 0;
};

class AudioEncoderCommander : public CommandTarget
{
public:
    AudioEncoderCommander(CommandTarget *parent, const char *name);
    ~AudioEncoderCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;
    void OnStartCommandPacket(Packet *packet) override;
    // Per packet: allocates nothing once the buffer has grown, beyond each
    // AAC frame's packet (and a converted frame when the input needs one).
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;

    void onSetStopTimePointFromSourceCmd(Command *cmd);
    void onGetAudioEncoderParamsCmd(AudioEncoderParams &params);

    // Stream format after a start, and the buffer, for tests and owners.
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    int bitrate() const { return m_bitrate; }
    int bufferedBytes() const { return m_bufferBytes; }
    int bufferCapacity() const { return int(m_buffer.size()); }
    int skipCount() const { return m_skipCount; }

private:
    void PushAudioFrame(AudioFrame *frame);
    int EncodeAac(AudioFrame *frame, int64_t position);
    void PopAudio(int bytes);
    AudioFrame *CreateEncodedFrame(const AudioFrame *frame, int64_t position, int capacity);
    void SendEncoded(AudioFrame *packet);
    int ReadSkipKey(const char *key, int def);
    void DumpRaw(const Packet *packet);
    void Drain(const AudioFrame &last);

    bool m_started = false;
    settings::SettingsLevelType m_profile = settings::SETTINGS_LEVEL_CUSTOM;
    std::vector<unsigned char> m_buffer; // capacity = size()
    int m_bufferBytes = 0;
    int m_accepted = 0;
    int m_bufferedFrames = 0; // real input sample frames held
    int m_produced = 0;
    int m_skipCount = 0;
    int m_startSilence = 0; // bytes per channel
    std::unique_ptr<AudioFrameConvertor> m_convertor;
    int m_rate = 0;
    int m_channels = 0;
    int m_bits = 0;
    int m_bitrate = 0;
    int64_t m_consumed = 0;
    int64_t m_nextPosition = 0; // of the next AAC frame to make
    std::atomic<double> m_stopTime{0.0};
    std::atomic<bool> m_stopTimeSet{false};
    std::unique_ptr<QTAacVsoftEncoder> m_encoder;
    std::string m_rawDumpPath;
};
