/*
 * Composes the programme picture from a screen slot and up to three camera slots with an animated
 * 3D effect. Pictures are queued per slot by source type and id. Sync ticks advance the animation
 * and are queued with a snapshot of each slot's state. Once every active slot holds a picture, a
 * tick picks each slot's newest picture older than itself, renders them, and sends an RGB32
 * picture on out 0. In a settled screen mode, or single-camera mode, pictures bypass composition.
 * m_lock guards modes, flags and animation between the main thread's commands and the packet
 * thread. Commands gathered in Pending run only after the lock is released.
 */
#include "Commanders/video/EffectsCommander.h"

#include "Commanders/video/EffectsLayout.h"
#include "Commanders/video/RenderBase.h"
#include "Commanders/video/RenderEffect.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EffectsCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/HarvolySettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <typeinfo>

// ---- queue

void EffectsCommander::Queue::DeletePacket(EffectFrame &e)
{
    delete e.packet;
    e.packet = nullptr;
}

void EffectsCommander::Queue::push_back(const EffectFrame &e)
{
    // When full, the ring is unrolled in queue order into a vector twice as large (at least 16),
    // so the head restarts at 0.
    if (m_count == m_items.size()) {
        std::vector<EffectFrame> grown(std::max<size_t>(16, m_items.size() * 2));
        for (size_t i = 0; i < m_count; ++i)
            grown[i] = (*this)[i];
        m_items.swap(grown);
        m_head = 0;
    }
    m_items[(m_head + m_count) % m_items.size()] = e;
    ++m_count;
}

void EffectsCommander::Queue::pop_front()
{
    if (m_count == 0)
        return;
    // Only the slot's pointer is cleared; the packet now belongs to whoever read front().
    m_items[m_head].packet = nullptr;
    m_head = (m_head + 1) % m_items.size();
    --m_count;
}

void EffectsCommander::Queue::DeleteFront(size_t n)
{
    // n is clamped, so asking for more than is held just empties the queue.
    n = std::min(n, m_count);
    for (size_t i = 0; i < n; ++i) {
        DeletePacket(front());
        pop_front();
    }
}

// ---- node

EffectsCommander::EffectsCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::EffectsCommander);
}

EffectsCommander::~EffectsCommander()
{
    // Queued packets go first, then the renderer with the pictures its textures draw from, then
    // the animation.
    DeleteAllQueued();
    ReleaseRenderer();
    m_animation.reset();
}

void EffectsCommander::initialize()
{
    // The output size is read here and read again at every start.
    if (settings::HarvolySettings *store = GetSettings()) {
        auto general = store->GetGeneralLevel();
        m_outputWidth = general->Widget_width();
        m_outputHeight = general->Widget_height();
    }
    CommandTarget::initialize();
}

int EffectsCommander::CurrentMode() const
{
    // The accessors lock because the main thread's mode command writes these fields.
    MutexLocker lock(m_lock);
    return m_currentMode;
}

int EffectsCommander::PreviousMode() const
{
    MutexLocker lock(m_lock);
    return m_previousMode;
}

bool EffectsCommander::Composing() const
{
    MutexLocker lock(m_lock);
    return m_composing;
}

bool EffectsCommander::Transition() const
{
    MutexLocker lock(m_lock);
    return m_transition;
}

bool EffectsCommander::Active(int slot) const
{
    MutexLocker lock(m_lock);
    // A slot outside 0..SLOT_COUNT-1 reads as inactive.
    return slot >= 0 && slot < SLOT_COUNT && m_active[slot];
}

float EffectsCommander::AnimationTime() const
{
    MutexLocker lock(m_lock);
    return m_animation ? m_animation->AnimationTime() : 0.0f;
}

void EffectsCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::ApplyVideoSettingsCmd: {
        ExecCommandLogScope scope(this, cmd);
        onApplyVideoSettingsCmd(cmd);
        break;
    }
    case cmd_id::BroadcastingModeCmd: {
        ExecCommandLogScope scope(this, cmd);
        onBroadcastingModeCmd(cmd);
        break;
    }
    default:
        break;
    }
}

void EffectsCommander::onApplyVideoSettingsCmd(Command *cmd)
{
    const auto *apply = static_cast<const ApplyVideoSettingsCmd *>(cmd);
    MutexLocker lock(m_lock);
    // The processing thread takes the size before its next composed picture
    // and rebuilds the renderer at it; a picture is never read back into a
    // buffer of another size.
    m_pendingWidth = apply->m_width;
    m_pendingHeight = apply->m_height;
    m_sizePending = true;
}

void EffectsCommander::onBroadcastingModeCmd(Command *cmd)
{
    const int mode = static_cast<const BroadcastingModeCmd *>(cmd)->m_mode;
    Pending pending;
    {
        // The first mode is handed over in one step: the processing thread
        // sees the modes, the transition and the active flags together.
        MutexLocker lock(m_lock);
        // The request is always stored; after the first mode, CalculateAnimation picks it up on
        // the next tick and starts the transition.
        m_requestedMode.store(mode);
        if (m_firstMode) {
            m_currentMode = mode;
            m_previousMode = mode;
            m_transition = true;
            NotifyChangedStarted(mode, pending);
        }
    }
    Execute(pending);
}

void EffectsCommander::Execute(const Pending &pending)
{
    // Runs outside m_lock, so routed commands that reach this node again do not deadlock on the
    // lock.
    for (int i = 0; i < pending.count; ++i)
        ExecuteThroughRoot(pending.cmds[i]);
}

int EffectsCommander::CameraId2EffectId(int sourceId)
{
    // Camera ids 0..2 map to slots 1..3 and every other id to slot 0, e.g. id 1 goes to slot 2 and
    // id 7 to slot 0.
    return sourceId >= 0 && sourceId <= 2 ? sourceId + 1 : 0;
}

int EffectsCommander::QueueLimit(int width, int height)
{
    int64_t bytes = int64_t(width) * int64_t(height) * 4;
    if (width <= 0 || height <= 0 || bytes <= 0)
        bytes = 1;
    // About 100 MiB of queued pictures, clamped to 10..150: 1920x1080 (8294400 bytes) gives 12,
    // 1280x720 gives 28, 640x360 gives 113, and an invalid size gives 150.
    return int(std::clamp<int64_t>(104857600 / bytes, 10, 150));
}

int EffectsCommander::CheckQueue(Queue &queue, int limit)
{
    const size_t n = queue.size();
    // Up to five pictures over the limit are tolerated without dropping.
    if (int64_t(n) <= int64_t(limit) + 5)
        return 0;
    const double step = double(int64_t(n) - limit) / double(n);
    double a = 0.0;
    // The predicate turns true once its running sum reaches 1, then restarts from 0, spreading the
    // drops over the queue. With limit 10 and 20 queued, step is 0.5, and entries 2, 4, ..., 18
    // go, nine in all.
    return int(queue.DeleteIf([&](size_t) {
        bool drop = false;
        if (a >= 1.0) {
            drop = true;
            a = 0.0;
        }
        a += step;
        return drop;
    }));
}

Packet *EffectsCommander::GetFrameForTime(Queue &queue, double time)
{
    size_t older = 0;
    // The scan stops at the first picture that is not older, so pictures must be queued in time
    // order. Example: times 10, 20, 30, 40 with a tick at 35 delete 10 and 20, return 30, and keep
    // 40.
    while (older < queue.size() && queue[older].packet->GetCreationTime() < time)
        ++older;
    if (older == 0)
        return nullptr;
    queue.DeleteFront(older - 1);
    Packet *chosen = queue.front().packet;
    // The returned picture now belongs to the caller.
    queue.pop_front();
    return chosen;
}

void EffectsCommander::DeleteAllQueued()
{
    for (Queue &q : m_sources)
        q.Clear();
    m_ticks.Clear();
}

void EffectsCommander::ReceiveCommandPacket(Packet *packet, int)
{
    // Start, stop and the rest leave on the picture's pin.
    CommandTarget::ReceiveCommandPacket(packet, 0);
}

void EffectsCommander::CreateRenderer()
{
    // A sizeless start is remembered so that ApplyPendingSize builds the renderer once a usable
    // size arrives.
    m_sizeless = m_outputWidth <= 0 || m_outputHeight <= 0;
    if (m_sizeless) {
        DebugLog("EffectsCommander:: output size %dx%d: no renderer", m_outputWidth, m_outputHeight);
        return;
    }
    m_renderers.SetOutputSize(m_outputWidth, m_outputHeight);
    m_renderers.InitializeEffect();
}

void EffectsCommander::ReleaseRenderer()
{
    if (m_renderers.Renderer())
        DebugLogFlush();
    m_renderers.Release();
    // The textures are gone: the pictures they drew from may go too.
    for (Packet *&shown : m_shown) {
        // Each slot's kept picture is deleted with the textures that read from it.
        delete shown;
        shown = nullptr;
    }
}

void EffectsCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("EffectsCommander::OnStartCommandPacket");
    {
        MutexLocker lock(m_lock);
        // The mode state is reset under the lock because the main thread's mode command reads and
        // writes it.
        m_firstMode = true;
        m_currentMode = -1;
        m_previousMode = -1;
        m_requestedMode.store(-1);
        m_previousTickTime = 0.0;
        m_transition = false;
        m_composing = false;
        m_sizePending = false;
        std::fill(std::begin(m_active), std::end(m_active), false);
    }
    // Settled until a transition starts, so direct pass-through works as soon as an animation
    // reaches its end.
    m_settled = true;
    m_firstRender = true;
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting 3D Effect")));
    DeleteAllQueued();
    if (settings::HarvolySettings *store = GetSettings()) {
        auto general = store->GetGeneralLevel();
        m_outputWidth = general->Widget_width();
        m_outputHeight = general->Widget_height();
    }
    // With one camera, SetActive can only activate camera slot 1.
    m_cameraCount = 1;
    m_queueLimit = QueueLimit(m_outputWidth, m_outputHeight);
    DebugLog("EffectsCommander:: queue size limit %d frames", m_queueLimit);
    m_totalDrops = 0;
    m_dropLogTime = GetSystemTimeMillisec();
    // The drop log starts at one line per second and backs off in TrimQueues.
    m_dropLogInterval = 1000.0;
    m_tickDrops = 0;
    m_tickDropLogTime = 0.0;
    // A renderer left from a start without a stop goes first.
    ReleaseRenderer();
    CreateRenderer();
    std::fill(std::begin(m_firstFrame), std::end(m_firstFrame), true);
    CommandTarget::OnStartCommandPacket(packet);
}

void EffectsCommander::OnStopCommandPacket()
{
    DebugLog("EffectsCommander::OnStopCommandPacket() enter");
    PostCommandToMainThread(new ShowStoppingProgressCmd(TranslateText("Stopping 3D Effect")));
    DebugLog("EffectsCommander::StopBroadcast");
    DeleteAllQueued();
    ReleaseRenderer();
    {
        MutexLocker lock(m_lock);
        // Without an animation, the next start builds a new one from its first requested mode.
        m_animation.reset();
        m_requestedMode.store(-1);
        m_currentMode = -1;
    }
    DebugLog("EffectsCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}

void EffectsCommander::ReceivePacket(Packet *packet, int)
{
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", typeid(this).name());
        delete packet;
        return;
    }
    Pending pending;
    {
        MutexLocker lock(m_lock);
        // No animation exists until a mode has been requested; until then every picture is deleted
        // below. The first packet's time is the base for the first animation step.
        if (!m_animation && m_requestedMode.load() != -1) {
            m_previousTickTime = packet->GetCreationTime();
            EffectsLayout::InitializeAnimation(m_animation, m_cameraCount, m_currentMode, m_previousMode);
        }
        if (packet->GetType() == Packet::PAK_VIDEO) {
            auto *frame = static_cast<VideoFrame *>(packet);
            // Pass-through needs a finished animation that has also been composed at least once
            // (m_settled).
            const bool shown = m_animation && m_animation->AnimationTime() >= 1.0f && m_settled;
            if (!m_animation) {
                delete frame;
            } else if (frame->m_source_type == 1) {
                // A screen picture goes straight out in mode 0; otherwise it waits in slot 0.
                if (m_currentMode == 0 && shown)
                    SendPacket(frame, 0);
                else
                    m_sources[0].push_back({frame, {}, 0.0f});
            } else if (frame->m_source_type == 2) {
                // A camera picture goes straight out only in mode 1 with one camera.
                if (m_currentMode == 1 && shown && m_cameraCount == 1)
                    SendPacket(frame, 0);
                else
                    m_sources[CameraId2EffectId(frame->m_source_id)].push_back({frame, {}, 0.0f});
            } else {
                delete frame;
            }
        } else if (packet->GetType() == Packet::PAK_SYNC_SOURCE) {
            HandleTick(packet, pending);
        } else {
            delete packet;
        }
    }
    Execute(pending);
}

void EffectsCommander::HandleTick(Packet *tick, Pending &pending)
{
    if (m_animation)
        CalculateAnimation(tick->GetCreationTime(), pending);
    // Outside composition, ticks only drive the animation and are deleted.
    if (!m_composing) {
        delete tick;
        return;
    }
    TrimQueues(tick);
    // Every seventh tick reports the total queued across slots, clamped to int32.
    if (tick->FrameNumber() % 7 == 0) {
        size_t held = 0;
        for (const Queue &q : m_sources)
            held += q.size();
        PostCommandToMainThread(new NotifyEffectQueueSizeCmd(int32_t(std::min<size_t>(held, INT32_MAX)), 0));
    }
    QueueTick(tick);
    if (!m_animation)
        return;
    const float t = m_animation->AnimationTime();
    // Composition runs in modes 2 and 4, during any transition, and in mode 1 with several
    // cameras. Otherwise the ticks only queue, bounded by QueueTick.
    if (m_currentMode == 2 || m_currentMode == 4 || t < 1.0f || !m_settled ||
        (m_currentMode == 1 && m_cameraCount > 1))
        MixAllFrame();
}

void EffectsCommander::TrimQueues(Packet *tick)
{
    (void)tick;
    int dropped = 0;
    for (Queue &q : m_sources)
        dropped += CheckQueue(q, m_queueLimit);
    if (dropped == 0)
        return;
    const double now = GetSystemTimeMillisec();
    // After each log the interval grows by two seconds (1 s, 3 s, 5 s, ...) up to the cap, while
    // the running total is still posted on every trimming tick.
    if (now - m_dropLogTime > m_dropLogInterval) {
        m_dropLogTime = now;
        m_dropLogInterval = std::min(m_dropLogInterval + 2000.0, m_dropLogIntervalCap);
        DebugLog("EffectsCommander:: Drop %d frames", dropped);
    }
    m_totalDrops += dropped;
    PostCommandToMainThread(new NotifyEffectFrameDropCmd(m_totalDrops, 0));
}

void EffectsCommander::QueueTick(Packet *tick)
{
    // While an active slot gets no pictures the ticks wait; they are held to
    // the source queue limit, the oldest going first.
    if (m_ticks.size() >= size_t(std::max(m_queueLimit, 1))) {
        // Sized so that after this tick's push the queue holds exactly the limit, e.g. limit 12
        // with 12 queued drops 1.
        const size_t over = m_ticks.size() - size_t(std::max(m_queueLimit, 1)) + 1;
        m_ticks.DeleteFront(over);
        m_tickDrops += int(over);
        const double now = GetSystemTimeMillisec();
        if (m_tickDropLogTime == 0.0 || now - m_tickDropLogTime > 1000.0) {
            m_tickDropLogTime = now;
            DebugLog("EffectsCommander:: Tick queue full, %d oldest ticks dropped", m_tickDrops);
            m_tickDrops = 0;
        }
    }
    EffectFrame e;
    e.packet = tick;
    if (m_animation) {
        for (int s = 0; s < SLOT_COUNT; ++s)
            e.states[s] = m_animation->CurrentState(s);
        // The animation time snapshot lets MixAllFrame mark the node settled only when a tick
        // taken at the animation's end is composed.
        e.time = m_animation->AnimationTime();
    }
    m_ticks.push_back(e);
}

void EffectsCommander::CalculateAnimation(double tickTime, Pending &pending)
{
    const int requested = m_requestedMode.load();
    // A new request starts a transition and unsettles the node until a tick from the finished
    // animation is composed.
    if (requested != m_currentMode) {
        m_transition = true;
        NotifyChangedStarted(requested, pending);
        m_currentMode = requested;
        m_settled = false;
    }
    const double dt = tickTime - m_previousTickTime;
    m_previousTickTime = tickTime;
    if (m_animation->Mode() != m_currentMode)
        EffectsLayout::SetAnimatorMode(m_animation.get(), m_currentMode);
    if (m_animation->AnimationTime() < 1.0f)
        m_animation->AplyAnimation(float(dt / 1000.0));
    // m_transition is cleared by NotifyChangedFinished, so the finish is signalled once per
    // transition.
    if (m_transition && m_animation->AnimationTime() >= 1.0f && m_settled) {
        m_previousMode = m_currentMode;
        NotifyChangedFinished(pending);
    }
}

void EffectsCommander::SetActive(bool screen, bool cameras)
{
    m_active[0] = screen;
    // The screen slot is set first; a camera count outside 1..3 leaves the camera slots unchanged.
    if (m_cameraCount < 1 || m_cameraCount > 3)
        return;
    for (int s = 1; s <= m_cameraCount; ++s)
        m_active[s] = cameras;
}

void EffectsCommander::NotifyChangedStarted(int mode, Pending &pending)
{
    // Only the first mode after a start can be 0 or 1 without composing. Every later change, or
    // another first mode, activates all slots and composes, so every source queues during the
    // transition.
    if (m_firstMode) {
        m_firstMode = false;
        if (mode == 0) {
            pending.Add(&screen_start_cmd);
            SetActive(true, false);
            return;
        }
        if (mode == 1) {
            pending.Add(&camera_start_cmd);
            SetActive(false, true);
            return;
        }
    }
    pending.Add(&camera_screen_start_cmd);
    SetActive(true, true);
    m_composing = true;
}

void EffectsCommander::NotifyChangedFinished(Pending &pending)
{
    // Mode 0 and mode 1 drop what was queued for the transition; mode 1 keeps composing only with
    // more than one camera.
    switch (m_currentMode) {
    case 0:
        pending.Add(&screen_start_cmd);
        pending.Add(&camera_stop_cmd);
        SetActive(true, false);
        Effect3dModeFinish();
        m_composing = false;
        break;
    case 1:
        pending.Add(&screen_stop_cmd);
        pending.Add(&camera_start_cmd);
        SetActive(false, true);
        Effect3dModeFinish();
        m_composing = m_cameraCount != 1;
        break;
    default:
        pending.Add(&camera_screen_start_cmd);
        SetActive(true, true);
        m_composing = true;
        break;
    }
    m_transition = false;
}

void EffectsCommander::Effect3dModeFinish()
{
    DeleteAllQueued();
    if (RenderEffect *effect = m_renderers.Effect())
        effect->EffectFinish();
    // The next composed tick may then take each slot's oldest picture even if it is not older than
    // the tick.
    std::fill(std::begin(m_firstFrame), std::end(m_firstFrame), true);
}

void EffectsCommander::ApplyPendingSize()
{
    if (!m_sizePending)
        return;
    m_sizePending = false;
    // An unchanged size keeps the renderer and its textures.
    if (m_pendingWidth == m_outputWidth && m_pendingHeight == m_outputHeight)
        return;
    m_outputWidth = m_pendingWidth;
    m_outputHeight = m_pendingHeight;
    DebugLog("EffectsCommander:: output size %dx%d", m_outputWidth, m_outputHeight);
    // A renderer the guarded first render gave up stays gone; one the old
    // size could not build is built now.
    const bool rebuild = m_renderers.Renderer() != nullptr || m_sizeless;
    ReleaseRenderer();
    if (rebuild) {
        CreateRenderer();
        m_firstRender = true;
    }
}

void EffectsCommander::ApplyFrame(int slot, Packet *frame)
{
    RenderEffect *effect = m_renderers.Effect();
    bool inPlace = false;
    // This function owns frame: it is either kept for the texture or deleted. With no renderer it
    // is simply deleted.
    if (effect && m_renderers.Renderer()) {
        auto *f = static_cast<VideoFrame *>(frame);
        // A texture that draws from the picture itself saves a copy per
        // tick; the picture's block is unshared, or read-only for all who
        // share it, so it stays as it is while kept here.
        inPlace = effect->ShowFrame(RenderEffect::FrameSourceId(slot), f->GetData(), f->m_width, f->m_height,
                                    VideoFrame::BitsPerPixel(f->m_format), f->m_bottom_up);
        // A picture without pixels leaves the texture as it was.
        if (f->GetData()) {
            // The slot's previous picture goes, since the texture no longer reads from it.
            delete m_shown[slot];
            m_shown[slot] = inPlace ? frame : nullptr;
        }
    }
    if (!inPlace)
        delete frame;
}

void EffectsCommander::MixAllFrame()
{
    // At most MAX_TICKS_PER_CALL ticks are composed per call.
    for (int composed = 0; composed < MAX_TICKS_PER_CALL && !m_ticks.empty(); ++composed) {
        bool anyActive = false;
        bool ready = true;
        for (int s = 0; s < SLOT_COUNT; ++s) {
            if (m_active[s]) {
                anyActive = true;
                ready = ready && !m_sources[s].empty();
            }
        }
        // A tick stays queued until every active slot holds at least one picture.
        if (!anyActive || !ready)
            return;
        ApplyPendingSize();

        EffectFrame tick = m_ticks.front();
        m_ticks.pop_front();
        const double time = tick.packet->GetCreationTime();
        RenderBase *renderer = m_renderers.Renderer();
        // Textures are uploaded in the renderer's context.
        if (renderer && m_renderers.Effect())
            renderer->Activate();
        for (int s = 0; s < SLOT_COUNT; ++s) {
            Packet *chosen = GetFrameForTime(m_sources[s], time);
            // On a slot's first tick after a start or finished mode, the oldest picture is taken
            // even if it is newer than the tick, so the effect starts with a picture in every
            // slot.
            if (!chosen && m_firstFrame[s] && !m_sources[s].empty()) {
                chosen = m_sources[s].front().packet;
                m_sources[s].pop_front();
            }
            m_firstFrame[s] = false;
            if (chosen)
                ApplyFrame(s, chosen);
        }

        RenderEffect *effect = m_renderers.Effect();
        if (effect && renderer) {
            const int w = m_outputWidth;
            const int h = m_outputHeight;
            // Example: 1920x1080 needs 8294400 bytes.
            const int64_t bytes = int64_t(w) * int64_t(h) * 4;
            VideoFrame *out = nullptr;
            if (bytes > 0 && bytes <= int64_t(UINT_MAX))
                out = new VideoFrame(unsigned(bytes), tick.packet->FrameNumber(), false);
            // Without an output buffer, this tick is dropped and the remaining ticks stay queued
            // for the next call.
            if (!out || !out->GetData()) {
                DebugLog("EffectsCommander:: *** NO Memory!!");
                delete out;
                delete tick.packet;
                return;
            }
            for (int s = 0; s < SLOT_COUNT; ++s)
                effect->SetFrameState(RenderEffect::FrameSourceId(s), &tick.states[s]);
            bool drawn;
            if (m_firstRender) {
                m_firstRender = false;
                drawn = m_renderers.SafeMixRender(out);
            } else {
                renderer->RenderBegin(out->GetData());
                effect->DrawAll();
                renderer->RenderEnd();
                drawn = true;
            }
            // The guarded first render releases the renderer when it fails.
            renderer = m_renderers.Renderer();
            bool bottomUp = true;
            // GetBuffer reports the row order it read into bottomUp.
            const bool read = drawn && renderer && renderer->GetBuffer(out->GetData(), bottomUp);
            out->SetCreationTime(time);
            out->m_bottom_up = bottomUp;
            out->m_width = w;
            out->m_height = h;
            out->m_bytes_per_line = w * 4;
            out->m_format = VideoFrame::RGB32;
            out->m_source_type = 0;
            out->UpdateAspect();
            // Pictures that were not drawn or not read back are deleted rather than sent.
            if (read)
                SendPacket(out, 0);
            else
                delete out;
        }
        // Composing a tick snapshotted at the animation's end lets pass-through and the
        // transition's finish go ahead.
        if (tick.time >= 1.0f)
            m_settled = true;
        // The tick is released here; its time lives on in the output picture.
        delete tick.packet;
    }
}
