// The ALSA capture PCM behind a sound input when no PulseAudio server
// answers: 16-bit interleaved at the device's nearest rate to 48000 and
// nearest channel count to 2, read in 20 ms periods on a thread of its own
// between start and stop. Reads are paced by the monotonic clock too, so a
// device that answers at once (the "null" PCM) does not spin.

#include "platform/SoundInputDevice.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

namespace {

class AlsaSoundStream : public SoundStream
{
public:
    ~AlsaSoundStream() override { Close(); }

    bool Open(const PlatformCaptureDevice &device, SoundStreamSink *sink, SoundStreamFormat &format,
              std::string &error) override
    {
        m_sink = sink;
        int rc = snd_pcm_open(&m_pcm, device.uniqueId.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (rc < 0) {
            m_pcm = nullptr;
            error = snd_strerror(rc);
            return false;
        }
        snd_pcm_hw_params_t *hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        unsigned rate = 48000, channels = 2;
        snd_pcm_uframes_t period = 960;
        if ((rc = snd_pcm_hw_params_any(m_pcm, hw)) < 0
            || (rc = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
            || (rc = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0
            || (rc = snd_pcm_hw_params_set_channels_near(m_pcm, hw, &channels)) < 0
            || (rc = snd_pcm_hw_params_set_rate_near(m_pcm, hw, &rate, nullptr)) < 0) {
            error = snd_strerror(rc);
            return false;
        }
        period = rate * 20 / 1000;
        snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr);
        if ((rc = snd_pcm_hw_params(m_pcm, hw)) < 0 || (rc = snd_pcm_prepare(m_pcm)) < 0) {
            error = snd_strerror(rc);
            return false;
        }
        m_format.rate = int(rate);
        m_format.channels = int(channels);
        m_format.bitsPerChannel = 16;
        m_format.formatFlags = kSoundFlagSignedInteger | kSoundFlagPacked;
        m_period = int(period > 0 ? period : 960);
        m_buffer.assign(size_t(m_period * m_format.BytesPerFrame()), 0);
        format = m_format;
        return true;
    }

    void Start() override
    {
        if (!m_pcm || m_thread.joinable())
            return;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }

    void Stop() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    void Close() override
    {
        Stop();
        if (m_pcm)
            snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }

private:
    void Run()
    {
        snd_pcm_start(m_pcm);
        timespec origin{};
        clock_gettime(CLOCK_MONOTONIC, &origin);
        int64_t read = 0;
        while (!m_stop) {
            if (snd_pcm_wait(m_pcm, 100) < 0)
                snd_pcm_prepare(m_pcm);
            const snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, m_buffer.data(), snd_pcm_uframes_t(m_period));
            if (n == -EAGAIN)
                continue;
            if (n < 0) {
                // An overrun or a suspend: start over where the device is.
                snd_pcm_recover(m_pcm, int(n), 1);
                snd_pcm_start(m_pcm);
                continue;
            }
            if (n > 0)
                m_sink->Deliver(m_buffer.data(), int(n) * m_format.BytesPerFrame(), int(n), m_nextFrame);
            m_nextFrame += n;
            read += n;
            // Not ahead of the clock.
            const int64_t dueNs = read * 1000000000 / m_format.rate;
            timespec due = origin;
            due.tv_sec += time_t(dueNs / 1000000000);
            due.tv_nsec += long(dueNs % 1000000000);
            if (due.tv_nsec >= 1000000000) {
                due.tv_sec += 1;
                due.tv_nsec -= 1000000000;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
    }

    SoundStreamSink *m_sink = nullptr;
    SoundStreamFormat m_format;
    snd_pcm_t *m_pcm = nullptr;
    int m_period = 960;
    std::vector<char> m_buffer; // the reading thread's, sized at open
    int64_t m_nextFrame = 0;    // the reading thread's while it runs
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<SoundStream> MakeAlsaSoundStream() { return std::make_unique<AlsaSoundStream>(); }
