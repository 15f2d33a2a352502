#pragma once
// CameraCommander: the camera source of the pipeline.
//
// Role: capture callbacks hand it camera pictures (AddPacket), which wait in
// one bounded queue per camera. On each tick of the frame clock it takes at
// most one picture per camera (thinned by the tick's drop factor, or only
// the newest one), deinterlaces it when the capture format is interlaced and
// sends it on, or sends a black "Lost Signal" picture while the camera
// delivers nothing. It counts its own drops and the gaps in the device's
// frame numbers and tells the measure node about them. The device work of a
// broadcast's start and stop runs on the main thread: the clock thread posts
// it and waits (bounded) for it. Set-up, device events, the device queries
// and the device's own audio route are handled here as well.
//
// Pins: in 0: tick, start and stop packets from the source node. Out 1: the
// tick's camera pictures, then the tick itself; start and stop follow.
//
// Threads: AddPacket runs on capture callback threads; ReceiveCommandPacket
// on the frame clock's thread; commands, the start and stop handlers on the
// main thread (the capture-device audio commands on their sender's thread,
// the queries on the caller's). No thread of its own.
//
// Locks: m_cameras_lock guards the camera list only. It is held just long
// enough to copy one record's shared pointer (or the list of them) and never
// across a device call or a send, so a capture thread that holds a device's
// handler lock never waits for a thread that waits for that lock. A record
// stays alive while any thread holds its pointer. Each camera's m_mutex
// guards its frame interval and its rate converter; each queue has its own
// lock. Order: m_cameras_lock is taken alone; a camera's m_mutex inside a
// device's handler lock. Every other field shared between threads is an
// atomic.
//
// Ownership: queued pictures belong to their camera's queue; a picture sent
// on out 1 belongs to the receiver; a picture that is not sent is deleted.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"

#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CaptureManager;
class FrameRateConvertor;
class PacketQueue;
class VideoFrame;

enum CameraState : int32_t {
    CAMERA_OK = 0,             // frames are taken from the queue
    CAMERA_UNPLUGGED = 1,      // the device was unplugged
    CAMERA_RESTART_FAILED = 2, // configuring the device again failed
    CAMERA_LOST = 3,           // no frame for longer than the time-out
};

// One camera. Records are shared between threads through shared pointers;
// the fields are tagged with the threads that touch them.
struct CameraInfo
{
    CameraInfo();
    ~CameraInfo();
    // Shares the queue, the frame event, the capture manager, the mutex and
    // the converter; copies every other field.
    CameraInfo(const CameraInfo &other);
    CameraInfo &operator=(const CameraInfo &) = delete;

    std::shared_ptr<PacketQueue> m_queue;           // own lock
    std::shared_ptr<Event> m_frame_event;           // set by AddPacket, cleared by get_frame
    std::shared_ptr<CaptureManager> m_capture_manager; // set before the record is published
    std::shared_ptr<Mutex> m_mutex;                 // guards m_frame_interval and m_convertor
    std::shared_ptr<FrameRateConvertor> m_convertor; // guarded by *m_mutex
    // Written by the main thread before the record is published or while
    // the device delivers nothing; read-only afterwards.
    std::string m_device_id;
    std::string m_device_config;
    int32_t m_wanted_width = 0;
    int32_t m_wanted_height = 0;
    double m_wanted_fps = 30.0;
    // The device's audio route; main thread (or the audio commands' sender).
    CommandTarget *m_audio_target = nullptr;
    int32_t m_audio_index = -1;
    int32_t m_sdi_left = 0;
    int32_t m_sdi_right = 1;
    bool m_audio_mono = false;
    int32_t m_audio_volume = 1000;
    bool m_audio_mute = false;

    std::atomic<int32_t> m_state{CAMERA_OK};
    std::atomic<double> m_last_frame_time{0}; // ms
    std::atomic<double> m_restart_fail_time{0}; // ms
    std::atomic<double> m_drop_factor{0};       // clock thread; reset by set-up
    std::atomic<double> m_drop_accumulator{0};  // clock thread; reset by set-up
    std::atomic<int32_t> m_good_frames{0};
    std::atomic<bool> m_rate_conversion{false};
    std::atomic<bool> m_paused{false};
    std::atomic<int32_t> m_device_dropped{0};
    std::atomic<int32_t> m_device_total{0};
    std::atomic<int32_t> m_device_dropped_base{-1};
    std::atomic<int32_t> m_device_total_base{-1};
    double m_frame_interval = 0; // ms; guarded by *m_mutex
    double m_last_add_time = 0;  // ms; capture thread, under *m_mutex
    std::atomic<bool> m_interlaced{false};
};

using CameraInfoPtr = std::shared_ptr<CameraInfo>;

// What the node asks of the root. The root installs it; without it there is
// no capture manager and the camera counts as disabled.
struct CameraRootAccess
{
    std::function<std::shared_ptr<CaptureManager>()> captureManager;
    // The broadcast uses a camera (stored by the root at the start request).
    std::function<bool()> cameraEnabled;
};

class CameraCommander : public CommandTarget
{
public:
    CameraCommander(CommandTarget *parent, const char *name);
    ~CameraCommander() override;

    // Main thread: the "Lost Signal" picture and the handshake time-out.
    void initialize() override;
    void execCommand(Command *cmd) override;
    // Anything but a command packet leaves on out 1 unchanged.
    void ReceivePacket(Packet *packet, int inPin) override;
    // Clock thread: the tick runs the per-tick pass; start and stop are
    // counted by the base and forwarded on out 1.
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    // Clock thread: the handshakes with the main thread. The start packet
    // is not owned.
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;
    // Capture thread: takes ownership of a camera picture. Allocates
    // nothing once warm; takes only m_cameras_lock, the camera's mutex and
    // its queue's lock, none of which the main thread holds across a dialog.
    void AddPacket(Packet *packet) override;
    int64_t AddDtToAverage(int64_t dt) override;
    bool NeedLog() override;

    // Main thread: the two halves that the handshakes post.
    void onStartCameraPacketInMainThreadCmd(Command *cmd);
    void onStopCameraPacketInMainThreadCmd(Command *cmd);
    // Main thread: stops every camera's device and removes the records.
    void OnStopCommandPacketHandler();
    // Main thread: picks, configures and starts the device. The packet is
    // not used and may be null.
    void OnStartCommandPacketHandler(Packet *start);

    // The camera's next picture, deinterlaced, or null. Clock thread.
    VideoFrame *get_frame(bool takeNewest, bool waitForFrame, CameraInfo &camera, double timeoutMs);
    // Replaces or modifies *frame in place (see the methods in the .cpp).
    void deinterlace(VideoFrame **frame, bool interlaced);
    // A new black "Lost Signal" picture for the camera, or null.
    VideoFrame *GenerateBlackFrame(int cameraIndex);
    // Reads the device's drop counters; true when the device answered.
    bool GetDroppedInfo(CameraInfo &camera);
    // Answers GetTotalFramesCmd: the smallest camera frame interval (ms).
    void onGetTotalFramesCmd(Command *cmd);

    // Device set-up (main thread).
    void DeviceLoadSettings(CameraInfo &camera);
    bool DeviceSyncSettings(CameraInfo &camera, int cameraIndex);
    bool DeviceStartAgain(CameraInfo &camera, int cameraIndex);

    // Installed by the root; any thread.
    static void SetRootAccess(CameraRootAccess access);

    // For tests and the dialogs.
    int startState() const { return m_start_state.load(); }
    int cameraCount() const;
    CameraInfoPtr camera(int index) const;
    const QImage &lostPicture() const { return m_lost_picture; }
    int gapFrames() const { return m_gap_frames.load(); }
    int droppedFrames() const { return m_dropped_frames.load(); }
    bool waitingFirstTick() const { return m_waiting_first_tick.load(); }

private:
    void onStartSourceCmd(Command *cmd);
    void onStopSourceCmd(Command *cmd);
    void onEnableCaptureDeviceAudioCmd(Command *cmd);
    void onDisableCaptureDeviceAudioCmd(Command *cmd);
    void onSetCaptureDeviceAudioVolumeCmd(Command *cmd);
    void onSetCaptureDeviceAudioMonoCmd(Command *cmd);
    void onChangeSourceFpsCmd(Command *cmd);
    void onDisplayDebugInfoCmd(Command *cmd);
    void onDeviceStateEventCmd(Command *cmd);
    void onGetSettingDeviceInfoCmd(Command *cmd);
    void onSettingDeviceAudioPresentCmd(Command *cmd);
    void onGetSettingDeviceFpsCmd(Command *cmd);
    void onGetSettingDeviceResolutionCmd(Command *cmd);
    void onDeviceAsyncDetectNotifyCmd(Command *cmd);

    // One camera's share of a tick. Clock thread.
    // now: the tick's clock reading.
    void TickCamera(int index, CameraInfo &camera, double now, bool waitForCamera, bool takeNewest,
                    double dropFactor);
    // The gap check of a delivered frame. Clock thread.
    void CheckFrameGap(const CameraInfo &camera, const VideoFrame &frame, int deviceDroppedBefore);
    // The record at index (null outside the list) and the list's size, in
    // one visit to the lock.
    CameraInfoPtr CameraAndCount(int index, int &count) const;
    // A copy of the list's pointers. Allocates; not for the frame path.
    std::vector<CameraInfoPtr> Cameras() const;
    // Replaces the list (the old records live on while someone holds them).
    void SetCameras(std::vector<CameraInfoPtr> cameras);
    // The capture manager the queries ask, with the selected device of the
    // settings when the node is idle.
    std::shared_ptr<CaptureManager> QueryManager();
    // A fresh record of the "capture_device" setting on the root's manager.
    CameraInfoPtr NewSettingsCamera();
    // True when the node has exactly one camera and its device is of one of
    // the two kinds (kindB may be null).
    bool SingleCameraOfKind(const char *kindA, const char *kindB);

    mutable Mutex m_cameras_lock;
    std::vector<CameraInfoPtr> m_cameras;          // guarded by m_cameras_lock
    std::atomic<CommandTarget *> m_video_target;   // main thread writes
    std::atomic<bool> m_audio_mono{false};
    std::atomic<int32_t> m_audio_volume{1000};
    std::atomic<bool> m_audio_mute{false};
    std::atomic<int64_t> m_dt_average{0};
    std::atomic<int32_t> m_dt_count{0};
    std::atomic<int32_t> m_start_stop_timeout{30000};
    std::atomic<bool> m_need_log{false};
    Event m_handshake;
    std::atomic<int32_t> m_start_state{0};
    std::atomic<int32_t> m_queue_limit{100};
    std::atomic<double> m_last_erase_log_time{0};
    std::atomic<double> m_fps{10.0};
    QImage m_lost_picture; // main thread writes it in initialize, read-only afterwards
    std::atomic<int32_t> m_tick_count{0};
    std::atomic<double> m_first_tick_time{0};
    std::atomic<int32_t> m_gap_frames{0};
    std::atomic<int32_t> m_dropped_frames{0};
    std::atomic<int32_t> m_last_frame_number{-1};
    std::atomic<double> m_warmup_time{0};
    std::atomic<bool> m_device_rate{false};
    std::atomic<bool> m_3d_enabled{false};
    std::atomic<int32_t> m_3d_orientation{0};
    std::atomic<bool> m_waiting_first_tick{true};
    std::atomic<double> m_last_drop_info_time{0};
    std::atomic<bool> m_display_debug_info{true};
    std::atomic<int32_t> m_last_shown_queue_size{-1};
    std::atomic<int32_t> m_deinterlace_method{0};
    WaitableTimer m_pace_timer; // clock thread only
};

// Posted by the start handshake (with the start packet) and by the
// capture-device audio recorder when it prepares its start (no packet);
// handled only by the camera node. The packet is never dereferenced: the
// clock may have moved on when the main thread gets to it.
class StartCameraPacketInMainThreadCmd : public Command
{
public:
    explicit StartCameraPacketInMainThreadCmd(Packet *packet = nullptr) : m_packet(packet) {}
    QUILLON_COMMAND_TYPE(StartCameraPacketInMainThreadCmd)
    Packet *m_packet; // not owned
};

// Posted by the stop handshake and by the capture-device audio recorder
// when it prepares its stop; handled only by the camera node.
class StopCameraPacketInMainThreadCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(StopCameraPacketInMainThreadCmd)
};

// Sent synchronously by the camera node when a device is available again;
// handled by the measure node, which restarts its frame-rate window.
class MeasureResetCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(MeasureResetCmd)
};

// Sent synchronously by the camera node's start handler with both fields
// unset; the audio grabber writes the mixer source id of the capture
// device's audio (or leaves -1). Nobody writes the target.
class AudioRecordingCaptureManagerEnableCheckCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(AudioRecordingCaptureManagerEnableCheckCmd)
    int32_t m_source_id = -1;
    CommandTarget *m_target = nullptr; // not owned
};

// A capture card's time-stamp alarm (ms). The camera node handles it;
// nothing in the program sends it, so its id stays in the reserved list.
class DeviceAsyncDetectNotifyCmd : public Command
{
public:
    explicit DeviceAsyncDetectNotifyCmd(double time = 0.0) : m_time(time) {}
    static constexpr int kType = cmd_id::ReservedDeviceAsyncDetectNotifyCmd;
    int type() const override { return kType; }
    const char *typeStr() const override { return "DeviceAsyncDetectNotifyCmd"; }
    double m_time;
};
