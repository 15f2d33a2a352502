#pragma once
// AudioPlayMac: the system's audio player. It cuts each block it is given
// into chunks of at most 40 ms, keeps them waiting oldest first, and feeds
// the output queue (platform/AudioOutputQueue.h) four at a time once four
// have gathered, then two at a time from the played callback while at least
// three wait. It answers how much audio it holds and which time stamp is
// being heard (the stamp at the last reference point plus the time since).
//
// A chunk's record and its queue buffer stay paired for the player's life:
// when the chunk has played both go to the spare pool and the next chunk
// reuses them, so a long preview allocates nothing once warm and its memory
// stays flat. Every buffer holds a whole 40 ms chunk, so any spare fits.
//
// Threads: Create, Destroy, PlayAudio, BufferedDuration and
// PlayingTimeStamp on the caller's thread (a preview node); the played
// callback on the queue's thread. m_param.m_mutex guards the waiting
// chunks, the spare pool, the two counters and the reference point; it is
// never held while Destroy sleeps.

#include "capture/AudioPlayBase.h"

#include "Control/Sync.h"
#include "platform/AudioOutputQueue.h"

#include <memory>
#include <vector>

class AudioPlayMac : public AudioPlayBase
{
public:
    struct AudioMacFrame
    {
        AudioOutputBuffer *m_buffer = nullptr; // its user data points back here
        int m_size = 0;
        double m_stamp = 0.0;    // ms, of the first sample
        double m_duration = 0.0; // ms
        AudioMacFrame *m_next = nullptr; // in the waiting list or the spare pool
    };

    struct AudioMacParam
    {
        std::unique_ptr<AudioOutputQueue> m_queue; // null when none exists
        AudioOutputFormat m_format;                // all zero until Create
        int m_bytes_per_frame = 0;
        int m_buffer_capacity = 0; // bytes of every queue buffer
        Mutex m_mutex;
        AudioMacFrame *m_first = nullptr; // waiting, oldest first; guarded by m_mutex
        AudioMacFrame *m_last = nullptr;  // guarded by m_mutex
        int m_waiting = 0;                // guarded by m_mutex
        AudioMacFrame *m_spare = nullptr; // played, ready for reuse; guarded by m_mutex
        int m_in_queue = 0;               // given to the queue, not yet played; guarded by m_mutex
        int m_buffered_bytes = 0;         // waiting or queued; guarded by m_mutex
        double m_ref_time = 0.0;          // ms; guarded by m_mutex
        double m_ref_stamp = 0.0;         // ms; guarded by m_mutex
        std::vector<AudioMacFrame *> m_all; // every record made; caller's thread, until the queue is gone
    };

    AudioPlayMac() = default;
    ~AudioPlayMac() override;

    bool Create(int sampleRate, int channels, int bitsPerSample) override;
    void Destroy() override;
    // Caller's thread; copies the bytes. Allocates only while no spare
    // chunk is free.
    void PlayAudio(char *data, int size, double timeStamp) override;
    double PlayingTimeStamp() override;
    double BufferedDuration() override;

    // Chunk records made so far (each with its buffer).
    int ChunksMade() const { return int(m_param.m_all.size()); }

    // The queue's played callback.
    static void AudioOutputCallback(void *userData, AudioOutputBuffer *buffer);
    // Gives the oldest waiting chunk to the queue. With m_mutex held.
    static void PlayAudioBuffer(AudioMacParam *param);

private:
    // A spare chunk, or a new one; null when the queue refuses a buffer.
    AudioMacFrame *TakeChunk();

    AudioMacParam m_param;
};
