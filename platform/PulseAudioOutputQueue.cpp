// The PulseAudio playback queue: a threaded main loop of its own and one
// playback stream on the default sink with a short target latency, so the
// server asks for bytes as it plays them. Each request is filled from the
// queued buffers in order; a buffer whose last byte went to the server is
// reported played (the server has copied it), and the server holds at most
// the target latency beyond it.

#include "platform/AudioOutputQueue.h"

#include "platform/PulseLoop.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

constexpr int kServerWaitMs = 2000;
constexpr int kTargetLatencyMs = 60;
constexpr int kPollMs = 10;

// Codes of our own for what the server refuses.
constexpr int kNoServer = -66681;
constexpr int kNoStream = -66682;
constexpr int kBadArgument = -50;

class PulseAudioOutputQueue : public AudioOutputQueue
{
public:
    PulseAudioOutputQueue(AudioOutputPlayedFn played, void *user) : m_played(played), m_user(user) {}
    ~PulseAudioOutputQueue() override { Dispose(); }

    int Open(const AudioOutputFormat &format)
    {
        pa_sample_spec spec;
        spec.format = format.bitsPerSample == 16 ? PA_SAMPLE_S16LE
                      : format.bitsPerSample == 32 ? PA_SAMPLE_S32LE
                      : format.bitsPerSample == 24 ? PA_SAMPLE_S24LE
                      : format.bitsPerSample == 8  ? PA_SAMPLE_U8
                                                   : PA_SAMPLE_INVALID;
        spec.rate = uint32_t(format.sampleRate);
        spec.channels = uint8_t(format.channels);
        if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > int(PA_CHANNELS_MAX)
            || !pa_sample_spec_valid(&spec))
            return kBadArgument;
        if (!m_pulse.Connect("Quillon audio preview", kServerWaitMs))
            return kNoServer;
        // m_stream and m_timer are set under the loop's lock, with which
        // OnWrite and OnTimer run: the lock orders them.
        m_pulse.Lock();
        m_stream = pa_stream_new(m_pulse.Context(), "Quillon preview", &spec, nullptr);
        bool connected = false;
        if (m_stream) {
            pa_stream_set_write_callback(m_stream, &PulseAudioOutputQueue::OnWrite, this);
            pa_buffer_attr attr;
            attr.maxlength = uint32_t(-1);
            attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatencyMs * 1000, &spec));
            attr.prebuf = uint32_t(-1);
            attr.minreq = uint32_t(-1);
            attr.fragsize = uint32_t(-1);
            connected = pa_stream_connect_playback(m_stream, nullptr, &attr,
                                                   pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY),
                                                   nullptr, nullptr)
                        >= 0;
        }
        m_pulse.Unlock();
        if (!connected || !m_pulse.WaitFor([&] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
                                           [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); },
                                           kServerWaitMs))
            return kNoStream;
        m_pulse.Lock();
        pa_mainloop_api *api = m_pulse.Api();
        timeval tv;
        m_timer = api->time_new(api, pa_timeval_add(pa_gettimeofday(&tv), kPollMs * 1000), &PulseAudioOutputQueue::OnTimer, this);
        m_pulse.Unlock();
        return 0;
    }

    int Start() override
    {
        if (!m_stream)
            return kNoStream;
        m_pulse.Lock();
        if (pa_operation *op = pa_stream_cork(m_stream, 0, nullptr, nullptr))
            pa_operation_unref(op);
        m_pulse.Unlock();
        return 0;
    }

    int AllocateBuffer(int capacity, AudioOutputBuffer **buffer) override
    {
        if (capacity <= 0 || !buffer)
            return kBadArgument;
        auto *b = new AudioOutputBuffer;
        b->data = new char[size_t(capacity)];
        b->capacity = capacity;
        std::lock_guard<std::mutex> g(m_lock);
        m_allocated.insert(b);
        *buffer = b;
        return 0;
    }

    int Enqueue(AudioOutputBuffer *buffer) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!m_stream || !m_allocated.count(buffer) || buffer->size <= 0 || buffer->size > buffer->capacity)
                return kBadArgument;
            m_queued.Push(buffer);
        }
        // The loop's timer writes it should the server be waiting already;
        // taking the loop lock here could deadlock with a played callback
        // that waits for the caller's own lock.
        return 0;
    }

    int FreeBuffer(AudioOutputBuffer *buffer) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_allocated.erase(buffer))
            return kBadArgument;
        if (m_queued.Front() == buffer)
            m_offset = 0;
        m_queued.Remove(buffer);
        delete[] buffer->data;
        delete buffer;
        return 0;
    }

    int Dispose() override
    {
        m_pulse.StopThread(); // joins: no callback after this
        if (m_timer) {
            m_pulse.Api()->time_free(m_timer);
            m_timer = nullptr;
        }
        if (m_stream) {
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_pulse.Close();
        std::lock_guard<std::mutex> g(m_lock);
        for (AudioOutputBuffer *b : m_allocated) {
            delete[] b->data;
            delete b;
        }
        m_allocated.clear();
        m_queued.Clear();
        return 0;
    }

private:
    // Bytes the server asked for while nothing was queued are written as
    // soon as something is.
    static void OnTimer(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *user)
    {
        auto *self = static_cast<PulseAudioOutputQueue *>(user);
        if (self->m_stream && pa_stream_get_state(self->m_stream) == PA_STREAM_READY) {
            const size_t writable = pa_stream_writable_size(self->m_stream);
            if (writable != size_t(-1))
                self->Write(writable);
        }
        timeval tv;
        api->time_restart(e, pa_timeval_add(pa_gettimeofday(&tv), kPollMs * 1000));
    }

    static void OnWrite(pa_stream *, size_t bytes, void *user) { static_cast<PulseAudioOutputQueue *>(user)->Write(bytes); }

    // The loop's thread. The
    // server copies what it is given; the played callback runs without
    // m_lock, so it may enqueue or free.
    void Write(size_t wanted)
    {
        if (m_writing)
            return; // a played callback inside a write: the outer loop goes on
        m_writing = true;
        while (wanted > 0) {
            AudioOutputBuffer *b = nullptr;
            size_t n = 0;
            {
                std::lock_guard<std::mutex> g(m_lock);
                b = m_queued.Front();
                if (!b)
                    break;
                n = std::min(size_t(b->size - m_offset), wanted);
                if (pa_stream_write(m_stream, b->data + m_offset, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                    break;
                m_offset += int(n);
                wanted -= n;
                if (m_offset < b->size)
                    continue;
                m_queued.Pop();
                m_offset = 0;
            }
            if (m_played)
                m_played(m_user, b);
        }
        m_writing = false;
    }

    AudioOutputPlayedFn m_played;
    void *m_user;
    PulseLoop m_pulse;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_timer = nullptr;
    bool m_writing = false; // the loop's thread only

    std::mutex m_lock;
    std::set<AudioOutputBuffer *> m_allocated;  // guarded by m_lock
    AudioOutputFifo m_queued;                   // guarded by m_lock
    int m_offset = 0;                           // bytes of the front written; guarded by m_lock
};

} // namespace

int NewPulseAudioOutputQueue(const AudioOutputFormat &format, AudioOutputPlayedFn played, void *user,
                             std::unique_ptr<AudioOutputQueue> &queue)
{
    auto q = std::make_unique<PulseAudioOutputQueue>(played, user);
    const int rc = q->Open(format);
    if (rc != 0)
        return rc;
    queue = std::move(q);
    return 0;
}
