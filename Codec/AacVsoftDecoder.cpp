/*
 * Wraps the codec kit's AAC decoder. Initialize makes a fresh kit decoder and, the first time, the
 * PCM buffer. DecodeFrame walks a packet frame by frame, decoding each frame into that same buffer
 * and handing it to the receiver with its own start time. Destroy frees both, and DecodeFrame does
 * nothing useful until a successful Initialize.
 */
#include "Codec/AacVsoftDecoder.h"

#include "Control/DebugLog.h"
#include "capture/AudioCallbackReceive.h"

// The kit writes a whole frame into m_pcm, so the buffer must hold the largest frame the kit can
// produce.
static_assert(AacVsoftDecoder::kPcmSamples >= VSSAAC_MAX_FRAME_SAMPLES, "a frame must fit the PCM buffer");

AacVsoftDecoder::AacVsoftDecoder()
{
    DebugLog("AacVsoftDecoder::AacVsoftDecoder()");
}

AacVsoftDecoder::~AacVsoftDecoder()
{
    DebugLog("AacVsoftDecoder::~AacVsoftDecoder()");
    Destroy();
}

void AacVsoftDecoder::Destroy()
{
    DebugLog("AacVsoftDecoder::Destroy()");
    vssaac_delete_decoder(m_decoder);
    m_decoder = nullptr;
    delete[] m_pcm;
    m_pcm = nullptr;
}

// Calling this again replaces the kit decoder, which resets its state, but keeps the existing PCM
// buffer.
bool AacVsoftDecoder::Initialize()
{
    DebugLog("AacVsoftDecoder::Initialize enter");
    vssaac_delete_decoder(m_decoder);
    m_decoder = vssaac_new_decoder();
    if (!m_decoder) {
        DebugLog("AacVsoftDecoder:: Error open AAC VSoft: vssaac_new_encoder() failed");
        return false;
    }
    if (!m_pcm)
        m_pcm = new int16_t[kPcmSamples];
    DebugLog("AacVsoftDecoder::Initialize leave");
    return true;
}

// Called on the device callback thread; allocates nothing.
bool AacVsoftDecoder::DecodeFrame(unsigned char *data, int size, double startMs, double systemTimeMs,
                                  AudioCallbackReceive *receiver)
{
    if (!m_decoder || !m_pcm)
        return false;
    // An empty or null packet counts as success with nothing delivered.
    if (size <= 0 || !data)
        return true;
    int left = size;
    long long delivered = 0; // sample frames per channel from this buffer
    while (left > 0) {
        // size - left is the offset of the first byte not yet consumed. The kit returns how many
        // bytes it used.
        const int used = vssaac_decode_frame(m_decoder, data + (size - left), left, m_pcm);
        if (used < 0) {
            DebugLog("AacVsoftDecoder::DecodeFrame ERROR decode frame (decoder returned %d)", used);
            break;
        }
        // Stops on zero bytes used, because left would never shrink and the loop would never end.
        if (used == 0)
            break;
        vssaac_frame_info_t info{};
        vssaac_get_last_frame_info(m_decoder, &info);
        // A frame that reports no samples, channels or rate is skipped. Its bytes are still
        // consumed, and delivered does not advance.
        if (info.samples > 0 && info.channels > 0 && info.sample_rate > 0) {
            const SampleFormat format =
                info.bits_per_sample == 16 ? SF_S16LE : info.bits_per_sample == 32 ? SF_S32LE : SF_INVALID;
            // Example: at 48000 Hz stereo, the first frame reports 2048 samples (4096 bytes at 16
            // bits) and goes out at startMs. delivered becomes 1024, so the next frame goes out at
            // startMs plus 21.33 ms.
            if (receiver)
                receiver->AddAudioPacket(startMs + 1000.0 * double(delivered) / info.sample_rate, systemTimeMs,
                                         info.samples * info.bits_per_sample / 8,
                                         reinterpret_cast<unsigned char *>(m_pcm), info.channels, format,
                                         info.sample_rate);
            // info.samples counts all channels, so dividing by the channel count gives sample
            // frames per channel: 2048 stereo samples make 1024.
            delivered += info.samples / info.channels;
        }
        left -= used;
    }
    return true;
}
