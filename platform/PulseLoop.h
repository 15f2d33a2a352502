#pragma once
// PulseLoop: a PulseAudio client on a threaded main loop of its own,
// connected without starting a server. What the sound inputs and the output
// queue share. Every wait on the server is bounded; Lock/Unlock guard calls
// into the client from other threads than the loop's.
//
// Teardown order: StopThread (joins the loop's thread, so no callback runs
// afterwards), then the owner frees its streams, then Close.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

class PulseLoop
{
public:
    PulseLoop() = default;
    ~PulseLoop() { Close(); }
    PulseLoop(const PulseLoop &) = delete;
    PulseLoop &operator=(const PulseLoop &) = delete;

    // False when no server answered within waitMs.
    bool Connect(const char *clientName, int waitMs);
    void StopThread();
    void Close();

    void Lock() { pa_threaded_mainloop_lock(m_loop); }
    void Unlock() { pa_threaded_mainloop_unlock(m_loop); }
    pa_threaded_mainloop *Loop() const { return m_loop; }
    pa_context *Context() const { return m_context; }
    pa_mainloop_api *Api() const { return pa_threaded_mainloop_get_api(m_loop); }

    // Polls done() under the loop lock until it holds, failed() holds or
    // waitMs pass.
    template <class Done, class Failed>
    bool WaitFor(Done done, Failed failed, int waitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            Lock();
            const bool ok = done(), bad = failed();
            Unlock();
            if (ok)
                return true;
            if (bad)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_running = false;
};
