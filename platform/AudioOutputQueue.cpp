/*
 * Chooses which queue NewAudioOutputQueue builds, and supplies the manual queue that tests drive.
 * One process-wide maker, swapped under a mutex, decides; when it is empty, the PulseAudio queue
 * is made. The manual queue keeps a set of allocated buffer pointers and a FIFO of queued ones,
 * both under one mutex. It plays only when PlayNext is called, running the played callback outside
 * that lock. A shared Script lets a test make a step answer an error.
 */
#include "platform/AudioOutputQueue.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

std::mutex g_makerLock;
AudioOutputQueueMaker g_maker; // guarded by g_makerLock

} // namespace

int NewAudioOutputQueue(const AudioOutputFormat &format, AudioOutputPlayedFn played, void *user,
                        std::unique_ptr<AudioOutputQueue> &queue)
{
    // Every queue plays whole sample frames of signed integers.
    const int bits = format.bitsPerSample;
    // The format is checked here once for every maker, so no maker sees a zero rate, zero channels
    // or a sample size other than 8, 16, 24 or 32 bits; such input answers -50.
    if (format.sampleRate <= 0 || format.channels <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return -50;
    AudioOutputQueueMaker maker;
    {
        std::lock_guard<std::mutex> g(g_makerLock);
        // The maker is copied under the lock and called after the lock is released. A maker that
        // calls SetAudioOutputQueueMaker therefore does not deadlock, and a slow one does not hold
        // up other threads.
        maker = g_maker;
    }
    return maker ? maker(format, played, user, queue) : NewPulseAudioOutputQueue(format, played, user, queue);
}

void SetAudioOutputQueueMaker(AudioOutputQueueMaker maker)
{
    std::lock_guard<std::mutex> g(g_makerLock);
    g_maker = std::move(maker);
}

struct ManualAudioOutputQueue::State
{
    AudioOutputPlayedFn played = nullptr;
    void *user = nullptr;
    std::shared_ptr<Script> script;
    mutable std::mutex lock; // never held while the callback runs
    AudioOutputFifo queued;
    std::set<AudioOutputBuffer *> allocated;
    bool disposed = false;
};

ManualAudioOutputQueue::ManualAudioOutputQueue(AudioOutputPlayedFn played, void *user, std::shared_ptr<Script> script)
    : m_state(std::make_unique<State>())
{
    m_state->played = played;
    m_state->user = user;
    // A null script becomes a default one with every error zero, so the methods below read it
    // without checks.
    m_state->script = script ? std::move(script) : std::make_shared<Script>();
}

ManualAudioOutputQueue::~ManualAudioOutputQueue() { Dispose(); }

int ManualAudioOutputQueue::Start() { return m_state->script->startError; }

int ManualAudioOutputQueue::AllocateBuffer(int capacity, AudioOutputBuffer **buffer)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    if (m_state->script->allocateError)
        return m_state->script->allocateError;
    auto *b = new AudioOutputBuffer;
    // At least one byte is allocated, so a zero or negative capacity still yields a non-null data
    // pointer; capacity keeps the value asked for.
    b->data = new char[size_t(std::max(capacity, 1))];
    b->capacity = capacity;
    m_state->allocated.insert(b);
    *buffer = b;
    return 0;
}

int ManualAudioOutputQueue::Enqueue(AudioOutputBuffer *buffer)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    if (m_state->script->enqueueError)
        return m_state->script->enqueueError;
    // Only buffers this queue allocated and has not yet freed can be queued; any other pointer
    // answers -50.
    if (!m_state->allocated.count(buffer))
        return -50;
    m_state->queued.Push(buffer);
    return 0;
}

int ManualAudioOutputQueue::FreeBuffer(AudioOutputBuffer *buffer)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    if (!m_state->allocated.erase(buffer))
        return -50;
    // A buffer freed while still queued is unlinked first, so the FIFO never points at deleted
    // memory.
    m_state->queued.Remove(buffer);
    delete[] buffer->data;
    delete buffer;
    return 0;
}

int ManualAudioOutputQueue::Dispose()
{
    {
        std::lock_guard<std::mutex> g(m_state->lock);
        if (m_state->disposed)
            return 0;
        // The flag makes a second Dispose return 0 without freeing again. This happens, for
        // example, when the destructor runs after an explicit call.
        m_state->disposed = true;
    }
    // Without the lock: the hook may wait for a thread inside PlayNext.
    if (m_state->script->beforeDispose)
        m_state->script->beforeDispose();
    std::lock_guard<std::mutex> g(m_state->lock);
    // Buffers still queued are deleted here without a played callback.
    for (AudioOutputBuffer *b : m_state->allocated) {
        delete[] b->data;
        delete b;
    }
    m_state->allocated.clear();
    // The FIFO is emptied because its links pointed into the buffers just deleted.
    m_state->queued.Clear();
    return m_state->script->disposeError;
}

bool ManualAudioOutputQueue::PlayNext()
{
    AudioOutputBuffer *b = nullptr;
    {
        std::lock_guard<std::mutex> g(m_state->lock);
        // Only the pop is locked. The callback below runs unlocked so it may call Enqueue or
        // FreeBuffer, which take the same mutex.
        b = m_state->queued.Pop();
    }
    if (!b)
        return false;
    if (m_state->played)
        m_state->played(m_state->user, b);
    return true;
}

int ManualAudioOutputQueue::Queued() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->queued.Size();
}

int ManualAudioOutputQueue::Allocated() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return int(m_state->allocated.size());
}

const AudioOutputBuffer *ManualAudioOutputQueue::Front() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->queued.Front();
}

AudioOutputQueueMaker ManualAudioOutputQueue::Maker(std::shared_ptr<Script> script,
                                                    std::function<void(ManualAudioOutputQueue *)> made)
{
    // The lambda captures script and made by value, so every queue it makes shares one script.
    // Changing a field later affects queues already made.
    return [script, made](const AudioOutputFormat &, AudioOutputPlayedFn played, void *user,
                          std::unique_ptr<AudioOutputQueue> &queue) {
        // A null script skips this check, and each queue then gets its own default script from the
        // constructor.
        if (script && script->newError)
            return script->newError;
        auto q = std::make_unique<ManualAudioOutputQueue>(played, user, script);
        // made sees the queue before ownership moves to the caller, on the thread making it.
        if (made)
            made(q.get());
        queue = std::move(q);
        return 0;
    };
}
