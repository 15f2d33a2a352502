// The synthetic tone behind the "synthetic:" sound inputs: a sine of the
// set frequency at half scale, the same on every channel, one block per
// period on a thread that lives from open to close. It hands blocks only
// while started, unless its clock is manual: then every tick given makes one
// block, started or not (the device refuses those that come while stopped).

#include "platform/SoundInputDevice.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One lock and one condition variable serve every tone stream, the settings and the tick count.
// Each notify wakes all streams, and each one rechecks its own state.
std::mutex g_lock;
std::condition_variable g_tick;
SyntheticToneSettings g_settings; // guarded by g_lock
// The total of all ticks given by AdvanceSyntheticToneClock. Each stream compares it with its own
// count.
int64_t g_ticks = 0;              // guarded by g_lock

class SyntheticToneStream : public SoundStream
{
public:
    ~SyntheticToneStream() override { Close(); }

    bool Open(const PlatformCaptureDevice &, SoundStreamSink *sink, SoundStreamFormat &format, std::string &error) override
    {
        {
            std::lock_guard<std::mutex> g(g_lock);
            m_settings = g_settings;
            // Starting from the current count means ticks given before open make no blocks.
            m_ticksSeen = g_ticks;
        }
        if (m_settings.rate <= 0 || m_settings.channels <= 0 || m_settings.blockFrames <= 0) {
            error = "synthetic tone settings out of range";
            return false;
        }
        m_sink = sink;
        m_format.rate = m_settings.rate;
        m_format.channels = m_settings.channels;
        m_format.bitsPerChannel = m_settings.floatSamples ? 32 : 16;
        m_format.formatFlags = (m_settings.floatSamples ? kSoundFlagFloat : kSoundFlagSignedInteger) | kSoundFlagPacked
                               | (m_settings.planar ? kSoundFlagNonInterleaved : 0);
        m_block.assign(size_t(m_settings.blockFrames * m_format.BytesPerFrame()), 0);
        format = m_format;
        // Reset before the thread starts, so a stream opened again after Close runs again.
        m_closing = false;
        // The thread lives from here until Close and waits until Start or a tick gives it work.
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Start() override
    {
        std::lock_guard<std::mutex> g(g_lock);
        m_started = true;
        // Block times count from this moment, so a restart does not try to catch up on blocks
        // missed while stopped.
        m_origin = std::chrono::steady_clock::now();
        m_sinceStart = 0;
        g_tick.notify_all();
    }

    void Stop() override
    {
        std::lock_guard<std::mutex> g(g_lock);
        // No notify is needed: the thread next wakes at its due time, sees the flag and waits
        // again.
        m_started = false;
    }

    void Close() override
    {
        {
            std::lock_guard<std::mutex> g(g_lock);
            // Set and notified under g_lock, so the thread cannot miss the wake between its check
            // and its wait.
            m_closing = true;
            g_tick.notify_all();
        }
        // After a first Close or a failed Open the thread is not joinable, so the destructor's
        // Close only sets the flag.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lk(g_lock);
        while (!m_closing) {
            if (m_settings.manualClock) {
                // With a manual clock, each tick past this stream's count makes exactly one block,
                // whether started or not.
                if (m_ticksSeen >= g_ticks) {
                    g_tick.wait(lk);
                    continue;
                }
                ++m_ticksSeen;
            } else {
                if (!m_started) {
                    g_tick.wait(lk);
                    continue;
                }
                // Block k is due once k blocks of frames have elapsed since Start. E.g. 480-frame
                // blocks at 48000 Hz are due at 10, 20 and 30 ms.
                const auto due = m_origin + std::chrono::microseconds((m_sinceStart + m_settings.blockFrames)
                                                                      * 1000000LL / m_settings.rate);
                if (std::chrono::steady_clock::now() < due) {
                    // The loop then rechecks every condition, so a Stop or Close during the wait
                    // is seen.
                    g_tick.wait_until(lk, due);
                    continue;
                }
                m_sinceStart += m_settings.blockFrames;
            }
            // Painting and delivery run unlocked, so Start, Stop, settings calls and other streams
            // are not held up by the sink.
            lk.unlock();
            Paint();
            m_sink->Deliver(m_block.data(), int(m_block.size()), m_settings.blockFrames, m_nextFrame);
            // Start never resets this, so frame positions and the sine's phase continue across
            // stop and start.
            m_nextFrame += m_settings.blockFrames;
            lk.lock();
        }
    }

    // The block starting at m_nextFrame, in place.
    void Paint()
    {
        const int frames = m_settings.blockFrames, channels = m_settings.channels;
        // Radians per frame. E.g. 1 kHz at 48 kHz gives 2π/48, so one period spans 48 frames.
        const double step = 2.0 * M_PI * m_settings.frequency / m_settings.rate;
        for (int i = 0; i < frames; ++i) {
            const double v = 0.5 * std::sin(step * double(m_nextFrame + i));
            for (int c = 0; c < channels; ++c) {
                // E.g. with 480 frames of 2 channels, frame 1 on channel 1 is index 481 when
                // planar and 3 when interleaved.
                const int index = m_settings.planar ? c * frames + i : i * channels + c;
                if (m_settings.floatSamples) {
                    const float f = float(v);
                    std::memcpy(m_block.data() + size_t(index) * 4, &f, 4);
                } else {
                    // Half scale peaks at 16384, which is 0.5 × 32767 rounded.
                    const int16_t s = int16_t(std::lround(v * 32767.0));
                    std::memcpy(m_block.data() + size_t(index) * 2, &s, 2);
                }
            }
        }
    }

    SoundStreamSink *m_sink = nullptr;
    SyntheticToneSettings m_settings;
    SoundStreamFormat m_format;
    std::vector<char> m_block; // the tone's thread
    int64_t m_nextFrame = 0;   // the tone's thread
    // Guarded by g_lock:
    int64_t m_ticksSeen = 0;
    bool m_started = false;
    bool m_closing = false;
    std::chrono::steady_clock::time_point m_origin;
    int64_t m_sinceStart = 0;
    std::thread m_thread;
};

} // namespace

// Each call makes a new stream, whose thread starts only at Open.
std::unique_ptr<SoundStream> MakeSyntheticToneStream() { return std::make_unique<SyntheticToneStream>(); }

void SetSyntheticToneSettings(const SyntheticToneSettings &settings)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_settings = settings;
}

SyntheticToneSettings GetSyntheticToneSettings()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_settings;
}

// Wakes every stream, but only streams with a manual clock act on the ticks.
void AdvanceSyntheticToneClock(int blocks)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_ticks += blocks;
    g_tick.notify_all();
}
