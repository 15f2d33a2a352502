#pragma once
// AudioOutputQueue: a small output queue of our own for the audio player.
// The user allocates buffers, fills them, enqueues them; the queue plays
// them in order and calls the played callback with each buffer once its
// bytes are gone, on the queue's own thread; the user then frees the buffer
// or enqueues it again. Calls answer 0 or a negative error code.
//
// Two queues stand behind it: a PulseAudio playback stream on its own
// thread (the default), and a queue whose clock the caller turns (tests:
// nothing plays until PlayNext). Which one new queues are is chosen by one
// maker, set before players are made.
//
// Threads: any thread may allocate, enqueue and free; the played callback
// may enqueue and free from inside itself. Dispose must not be called from
// the callback; after it returns no callback runs.

#include <functional>
#include <memory>

struct AudioOutputFormat
{
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // signed integer, packed, little-endian
};

struct AudioOutputBuffer
{
    char *data = nullptr;
    int capacity = 0;
    int size = 0;           // bytes to play
    void *user = nullptr;   // the user's, untouched by the queue
    AudioOutputBuffer *queueNext = nullptr; // the queue's own link
};

// The queues' FIFO of buffers, linked through the buffers themselves so that
// queueing allocates nothing. Not locked: its owner guards it.
class AudioOutputFifo
{
public:
    bool Empty() const { return !m_head; }
    int Size() const { return m_size; }
    AudioOutputBuffer *Front() const { return m_head; }
    void Push(AudioOutputBuffer *b)
    {
        b->queueNext = nullptr;
        (m_tail ? m_tail->queueNext : m_head) = b;
        m_tail = b;
        ++m_size;
    }
    AudioOutputBuffer *Pop()
    {
        AudioOutputBuffer *b = m_head;
        if (b) {
            m_head = b->queueNext;
            if (!m_head)
                m_tail = nullptr;
            b->queueNext = nullptr;
            --m_size;
        }
        return b;
    }
    // False when b is not queued.
    bool Remove(AudioOutputBuffer *b)
    {
        AudioOutputBuffer *prev = nullptr;
        for (AudioOutputBuffer *it = m_head; it; prev = it, it = it->queueNext) {
            if (it != b)
                continue;
            (prev ? prev->queueNext : m_head) = it->queueNext;
            if (m_tail == it)
                m_tail = prev;
            it->queueNext = nullptr;
            --m_size;
            return true;
        }
        return false;
    }
    void Clear() { m_head = m_tail = nullptr, m_size = 0; }

private:
    AudioOutputBuffer *m_head = nullptr;
    AudioOutputBuffer *m_tail = nullptr;
    int m_size = 0;
};

using AudioOutputPlayedFn = void (*)(void *user, AudioOutputBuffer *buffer);

class AudioOutputQueue
{
public:
    virtual ~AudioOutputQueue() = default;
    virtual int Start() = 0;
    virtual int AllocateBuffer(int capacity, AudioOutputBuffer **buffer) = 0;
    // The buffer belongs to the queue until the played callback hands it back.
    virtual int Enqueue(AudioOutputBuffer *buffer) = 0;
    virtual int FreeBuffer(AudioOutputBuffer *buffer) = 0;
    // Stops at once; buffers not yet played are freed without a callback.
    virtual int Dispose() = 0;
};

using AudioOutputQueueMaker = std::function<int(const AudioOutputFormat &, AudioOutputPlayedFn, void *user,
                                                std::unique_ptr<AudioOutputQueue> &queue)>;

// A new queue (not started) from the installed maker; 0 or an error code.
int NewAudioOutputQueue(const AudioOutputFormat &format, AudioOutputPlayedFn played, void *user,
                        std::unique_ptr<AudioOutputQueue> &queue);
// Null puts back the PulseAudio queue.
void SetAudioOutputQueueMaker(AudioOutputQueueMaker maker);

// The PulseAudio playback queue on the server's default sink.
int NewPulseAudioOutputQueue(const AudioOutputFormat &format, AudioOutputPlayedFn played, void *user,
                             std::unique_ptr<AudioOutputQueue> &queue);

// The queue whose clock the caller turns. Failures can be scripted.
class ManualAudioOutputQueue : public AudioOutputQueue
{
public:
    struct Script
    {
        int newError = 0;      // answered by the maker
        int startError = 0;
        int allocateError = 0; // for every allocation while set
        int enqueueError = 0;  // for every enqueue while set
        int disposeError = 0;
        // Runs once, first thing in Dispose, on the disposing thread: a test
        // that plays the queue from a thread of its own stops it here, since
        // the queue is freed soon after.
        std::function<void()> beforeDispose;
    };

    ManualAudioOutputQueue(AudioOutputPlayedFn played, void *user, std::shared_ptr<Script> script);
    ~ManualAudioOutputQueue() override;

    int Start() override;
    int AllocateBuffer(int capacity, AudioOutputBuffer **buffer) override;
    int Enqueue(AudioOutputBuffer *buffer) override;
    int FreeBuffer(AudioOutputBuffer *buffer) override;
    int Dispose() override;

    // Plays the oldest queued buffer: the callback runs on this thread.
    // False when none is queued.
    bool PlayNext();
    int Queued() const;
    int Allocated() const;
    const AudioOutputBuffer *Front() const;

    // A maker that makes manual queues with this script and hands each one
    // to made (on the thread that makes it).
    static AudioOutputQueueMaker Maker(std::shared_ptr<Script> script,
                                       std::function<void(ManualAudioOutputQueue *)> made);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
