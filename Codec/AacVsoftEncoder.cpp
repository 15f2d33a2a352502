/*
 * Wraps the codec kit's AAC encoder for one stream. SetAudioSettings only stores the format;
 * Initialize opens the kit encoder with it as raw AAC-LC CBR, reads back the minimum output size
 * and sends the AudioSpecificConfig through the root. Encoding then takes one of two forms: a
 * buffer form that returns at most one frame per call, with Drain for what the kit still holds, or
 * a frame form that queues an AudioFrame and sends each ready AAC frame as its own packet. Both
 * forms feed the same bitrate report. QTAacVsoftEncoder holds a shared encoder and forwards its
 * calls to it.
 */
#include "Codec/AacVsoftEncoder.h"

#include "Control/AudioFrame.h"
#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/commands/EncodingCommands.h"

#include <cstring>

namespace {

// Labels the kit's input_format code for the settings log; Initialize sets code 0, which this
// table names int16.
const char *InputFormatName(int f)
{
    switch (f) {
    case 0: return "int16";
    case 1: return "int32";
    case 2: return "float";
    default: return "unknown";
    }
}

// Labels the kit's profile code for the log; Initialize asks for 2, which this table names AAC LC.
const char *ProfileName(int p)
{
    switch (p) {
    case 0: return "AAC AUTO";
    case 2: return "AAC LC";
    case 5: return "AAC HE";
    case -5: return "AAC HE2";
    default: return "unknown";
    }
}

} // namespace

AacVsoftEncoder::AacVsoftEncoder() = default;

AacVsoftEncoder::~AacVsoftEncoder()
{
    DebugLog("AacVsoftEncoder::~AacVsoftEncoder()");
    Destroy();
}

// A second call finds m_handle null and only logs. Assigning a fresh vector releases the output
// buffer's capacity, which clear() would keep.
void AacVsoftEncoder::Destroy()
{
    DebugLog("AacVsoftEncoder::Destroy()");
    if (m_handle)
        vssaac_delete_encoder(m_handle);
    m_handle = nullptr;
    m_output = std::vector<unsigned char>();
}

void AacVsoftEncoder::SetAudioSettings(int channels, int bitsPerSample, int sampleRate, int bitrateKbps)
{
    m_channels = channels;
    m_bitsPerSample = bitsPerSample;
    m_sampleRate = sampleRate;
    m_bitrate = bitrateKbps;
}

// a and b carry no encoder value; they are always set to 0.
void AacVsoftEncoder::GetAudioSettings(int &channels, int &bitsPerSample, int &sampleRate, int &bitrateKbps, int &a,
                                       int &b)
{
    channels = m_channels;
    bitsPerSample = m_bitsPerSample;
    sampleRate = m_sampleRate;
    bitrateKbps = m_bitrate;
    a = 0;
    b = 0;
}

// Reads the configuration back from the kit, so the log shows what the kit holds rather than what
// was asked for; m_minOutputBytes is the size vssaac_set_config returned.
void AacVsoftEncoder::LogActiveSettings()
{
    vssaac_config_t c{};
    vssaac_get_config(m_handle, &c);
    DebugLog("AacVsoftEncoder:: Active Settings:\n \t==> input: (sample rate = [%d], channels = [%d], format = [%s])\n "
             "\t==> output: (bitrate = [%d], format = [%s], ratecontrol = [%s], profile = [%s]\n \tminOutputBytes = "
             "[%d])",
             c.sample_rate, c.channels, InputFormatName(c.input_format), c.bitrate,
             c.output_format == 1 ? "RAW" : "ADTS", c.rate_control == 0 ? "CBR" : "VBR", ProfileName(c.profile),
             m_minOutputBytes);
}

bool AacVsoftEncoder::Initialize()
{
    DebugLog("AacVsoftEncoder::Initialize enter");
    m_blocksIn = 0;
    m_framesOut = 0;
    // An earlier encoder is deleted first, so Initialize can be called again to reopen with new
    // settings.
    if (m_handle) {
        vssaac_delete_encoder(m_handle);
        m_handle = nullptr;
    }
    m_handle = vssaac_new_encoder(m_channels, m_sampleRate);
    if (!m_handle) {
        DebugLog("AacVsoftEncoder:: Error open AAC VSoft: vssaac_new_encoder() failed");
        return false;
    }
    // Starts from the kit's defaults and overrides only these fields; the bitrate goes to the kit
    // in bit/s, so 128 kbit/s becomes 128000.
    vssaac_config_t c{};
    vssaac_get_config(m_handle, &c);
    c.input_format = 0;
    c.sample_rate = m_sampleRate;
    c.channels = m_channels;
    c.bitrate = m_bitrate * 1000;
    c.output_format = 1;
    c.profile = 2;
    c.rate_control = 0;
    // Besides applying the config, this fills m_minOutputBytes, the output capacity the buffer
    // form and Drain give the kit.
    const int result = vssaac_set_config(m_handle, &c, &m_minOutputBytes);
    if (result != 0) {
        DebugLog("AacVsoftEncoder:: Error: vssaac_set_config() failed with %d", result);
        LogActiveSettings();
        return false;
    }
    LogActiveSettings();
    m_lastReportTime = 0.0;
    m_bytesSinceReport = 0;
    m_configSent = false;
    // The AudioSpecificConfig goes out before any encoded frame, since EncodeFrame does nothing
    // until Initialize has set m_handle.
    SendAvcc();
    DebugLog("AacVsoftEncoder::Initialize leave");
    return true;
}

// Asks the kit twice: first with a null buffer for the length in bits, then to fill that many bits
// rounded up to bytes, so 13 bits take 2 bytes. On a failed query the command is still sent with
// no data, and m_configSent is set either way.
bool AacVsoftEncoder::SendAvcc()
{
    vssaac_config_t c{};
    vssaac_get_config(m_handle, &c);
    const int bits = m_handle ? vssaac_get_audio_config_bytes(&c, nullptr, nullptr) : 0;
    std::vector<unsigned char> bytes;
    if (bits <= 0) {
        DebugLog("AacVsoftEncoder:: SendAvcc ERROR vssaac_get_audio_config_bytes");
    } else {
        bytes.resize(size_t((bits + 7) / 8));
        vssaac_get_audio_config_bytes(&c, bytes.data(), nullptr);
    }
    DebugLog("AacVsoftEncoder:: Send Audio Avcc size(%i)", int(bytes.size()));
    SendAudioConfigCmd cmd(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    ExecuteThroughRoot(&cmd);
    for (unsigned char b : bytes)
        DebugLog("AacVsoftEncoder:: Avcc: %02x ", int(b));
    m_configSent = true;
    return true;
}

// Sends bytes*8 per elapsed millisecond, which is kbit/s, once more than 5000 ms of timestamps
// have passed: 80000 bytes over 5000.5 ms gives about 128. Since m_lastReportTime starts at 0, the
// first report waits for a timestamp past 5000 ms.
void AacVsoftEncoder::Report(double timeMs, int outSize)
{
    // The window's bytes include the frame that closes it.
    m_bytesSinceReport += outSize;
    const double elapsed = timeMs - m_lastReportTime;
    if (elapsed > 5000.0) {
        NotifyAudioBitrateCmd cmd(int32_t(double(m_bytesSinceReport) * 8.0 / elapsed));
        ExecuteThroughRoot(&cmd);
        m_lastReportTime = timeMs;
        m_bytesSinceReport = 0;
    }
}

// Hands one block to the kit and asks for at most one frame. The count passed is samples per
// channel, size / bytes per sample / channels: 4096 bytes of 16-bit stereo give 1024. out must
// hold m_minOutputBytes.
bool AacVsoftEncoder::EncodeFrame(unsigned char *pcm, int size, unsigned char *out, int &outSize, double &timeMs)
{
    if (!m_handle)
        return false;
    ++m_blocksIn;
    const int bytesPerSample = m_bitsPerSample > 0 ? m_bitsPerSample / 8 : 2;
    vssaac_put_data(m_handle, pcm, size / bytesPerSample / (m_channels > 0 ? m_channels : 1), -1, -1);
    int64_t timestamp = 0;
    outSize = vssaac_encode_frame(m_handle, out, m_minOutputBytes, &timestamp);
    // Nothing ready is not an error; timeMs is left untouched in that case.
    if (outSize == 0) {
        DebugLog("VSOFT AUDIO ENCODE encoded_data_size = 0 minOutputBytes=%i", m_minOutputBytes);
        return true;
    }
    // Kit timestamps count 10000 ticks per millisecond, so 50,000,000 becomes 5000 ms.
    timeMs = double(timestamp) / 10000.0;
    ++m_framesOut;
    Report(timeMs, outSize);
    return true;
}

// Each call returns at most one frame; outSize 0 means the kit returned nothing.
bool AacVsoftEncoder::Drain(unsigned char *out, int &outSize, double &timeMs)
{
    outSize = 0;
    if (!m_handle)
        return false;
    int64_t timestamp = 0;
    outSize = vssaac_drain(m_handle, out, m_minOutputBytes, &timestamp);
    if (outSize > 0) {
        timeMs = double(timestamp) / 10000.0;
        ++m_framesOut;
        Report(timeMs, outSize);
    }
    return true;
}

// Owns frame: it is deleted on every path, after all packets built from it have been sent.
bool AacVsoftEncoder::EncodeFrame(AudioFrame *frame, CommandTarget *owner)
{
    if (!m_handle || !frame) {
        delete frame;
        return false;
    }
    // The first call sizes the work buffer to one second of PCM, e.g. 48000 Hz × 2 channels × 16
    // bits / 8 = 192000 bytes, and that size is the output capacity given to the kit.
    if (m_output.empty())
        m_output.resize(size_t(m_sampleRate) * size_t(m_channels) * size_t(m_bitsPerSample > 0 ? m_bitsPerSample : 16) /
                        8);
    ++m_blocksIn;
    const int bytesPerFrame = m_channels * 2;
    vssaac_put_data(m_handle, frame->GetData(), int(frame->GetSize()) / bytesPerFrame, -1, -1);
    // Pulls every frame the kit has ready after this block; the loop ends when the kit returns 0
    // or less.
    for (;;) {
        int64_t timestamp = 0;
        const int size = vssaac_encode_frame(m_handle, m_output.data(), int(m_output.size()), &timestamp);
        if (size <= 0)
            break;
        // A packet that got no buffer is dropped, and its encoded frame with it; the loop goes on.
        auto *packet = new AudioFrame(frame, unsigned(size));
        if (!packet->GetData()) {
            delete packet;
            continue;
        }
        std::memcpy(packet->GetData(), m_output.data(), size_t(size));
        packet->SetSize(unsigned(size));
        packet->m_encoding = AudioFrame::ENC_AAC;
        packet->m_sample_frames = 1;
        const double timeMs = double(timestamp) / 10000.0;
        packet->SetCreationTime(timeMs);
        ++m_framesOut;
        Report(timeMs, size);
        owner->SendPacket(packet, 0);
    }
    delete frame;
    return true;
}

// The shared encoder is created here, so the forwarding methods dereference m_encoder without a
// check.
QTAacVsoftEncoder::QTAacVsoftEncoder() : m_encoder(CreateAacVsoftEncoder()) {}

std::shared_ptr<AacVsoftEncoder> QTAacVsoftEncoder::CreateAacVsoftEncoder()
{
    return std::make_shared<AacVsoftEncoder>();
}
