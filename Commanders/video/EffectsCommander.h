#pragma once
// EffectsCommander: turns each tick's screen and camera pictures into the one
// programme picture. Pictures are queued per slot (0 screen, 1 to 3 cameras),
// ticks are queued with the layout they are drawn at, and each tick is
// composed from the newest picture of every active slot older than it. Once a
// single-source layout has settled the shown source passes through unchanged.
// It also tells the capture side which sources must deliver pictures.
// Pins: in 1 (rescaler) -> out 0 (mixer); command packets leave on out 0.
// Thread: packets, start, stop and all drawing on the processor wrapper's
// thread (no thread of its own). BroadcastingModeCmd and
// ApplyVideoSettingsCmd come on their sender's thread: m_lock guards what
// they hand over (modes, transition, active and composing flags, the size).

#include "Commanders/video/EffectsRenderers.h"
#include "Commanders/video/GlEffectAnimation.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "Control/commands/SourceCommands.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class Command;
class Packet;

class EffectsCommander : public CommandTarget
{
public:
    enum { SLOT_COUNT = 4, MAX_TICKS_PER_CALL = 10 };

    // One queue entry: the owned packet, the quad states and animation time
    // when it was queued (only a tick's are used: the layout it is drawn at).
    struct EffectFrame
    {
        Packet *packet = nullptr;
        FrameState states[SLOT_COUNT];
        float time = 0.0f;
    };

    // Oldest-first queue over a ring that only grows: steady traffic
    // allocates nothing.
    class Queue
    {
    public:
        size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        EffectFrame &operator[](size_t i) { return m_items[(m_head + i) % m_items.size()]; }
        EffectFrame &front() { return (*this)[0]; }
        void push_back(const EffectFrame &e);
        void pop_front();
        // Deletes the packets of the first n entries and drops them.
        void DeleteFront(size_t n);
        // Deletes every packet.
        void Clear() { DeleteFront(m_count); }
        // Visits the entries oldest first; deletes the packet of each one
        // drop(i) chooses and closes the gaps, keeping the order.
        template <class Drop>
        size_t DeleteIf(Drop drop)
        {
            size_t kept = 0;
            const size_t n = m_count;
            for (size_t i = 0; i < n; ++i) {
                EffectFrame &e = (*this)[i];
                if (drop(i))
                    DeletePacket(e);
                else
                    (*this)[kept++] = e;
            }
            m_count = kept;
            return n - kept;
        }

    private:
        static void DeletePacket(EffectFrame &e);
        std::vector<EffectFrame> m_items;
        size_t m_head = 0;
        size_t m_count = 0;
    };

    EffectsCommander(CommandTarget *parent, const char *name);
    ~EffectsCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    // Slot of a camera's source id: 0, 1, 2 to slots 1 to 3, others to 0.
    static int CameraId2EffectId(int sourceId);
    // Spreads deletions evenly over a queue longer than limit + 5; returns
    // how many were deleted.
    static int CheckQueue(Queue &queue, int limit);
    // The newest queued picture strictly older than time, with every older
    // one deleted; null (nothing deleted) when none is older.
    static Packet *GetFrameForTime(Queue &queue, double time);
    // 104857600 bytes of output pictures in frames, within 10 to 150.
    static int QueueLimit(int width, int height);

    // Seen by tests and the statistics.
    int CurrentMode() const;
    int PreviousMode() const;
    bool Composing() const;
    bool Transition() const;
    bool Active(int slot) const;
    int QueueLimit() const { return m_queueLimit; }
    size_t QueuedFrames(int slot) { return m_sources[slot].size(); }
    size_t QueuedTicks() { return m_ticks.size(); }
    int TotalDrops() const { return m_totalDrops; }
    double DropLogInterval() const { return m_dropLogInterval; }
    float AnimationTime() const;
    EffectsRenderers &Renderers() { return m_renderers; }
    // Camera slots in use (1 to 3); start sets 1 and nothing in the program
    // raises it yet.
    void SetCameraCount(int count) { m_cameraCount = count; }

private:
    struct Pending
    {
        Command *cmds[2] = {};
        int count = 0;
        void Add(Command *c) { cmds[count++] = c; }
    };

    void onApplyVideoSettingsCmd(Command *cmd);
    void onBroadcastingModeCmd(Command *cmd);
    void HandleTick(Packet *tick, Pending &pending);
    void CalculateAnimation(double tickTime, Pending &pending);
    void NotifyChangedStarted(int mode, Pending &pending);
    void NotifyChangedFinished(Pending &pending);
    void SetActive(bool screen, bool cameras);
    void Effect3dModeFinish();
    void MixAllFrame();
    void ApplyFrame(int slot, Packet *frame);
    void TrimQueues(Packet *tick);
    void QueueTick(Packet *tick);
    void ApplyPendingSize();
    void CreateRenderer();
    void ReleaseRenderer();
    void DeleteAllQueued();
    static void Execute(const Pending &pending);

    mutable Mutex m_lock;
    // Guarded by m_lock (written on the command's thread for the first mode).
    int m_currentMode = -1;
    int m_previousMode = -1;
    std::atomic<int> m_requestedMode{-1};
    bool m_transition = false;
    std::unique_ptr<GlEffectAnimation> m_animation;
    double m_previousTickTime = 0.0;
    EffectsRenderers m_renderers;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    int m_cameraCount = 1;
    int m_totalDrops = 0;
    double m_dropLogTime = 0.0;
    double m_dropLogInterval = 1000.0;
    const double m_dropLogIntervalCap = 60000.0;
    bool m_firstMode = true;   // guarded by m_lock
    bool m_settled = false;
    bool m_composing = false;  // guarded by m_lock
    const int m_queueMemory = 104857600;
    int m_queueLimit = 100;
    bool m_firstRender = true;
    Queue m_sources[SLOT_COUNT];
    Queue m_ticks;
    bool m_active[SLOT_COUNT] = {};   // guarded by m_lock
    bool m_firstFrame[SLOT_COUNT] = {true, true, true, true};
    // The picture a slot's texture draws from in place, kept until the
    // slot's next picture or the renderer's release; node thread only.
    Packet *m_shown[SLOT_COUNT] = {};
    // A size from ApplyVideoSettingsCmd not yet taken by the processing
    // thread; guarded by m_lock.
    bool m_sizePending = false;
    int m_pendingWidth = 0;
    int m_pendingHeight = 0;
    // Ticks dropped from a full tick queue since the last line about it.
    bool m_sizeless = false; // the output size at start built no renderer
    int m_tickDrops = 0;
    double m_tickDropLogTime = 0.0;

    StartSourceCmd camera_start_cmd{SOURCE_CAMERA};
    StopSourceCmd camera_stop_cmd{SOURCE_CAMERA};
    StartSourceCmd screen_start_cmd{SOURCE_SCREEN};
    StopSourceCmd screen_stop_cmd{SOURCE_SCREEN};
    StartSourceCmd camera_screen_start_cmd{SOURCE_CAMERA | SOURCE_SCREEN};
};
