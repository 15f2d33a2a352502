/*
 * Runs a PulseAudio client on a threaded main loop. Connect creates the loop and context, starts
 * the thread, connects under the lock and polls until ready or failed; Close stops the thread,
 * then frees context and loop.
 */
#include "platform/PulseLoop.h"

bool PulseLoop::Connect(const char *clientName, int waitMs)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName);
    if (!m_context || pa_threaded_mainloop_start(m_loop) < 0)
        return false;
    // Set only once the thread runs, so StopThread stops nothing after an earlier failure.
    m_running = true;
    Lock();
    const bool connecting = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    Unlock();
    return connecting
           && WaitFor([&] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                      [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); }, waitMs);
}

void PulseLoop::StopThread()
{
    if (m_running)
        pa_threaded_mainloop_stop(m_loop);
    m_running = false;
}

void PulseLoop::Close()
{
    StopThread();
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}
