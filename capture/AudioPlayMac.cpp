/*
 * Plays PCM blocks through an output queue. Each block is split into chunks of at most 40 ms. Each
 * chunk is copied into a queue buffer that stays paired with a chunk record, and it waits in a
 * list until the queue is fed. Feeding starts in PlayAudio once four chunks wait and none are
 * queued. The played callback then keeps it going, returns each played chunk to the spare pool and
 * moves the reference point that PlayingTimeStamp counts from. One mutex guards the lists, the
 * counters and that point. Create must succeed before PlayAudio does anything, and Destroy waits
 * for the queue to drain before freeing the records.
 */
#include "capture/AudioPlayMac.h"

#include "Control/DebugLog.h"
#include "Control/SystemTime.h"

#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Sets both the longest chunk PlayAudio hands on and the size of every queue buffer, so any spare
// buffer fits any chunk.
constexpr double kMaxChunkMs = 40.0;
// Destroy polls the queue every 100 ms and gives up after 5 s.
constexpr int kDestroyStepMs = 100;
constexpr double kDestroyWaitMs = 5000.0;

// A caller that retries Create at every block (the audio preview without a
// sound server) would write the same failure line each time: a failure is
// logged when it differs from the last one logged, or follows a success.
std::mutex g_failureLock;
std::string g_lastFailure; // guarded by g_failureLock; empty after a success

void LogCreateFailure(const char *format, int code)
{
    // The key is the format plus the code, so a changed code still logs: code 5 after 5 is
    // skipped, but 5 after 7 is written.
    const std::string key = std::string(format) + std::to_string(code);
    {
        std::lock_guard<std::mutex> g(g_failureLock);
        if (key == g_lastFailure)
            return;
        g_lastFailure = key;
    }
    DebugLog(format, code);
}

// Runs after each successful Create, so a failure that comes back later is logged again.
void ForgetCreateFailure()
{
    std::lock_guard<std::mutex> g(g_failureLock);
    g_lastFailure.clear();
}

} // namespace

AudioPlayMac::~AudioPlayMac() { Destroy(); }

bool AudioPlayMac::Create(int sampleRate, int channels, int bitsPerSample)
{
    // Done first, so a second Create drops the waiting chunks, the old queue and its records
    // before the new format takes effect.
    Destroy();
    m_param.m_format = AudioOutputFormat{sampleRate, channels, bitsPerSample};
    // For 48000 Hz stereo 16-bit: 4 bytes per frame, and a capacity of int(1920 + 2) * 4 = 7688
    // bytes.
    m_param.m_bytes_per_frame = channels * bitsPerSample / 8;
    // Room for a whole chunk: 40 ms rounded up, plus one frame.
    m_param.m_buffer_capacity =
        int(double(sampleRate) * kMaxChunkMs / 1000.0 + 2.0) * (m_param.m_bytes_per_frame > 0 ? m_param.m_bytes_per_frame : 1);
    // The callback gets &m_param as its user data, so m_param must outlive the queue, which
    // Destroy ensures.
    const int rc = NewAudioOutputQueue(m_param.m_format, &AudioPlayMac::AudioOutputCallback, &m_param, m_param.m_queue);
    if (rc != 0) {
        m_param.m_queue.reset();
        LogCreateFailure("AudioPlayMac: Error AudioQueueNewOutput %i", rc);
        return false;
    }
    {
        MutexLocker g(m_param.m_mutex);
        // The new queue holds nothing yet; the count starts afresh for the callback's feeding
        // rule.
        m_param.m_in_queue = 0;
    }
    const int started = m_param.m_queue->Start();
    if (started != 0) {
        LogCreateFailure("AudioPlayMac: Error AudioQueueStart %i", started);
        return false;
    }
    ForgetCreateFailure();
    return true;
}

void AudioPlayMac::Destroy()
{
    {
        MutexLocker g(m_param.m_mutex);
        // Waiting chunks go to the spare pool unplayed, and their bytes leave the buffered total.
        while (AudioMacFrame *f = m_param.m_first) {
            m_param.m_first = f->m_next;
            m_param.m_buffered_bytes -= f->m_size;
            f->m_next = m_param.m_spare;
            m_param.m_spare = f;
        }
        m_param.m_last = nullptr;
        m_param.m_waiting = 0;
    }
    // Without a queue nothing can be playing: no wait (a caller that
    // retries Create at every block would otherwise stall on it).
    const double start = GetSystemTimeMillisec();
    // The sleep comes before the check, so whenever a queue exists this costs at least one 100 ms
    // step. The loop ends when nothing is queued or after 5 s.
    while (m_param.m_queue) {
        int inQueue = 0;
        {
            MutexLocker g(m_param.m_mutex);
            inQueue = m_param.m_in_queue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kDestroyStepMs));
        const double waited = GetSystemTimeMillisec() - start;
        if (waited > kDestroyWaitMs) {
            DebugLog("AudioPlayMac: Destroy: Waiting for all buffers timeout %.2f", waited);
            break;
        }
        if (inQueue == 0)
            break;
    }
    if (m_param.m_queue) {
        const int rc = m_param.m_queue->Dispose(); // frees every buffer; no callback after it
        if (rc != 0)
            DebugLog("AudioPlayMac: AudioQueueDispose Error %i", rc);
        m_param.m_queue.reset();
    }
    // Records are freed only once the queue is disposed, because the callback reaches them through
    // buffer->user.
    MutexLocker g(m_param.m_mutex);
    for (AudioMacFrame *f : m_param.m_all)
        delete f;
    m_param.m_all.clear();
    m_param.m_spare = nullptr;
    m_param.m_in_queue = 0;
    m_param.m_buffered_bytes = 0;
}

AudioPlayMac::AudioMacFrame *AudioPlayMac::TakeChunk()
{
    {
        MutexLocker g(m_param.m_mutex);
        if (AudioMacFrame *f = m_param.m_spare) {
            m_param.m_spare = f->m_next;
            f->m_next = nullptr;
            return f;
        }
    }
    AudioOutputBuffer *buffer = nullptr;
    // Called without the mutex; m_all is touched only on the caller's thread, so the push needs no
    // lock.
    const int rc = m_param.m_queue->AllocateBuffer(m_param.m_buffer_capacity, &buffer);
    if (rc != 0) {
        DebugLog("AudioPlayMac: Error AudioQueueAllocateBuffer %i", rc);
        return nullptr;
    }
    auto *f = new AudioMacFrame;
    f->m_buffer = buffer;
    // The callback finds the chunk through this back pointer.
    buffer->user = f;
    m_param.m_all.push_back(f);
    return f;
}

void AudioPlayMac::PlayAudio(char *data, int size, double timeStamp)
{
    // Create must have succeeded; a block without a queue has nowhere to go.
    if (!m_param.m_queue || size <= 0 || !data || m_param.m_bytes_per_frame <= 0 || m_param.m_format.sampleRate <= 0)
        return;
    // Milliseconds of audio: 38400 bytes at 4 bytes per frame and 48000 Hz give 200 ms.
    const double duration = double(size) * 1000.0 / (double(m_param.m_bytes_per_frame) * m_param.m_format.sampleRate);
    if (duration > kMaxChunkMs) {
        const int half = size / 2;
        // The cut falls on a whole frame. For 200 ms: 19200 and 19200 bytes, then each half splits
        // again, down to 25 ms chunks of 4800 bytes.
        const int first = half - half % m_param.m_bytes_per_frame;
        if (first > 0) {
            PlayAudio(data, first, timeStamp);
            // The second half starts half the duration later, for example timeStamp + 100 for a
            // 200 ms block.
            PlayAudio(data + first, size - first, timeStamp + duration * 0.5);
            return;
        }
    }
    if (size > m_param.m_buffer_capacity)
        return; // cannot happen once split; kept from writing past a buffer
    AudioMacFrame *f = TakeChunk();
    if (!f)
        return; // the block is lost
    f->m_size = size;
    f->m_stamp = timeStamp;
    f->m_duration = duration;
    std::memcpy(f->m_buffer->data, data, size_t(size));
    f->m_buffer->size = size;

    MutexLocker g(m_param.m_mutex);
    (m_param.m_last ? m_param.m_last->m_next : m_param.m_first) = f;
    m_param.m_last = f;
    ++m_param.m_waiting;
    m_param.m_buffered_bytes += size;
    // Playback starts only after four chunks wait and none are queued. The reference point is the
    // oldest waiting stamp at this moment.
    if (m_param.m_in_queue == 0 && m_param.m_waiting > 3) {
        m_param.m_ref_time = GetSystemTimeMillisec();
        m_param.m_ref_stamp = m_param.m_first->m_stamp;
        for (int i = 0; i < 4; ++i)
            PlayAudioBuffer(&m_param);
    }
}

void AudioPlayMac::PlayAudioBuffer(AudioMacParam *param)
{
    AudioMacFrame *f = param->m_first;
    if (!f)
        return;
    param->m_first = f->m_next;
    if (!param->m_first)
        param->m_last = nullptr;
    --param->m_waiting;
    f->m_next = nullptr;
    const int rc = param->m_queue ? param->m_queue->Enqueue(f->m_buffer) : -1;
    if (rc == 0) {
        ++param->m_in_queue;
        return;
    }
    DebugLog("AudioPlayMac: Error AudioQueueEnqueueBuffer %i", rc);
    // Dropped: the chunk and its buffer wait for reuse.
    param->m_buffered_bytes -= f->m_size;
    f->m_next = param->m_spare;
    param->m_spare = f;
}

void AudioPlayMac::AudioOutputCallback(void *userData, AudioOutputBuffer *buffer)
{
    auto *param = static_cast<AudioMacParam *>(userData);
    auto *f = static_cast<AudioMacFrame *>(buffer->user);
    // Read before taking the lock; the record's fields are not touched by the caller's thread
    // while the chunk is queued.
    const double end = f->m_stamp + f->m_duration;
    MutexLocker g(param->m_mutex);
    --param->m_in_queue;
    param->m_buffered_bytes -= f->m_size;
    param->m_ref_time = GetSystemTimeMillisec();
    param->m_ref_stamp = end;
    f->m_next = param->m_spare;
    param->m_spare = f;
    // This keeps about three chunks queued. Example: 4 queued, one plays, 3 is above 2, so one is
    // enqueued and the count is 4 again. With 1 left and 5 waiting, two are enqueued. If the queue
    // empties with at most two waiting, PlayAudio restarts feeding.
    if (param->m_in_queue > 2 || param->m_waiting > 2) {
        PlayAudioBuffer(param);
        if (param->m_in_queue <= 2)
            PlayAudioBuffer(param);
    }
}

double AudioPlayMac::PlayingTimeStamp()
{
    MutexLocker g(m_param.m_mutex);
    // Example: a reference stamp of 1000 ms set 15 ms ago gives 1015.
    return m_param.m_ref_stamp + (GetSystemTimeMillisec() - m_param.m_ref_time);
}

double AudioPlayMac::BufferedDuration()
{
    MutexLocker g(m_param.m_mutex);
    const double perSecond = double(m_param.m_bytes_per_frame) * m_param.m_format.sampleRate;
    // Example: 7680 bytes at 4 * 48000 bytes per second give 40 ms; before Create the result is 0.
    return perSecond > 0 ? m_param.m_buffered_bytes * 1000.0 / perSecond : 0.0;
}
