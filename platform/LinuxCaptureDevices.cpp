#include "platform/LinuxCaptureDevices.h"

#include "platform/SoundInputs.h"

#include "Control/DebugLog.h"

#include <chrono>
#include <cstring>
#include <libudev.h>
#include <pulse/pulseaudio.h>

namespace {

// The watcher thread's state: one udev monitor, one PulseAudio context that
// is made again when it fails. Lives on the thread's stack.
struct Watch
{
    LinuxCaptureDevices *owner = nullptr;
    pa_mainloop *loop = nullptr;
    pa_mainloop_api *api = nullptr;
    pa_context *ctx = nullptr;
    pa_time_event *retry = nullptr;
    udev *dev = nullptr;
    udev_monitor *monitor = nullptr;
    pa_io_event *udevIo = nullptr;
    bool listedAgain = false; // since the thread began
};

void Connect(Watch *w);

void OnRetry(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *user)
{
    auto *w = static_cast<Watch *>(user);
    w->api->time_free(w->retry);
    w->retry = nullptr;
    Connect(w);
}

void ScheduleRetry(Watch *w)
{
    if (w->retry)
        return;
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, 2 * PA_USEC_PER_SEC);
    w->retry = w->api->time_new(w->api, &tv, OnRetry, w);
}

void OnSourceEvent(pa_context *, pa_subscription_event_type_t t, uint32_t, void *user)
{
    auto *w = static_cast<Watch *>(user);
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    // A source's volume or state changes often; only arrivals and removals
    // are device notices.
    const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_NEW)
        w->owner->Notice(true);
    else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
        w->owner->Notice(false);
}

void DropContext(Watch *w)
{
    if (!w->ctx)
        return;
    pa_context_set_state_callback(w->ctx, nullptr, nullptr);
    pa_context_set_subscribe_callback(w->ctx, nullptr, nullptr);
    pa_context_disconnect(w->ctx);
    pa_context_unref(w->ctx);
    w->ctx = nullptr;
}

// The owner listed the devices before this thread listened: a device that
// arrived in between (or while the server was away) is found by listing
// again, now that nothing more can pass unheard. One connection notice: a
// disconnection notice too would let the owner take a device that arrives
// meanwhile into its list without announcing it.
void ListAgain(Watch *w)
{
    w->listedAgain = true;
    w->owner->Notice(true);
}

// Without a server the cameras' notices alone are heard until it answers.
void NoServer(Watch *w)
{
    if (!w->listedAgain)
        ListAgain(w);
    ScheduleRetry(w);
}

void OnSubscribed(pa_context *, int success, void *user)
{
    if (success)
        ListAgain(static_cast<Watch *>(user));
}

void OnContextState(pa_context *c, void *user)
{
    auto *w = static_cast<Watch *>(user);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(c, OnSourceEvent, w);
        if (pa_operation *op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, OnSubscribed, w))
            pa_operation_unref(op);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Freed on the next pass: a context may not be freed inside its own
        // callback.
        NoServer(w);
        break;
    default:
        break;
    }
}

void Connect(Watch *w)
{
    DropContext(w);
    w->ctx = pa_context_new(w->api, "Quillon device notices");
    if (!w->ctx) {
        NoServer(w);
        return;
    }
    pa_context_set_state_callback(w->ctx, OnContextState, w);
    if (pa_context_connect(w->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        NoServer(w);
}

void OnUdev(pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *user)
{
    auto *w = static_cast<Watch *>(user);
    udev_device *d = udev_monitor_receive_device(w->monitor);
    if (!d)
        return;
    const char *action = udev_device_get_action(d);
    if (action && std::strcmp(action, "add") == 0)
        w->owner->Notice(true);
    else if (action && std::strcmp(action, "remove") == 0)
        w->owner->Notice(false);
    udev_device_unref(d);
}

} // namespace

LinuxCaptureDevices::LinuxCaptureDevices(V4L2DeviceRoots roots) : m_roots(std::move(roots)) {}

LinuxCaptureDevices::~LinuxCaptureDevices() { StopNotices(); }

std::vector<PlatformCaptureDevice> LinuxCaptureDevices::Devices(PlatformMediaType type)
{
    switch (type) {
    case PlatformMediaType::Video:
        return ListV4L2Cameras(m_roots);
    case PlatformMediaType::Muxed:
        return {}; // no V4L2 device delivers picture and sound as one
    case PlatformMediaType::Sound:
        return TakeSoundInputSnapshot().inputs;
    }
    return {};
}

std::string LinuxCaptureDevices::DefaultSoundInputName() { return TakeSoundInputSnapshot().defaultInputName; }

std::string LinuxCaptureDevices::VideoNodeOf(const PlatformCaptureDevice &device) { return device.uniqueId; }

void LinuxCaptureDevices::StartNotices(NoticeFn fn)
{
    std::lock_guard<std::mutex> c(m_control);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_listener = std::move(fn);
    }
    if (!m_thread.joinable()) {
        m_stopping = false;
        m_thread = std::thread([this] { Run(); });
    }
}

void LinuxCaptureDevices::StopNotices()
{
    std::lock_guard<std::mutex> c(m_control);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_listener = nullptr;
    }
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    // The loop exists from before the thread's first poll until after its
    // last; a wake-up before it exists is seen through m_stopping.
    {
        std::lock_guard<std::mutex> g(m_loopLock);
        if (m_loop)
            pa_mainloop_wakeup(m_loop);
    }
    m_thread.join();
}

void LinuxCaptureDevices::Notice(bool connected)
{
    NoticeFn fn;
    {
        std::lock_guard<std::mutex> g(m_lock);
        fn = m_listener;
    }
    if (fn && !m_stopping)
        fn(connected);
}

void LinuxCaptureDevices::Run()
{
    Watch w;
    w.owner = this;
    w.loop = pa_mainloop_new();
    if (!w.loop) {
        DebugLog("LinuxCaptureDevices: no event loop, device notices are off");
        return;
    }
    w.api = pa_mainloop_get_api(w.loop);
    {
        std::lock_guard<std::mutex> g(m_loopLock);
        m_loop = w.loop;
    }

    w.dev = udev_new();
    if (w.dev)
        w.monitor = udev_monitor_new_from_netlink(w.dev, "udev");
    if (w.monitor && udev_monitor_filter_add_match_subsystem_devtype(w.monitor, "video4linux", nullptr) >= 0
        && udev_monitor_filter_add_match_subsystem_devtype(w.monitor, "sound", nullptr) >= 0
        && udev_monitor_enable_receiving(w.monitor) >= 0) {
        w.udevIo = w.api->io_new(w.api, udev_monitor_get_fd(w.monitor), PA_IO_EVENT_INPUT, OnUdev, &w);
    } else {
        DebugLog("LinuxCaptureDevices: no udev monitor, camera notices are off");
    }
    Connect(&w);

    while (!m_stopping) {
        if (w.ctx && !PA_CONTEXT_IS_GOOD(pa_context_get_state(w.ctx)) && !w.retry)
            ScheduleRetry(&w);
        // A failed pass (the loop's own poll) is not retried at full speed.
        if (pa_mainloop_iterate(w.loop, 1, nullptr) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    DropContext(&w);
    if (w.retry)
        w.api->time_free(w.retry);
    if (w.udevIo)
        w.api->io_free(w.udevIo);
    if (w.monitor)
        udev_monitor_unref(w.monitor);
    if (w.dev)
        udev_unref(w.dev);
    {
        std::lock_guard<std::mutex> g(m_loopLock);
        m_loop = nullptr;
    }
    pa_mainloop_free(w.loop);
}
