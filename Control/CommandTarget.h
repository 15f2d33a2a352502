#pragma once
// CommandTarget: the processing node every node of the program derives from.
//
// Role: a named node in a tree of children (commands and initialisation go
// depth first in child order) and in a graph of numbered pins (packets go
// from an output pin of one node to an input pin of another). The tree and
// the graph are independent.
//
// Pins: ConnectTo(target, out, in) joins this node's output pin to target's
// input pin. SendPacket(packet, out) queues the packet for a target that owns
// a thread (running its notification hooks around the queueing, on the
// sender's thread) or calls the target directly: command packets through
// ReceiveCommandPacketTarget, others through ReceivePacket. A packet on an
// unconnected pin is deleted. Whoever receives a packet owns it.
//
// Start and stop: start (code 2) and stop (code 3) command packets are
// counted; OnStartCommandPacket runs on the first start, OnStopCommandPacket
// when the count returns to 0, and the packet leaves on the output pin
// numbered like the input pin it came in on. A stop with the count already at
// 0 is logged and not counted, so the count never goes below zero.
//
// Threads: a node built with its own thread gets one PacketQueue per input
// pin, all releasing one shared semaphore; its thread (started by
// initialize) takes at most one packet per queue per wake-up and calls
// ReceivePacket with m_lock held. Other nodes run on their sender's thread.
//
// Locks: m_lock (recursive) guards the in-pin list, is held by ConnectTo and
// Disconnect around the call into the target, and by the default loop while
// it delivers. Order: a node's lock before its target's lock, a node's lock
// before a queue's lock. The out-pin table is read by SendPacket without a
// lock: wiring changes only while no packets travel through those pins.

#include "Control/Sync.h"
#include "Control/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Command;
class Packet;
class PacketQueue;
class CommandTarget;

// The record of one output pin.
struct PinConnection
{
    CommandTarget *target = nullptr; // not owned
    int32_t inPin = 0;
    int32_t outPin = 0;
    PacketQueue *queue = nullptr; // the target's, null when it has no thread
};

// The record of one input pin of a node that owns a thread.
struct IncomingPinConnection
{
    int32_t pin = 0;
    std::unique_ptr<PacketQueue> queue;
    int32_t count = 0; // output pins feeding this input pin
};

class CommandTarget
{
public:
    // The parent is not stored: the tree exists through addCommandTarget.
    CommandTarget(CommandTarget *parent, const char *name, bool ownThread = false);
    CommandTarget(const CommandTarget &) = delete;
    CommandTarget &operator=(const CommandTarget &) = delete;

    virtual void addCommandTarget(std::shared_ptr<CommandTarget> child);
    // Waits for a thread that is still running (logging the delay) before
    // anything is destroyed; the root stops every thread first as a rule.
    virtual ~CommandTarget();
    // Starts the node's thread (if any), then initialises the children in
    // order, then signals the initialised event. Main thread, once.
    virtual void initialize();
    // Base: passes cmd to every child in order. Caller's thread.
    virtual void execCommand(Command *cmd);
    virtual void ConnectTo(CommandTarget &target, int outPin, int inPin);
    virtual void Disconnect(int outPin);
    // Ownership of packet passes here, whatever happens to it.
    virtual void SendPacket(Packet *packet, int outPin);
    // Base: logs and deletes; nodes that receive media override it.
    virtual void ReceivePacket(Packet *packet, int inPin);
    // Base start/stop handling and forwarding on out pin == inPin.
    virtual void ReceiveCommandPacket(Packet *packet, int inPin);
    virtual void OnStopCommandPacket();
    // The start packet is not owned.
    virtual void OnStartCommandPacket(Packet *packet);
    // Entry of a capture callback outside the pin graph; the base deletes
    // nothing and does nothing (the nodes that capture override it).
    virtual void AddPacket(Packet *packet);
    virtual int64_t AddDtToAverage(int64_t dt);
    virtual bool NeedLog();
    // Sender's thread, just before / after a packet is queued to this node.
    virtual void ReceivePacketNotification(Packet *packet, int inPin);
    virtual void ReceivePacketPostNotification(int inPin);
    // The node's thread loop; returns 1.
    virtual int ThreadFunction();

    // Counts a command packet (start +1, stop -1 but never below 0) and
    // calls ReceiveCommandPacket. Ownership passes.
    void ReceiveCommandPacketTarget(Packet *packet, int inPin);
    PacketQueue *CreateIncomingConnection(int inPin);
    void DeleteIncomingConnection(int inPin);
    IncomingPinConnection *findIncomingConnectionById(int inPin);
    void CreateThread();
    // Stops this node's thread (children first when recursive): clears the
    // running flag, wakes the loop, waits up to 5000 ms for it to end and,
    // unless called on the node's own thread, up to 1000 ms more for the
    // thread (both cut to the quit's end, see QuitEndMsLeft); a thread still
    // running then is waited for by the destructor.
    void TerminateThread(bool recursive);
    // Whether the thread of this node or of a node below it still runs.
    bool AnyThreadRunning() const;
    // Deletes every queued packet; the records and queues stay.
    void freeIncomingConnections();

    const char *name() const { return m_name.c_str(); }
    int kind() const { return m_kind; }
    // Written by the creating node after construction.
    void setKind(int kind) { m_kind = kind; }
    int startCount() const { return m_startCount.load(); }
    bool isStarted() const { return m_started.load(); }
    bool ownsThread() const { return m_ownThread; }
    const std::vector<std::shared_ptr<CommandTarget>> &children() const { return m_children; }
    // Size of the out-pin table (connected or not).
    int outPinCount() const { return int(m_outPins.size()); }
    const PinConnection *outPin(int outPin) const;
    // True on the node's own thread.
    bool isNodeThread() const { return m_thread.isCurrentThread(); }

    // The "execCommand(...) to "name" enter/leave (thread: id main)" lines,
    // in their "execCommandInQtThread" form for a posted command. Nothing
    // for a frequent command (command_registry::IsFrequentCommand) unless
    // the per-frame log is on.
    void LogExecCommand(const Command *cmd, bool enter) const;

protected:
    // The base's stop-loop frame for node classes with their own loop:
    // signals started and waits up to 1000 ms for initialised.
    void ThreadLoopBegin();
    // Signals the ended event.
    void ThreadLoopEnd();
    // The loop's wait for work: takes one unit of the node's semaphore
    // (released once per queued packet and by TerminateThread). Spins
    // briefly first while that pays (work found in the last spin, or
    // waiting several times in a row), so that a busy pipeline hands
    // packets over without a sleep and a wake-up per packet, and a node fed
    // at the frame rate sleeps at once. Units found free are taken all at
    // once and spent one per call, so that the loop touches the semaphore
    // its senders write once per burst, not once per packet. Node thread
    // only.
    void WaitForWork();
    // Clears the running flag, wakes the loop and waits (logging the delay)
    // for a thread that is still running. A node class with a ThreadFunction
    // of its own calls this first in its destructor, before its own members
    // (and its override of the loop) go away.
    void WaitForThreadBeforeDestruction();
    bool isRunning() const { return m_running.load(); }

    // Start counting, for node classes that count on their own path: the
    // count before adding 1.
    int32_t CountStart();
    // Subtracts 1 unless the count is already 0 (that stray stop is logged
    // and not counted); returns the count before.
    int32_t CountStop();

    // The node lock (recursive); see Locks above.
    Mutex &nodeLock() { return m_lock; }
    // The in-pin records, in the order they were first connected. Caller
    // holds nodeLock().
    size_t inPinCount() const { return m_inPins.size(); }
    IncomingPinConnection &inPinAt(size_t i) const { return *m_inPins[i]; }
    // Called under nodeLock() whenever an in-pin record comes or goes; a
    // record that goes is destroyed (with its queue) only after this
    // returns, so an override may drop its cached pointers first.
    virtual void IncomingConnectionsChanged() {}

private:
    static int ThreadEntry(void *self);

    Thread m_thread;
    const bool m_ownThread;
    std::atomic<bool> m_running;
    Event m_startedEvent;
    Event m_initialisedEvent;
    int m_kind = 0; // written before initialize, read-only afterwards
    std::atomic<int32_t> m_startCount{0};
    std::atomic<bool> m_started{false};
    std::vector<std::shared_ptr<CommandTarget>> m_children;  // main thread only
    std::vector<std::unique_ptr<PinConnection>> m_outPins;   // changed under m_lock between broadcasts
    std::string m_name;
    std::vector<std::unique_ptr<IncomingPinConnection>> m_inPins; // guarded by m_lock
    Mutex m_lock;
    std::shared_ptr<Semaphore> m_semaphore;
    int m_units = 0; // units taken from m_semaphore, not yet spent; node thread only
    Event m_endedEvent;
    bool m_threadCreated = false; // main thread only
    // The node's own thread only: whether its waits poll before sleeping,
    // and how many waits in a row found work already queued.
    bool m_polling = false;
    int m_readyInARow = 0;
};

// RAII form of the enter/leave lines around a handler.
class ExecCommandLogScope
{
public:
    ExecCommandLogScope(const CommandTarget *node, const Command *cmd) : m_node(node), m_cmd(cmd)
    {
        m_node->LogExecCommand(m_cmd, true);
    }
    ~ExecCommandLogScope() { m_node->LogExecCommand(m_cmd, false); }

private:
    const CommandTarget *m_node;
    const Command *m_cmd;
};

// The per-frame log: whether the handlers of frequent commands log their
// enter and leave lines too. Off until the root turns it on (from the
// setting "source_log" at each broadcast start). Any thread.
void SetFrequentCommandTrace(bool on);
bool FrequentCommandTrace();

// A small stable number for the calling thread (its kernel thread id).
int CurrentThreadNumber();

// The program's quit (a quit signal): from then on the pipeline's waits of
// one thread for another end by the quit's deadlines whatever a stage does,
// so that the program ends within the quit's bound; before a quit they wait
// as long as they always do. Any thread; the deadlines only ever move
// earlier, and come in this order (the end may come first: node threads
// are then not waited for while the stop still drains):
//   stop: a sender's wait for its start or stop packet to pass ends, and the
//         stage it waits for is reset (a blocked network send ends);
//   drain: the wait after that reset ends: what a stage still holds is
//          given up;
//   end: the waits for node threads to end are over.
void SetQuitDeadlines(int stopMsFromNow, int drainMsFromNow, int endMsFromNow);
// Milliseconds left before the deadline, 0 once it has passed; -1 while no
// quit is under way. Any thread.
int QuitStopMsLeft();
int QuitDrainMsLeft();
int QuitEndMsLeft();
// Whether the program quits (its deadlines are set). Any thread.
bool QuitUnderWay();
// ms, or less when the deadline comes sooner.
int CutToQuit(int ms, int msLeft);
