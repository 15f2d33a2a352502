#pragma once
// DesktopGrabberCommander: the screen-capture node.
//
// Role: turns each tick of the frame clock into one RGB32 picture of the
// capture area (the rectangle the control bar frames), painted by the screen
// grabber with the cursor and its highlight. When no frame comes for longer
// than the setting source_time_out (since the last good frame or the last
// StartSourceCmd) it posts BroadcastErrorNotifyCmd with code 12 on every
// further empty tick. No grabber (no X display) or an empty area gives no
// frame: those ticks count as empty.
//
// Pins: in 0: ticks, start and stop packets from the source node. Out 2:
// the frames and the forwarded start and stop packets.
//
// Threads: no thread of its own. Ticks, get_frame, the start and stop hooks
// and the performance log run on the frame clock's thread; CaptureAreaCmd
// comes on the main thread; StartSourceCmd on the compositor's thread.
//
// Locks: get_frame holds the root's screen lock (RootScreenLock()) for the
// whole grab, then m_area_lock only while it copies the area. Order: the
// screen lock before m_area_lock; nothing takes them the other way round.
//
// Ownership: a tick is deleted here; a frame passes to out-pin 2; start and
// stop packets go on through the base. The grabber reads the pixels of
// m_cursor_highlight: both are replaced together at each start. The grabber
// (with its shared segments) is let go at the stop, or by the destructor on
// the main thread when no stop came.

#include "Control/CommandTarget.h"
#include "Control/Sync.h"

#include <QImage>
#include <atomic>
#include <cstdio>
#include <memory>

class Command;
class DesktopGrabberBase;
class Packet;
class VideoFrame;

class DesktopGrabberCommander : public CommandTarget
{
public:
    DesktopGrabberCommander(CommandTarget *parent, const char *name);
    ~DesktopGrabberCommander() override;

    // Main thread, once: reads source_time_out.
    void initialize() override;
    // Ids 34, 44 and 45; every other command is ignored (no children).
    void execCommand(Command *cmd) override;
    // Clock thread; ownership of packet passes here.
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    // Clock thread: one frame of the current area, or null (no grabber, an
    // empty area, no buffer within the byte budget, a failed grab).
    VideoFrame *get_frame();
    void ReleaseDesktopGrabber();
    void ClosePerfomanceLog();
    void StartCapturing();
    void StopCapturing() {}

    // The highlight picture of the last start (null when off); clock thread.
    const QImage &cursorHighlight() const { return m_cursor_highlight; }

    int onStartSourceCmd(Command *cmd);
    int onStopSourceCmd(Command *cmd);
    int onCaptureAreaCmd(Command *cmd);

private:
    void OpenPerfomanceLog();

    Mutex m_area_lock;
    int m_area_x = 0;      // guarded by m_area_lock
    int m_area_y = 0;      // guarded by m_area_lock
    int m_area_width = 0;  // guarded by m_area_lock
    int m_area_height = 0; // guarded by m_area_lock
    std::unique_ptr<DesktopGrabberBase> m_grabber; // clock thread only
    bool m_source_log = false;                     // clock thread only
    QImage m_cursor_highlight;                     // clock thread only
    int m_highlight_size = 0;                      // clock thread only
    int m_frame_number = 0;                        // clock thread only
    std::atomic<double> m_last_good_time{0.0};     // atomic: the compositor's thread writes it too
    FILE *m_perf_log = nullptr;                    // clock thread only
    std::atomic<int> m_source_time_out{30000};     // set by initialize, read by the clock thread
};
