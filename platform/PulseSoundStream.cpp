// The PulseAudio record stream behind a sound input: a threaded main loop of
// its own, a record stream on the listed source in the source's own rate,
// channels and (where it has a plain PCM layout) sample format, corked until
// started. Every wait on the server is bounded.

#include "platform/SoundInputDevice.h"

#include "platform/PulseLoop.h"

#include <algorithm>

namespace {

constexpr int kServerWaitMs = 2000;
constexpr int kFragmentMs = 20;

// Bits and flags of a PulseAudio sample format we pass on as it is; false
// for the others, which the server converts to 32-bit float for us.
bool Describe(pa_sample_format_t f, int &bits, unsigned long &flags)
{
    const unsigned long s = kSoundFlagSignedInteger | kSoundFlagPacked;
    const unsigned long fl = kSoundFlagFloat | kSoundFlagPacked;
    switch (f) {
    case PA_SAMPLE_U8: bits = 8, flags = kSoundFlagPacked; return true;
    case PA_SAMPLE_S16LE: bits = 16, flags = s; return true;
    case PA_SAMPLE_S16BE: bits = 16, flags = s | kSoundFlagBigEndian; return true;
    case PA_SAMPLE_S24LE: bits = 24, flags = s; return true;
    case PA_SAMPLE_S24BE: bits = 24, flags = s | kSoundFlagBigEndian; return true;
    case PA_SAMPLE_S32LE: bits = 32, flags = s; return true;
    case PA_SAMPLE_S32BE: bits = 32, flags = s | kSoundFlagBigEndian; return true;
    case PA_SAMPLE_FLOAT32LE: bits = 32, flags = fl; return true;
    case PA_SAMPLE_FLOAT32BE: bits = 32, flags = fl | kSoundFlagBigEndian; return true;
    default: return false;
    }
}

class PulseSoundStream : public SoundStream
{
public:
    ~PulseSoundStream() override { Close(); }

    bool Open(const PlatformCaptureDevice &device, SoundStreamSink *sink, SoundStreamFormat &format,
              std::string &error) override
    {
        m_sink = sink;
        if (!m_pulse.Connect("Quillon sound input", kServerWaitMs)) {
            error = "no PulseAudio server answered";
            return false;
        }

        struct Query
        {
            bool done = false, found = false;
            pa_sample_spec spec{};
            pa_channel_map map{};
        } q;
        // q is written by the callback on the loop's thread and read by
        // WaitFor, both under the loop's lock, which orders them.
        m_pulse.Lock();
        pa_operation *op = pa_context_get_source_info_by_name(
            m_pulse.Context(), device.uniqueId.c_str(),
            [](pa_context *, const pa_source_info *info, int eol, void *user) {
                auto *q = static_cast<Query *>(user);
                if (eol) {
                    q->done = true;
                    return;
                }
                q->found = true;
                q->spec = info->sample_spec;
                q->map = info->channel_map;
            },
            &q);
        m_pulse.Unlock();
        const bool answered = op && m_pulse.WaitFor([&] { return q.done; }, [] { return false; }, kServerWaitMs);
        if (op) {
            m_pulse.Lock();
            pa_operation_cancel(op); // the callback must not run once q is gone
            pa_operation_unref(op);
            m_pulse.Unlock();
        }
        if (!answered || !q.found) {
            error = "no source " + device.uniqueId;
            return false;
        }

        pa_sample_spec spec = q.spec;
        int bits = 0;
        unsigned long flags = 0;
        if (!Describe(spec.format, bits, flags)) {
            spec.format = PA_SAMPLE_FLOAT32LE;
            Describe(spec.format, bits, flags);
        }
        m_format.rate = int(spec.rate);
        m_format.channels = spec.channels;
        m_format.bitsPerChannel = bits;
        m_format.formatFlags = flags;
        format = m_format;

        // m_format and m_sink are set before this lock is taken: OnRead runs
        // with it held, so it reads them in that order.
        m_pulse.Lock();
        m_stream = pa_stream_new(m_pulse.Context(), "Quillon capture", &spec, &q.map);
        bool connected = false;
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, &PulseSoundStream::OnRead, this);
            pa_buffer_attr attr;
            attr.maxlength = uint32_t(-1);
            attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentMs * 1000, &spec));
            attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
            connected = pa_stream_connect_record(m_stream, device.uniqueId.c_str(), &attr,
                                                 pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY))
                        >= 0;
        }
        m_pulse.Unlock();
        if (!connected || !m_pulse.WaitFor([&] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
                                           [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); },
                                           kServerWaitMs)) {
            error = "record stream on " + device.uniqueId + " did not start";
            return false;
        }
        return true;
    }

    void Start() override { Cork(false); }
    void Stop() override { Cork(true); }

    void Close() override
    {
        m_pulse.StopThread();
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_pulse.Close();
    }

private:
    void Cork(bool cork)
    {
        if (!m_stream)
            return;
        m_pulse.Lock();
        if (pa_operation *op = pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
        m_pulse.Unlock();
    }

    // The loop's thread, with its lock held (which orders it after Open's
    // writes). Hands each fragment in place.
    static void OnRead(pa_stream *s, size_t, void *user)
    {
        auto *self = static_cast<PulseSoundStream *>(user);
        const int frameBytes = self->m_format.BytesPerFrame();
        for (int guard = 0; guard < 64 && pa_stream_readable_size(s) > 0; ++guard) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            const int frames = frameBytes > 0 ? int(bytes / size_t(frameBytes)) : 0;
            // A source that ignores the fragment size (the sine module hands
            // two seconds at once) still reaches the sink in fragments.
            const int slice = std::max(1, self->m_format.rate * kFragmentMs / 1000);
            for (int done = 0; data && done < frames; done += slice) {
                const int n = std::min(slice, frames - done);
                self->m_sink->Deliver(static_cast<const char *>(data) + size_t(done) * size_t(frameBytes),
                                      n * frameBytes, n, self->m_nextFrame + done);
            }
            self->m_nextFrame += frames; // a hole advances the clock too
            pa_stream_drop(s);
        }
    }

    SoundStreamSink *m_sink = nullptr;
    SoundStreamFormat m_format;
    PulseLoop m_pulse;
    pa_stream *m_stream = nullptr;
    int64_t m_nextFrame = 0; // loop thread only
};

} // namespace

std::unique_ptr<SoundStream> MakePulseSoundStream() { return std::make_unique<PulseSoundStream>(); }
