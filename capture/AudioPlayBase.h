#pragma once
// AudioPlayBase: what the preview nodes need of an audio player: open a
// stream of a format, hand it blocks of samples with their time stamps, and
// ask how much it holds and which stamp is being heard. The base plays
// nothing; AllocateAudioPlay makes the system's player, or what the
// installed maker makes (tests).

#include <functional>

class AudioPlayBase
{
public:
    virtual ~AudioPlayBase() = default;
    virtual bool Create(int sampleRate, int channels, int bitsPerSample)
    {
        (void)sampleRate, (void)channels, (void)bitsPerSample;
        return true;
    }
    virtual void Destroy() {}
    virtual void PlayAudio(char *data, int size, double timeStamp)
    {
        (void)data, (void)size, (void)timeStamp;
    }
    virtual double PlayingTimeStamp() { return 0.0; }
    virtual double BufferedDuration() { return 0.0; }

    // A new system player; the caller owns it.
    static AudioPlayBase *AllocateAudioPlay();
    // Makes AllocateAudioPlay answer with another player; null puts back
    // the system's. Set before players are made.
    static void SetAudioPlayMaker(std::function<AudioPlayBase *()> maker);
};
