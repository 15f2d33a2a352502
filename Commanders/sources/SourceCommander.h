#pragma once
// SourceCommander: where every captured picture and sound enters the
// pipeline.
//
// Role: owns the three capture nodes (screen, camera, audio). On each tick
// of the frame clock it hands a copy of the tick to each active capture
// node, which answers synchronously with its frames. The first frame of
// every video source the broadcasting mode awaits sets broadcast time zero;
// until then video is dropped and everything else is held (bounded by
// source_time_out). After it, every time stamp is rebased onto zero, frames
// that run backwards per source id are dropped, and screen video, camera
// video and audio leave on separate pins. With BlackMagicSync on and a
// DeckLink device marked as global sync source, time stamps are first mapped
// onto that device's clock model.
//
// Pins: in 9 from the clock (ticks, sync, start, stop). Out 6/7/8 to the
// screen, camera and audio nodes' in 0. In 0/1/2 from their outputs. Out 3:
// screen video and sync packets; out 4: camera video; out 5: audio and a
// shared copy of each sync packet.
//
// Threads: no thread of its own; packets arrive on the clock thread only, so
// the tables, the held list and the sync model are clock-thread only.
// Commands come on other threads and write the flags marked atomic.
//
// Ownership: whoever receives a packet owns it; ticks are deleted here after
// the fan-out; held packets are deleted by the stop.

#include "Control/CommandTarget.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

class Command;
class Packet;

// What the node asks of the root, installed by it; absent functions count
// as false.
struct SourceRootAccess
{
    std::function<bool()> cameraEnabled; // the broadcast uses the camera
    std::function<bool()> audioEnabled;  // the broadcast records audio
};

class SourceCommander : public CommandTarget
{
public:
    // Makes the audio capture node (the third child) under the given parent.
    using AudioNodeFactory = std::function<std::shared_ptr<CommandTarget>(CommandTarget *parent)>;

    static constexpr int kSourceIds = 64;
    static constexpr int kScreenSourceId = 31;

    SourceCommander(CommandTarget *parent, const char *name, const AudioNodeFactory &makeAudio);
    ~SourceCommander() override;

    // Main thread, once.
    void initialize() override;
    // Ids 44, 45, 94, 174, 184 and 186; then every command goes to the
    // children. Sender's thread.
    void execCommand(Command *cmd) override;
    // Clock thread; ownership passes here.
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    // Any thread.
    static void SetRootAccess(SourceRootAccess access);

    CommandTarget *desktopNode() const { return m_desktop.get(); }
    CommandTarget *cameraNode() const { return m_camera.get(); }
    CommandTarget *audioNode() const { return m_audio.get(); }
    bool timeZeroSet() const { return m_time_zero_set.load(); }
    double timeZero() const { return m_time_zero.load(); }
    bool desktopActive() const { return m_desktop_active.load(); }
    bool cameraActive() const { return m_camera_active.load(); }
    bool syncLocked() const { return m_sync_locked; } // clock thread

private:
    void CreateChilds(const AudioNodeFactory &makeAudio);
    void MakeConnections();
    void MakeDisconnections();
    void ClosePerfomanceLog();
    void OpenPerfomanceLog();
    void HandleTick(Packet *tick);
    void HandleSyncModel(Packet *packet);
    void HoldBeforeTimeZero(Packet *packet, int inPin);
    void SendSourcePacket(Packet *packet, int inPin);
    void onStartSourceCmd(Command *cmd);
    void onStopSourceCmd(Command *cmd);
    void onBroadcastingModeCmd(Command *cmd);
    void onRestartAudioDevicesCmd(Command *cmd);
    // The clock's stop point, in broadcast time on the pictures' grid, to
    // the encoders (SetStopTimePointFromSourceCmd).
    void onSetStopTimePointCmd(Command *cmd);
    void onFindCameraSourceCommanderCmd(Command *cmd);

    std::shared_ptr<CommandTarget> m_desktop;
    std::shared_ptr<CommandTarget> m_camera;
    std::shared_ptr<CommandTarget> m_audio;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_desktop_active{false};
    std::atomic<bool> m_camera_active{false};
    std::atomic<bool> m_camera_enabled{false}; // written by the start hook, read by 44/45
    bool m_audio_enabled = false;              // clock thread
    // The sync model; clock thread only.
    bool m_sync_locked = false;
    bool m_sync_valid = false;
    double m_sync_rate = 1.0;
    double m_sync_offset = 0.0;
    double m_sync_base = 0.0;
    double m_sync_log_time = 0.0;
    double m_lost_base = 0.0;
    double m_lost_offset = 0.0;
    double m_lost_rate = 1.0;
    std::atomic<double> m_time_zero{0.0};
    std::atomic<bool> m_time_zero_set{false};
    FILE *m_perf_log = nullptr; // clock thread
    int m_perf_tick = 0;        // clock thread
    bool m_blackmagic_sync = true;
    std::array<double, kSourceIds> m_last_audio_time{};              // clock thread
    std::array<double, kSourceIds> m_last_video_time{};              // clock thread
    std::array<std::atomic<bool>, kSourceIds> m_source_ready;        // 94 writes, clock thread reads
    std::atomic<int> m_camera_count{0};                              // start hook writes, 94 reads
    std::atomic<bool> m_mode_applied{false};
    std::deque<Packet *> m_buffered; // clock thread; held until time zero
    double m_hold_limit = 30000.0;   // ms, source_time_out at the start
    bool m_hold_logged = false;      // clock thread
};
