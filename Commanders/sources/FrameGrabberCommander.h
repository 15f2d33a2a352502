#pragma once
// FrameGrabberCommander: the clock of the pipeline.
//
// Role: once per frame period its thread sends a tick (CommandPacket
// CMD_TICK) and a sync packet numbered from 0 at each start; everything a
// tick sets off runs synchronously on this thread. It turns the start and
// stop of a broadcast into steps of its loop: the start packet goes down
// first and the thread waits (bounded) until the main thread has handled
// StartBroadcastFinishedCmd; the stop waits for the next period, after the
// sources broke off. It enforces a frame limit (code 19) and two time limits
// (code 20), measures its tick rate for the control bar, and decides per
// tick whether the camera or its own timer paces the pipeline.
//
// Pins: in 0: start and stop packets (queued; the notification hook keeps
// copies, the queued packets only wake the thread and are deleted there).
// Out 0: start, tick, sync and stop packets.
//
// Threads: the start and stop hooks run on the sender's thread (the main
// thread for the root); the loop on the node's own thread; commands on their
// senders' threads. No lock: the flags and packet pointers the hooks hand to
// the loop are atomics published with release and read with acquire (the
// packet is stored before its flag is raised).
//
// Ownership: the held start and stop packets belong to the node until the
// loop sends them (or drops them, see the stop hook); every tick and sync
// packet passes to out-pin 0.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"

#include <atomic>
#include <functional>

class CommandPacket;

// What the clock asks the application at each start. The root installs it;
// without it the rates stay as they were and the state reads idle.
struct FrameGrabberQueries
{
    // The broadcast rate as ticks per frame and ticks per second for the
    // global settings and a level's general section.
    std::function<void(long &, long &, settings::SettingsHandler<settings::GlobalSettings>,
                       settings::SettingsHandler<settings::GeneralSettings>)>
        broadcastFrameRate;
    std::function<double()> deviceFps;
    // The root's broadcast state (5: the audio test outside a broadcast).
    std::function<int()> broadcastState;
};

// The lateness-corrected period in ms: the nominal 1000 / fps (fps raised to
// 1 first) less the lateness of the last wake-up (now - lastWake -
// previousPeriod), the lateness clamped to half a nominal period either way.
// lastWake < 0 means there was no timed wake-up: no correction.
double FrameGrabberPeriod(double fps, double now, double lastWake, double previousPeriod);

// The camera paces the clock: camera source on, screen source off and the
// device no more than 0.1 fps faster than the broadcast (NaN never paces).
bool FrameGrabberCameraPaces(bool cameraSource, bool desktopSource, double deviceFps, double fps);

// The next smoothed drop factor: 80 % of the last plus 20 % of the device's
// excess share over the broadcast rate.
double FrameGrabberNextDropFactor(double dropFactor, double deviceFps, double fps);

class FrameGrabberCommander : public CommandTarget
{
public:
    FrameGrabberCommander(CommandTarget *parent, const char *name);
    ~FrameGrabberCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;
    // Start hook, on the sender's thread; the packet is not owned.
    void OnStartCommandPacket(Packet *packet) override;
    // Sender's thread: runs the start and stop hooks on the first start and
    // the last stop.
    void ReceivePacketNotification(Packet *packet, int inPin) override;
    int ThreadFunction() override;

    // Stop hook, on the sender's thread; the packet is not owned.
    void OnStopCommandPacket(Packet *packet);

    // Installed by the root before the first start; any thread.
    static void SetQueries(FrameGrabberQueries queries);

    // For tests and the control bar.
    float fps() const { return m_fps.load(std::memory_order_acquire); }
    double deviceFps() const { return m_device_fps.load(std::memory_order_acquire); }
    bool cameraSource() const { return m_camera_source.load(); }
    bool desktopSource() const { return m_desktop_source.load(); }

private:
    // Loop state of one wake-up; node thread only.
    struct LoopState
    {
        double fpsWindowStart = 0;
        double limitStart = 0;
        unsigned syncCounter = 0;
        int windowTicks = 0;
        int limitTicks = 0;
        bool limitReported = false;
        double lastWake = -1; // monotonic ms: start of the last waited-out period, -1 none
        double previousPeriod = 0;
        bool startSent = false;
        // The last sync packet's time plus its period: where the picture it
        // asks for ends (program ms), -1 before the first.
        double lastPictureEnd = -1;
    };

    // One period; false when the loop ends (the stop went out).
    bool RunPeriod(LoopState &s);
    // Sends the held start (if a stop did not take it) and waits for the
    // main thread's StartBroadcastFinishedCmd, at most 20000 ms.
    void SendStart(LoopState &s);
    // The stop path: the sound is cut where the last picture ends
    // (SetStopTimePointCmd), the sources break off, then the stop goes down; a stop
    // whose start never went out is dropped instead.
    void SendStop(const LoopState &s);
    // Node thread: deletes every packet waiting on the inputs.
    void DrainInput();
    void ReadStartSettings();
    static double NowMs();

    std::atomic<bool> m_broadcasting{false};     // atomic
    WaitableTimer m_timer;                       // node thread only
    std::atomic<bool> m_frame_grabber_sync{false};
    std::atomic<bool> m_camera_source{false};
    std::atomic<bool> m_desktop_source{false};
    std::atomic<bool> m_stop_pending{false};
    std::atomic<bool> m_start_pending{true};
    std::atomic<float> m_fps{21.0f};
    std::atomic<double> m_device_fps{30.0};
    std::atomic<int> m_frame_limit{0};
    // Reset by the start hook, then node thread; atomic because a start may
    // race with the last period of the previous broadcast.
    std::atomic<double> m_drop_factor_logged{0.0};
    std::atomic<double> m_drop_factor{0.0};
    std::atomic<double> m_average_fps{0.0};
    std::atomic<CommandPacket *> m_start_packet{nullptr}; // taken with exchange by whoever sends or drops it
    std::atomic<CommandPacket *> m_stop_packet{nullptr};
    Event m_start_finished;
    std::atomic<double> m_preview_time_limit{0.0};   // ms, 0 none
    std::atomic<double> m_broadcast_time_limit{0.0}; // ms, 0 none
};

// Sent synchronously by the camera node: true when a device was unplugged or
// its format changed or was lost, false when it monitors again after a
// restart. Handled by the clock: with true it keeps waiting on its own timer
// even when the camera could pace it.
class SetFrameGrabberSync : public Command
{
public:
    explicit SetFrameGrabberSync(bool keepOwnTimer = false) : m_keep_own_timer(keepOwnTimer) {}
    QUILLON_COMMAND_TYPE(SetFrameGrabberSync)
    bool m_keep_own_timer;
};
