#pragma once
// A recorder that behaves as a system audio input would: once started it
// delivers 10 ms tone frames from a thread of its own through on_data until
// it stops. Its Init or Start can be made to fail.

#include "capture/AudioRecorderBase.h"

#include "MixerSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

class ToneRecorder : public AudioRecorderBase
{
public:
    ToneRecorder(bool failInit = false, bool failStart = false) : m_failInit(failInit), m_failStart(failStart) {}
    ~ToneRecorder() override { Halt(); }

    bool Init() override { return m_failInit ? false : AudioRecorderBase::Init(); }
    bool Start() override
    {
        if (m_failStart || !IsInitialised() || m_running.load())
            return false;
        if (!AudioRecorderBase::Start())
            return false;
        m_running = true;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    bool Stop() override
    {
        Halt();
        return AudioRecorderBase::Stop();
    }
    bool Destroy() override
    {
        Halt();
        return AudioRecorderBase::Destroy();
    }
    bool TestFormat(int, SampleFormat, int) override { return IsInitialised(); }
    bool GetFormat(int &, SampleFormat &, int &) override { return IsInitialised(); }

    double gainGiven = -1.0;
    void SetVolumeMaster(float gain) override { gainGiven = gain; }

private:
    void Halt()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    void Run()
    {
        int64_t first = 0;
        while (m_running.load()) {
            AudioFrame *f = Tone16(0, 48000, 2, 480, double(first) / 48.0, first, 440.0, 3000.0);
            f->m_volume = GetVolume();
            f->m_mute = GetMute();
            on_data(f);
            first += 480;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const bool m_failInit;
    const bool m_failStart;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};
