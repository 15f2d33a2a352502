/*
 * Keeps one process-wide player maker behind a mutex; AllocateAudioPlay calls it when set,
 * otherwise makes an AudioPlayMac.
 */
#include "capture/AudioPlayBase.h"

#include "capture/AudioPlayMac.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::function<AudioPlayBase *()> g_maker; // guarded by g_lock

} // namespace

AudioPlayBase *AudioPlayBase::AllocateAudioPlay()
{
    // Copied under the lock and called outside it, so a maker may call SetAudioPlayMaker without
    // deadlock.
    std::function<AudioPlayBase *()> maker;
    {
        std::lock_guard<std::mutex> g(g_lock);
        maker = g_maker;
    }
    return maker ? maker() : new AudioPlayMac;
}

void AudioPlayBase::SetAudioPlayMaker(std::function<AudioPlayBase *()> maker)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_maker = std::move(maker);
}
