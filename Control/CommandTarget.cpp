/*
 * Implements the processing node: a tree of children that receives initialize and execCommand
 * depth first, and a pin graph in which SendPacket either queues a packet for a target with its
 * own thread or calls the target on the sender's thread. Command packets that arrive directly are
 * counted per node, so the start and stop hooks run only on the first start and the last stop. A
 * thread-owning node wakes on one semaphore shared by all its input queues and polls each queue in
 * turn. TerminateThread stops that thread, and the destructor waits for it if it still runs.
 * Process-wide quit deadlines shorten these waits.
 */
#include "Control/CommandTarget.h"

#include "Control/Command.h"
#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "Control/PacketQueue.h"
#include "Control/SystemTime.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <atomic>
#include <typeinfo>
#include <unistd.h>

namespace {

// Milliseconds: for the new thread to signal it started, for initialize to finish, and in
// TerminateThread for the loop to end and then for the thread itself.
constexpr int kStartedWaitMs = 1000;
constexpr int kInitialisedWaitMs = 1000;
constexpr int kEndedWaitMs = 5000;
constexpr int kFinishWaitMs = 1000;
// WaitForWork polls every 20 µs and gives up after 60 µs, so about three polls, and only after 8
// waits in a row found work ready.
constexpr uint64_t kPollGapNanos = 20000;
constexpr uint64_t kSpinNanos = 60000;
constexpr int kReadyToPoll = 8;

// The node whose ReceiveCommandPacket is running for a stop that found the
// start count at 0 on this thread: its stop hook must not run.
thread_local const CommandTarget *t_strayStopNode = nullptr;

} // namespace

int CurrentThreadNumber()
{
    return int(::gettid());
}

namespace {

// Monotonic nanoseconds; 0 while no quit is under way.
std::atomic<uint64_t> g_quitStopAt{0};
std::atomic<uint64_t> g_quitDrainAt{0};
std::atomic<uint64_t> g_quitEndAt{0};

// Lowers the deadline to when unless an earlier one is set; an unset slot (0) takes any value.
// compare_exchange_weak reloads now on failure, so the loop retries against the latest value and
// stops once the stored deadline is no later than when.
void MoveEarlier(std::atomic<uint64_t> &at, uint64_t when)
{
    uint64_t now = at.load();
    while ((now == 0 || when < now) && !at.compare_exchange_weak(now, when)) {
    }
}

int MsLeft(const std::atomic<uint64_t> &at)
{
    const uint64_t when = at.load();
    if (when == 0)
        return -1;
    const uint64_t now = MonotonicNanos();
    // Rounds up to whole milliseconds: a deadline 1.5 ms away gives (1500000 + 999999) / 1000000 =
    // 2, so only a passed deadline gives 0.
    return now >= when ? 0 : int((when - now + 999999) / 1000000);
}

} // namespace

void SetQuitDeadlines(int stopMsFromNow, int drainMsFromNow, int endMsFromNow)
{
    const uint64_t now = MonotonicNanos();
    // A negative argument counts as 0 and sets that deadline to now.
    MoveEarlier(g_quitStopAt, now + uint64_t(std::max(0, stopMsFromNow)) * 1000000);
    MoveEarlier(g_quitDrainAt, now + uint64_t(std::max(0, drainMsFromNow)) * 1000000);
    MoveEarlier(g_quitEndAt, now + uint64_t(std::max(0, endMsFromNow)) * 1000000);
}

int QuitStopMsLeft()
{
    return MsLeft(g_quitStopAt);
}

int QuitDrainMsLeft()
{
    return MsLeft(g_quitDrainAt);
}

int QuitEndMsLeft()
{
    return MsLeft(g_quitEndAt);
}

bool QuitUnderWay()
{
    // Only the stop deadline is read, since SetQuitDeadlines sets all three in one call.
    return g_quitStopAt.load() != 0;
}

int CutToQuit(int ms, int msLeft)
{
    // Example: CutToQuit(5000, 1200) gives 1200, and CutToQuit(5000, -1), before any quit, gives
    // 5000.
    return msLeft < 0 ? ms : std::min(ms, msLeft);
}

// m_running starts true for a thread-owning node so its loop runs from the start; the semaphore
// starts at 0, so the loop sleeps until a packet or a stop releases it.
CommandTarget::CommandTarget(CommandTarget *, const char *name, bool ownThread)
    : m_ownThread(ownThread), m_running(ownThread), m_name(name ? name : ""),
      m_semaphore(std::make_shared<Semaphore>(0))
{
}

void CommandTarget::WaitForThreadBeforeDestruction()
{
    // Clearing the flag before the wake-up makes the loop leave instead of waiting for more work.
    m_running.store(false);
    // A thread that outlived TerminateThread still uses this node: it must
    // end before any member goes (and Qt aborts on a running QThread).
    if (m_thread.isRunning() && !m_thread.isCurrentThread()) {
        const double begin = GetSystemTimeMillisec();
        DebugLog("CommandTarget(%s): waiting for its thread to end before destruction", name());
        m_semaphore->release(1);
        // Unlike TerminateThread, this waits with no time limit.
        m_thread.wait();
        DebugLog("CommandTarget(%s): thread ended after %.0f ms", name(), GetSystemTimeMillisec() - begin);
    }
}

CommandTarget::~CommandTarget()
{
    WaitForThreadBeforeDestruction();
    m_outPins.clear();
    m_inPins.clear();
    // References to children are dropped one by one in the order they were added, before the
    // vector itself is cleared.
    for (auto &child : m_children)
        child.reset();
    m_children.clear();
}

void CommandTarget::addCommandTarget(std::shared_ptr<CommandTarget> child)
{
    m_children.push_back(std::move(child));
}

void CommandTarget::initialize()
{
    DebugLog("CommandTarget::initialize started, %s", name());
    if (m_ownThread) {
        DebugLog("CommandTarget::initialize thread initizlization started");
        // This semaphore is handed to the thread wrapper, and acquire below waits on it with no
        // time limit after the timed wait on the started event; it is unset again before it goes
        // out of scope.
        Semaphore started(0);
        m_thread.setStartedSemaphore(&started);
        CreateThread();
        if (!m_startedEvent.Wait(kStartedWaitMs))
            DebugLog("CommandTarget::initialize Starting Thread time out");
        started.acquire();
        m_thread.setStartedSemaphore(nullptr);
        DebugLog("CommandTarget::initialize thread initizlization finished");
    }
    // The node's thread is already running but is held in ThreadLoopBegin until the event below is
    // notified or 1000 ms pass. It therefore starts processing only after the whole subtree has
    // been initialised.
    for (auto &child : m_children) {
        DebugLog("CommandTarget::initialize child, %s", child->name());
        child->initialize();
    }
    DebugLog("CommandTarget::initialize finished, %s", name());
    m_initialisedEvent.Notify();
}

void CommandTarget::execCommand(Command *cmd)
{
    // Logs when the starting-state check finds a start count other than 0, then still passes the
    // command to every child, depth first.
    if (cmd && cmd->type() == cmd_id::CheckStartingStateCmd && m_startCount.load() != 0)
        DebugLog("*** Invalid starting state in %s Commander ***", name());
    for (auto &child : m_children)
        child->execCommand(cmd);
}

namespace {
std::atomic<bool> g_frequentCommandTrace{false};
} // namespace

void SetFrequentCommandTrace(bool on)
{
    g_frequentCommandTrace.store(on);
}

bool FrequentCommandTrace()
{
    return g_frequentCommandTrace.load();
}

void CommandTarget::LogExecCommand(const Command *cmd, bool enter) const
{
    // Frequent commands are skipped unless the per-frame trace is on; a null cmd is always logged,
    // as "(null)".
    if (cmd && command_registry::IsFrequentCommand(cmd->type()) && !FrequentCommandTrace())
        return;
    const char *format = nullptr;
    if (cmd && cmd->posted())
        format = enter ? "execCommandInQtThread(%s) to \"%s\" enter (thread: %d %d)"
                       : "execCommandInQtThread(%s) to \"%s\" leave (thread: %d %d)";
    else
        format = enter ? "execCommand(%s) to \"%s\" enter (thread: %d %d)"
                       : "execCommand(%s) to \"%s\" leave (thread: %d %d)";
    DebugLog(format, cmd ? cmd->typeStr() : "(null)", name(), CurrentThreadNumber(), IsMainThread() ? 1 : 0);
}

void CommandTarget::ConnectTo(CommandTarget &target, int outPin, int inPin)
{
    if (outPin < 0)
        return;
    MutexLocker locker(m_lock);
    // For a target without a thread this returns null, and SendPacket then calls that target
    // directly instead of queueing.
    PacketQueue *queue = target.CreateIncomingConnection(inPin);
    auto record = std::make_unique<PinConnection>(PinConnection{&target, inPin, outPin, queue});
    // The table grows to fit: connecting out pin 3 on an empty table gives 4 slots, with slots 0
    // to 2 left null.
    if (int(m_outPins.size()) < outPin + 1)
        m_outPins.resize(size_t(outPin) + 1);
    if (m_outPins[size_t(outPin)]) {
        // Rewiring a connected pin without Disconnect would leak the target's
        // connection count; disconnect it first.
        DebugLog("CommandTarget(%s)::ConnectTo: out pin %d was connected; disconnecting it first", name(), outPin);
        Disconnect(outPin);
    }
    m_outPins[size_t(outPin)] = std::move(record);
}

void CommandTarget::Disconnect(int outPin)
{
    if (outPin < 0 || outPin >= int(m_outPins.size()) || !m_outPins[size_t(outPin)])
        return;
    MutexLocker locker(m_lock);
    // Moving the record out leaves the slot null, so SendPacket deletes later packets on this pin.
    // The record itself is freed when this returns, after the target has dropped one use of its
    // input pin.
    std::unique_ptr<PinConnection> record = std::move(m_outPins[size_t(outPin)]);
    record->target->DeleteIncomingConnection(record->inPin);
}

const PinConnection *CommandTarget::outPin(int outPin) const
{
    if (outPin < 0 || outPin >= int(m_outPins.size()))
        return nullptr;
    return m_outPins[size_t(outPin)].get();
}

void CommandTarget::SendPacket(Packet *packet, int outPin)
{
    const PinConnection *c = this->outPin(outPin);
    // Packets on an unconnected or out-of-range pin are deleted here, since ownership has already
    // passed.
    if (!c) {
        delete packet;
        return;
    }
    // A queued target gets every packet, command packets included, through its queue and its own
    // thread; the hooks run on this sender's thread.
    if (c->queue) {
        c->target->ReceivePacketNotification(packet, c->inPin);
        if (!packet)
            return; // the hook logged it; a null entry would read as an empty queue to walkers
        c->queue->Add(packet);
        c->target->ReceivePacketPostNotification(c->inPin);
    } else if (packet && packet->GetType() == Packet::PAK_COMMAND) {
        c->target->ReceiveCommandPacketTarget(packet, c->inPin);
    } else {
        c->target->ReceivePacket(packet, c->inPin);
    }
}

void CommandTarget::ReceivePacket(Packet *packet, int)
{
    DebugLog("CommandTarget::ReceivePacket **Error** Not implemented");
    delete packet;
}

void CommandTarget::ReceiveCommandPacketTarget(Packet *packet, int inPin)
{
    const int code = CommandPacket::CodeOf(packet);
    bool stray = false;
    // Counting comes before ReceiveCommandPacket, so a first start reads 1 there and a last stop
    // reads 0.
    if (code == CMD_START)
        CountStart();
    else if (code == CMD_STOP)
        stray = CountStop() <= 0;
    // Saving the caller's value and putting it back keeps a node that forwarded into this one on
    // the same thread from seeing this node's flag afterwards.
    const CommandTarget *outer = t_strayStopNode;
    t_strayStopNode = stray ? this : nullptr;
    ReceiveCommandPacket(packet, inPin);
    t_strayStopNode = outer;
}

int32_t CommandTarget::CountStart()
{
    // fetch_add returns the value before the increment, so a first start returns 0.
    return m_startCount.fetch_add(1);
}

int32_t CommandTarget::CountStop()
{
    int32_t count = m_startCount.load();
    // Only a positive count is lowered. A failed exchange reloads count, and a count that another
    // thread has dropped to 0 ends the loop without subtracting.
    while (count > 0 && !m_startCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0)
        DebugLog("%s:: Stop Packet without a start; start count stays 0", name());
    return count;
}

void CommandTarget::ReceiveCommandPacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    const int code = CommandPacket::CodeOf(packet);
    if (code == CMD_START) {
        const int count = m_startCount.load();
        DebugLog("%s:: Start Packet (%d)", name(), count);
        // Example: two starts bring the count to 1 and then 2, and only the first runs the hook.
        if (count == 1)
            OnStartCommandPacket(packet);
    } else if (code == CMD_STOP) {
        const bool stray = t_strayStopNode == this;
        t_strayStopNode = nullptr; // nodes reached from here count for themselves
        const int count = m_startCount.load();
        DebugLog("%s:: Stop Packet (%d)", name(), count);
        // With the count at 2, the first stop leaves 1 and skips the hook, and the second leaves 0
        // and runs it. A stop that found 0 also leaves 0, and the stray flag keeps it from running
        // the hook again.
        if (count == 0 && !stray)
            OnStopCommandPacket();
    }
    // Every packet, command or not, leaves on the out pin numbered like its in pin; with nothing
    // connected there, SendPacket deletes it.
    SendPacket(packet, inPin);
}

void CommandTarget::OnStartCommandPacket(Packet *)
{
    if (m_started.load())
        DebugLog("%s:OnStopCommandPacket Error Start Without Stop", typeid(CommandTarget *).name());
    m_started.store(true);
}

void CommandTarget::OnStopCommandPacket()
{
    if (!m_started.load())
        DebugLog("%s:OnStopCommandPacket Error Stop Without Start", typeid(CommandTarget *).name());
    m_started.store(false);
}

void CommandTarget::AddPacket(Packet *) {}

int64_t CommandTarget::AddDtToAverage(int64_t)
{
    return 0;
}

bool CommandTarget::NeedLog()
{
    return false;
}

void CommandTarget::ReceivePacketNotification(Packet *, int) {}

void CommandTarget::ReceivePacketPostNotification(int) {}

PacketQueue *CommandTarget::CreateIncomingConnection(int inPin)
{
    // Nodes without a thread keep no in-pin records, so no queue is made.
    if (!m_ownThread)
        return nullptr;
    MutexLocker locker(m_lock);
    // An in pin fed by several out pins shares one queue; count tracks the feeders, so the queue
    // stays until the last of them disconnects.
    if (IncomingPinConnection *c = findIncomingConnectionById(inPin)) {
        ++c->count;
        return c->queue.get();
    }
    auto c = std::make_unique<IncomingPinConnection>();
    c->pin = inPin;
    // Every queue is built on the node's one semaphore, so the thread wakes for a packet on any in
    // pin.
    c->queue = std::make_unique<PacketQueue>(m_semaphore);
    c->count = 1;
    PacketQueue *queue = c->queue.get();
    m_inPins.push_back(std::move(c));
    IncomingConnectionsChanged();
    return queue;
}

void CommandTarget::DeleteIncomingConnection(int inPin)
{
    MutexLocker locker(m_lock);
    for (auto it = m_inPins.begin(); it != m_inPins.end(); ++it) {
        if ((*it)->pin != inPin)
            continue;
        // The record goes only when its last feeder disconnects; an unknown pin is ignored.
        if (--(*it)->count <= 0) {
            std::unique_ptr<IncomingPinConnection> gone = std::move(*it);
            m_inPins.erase(it);
            IncomingConnectionsChanged();
        }
        return;
    }
}

IncomingPinConnection *CommandTarget::findIncomingConnectionById(int inPin)
{
    MutexLocker locker(m_lock);
    for (auto &c : m_inPins)
        if (c->pin == inPin)
            return c.get();
    return nullptr;
}

int CommandTarget::ThreadEntry(void *self)
{
    return static_cast<CommandTarget *>(self)->ThreadFunction();
}

void CommandTarget::CreateThread()
{
    // Resetting the ended event first keeps a signal left from an earlier run from satisfying
    // TerminateThread's wait.
    m_endedEvent.Reset();
    m_thread.setExecutedFunction(&CommandTarget::ThreadEntry);
    m_threadCreated = true;
    m_thread.start(this);
}

void CommandTarget::ThreadLoopBegin()
{
    m_startedEvent.Notify();
    m_initialisedEvent.Wait(kInitialisedWaitMs);
}

void CommandTarget::WaitForWork()
{
    // A few polls kPollGapNanos apart before sleeping: a busy sender then
    // never pays for a wake-up, and the loop finds a burst of packets at
    // each poll instead of fighting the sender for the queue's cache lines
    // packet by packet. The polls run only while they pay: a node fed at
    // the frame rate (a picture and its sound, then nothing for 33 ms)
    // finds nothing in them and sleeps at once instead of spinning
    // kSpinNanos after every wake-up; kReadyToPoll waits in a row that
    // found work already queued turn them back on.
    auto take = [this] {
        // Units left from an earlier tryAcquireAll are spent first. With 3 units free, one call
        // takes all 3 and returns, and the next two calls return without touching the semaphore.
        if (m_units == 0)
            m_units = m_semaphore->tryAcquireAll();
        if (m_units == 0)
            return false;
        --m_units;
        return true;
    };
    // Work ready at once counts towards polling; after 8 such waits in a row, polling starts.
    if (take()) {
        if (++m_readyInARow >= kReadyToPoll)
            m_polling = true;
        return;
    }
    m_readyInARow = 0;
    if (m_polling) {
        const uint64_t start = MonotonicNanos();
        uint64_t nextPoll = start + kPollGapNanos;
        for (;;) {
            // CpuRelax runs in batches of 64, so the clock is not read on every pass.
            for (int i = 0; i < 64; ++i)
                CpuRelax();
            const uint64_t now = MonotonicNanos();
            if (now < nextPoll)
                continue;
            if (take())
                return;
            // Gives up after about 60 µs of polls, one every 20 µs, and turns polling off until 8
            // ready waits in a row turn it on again.
            if (now - start >= kSpinNanos)
                break;
            nextPoll = now + kPollGapNanos;
        }
        m_polling = false;
    }
    // Blocks until a queued packet or TerminateThread releases a unit.
    m_semaphore->acquire();
}

void CommandTarget::ThreadLoopEnd()
{
    m_endedEvent.Notify();
}

int CommandTarget::ThreadFunction()
{
    ThreadLoopBegin();
    // The flag is checked once per wake-up, so after TerminateThread the loop may deliver one more
    // round before it leaves.
    while (m_running.load()) {
        WaitForWork();
        MutexLocker locker(m_lock);
        // Each wake-up pops at most one packet from each in pin, in the order the pins were first
        // connected. m_lock is held, so records cannot come or go during delivery.
        for (size_t i = 0; i < m_inPins.size(); ++i) {
            IncomingPinConnection &c = *m_inPins[i];
            if (Packet *p = c.queue->FrontPop())
                ReceivePacket(p, c.pin);
        }
    }
    ThreadLoopEnd();
    return 1;
}

void CommandTarget::TerminateThread(bool recursive)
{
    // Children are stopped before this node, whether or not this node has a thread.
    if (recursive)
        for (auto &child : m_children)
            child->TerminateThread(true);
    // A second call finds m_running false and returns, so the stop happens once.
    if (!m_ownThread || !m_running.load())
        return;
    m_running.store(false);
    if (!m_threadCreated)
        return;
    // One unit wakes a loop asleep in WaitForWork so that it sees the cleared flag.
    m_semaphore->release(1);
    // Both waits are cut to the quit's end deadline. On the node's own thread the thread wait is
    // skipped, since a thread cannot wait for itself.
    m_endedEvent.Wait(CutToQuit(kEndedWaitMs, QuitEndMsLeft()));
    if (!m_thread.isCurrentThread())
        m_thread.wait(QDeadlineTimer(CutToQuit(kFinishWaitMs, QuitEndMsLeft())));
}

bool CommandTarget::AnyThreadRunning() const
{
    if (m_thread.isRunning())
        return true;
    for (const auto &child : m_children)
        if (child->AnyThreadRunning())
            return true;
    return false;
}

void CommandTarget::freeIncomingConnections()
{
    MutexLocker locker(m_lock);
    // Only queued packets go; records, counts and queues stay, so the connections keep working.
    for (auto &c : m_inPins)
        c->queue->Clear();
}
